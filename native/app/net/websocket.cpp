/*
 * Speaks the client side of WebSocket over one blocking TLS socket: `connect` opens TCP, runs the
 * handshake and the HTTP upgrade, and then `sendText` and `receive` exchange frames. Reads go
 * through `readSome`, which hands out the bytes left over from the upgrade before it asks OpenSSL,
 * so frames that came along with the answer keep their place. `receive` is a state machine whose
 * members remember an unfinished frame between calls. Another thread reaches a blocked call
 * through `wakeFd_` and `interrupted_` alone; the other members belong to the owner's thread.
 */
#include "app/net/websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "app/net/http.h"
#include "app/net/tls_client.h"
#include "app/shell/text.h"
#include "sys/lines.h"

namespace tavonel::net {

namespace {

SSL* asSsl(void* p) { return static_cast<SSL*>(p); }

// Splits milliseconds into the two fields of a timeval: 1500 becomes 1 s and 500000 us. Zero means
// no limit to the socket, which `connect` uses once the upgrade is done.
void setTimeout(int fd, int which, long ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, which, &tv, sizeof tv);
}

// A TCP connection to host:port within `ms`, or -1; `started` is told each socket as it is made so an
// interrupt reaches a connect in progress. One that came before the socket was made is seen in
// `interrupted`: each side writes its own before it reads the other's, so one of them sees the other.
int connectTcp(const std::string& host, const std::string& port, long ms, std::atomic<int>& started,
               const std::atomic<bool>& interrupted) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return -1;
  int fd = -1;
  // Tries the addresses in the resolver's order, IPv4 or IPv6, and stops at the first that
  // connects.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    started = s;
    // An interrupt ends the whole search, not just this address, so `fd` stays -1 and the caller
    // sees a failure.
    if (interrupted) {
      started = -1;
      ::close(s);
      break;
    }
    bool ok = ::connect(s, a->ai_addr, a->ai_addrlen) == 0;
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt is decided either way, so SO_ERROR has to tell success from refusal.
    if (!ok && errno == EINPROGRESS) {
      pollfd p{s, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::poll(&p, 1, static_cast<int>(ms)) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    // The socket goes back to blocking, because the receive and send timeouts set later only act
    // on blocking calls.
    if (ok) {
      ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
      // Frames are small and go at once: the upgrade request right after the TLS handshake would
      // otherwise wait for the server's delayed acknowledgement of the handshake's last message.
      const int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd = s;
    } else {
      // The number is withdrawn before the close: afterwards the system may give it to another
      // file, which an interrupt would then shut down.
      started = -1;
      ::close(s);
    }
  }
  ::freeaddrinfo(found);
  return fd;
}


// The value of one header line of an answer's head, or empty.
std::string headerValue(const std::string& head, const std::string& name) {
  const std::string low = lowerAscii(head);
  const size_t at = low.find("\r\n" + lowerAscii(name) + ":");
  if (at == std::string::npos) return {};
  // The 3 covers the leading line break and the colon. Positions found in the lower-cased copy fit
  // the original, since only the case of ASCII letters differs.
  size_t from = at + 3 + name.size();
  const size_t end = head.find("\r\n", from);
  while (from < end && (head[from] == ' ' || head[from] == '\t')) ++from;
  size_t to = end;
  while (to > from && (head[to - 1] == ' ' || head[to - 1] == '\t')) --to;
  return head.substr(from, to - from);
}

}  // namespace

// Turns each three bytes into four characters of 6 bits and pads the rest: "Man" gives "TWFu",
// "Ma" gives "TWE=", "M" gives "TQ==". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte such as 0xFF would otherwise spread
    // its sign over the higher bits.
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
  }
  return out;
}

// Hashes the key text as it was sent, not its decoded bytes, joined with the fixed GUID of RFC
// 6455. The 20 raw digest bytes, not their hexadecimal form, are encoded, giving 28 characters.
std::string webSocketAccept(std::string_view key) {
  const std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// A write to a socket an interrupt shut down, or that the peer closed, must fail the write, not end the
// process: OpenSSL writes through plain send calls.
WebSocket::WebSocket() { sys::ignoreSigpipe(); }

WebSocket::~WebSocket() { close(); }

// May be called repeatedly, since each handle is reset after its release. `wakeFd_` goes first so
// that an interrupt which loads it later finds -1. SSL_free leaves the descriptor open, because
// SSL_set_fd does not hand over its ownership, so it is closed separately.
void WebSocket::close() {
  wakeFd_ = -1;
  if (ssl_) SSL_free(asSsl(ssl_));
  ssl_ = nullptr;
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_.clear();
  inFrame_ = false;
}

// The flag is never cleared, so an interrupted object cannot connect again: `connectTcp` gives up
// at its first socket.
void WebSocket::interrupt() {
  interrupted_ = true;
  const int fd = wakeFd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool WebSocket::connect(const std::string& url, const WebSocketOptions& options, std::string* error) {
  close();
  // `close` leaves this flag alone, so a connection after a peer's close frame has to clear it
  // here.
  closed_ = false;
  // Each failure after this point goes through `fail`, which also frees whatever was made so far.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    close();
    return false;
  };
  if (url.rfind("wss://", 0) != 0) return fail("The chat address is not a secure WebSocket address.");
  const size_t hostFrom = 6;
  const size_t slash = url.find('/', hostFrom);
  // For "host:8443/chat" after the scheme, the authority is "host:8443" and the path "/chat";
  // without a slash the path is "/".
  const std::string authority = url.substr(hostFrom, slash == std::string::npos ? std::string::npos : slash - hostFrom);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  std::string host = authority, port = "443";
  if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  // Spaces and line breaks in the path are refused because it is pasted into the request line,
  // where they would end it early or add header lines.
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
      path.find_first_of(" \r\n") != std::string::npos)
    return fail("The chat address is not a secure WebSocket address.");

  fd_ = connectTcp(host, port, options.connectMs, wakeFd_, interrupted_);
  if (fd_ < 0) return fail("The chat server could not be reached.");
  wakeFd_ = fd_;
  // These limits hold for each single read or write, not for the handshake as a whole. The send
  // limit stays for the life of the connection.
  setTimeout(fd_, SO_RCVTIMEO, options.connectMs);
  setTimeout(fd_, SO_SNDTIMEO, options.sendMs);

  SSL_CTX* ctx = newVerifyingClientContext();
  // The context, and the session below, are stored before they are checked or used, so `fail` can
  // free them on any later error.
  ctx_ = ctx;
  if (!ctx) return fail("The secure connection to the chat server could not be made.");
  SSL* ssl = SSL_new(ctx);
  ssl_ = ssl;
  if (!ssl) return fail("The secure connection to the chat server could not be made.");
  SSL_set_fd(ssl, fd_);
  expectPeer(ssl, host);
  if (SSL_connect(ssl) != 1 || SSL_get_verify_result(ssl) != X509_V_OK) {
    // OpenSSL keeps its error queue per thread; entries left there could be taken for the cause of
    // a later call's failure.
    ERR_clear_error();
    return fail("The chat server's certificate could not be checked, or the secure connection failed.");
  }

  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return fail("The secure connection to the chat server could not be made.");
  const std::string key = base64(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce));
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + (port == "443" ? host : authority) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: " + options.userAgent + "\r\n\r\n";
  if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
    return fail("The chat server did not take the connection.");
  std::string head;
  char buf[4096];
  size_t end = std::string::npos;
  // The whole head is searched again after each read, so a blank line split between two reads is
  // still found. The size is checked before a read, so the head can reach at most 16384 + 4096
  // bytes.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    if (head.size() > 16384) return fail("The chat server did not take the connection.");
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return fail("The chat server did not take the connection.");
    head.append(buf, static_cast<size_t>(n));
  }
  // What follows the blank line already belongs to the first frames and is kept for `readSome`.
  buffered_ = head.substr(end + 4);
  // Keeps the line break of the last header line, which `headerValue` needs to find where that
  // value ends.
  head.resize(end + 2);
  // The upgrade's name is compared without case, but the accept value exactly, because base64
  // tells upper from lower case.
  const bool switched = head.rfind("HTTP/1.1 101", 0) == 0 && lowerAscii(headerValue(head, "Upgrade")) == "websocket" &&
                        headerValue(head, "Sec-WebSocket-Accept") == webSocketAccept(key);
  if (!switched) return fail("The chat server did not take the connection.");
  // From here a receive waits as long as the peer is quiet; only `interrupt` or the peer end it.
  setTimeout(fd_, SO_RCVTIMEO, 0);
  return true;
}

long WebSocket::readSome(char* out, size_t n) {
  if (!buffered_.empty()) {
    const size_t take = std::min(n, buffered_.size());
    std::memcpy(out, buffered_.data(), take);
    buffered_.erase(0, take);
    return static_cast<long>(take);
  }
  if (!ssl_) return -1;
  const int got = SSL_read(asSsl(ssl_), out, static_cast<int>(std::min<size_t>(n, 1 << 30)));
  if (got <= 0) ERR_clear_error();
  return got;
}

// Bytes taken before a failure are not put back, so after false the place within the frame is
// lost.
bool WebSocket::readExact(char* out, size_t n) {
  size_t at = 0;
  while (at < n) {
    const long got = readSome(out + at, n - at);
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
  }
  return true;
}

// Sends one whole frame, always marked as final (0x80) and masked with a fresh random key, as the
// protocol demands of clients. The 14 reserved bytes are the largest head: 2, 8 of length and 4 of
// mask.
bool WebSocket::sendFrame(int opcode, std::string_view payload) {
  if (!ssl_) return false;
  std::string frame;
  frame.reserve(payload.size() + 14);
  frame += static_cast<char>(0x80 | opcode);
  const uint64_t n = payload.size();
  // The second byte holds the mask bit and a length below 126; 126 or 127 announce 2 or 8 length
  // bytes, highest first. 5 bytes give 0x85, 300 give 0xFE 0x01 0x2C.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  unsigned char mask[4];
  if (RAND_bytes(mask, sizeof mask) != 1) return false;
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i & 3]);
  size_t at = 0;
  while (at < frame.size()) {
    const int w = SSL_write(asSsl(ssl_), frame.data() + at, static_cast<int>(frame.size() - at));
    if (w <= 0) {
      ERR_clear_error();
      return false;
    }
    at += static_cast<size_t>(w);
  }
  return true;
}

bool WebSocket::sendText(std::string_view text) { return !closed_ && sendFrame(0x1, text); }

// Returns at most one piece of one frame and loops only over control frames and empty fragments. A
// piece returned early keeps its default kind, Failed, which is how broken framing, a lost
// connection and a call after the close are all reported.
WebSocket::Piece WebSocket::receive() {
  Piece piece;
  if (!ssl_ || closed_) return piece;
  for (;;) {
    if (!inFrame_) {
      unsigned char h[2];
      if (!readExact(reinterpret_cast<char*>(h), 2)) return piece;
      const bool fin = (h[0] & 0x80) != 0;
      const int opcode = h[0] & 0x0F;
      masked_ = (h[1] & 0x80) != 0;
      uint64_t len = h[1] & 0x7F;
      if ((h[0] & 0x70) != 0) return piece;  // no extension was agreed
      if (len == 126) {
        unsigned char e[2];
        if (!readExact(reinterpret_cast<char*>(e), 2)) return piece;
        len = (uint64_t(e[0]) << 8) | e[1];
      } else if (len == 127) {
        unsigned char e[8];
        if (!readExact(reinterpret_cast<char*>(e), 8)) return piece;
        len = 0;
        for (unsigned char b : e) len = (len << 8) | b;
        // The protocol requires the top bit of a 64-bit length to be zero.
        if (len >> 63) return piece;
      }
      if (masked_ && !readExact(reinterpret_cast<char*>(mask_), 4)) return piece;
      maskAt_ = 0;
      if (opcode >= 0x8) {
        // Control frames stand alone and are short; they may come between the fragments of a message.
        if (!fin || len > 125) return piece;
        std::string body(static_cast<size_t>(len), '\0');
        if (len && !readExact(body.data(), body.size())) return piece;
        if (masked_)
          for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ mask_[i & 3]);
        // A ping (0x9) is answered with a pong (0xA) carrying the same body; a pong is read and
        // dropped; an undefined control code fails.
        if (opcode == 0x9) {
          if (!sendFrame(0xA, body)) return piece;
        } else if (opcode == 0x8) {
          // Echoes only the two bytes of the status code, not the reason text. The result is
          // ignored, as the conversation is over whether or not the echo arrives.
          sendFrame(0x8, body.substr(0, std::min<size_t>(body.size(), 2)));
          closed_ = true;
          piece.kind = Kind::Closed;
          piece.last = true;
          return piece;
        } else if (opcode != 0xA) {
          return piece;
        }
        continue;
      }
      // Only the first frame of a message names its kind. A continuation (0x0) keeps
      // `messageKind_`, also across control frames in between.
      if (opcode == 0x1 || opcode == 0x2) {
        messageKind_ = opcode == 0x1 ? Kind::Text : Kind::Binary;
      } else if (opcode != 0x0) {
        return piece;
      }
      frameLeft_ = len;
      frameFin_ = fin;
      inFrame_ = true;
    }
    // An empty frame has nothing to deliver, but an empty final one still yields a piece, or the
    // caller would never learn that the message ended.
    if (frameLeft_ == 0) {
      inFrame_ = false;
      if (!frameFin_) continue;
      piece.kind = messageKind_;
      piece.last = true;
      return piece;
    }
    // A frame of 150000 bytes comes out over three calls as 65536, 65536 and 18928 bytes.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(frameLeft_, kPieceBytes));
    piece.data.resize(take);
    if (!readExact(piece.data.data(), take)) {
      piece.data.clear();
      return piece;
    }
    // The mask is indexed by the position in the frame, not in the piece, so it carries on where
    // the previous piece stopped.
    if (masked_)
      for (size_t i = 0; i < take; ++i) piece.data[i] = static_cast<char>(piece.data[i] ^ mask_[(maskAt_ + i) & 3]);
    maskAt_ += take;
    frameLeft_ -= take;
    // Leaving the frame at once matters: otherwise the next call would take the branch for empty
    // frames and report a second end of the same message.
    if (frameLeft_ == 0) inFrame_ = false;
    piece.kind = messageKind_;
    piece.last = frameFin_ && frameLeft_ == 0;
    return piece;
  }
}

}  // namespace tavonel::net
