/*
 * Runs a TLS WebSocket server on loopback inside the test process. An accept thread gives each
 * connection a worker, which does the TLS handshake, answers the HTTP upgrade and then calls the
 * test's session function with a WsPeer; when that returns, the connection is closed. The peer
 * writes unmasked server frames and reads masked client ones. Sessions of several connections can
 * run at once, so they must guard what they share.
 */
#include "app/comments/tests/ws_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <openssl/ssl.h>

#include "app/net/tests/local_server.h"
#include "app/net/websocket.h"
#include "sys/tests/loopback.h"

namespace tavonel::test {

namespace {
SSL* S(void* p) { return static_cast<SSL*>(p); }
}  // namespace

bool WsPeer::sendFrame(int opcode, bool fin, const std::string& payload) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const uint64_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n <= 0xFFFF) {
    // Lengths from 126 to 65535 follow as two bytes, high one first: 300 is sent as 126, 1, 44.
    f += static_cast<char>(126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(127);
    for (int s = 56; s >= 0; s -= 8) f += static_cast<char>((n >> s) & 0xFF);
  }
  f += payload;
  size_t at = 0;
  while (at < f.size()) {
    const int w = SSL_write(S(ssl_), f.data() + at, static_cast<int>(std::min<size_t>(f.size() - at, 1 << 20)));
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

// pieces is the size of a fragment in bytes, not their number, and 0 means one frame. 150 bytes at
// 64 go out as 64, 64 and 22: opcode 0x1, then 0x0 twice, with the fin bit on the last.
bool WsPeer::sendText(const std::string& text, size_t pieces) {
  if (pieces == 0 || text.size() <= pieces) return sendFrame(0x1, true, text);
  for (size_t at = 0; at < text.size(); at += pieces) {
    const bool last = at + pieces >= text.size();
    if (!sendFrame(at == 0 ? 0x1 : 0x0, last, text.substr(at, pieces))) return false;
  }
  return true;
}

bool WsPeer::readExact(char* out, size_t n) {
  size_t at = 0;
  while (at < n) {
    const int r = SSL_read(S(ssl_), out + at, static_cast<int>(n - at));
    if (r <= 0) return false;
    at += static_cast<size_t>(r);
  }
  return true;
}

// Joins fragments into one message. Nothing is returned on a timeout, a closed connection, an
// unmasked frame or a control frame. The timeout bounds each wait for data, not the whole message.
std::optional<std::string> WsPeer::readText(int timeoutMs) {
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string message;
  for (;;) {
    unsigned char h[2];
    if (!readExact(reinterpret_cast<char*>(h), 2)) return std::nullopt;
    const int opcode = h[0] & 0x0F;
    const bool fin = h[0] & 0x80;
    if (!(h[1] & 0x80)) return std::nullopt;  // a client must mask
    uint64_t len = h[1] & 0x7F;
    if (len == 126) {
      unsigned char e[2];
      if (!readExact(reinterpret_cast<char*>(e), 2)) return std::nullopt;
      len = (e[0] << 8) | e[1];
    } else if (len == 127) {
      unsigned char e[8];
      if (!readExact(reinterpret_cast<char*>(e), 8)) return std::nullopt;
      len = 0;
      for (unsigned char b : e) len = (len << 8) | b;
    }
    unsigned char mask[4];
    if (!readExact(reinterpret_cast<char*>(mask), 4)) return std::nullopt;
    std::string p(static_cast<size_t>(len), '\0');
    if (len && !readExact(p.data(), p.size())) return std::nullopt;
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(p[i] ^ mask[i & 3]);
    // Stored before the control frame check, so a caller that gets nothing back can still see
    // which frame came.
    lastOpcode = opcode;
    lastPayload = p;
    if (opcode >= 0x8) return std::nullopt;
    message += p;
    if (fin) return message;
  }
}

WsServer::WsServer(std::function<void(WsPeer&)> session, bool untrusted) : session_(std::move(session)) {
  // Writing to a connection the client has closed would otherwise end the whole test process by
  // signal; now SSL_write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  ctx_ = net::test::testServerTls(untrusted);
  fd_ = systest::listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

// The accept thread is joined first because it adds to workers_; the TLS context goes last because
// workers use it. A session still reading holds this up until its client closes or its timeout
// passes.
WsServer::~WsServer() {
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  for (auto& w : workers_) w.join();
  ::close(fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string WsServer::url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/"; }

void WsServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    workers_.emplace_back([this, c] {
      SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
      SSL_set_fd(ssl, c);
      timeval tv{10, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char b[2048];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
          const int n = SSL_read(ssl, b, sizeof b);
          if (n <= 0) break;
          head.append(b, static_cast<size_t>(n));
        }
        const size_t k = head.find("Sec-WebSocket-Key: ");
        if (k != std::string::npos && head.find("Upgrade: websocket") != std::string::npos) {
          // "Sec-WebSocket-Key: " is 19 characters long; the key runs from there to the line's
          // end.
          const std::string key = head.substr(k + 19, head.find("\r\n", k) - k - 19);
          const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: " + net::webSocketAccept(key) + "\r\n\r\n";
          if (SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) > 0) {
            // Counts completed upgrades, so a client that gives up in the TLS handshake is not
            // included.
            ++connections_;
            WsPeer peer(ssl, c);
            session_(peer);
          }
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    });
  }
}

}  // namespace tavonel::test
