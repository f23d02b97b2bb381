#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: plain, or TLS with a certificate
// issued for 127.0.0.1 and localhost by a CA made for the test run. Each connection carries one
// request; the handler's answer is written as given and the connection closed. Every request is kept
// as it arrived (head and body bytes), so a test sees header order and what was sent.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavonel::net::test {

struct Seen {
  std::string method, target, head, body;  // head: the request line and header lines as sent
};

// The answer to write: a whole HTTP response, or (with `raw` false) built from status and body.
struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra "Name: value" lines
  int delayMs = 0;                   // wait before answering
  bool close = false;                // close without answering
};

using Handler = std::function<Answer(const Seen&)>;

// The CA and server certificate of the run (made once with the openssl program); the CA file is what
// the client is told to trust.
struct TestPki {
  std::string dir, caFile, certFile, keyFile;
};
const TestPki& testPki();
// A TLS server context (an SSL_CTX) holding the test PKI's server certificate, or where `untrusted` the
// rogue one, which no client trusts; the caller frees it.
void* testServerTls(bool untrusted);

class LocalServer {
 public:
  // `untrusted`: a self-signed certificate for 127.0.0.1 that no trusted CA issued.
  explicit LocalServer(Handler handler, bool tls = false, bool untrusted = false);
  ~LocalServer();
  int port() const { return port_; }
  std::string base() const;  // "http(s)://127.0.0.1:<port>"
  std::vector<Seen> seen();

 private:
  void serve();
  Handler handler_;
  bool tls_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::vector<std::thread> workers_;
  void* ctx_ = nullptr;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

}  // namespace tavonel::net::test
