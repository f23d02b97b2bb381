#pragma once
// What the harnesses of web clients share: a server on 127.0.0.1 (fuzz_tls.h) that answers every
// request with the answer the harness set last (status, content type and body, written as given),
// plain or TLS with the run's own CA (which it names in TAVONEL_TEST_CA_FILE). It keeps the last
// request's head and body for the harness to look at; `waitIdle` at the end of an input waits until
// every request of the input has been answered and let go of.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/ssl.h>

#include "app/net/fuzz/fuzz_tls.h"

namespace tavonel::net::fuzz {

// The statuses an input's byte picks from.
inline int statusOf(uint8_t b) {
  static const int kStatuses[] = {200, 200, 200, 201, 204, 301, 400, 401, 403, 404, 409, 429, 500, 502, 503, 0};
  return kStatuses[b % 16];
}

class AnswerServer {
 public:
  explicit AnswerServer(bool tls) {
    std::signal(SIGPIPE, SIG_IGN);
    fuzzTls();  // before anything of the run touches OpenSSL, plain or not
    if (tls) ctx_ = serverContext();
    server_ = std::make_unique<StandInServer>([this](int fd, const std::string& answer) { serve(fd, answer); });
  }

  void waitIdle() { server_->waitIdle(); }

  std::string base() const {
    return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port());
  }

  // Status 0: the connection is closed without an answer.
  void answer(int status, const std::string& body, const std::string& type = "application/json") {
    server_->setInput(status == 0 ? std::string()
                                  : "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
                                        "\r\nContent-Length: " + std::to_string(body.size()) +
                                        "\r\nConnection: close\r\n\r\n" + body);
  }

  std::string lastRequest() {
    std::lock_guard<std::mutex> g(lock_);
    return last_;
  }

 private:
  // Reads a request's head and the body its Content-Length names (at most 1 MiB).
  template <class Read>
  static std::string readRequest(Read read) {
    std::string in;
    char b[8192];
    size_t end = std::string::npos;
    while ((end = in.find("\r\n\r\n")) == std::string::npos && in.size() < 65536) {
      const long n = read(b, sizeof b);
      if (n <= 0) return in;
      in.append(b, static_cast<size_t>(n));
    }
    size_t want = 0;
    const size_t cl = in.find("Content-Length: ");
    if (cl != std::string::npos && cl < end) want = std::min<size_t>(std::strtoull(in.c_str() + cl + 16, nullptr, 10), 1u << 20);
    while (in.size() < end + 4 + want) {
      const long n = read(b, sizeof b);
      if (n <= 0) break;
      in.append(b, static_cast<size_t>(n));
    }
    return in;
  }

  void serve(int c, const std::string& out) {
    SSL* ssl = nullptr;
    if (ctx_) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
      }
    }
    const std::string request = readRequest([&](char* b, size_t n) -> long {
      return ssl ? SSL_read(ssl, b, static_cast<int>(n)) : ::recv(c, b, n, 0);
    });
    {
      std::lock_guard<std::mutex> g(lock_);
      last_ = request;
    }
    for (size_t at = 0; at < out.size();) {
      const long n = ssl ? SSL_write(ssl, out.data() + at, static_cast<int>(out.size() - at))
                         : ::send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  std::unique_ptr<StandInServer> server_;
  std::mutex lock_;
  std::string last_;
};

}  // namespace tavonel::net::fuzz
