#pragma once
// A small WebSocket client (RFC 6455) of our own over OpenSSL, for the one peer that speaks it: the
// Twitch chat. Secure addresses only ("wss://host[:port]/path"), the peer's certificate and host name
// always checked (the system's CAs plus TAVONEL_TEST_CA_FILE), SNI for host names.
//
//   connect (url, options, error)   TCP, TLS and the upgrade; false with a sentence in `error`
//   sendText (text)                 one masked text message in one frame
//   receive ()                      the next piece of a data message, at most kPieceBytes of it;
//                                   pings are answered and a close is echoed on the way
//   interrupt ()                    from any thread: ends a blocked connect, receive or send at once,
//                                   and fails every one after it (the socket is shut down, not
//                                   closed: the owner closes it)
//
// One thread reads and writes; only `interrupt` may come from another one, while the object lives.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavonel::net {

struct WebSocketOptions {
  long connectMs = 10000;  // resolving, connecting, the TLS handshake and the upgrade, each
  long sendMs = 10000;     // one send may wait this long for the peer to take it
  std::string userAgent = "Tavonel";
};

class WebSocket {
 public:
  static constexpr size_t kPieceBytes = 65536;

  enum class Kind { Text, Binary, Closed, Failed };
  struct Piece {
    Kind kind = Kind::Failed;
    std::string data;
    bool last = false;  // this piece ends its message
  };

  WebSocket();
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  bool connect(const std::string& url, const WebSocketOptions& options, std::string* error);
  bool sendText(std::string_view text);
  Piece receive();
  void interrupt();
  void close();

 private:
  bool sendFrame(int opcode, std::string_view payload);
  bool readExact(char* out, size_t n);
  long readSome(char* out, size_t n);

  int fd_ = -1;
  std::atomic<int> wakeFd_{-1};  // the descriptor `interrupt` shuts down
  std::atomic<bool> interrupted_{false};
  void* ctx_ = nullptr;          // SSL_CTX
  void* ssl_ = nullptr;          // SSL
  std::string buffered_;         // bytes read past the upgrade's head
  // The data frame being delivered in pieces.
  uint64_t frameLeft_ = 0;
  bool frameFin_ = false, inFrame_ = false;
  uint8_t mask_[4] = {0, 0, 0, 0};
  bool masked_ = false;
  uint64_t maskAt_ = 0;
  Kind messageKind_ = Kind::Text;
  bool closed_ = false;
};

// Base64 of bytes (the upgrade's key and its answer).
std::string base64(std::string_view bytes);
// The answer a server must give to a Sec-WebSocket-Key.
std::string webSocketAccept(std::string_view key);

}  // namespace tavonel::net
