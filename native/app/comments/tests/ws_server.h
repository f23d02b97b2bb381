#pragma once
// A TLS WebSocket server on 127.0.0.1 for the chat reader's tests, with the run's test CA: each
// connection is upgraded and handed to the test's session function, which reads what the client sent
// and answers as the chat service would, or drops the connection by returning.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavonel::test {

class WsPeer {
 public:
  WsPeer(void* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  // One text message as one frame, or split in frames of `pieces` bytes.
  bool sendText(const std::string& text, size_t pieces = 0);
  bool sendFrame(int opcode, bool fin, const std::string& payload);
  // The next text message from the client (pings answered are not seen here), or nothing in time.
  std::optional<std::string> readText(int timeoutMs = 10000);
  // Opcode of the last frame read (0x8 close, 0xA pong, ...).
  int lastOpcode = 0;
  std::string lastPayload;

 private:
  bool readExact(char* out, size_t n);
  void* ssl_;
  int fd_;
};

class WsServer {
 public:
  // `untrusted`: a self-signed certificate for 127.0.0.1 that no trusted CA issued.
  explicit WsServer(std::function<void(WsPeer&)> session, bool untrusted = false);
  ~WsServer();
  std::string url() const;  // "wss://127.0.0.1:<port>/"
  int connections() const { return connections_.load(); }

 private:
  void serve();
  std::function<void(WsPeer&)> session_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  void* ctx_ = nullptr;
};

}  // namespace tavonel::test
