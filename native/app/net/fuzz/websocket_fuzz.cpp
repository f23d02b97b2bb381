// Feeds what a chat server sends to the WebSocket client over a real TLS connection on 127.0.0.1 with
// the run's test CA. With an even first byte the server takes the upgrade properly and the rest is the
// stream of frames; with an odd one the rest is the server's whole answer to the upgrade. The client
// reads pieces until the connection ends, as the chat reader does. Beyond the sanitizers it checks
// that no piece is larger than a piece may be, that a closed socket stays closed, and that the reader
// always comes to an end of what was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "app/net/tests/local_server.h"
#include "app/net/websocket.h"

namespace {

using tavonel::net::WebSocket;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "websocket_fuzz: %s\n", what);
  std::abort();
}

// One TLS server on a thread of its own, serving one connection at a time with the current input.
struct Server {
  int fd = -1, port = 0;
  SSL_CTX* ctx = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  std::string input;
  bool upgrade = true, pending = false;

  Server() {
    std::signal(SIGPIPE, SIG_IGN);
    const auto& pki = tavonel::net::test::testPki();
    ::setenv("TAVONEL_TEST_CA_FILE", pki.caFile.c_str(), 1);
    ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx, pki.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, pki.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string bytes;
      bool properly = true;
      {
        std::lock_guard<std::mutex> g(lock);
        bytes = input;
        properly = upgrade;
      }
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char b[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
          const int n = SSL_read(ssl, b, sizeof b);
          if (n <= 0) break;
          head.append(b, static_cast<size_t>(n));
        }
        std::string answer;
        if (properly) {
          const size_t k = head.find("Sec-WebSocket-Key: ");
          const std::string key = k == std::string::npos ? "" : head.substr(k + 19, head.find("\r\n", k) - k - 19);
          answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                   tavonel::net::webSocketAccept(key) + "\r\n\r\n";
        }
        answer += bytes;
        for (size_t at = 0; at < answer.size();) {
          const int w = SSL_write(ssl, answer.data() + at, static_cast<int>(std::min<size_t>(answer.size() - at, 65536)));
          if (w <= 0) break;
          at += static_cast<size_t>(w);
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(c);
    }
  }
};

Server& server() {
  static Server* s = new Server();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Server& s = server();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    s.upgrade = data[0] % 2 == 0;
  }
  WebSocket ws;
  tavonel::net::WebSocketOptions o;
  o.connectMs = 5000;
  o.sendMs = 2000;
  std::string error;
  if (!ws.connect("wss://127.0.0.1:" + std::to_string(s.port) + "/", o, &error)) {
    check(!error.empty() && error.back() == '.', "a failed connection says why in a sentence");
    return 0;
  }
  // Each piece takes at least one byte of the input or ends the reading, so this many always suffice.
  size_t pieces = 0;
  for (;; ++pieces) {
    check(pieces <= size + 2, "the reader comes to an end of what was sent");
    const WebSocket::Piece p = ws.receive();
    check(p.data.size() <= WebSocket::kPieceBytes, "a piece is at most 64 KiB");
    if (p.kind == WebSocket::Kind::Closed) {
      check(ws.receive().kind == WebSocket::Kind::Failed, "a closed socket stays closed");
      break;
    }
    if (p.kind == WebSocket::Kind::Failed) break;
  }
  ws.close();
  return 0;
}
