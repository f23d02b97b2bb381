#pragma once
// The program's own small HTTP/1.1 server. One IPv4 port, one thread per accepted connection, one
// request per connection handed to one handler, then the answer and the close. An answer may instead
// turn a plain connection into a server-sent event stream that stays open; `broadcast` writes a text
// to all of them. With a certificate the same port speaks TLS, and a plain request that arrives there
// is answered with a redirect to https.
//
//   HttpServer::startServer (port, handler)   0 asks for any free port; false with `status` set
//   HttpServer::stop / running / port / status / broadcast / listenerCount
//   lanUrls (port)                            "http://<address>:<port>" per usable IPv4 address
//   computerName ()                           this machine's host name, "" when unknown
//
// Limits that keep peers from holding the server: a request head of about 64 KiB, a body of at most
// 200,000 bytes, 10 s per receive and 30 s for a whole request (a TLS handshake included), 10 s per
// send and 30 s for a whole answer, and a 2 s send time-out on event streams so a listener that
// vanished is dropped instead of stalling the others. At most kMaxConnections connections are held,
// kMaxConnectionsPerPeer of them for one address; further ones are closed at once. A held connection
// has a thread while its request is read and answered, from at most kMaxConnectionThreads threads;
// the others wait their turn without one (the deadline of a request counts from its acceptance).
// kKeptForSignedIn of the threads are only ever for addresses the owner says have signed in
// (setSignedIn), which take one at once, held connections or not: slow connections from many
// addresses can fill everything else but never lock the operator out. kKeptForSignIn more are for a
// device that has not signed in and holds no other connection here (a phone opening the sign-in
// page while the threads open to all are taken), at most kSignInPerPeer of them per address: such a
// request must come whole within kSignInDeadline and its answer go within as long, so slow peers
// cannot keep these threads. When all of them are busy the device waits for the next one in a short
// queue, where addresses served least lately go first: a flood's addresses, served over and over,
// queue behind a device it has never seen.
//
// A plain request on a TLS port gets the redirect alone: the handler never sees it, so nothing it
// asks for happens over a connection that was meant to be encrypted.
//
// TAVONEL_WR_LOOPBACK: a value of at most 7 characters that begins with "1" binds every server to
// 127.0.0.1 only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavonel {

namespace web {

struct Request {
  std::string method;                          // as sent; the whole request line when it has no blank
  std::string path;                            // the target as sent, query included, nothing decoded
  std::map<std::string, std::string> headers;  // lower-cased name -> value without leading blanks
  std::string body;                            // at most 200,000 bytes
  std::string remoteAddress;                   // the peer's IPv4 address, dotted
};

struct Response {
  int32_t status = 200;
  std::string contentType = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // written after the fixed lines
  bool eventStream = false;  // plain connections only: keep the connection as an event stream
  bool noSniff = false;      // "X-Content-Type-Options: nosniff" among the fixed lines, before "Connection"
};

using Handler = std::function<Response(const Request&)>;

Response makeResponse(int32_t status, std::string contentType, std::string body);

}  // namespace web

namespace platform {

struct CertificateContext;  // local_certificate.h

class HttpServer {
 public:
  static constexpr int32_t kMaxConnections = 2048;
  static constexpr int32_t kMaxConnectionThreads = 256;
  static constexpr int32_t kKeptForSignedIn = 32;
  static constexpr int32_t kKeptForSignIn = 32;
  static constexpr int32_t kSignInPerPeer = 6;  // a browser asks for a page and its files side by side
  static constexpr int32_t kSignInWaiting = 64;
  static constexpr int32_t kMaxConnectionsPerPeer = 64;
  static constexpr int32_t kSignInDeadlineSeconds = 5;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The next start serves TLS with it (null: plain HTTP). The server keeps its own share.
  void setCertificate(std::shared_ptr<const CertificateContext> certificate);
  void setLoopbackOnly(bool loopbackOnly);
  // Whether an address belongs to a client that has signed in; asked on the accepting thread, only
  // while the slots open to everyone are taken. The next start uses it.
  void setSignedIn(std::function<bool(const std::string& address)> signedIn);

  bool startServer(int32_t port, web::Handler handler);
  void stop();
  bool running() const;
  int32_t port() const;
  std::string status() const;
  // Sends the text unchanged to every event stream; returns how many stay open.
  int32_t broadcast(const std::string& text);
  int32_t listenerCount() const;
  // Connection threads still running (tests and the load benchmark read it).
  int32_t activeConnections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::shared_ptr<const CertificateContext> certificate_;
  bool loopbackOnly_ = false;
  std::function<bool(const std::string&)> signedIn_;
};

std::vector<std::string> lanUrls(int32_t port);
std::string computerName();

// "OK" for every code the table does not name.
const char* reasonPhrase(int32_t status);

// The bytes of an ordinary answer: status line, the fixed lines, the extra headers (CR and LF removed
// from names and values), the blank line and the body (left out for "HEAD").
std::string responseText(const web::Response& response, const std::string& method);

// Whether TAVONEL_WR_LOOPBACK of this value binds 127.0.0.1 only (null: the variable is unset).
bool loopbackFromEnvironment(const char* value);

}  // namespace platform
}  // namespace tavonel
