/*
 * Runs a small HTTP server inside the test process, with optional TLS from certificates generated
 * on first use. The constructor opens the listening socket and starts an accept thread, which
 * gives each connection its own worker; the worker reads one request, records it, asks the handler
 * for an answer and writes it. The recorded requests sit behind a mutex because a test may read
 * them while workers still run. On destruction the accept thread is joined first, then the
 * workers, and only then are the socket and the TLS context released.
 */
#include "app/net/tests/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "sys/tests/loopback.h"
#include "sys/tests/temp_folder.h"

namespace tavonel::net::test {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// A null ssl means plain socket calls. The struct owns neither handle, so the worker that made it
// frees and closes both.
struct Conn {
  int fd;
  SSL* ssl;
  long read(char* b, size_t n) { return ssl ? SSL_read(ssl, b, static_cast<int>(n)) : ::recv(fd, b, n, 0); }
  bool write(const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
      // SSL_write takes an int length, so TLS output goes in pieces of at most 65536 bytes. Either
      // call may accept less than it was offered, hence the loop over `at`.
      const long w = ssl ? SSL_write(ssl, s.data() + at, static_cast<int>(std::min<size_t>(s.size() - at, 1 << 16)))
                         : ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return false;
      at += static_cast<size_t>(w);
    }
    return true;
  }
};

}  // namespace

const TestPki& testPki() {
  static const TestPki pki = [] {
    TestPki p;
    char tmpl[] = "/tmp/tv-net-pki-XXXXXX";
    p.dir = ::mkdtemp(tmpl);
    p.caFile = p.dir + "/ca.pem";
    p.certFile = p.dir + "/server.pem";
    p.keyFile = p.dir + "/server.key";
    const std::string d = p.dir;
    const std::string script =
        "cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=TestCA >/dev/null 2>&1 && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout rogue.key -out rogue.pem "
        "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    // The commands are chained with &&, so the first one that fails makes the whole script fail;
    // an empty caFile is the sign of that.
    if (std::system(script.c_str()) != 0) p.caFile.clear();
    systest::removeAtExit(p.dir);
    return p;
  }();
  return pki;
}

void* testServerTls(bool untrusted) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  const std::string cert = untrusted ? testPki().dir + "/rogue.pem" : testPki().certFile;
  const std::string key = untrusted ? testPki().dir + "/rogue.key" : testPki().keyFile;
  SSL_CTX_use_certificate_chain_file(ctx, cert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM);
  return ctx;
}

LocalServer::LocalServer(Handler handler, bool tls, bool untrusted) : handler_(std::move(handler)), tls_(tls) {
  // A client that gave up leaves the answer's write to a closed connection.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls_) ctx_ = testServerTls(untrusted);
  fd_ = systest::listenOnLoopback(port_);
  // Started last, since serve() reads fd_ and ctx_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

LocalServer::~LocalServer() {
  stop_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  // With the accept thread gone workers_ can no longer grow, so no lock is needed to walk it. A
  // worker waiting out a delay looks at stop_ every 20 ms and ends early.
  for (auto& w : workers_) w.join();
  ::close(fd_);
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string LocalServer::base() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

std::vector<Seen> LocalServer::seen() {
  std::lock_guard<std::mutex> hold(lock_);
  return seen_;
}

void LocalServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 100 ms limit brings the loop back to stop_ even when no client connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    workers_.emplace_back([this, c] {
      Conn conn{c, nullptr};
      if (tls_) {
        conn.ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(conn.ssl, c);
        if (SSL_accept(conn.ssl) != 1) {
          SSL_free(conn.ssl);
          ::close(c);
          return;
        }
      }
      std::string data;
      char buf[8192];
      size_t headEnd = std::string::npos;
      while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = conn.read(buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
      }
      Seen s;
      if (headEnd != std::string::npos) {
        // Keeps the line end of the last header, so a test can search for any header as a whole
        // line with its CRLF.
        s.head = data.substr(0, headEnd + 2);
        size_t length = 0;
        std::string lower;
        for (char ch : s.head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The 17 characters skipped are the CRLF (2) and "content-length:" (15). Lower-casing
        // keeps offsets equal, so a position found in `lower` is valid in s.head. Without the
        // header, length stays 0 and no further body is read.
        if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
          length = std::strtoul(s.head.c_str() + at + 17, nullptr, 10);
        s.body = data.substr(headEnd + 4);
        while (s.body.size() < length) {
          const long n = conn.read(buf, sizeof buf);
          if (n <= 0) break;
          s.body.append(buf, static_cast<size_t>(n));
        }
        const size_t sp1 = s.head.find(' '), sp2 = s.head.find(' ', sp1 + 1);
        s.method = s.head.substr(0, sp1);
        s.target = s.head.substr(sp1 + 1, sp2 - sp1 - 1);
        {
          // Recorded before the handler runs, so a request is listed in seen() by the time its
          // client has an answer, and also when the client gives up waiting.
          std::lock_guard<std::mutex> hold(lock_);
          seen_.push_back(s);
        }
        Answer a = handler_(s);
        for (int waited = 0; waited < a.delayMs && !stop_; waited += 20)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!a.close) {
          std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
          for (const auto& h : a.headers) out += h + "\r\n";
          out += "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n";
          if (conn.write(out)) conn.write(a.body);
        }
      }
      if (conn.ssl) {
        SSL_shutdown(conn.ssl);
        SSL_free(conn.ssl);
      }
      ::close(c);
    });
  }
}

int closedPort() {
  int port = 0;
  // Listening for a moment makes the system pick a free port; once the socket is closed, a
  // connection to that port is refused.
  const int fd = systest::listenOnLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace tavonel::net::test
