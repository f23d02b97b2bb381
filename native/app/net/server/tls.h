#pragma once
// TLS for the HTTP server on OpenSSL. `ServerCredentials` are made once per server start from the
// certificate and key; a `TlsSession` wraps one accepted connection. Before the handshake the session
// peeks at the first bytes: "GET ", "HEAD" or "POST" mark a plain HTTP request, whose bytes (one
// receive, at most 16,384) are then handed back unencrypted so the server can redirect it to https.
// Anything else, fewer than 4 bytes included, is taken as the start of a TLS handshake. TLS 1.2 (strong
// AEAD cipher suites) and TLS 1.3.
//
// A session runs its socket without blocking and waits with poll, so the handshake and every read end
// at the connection's deadline however slowly the peer drips its bytes; a write gives up after 10 s
// without progress.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tavonel::platform {

struct CertificateContext;

struct ServerCredentials {
  SSL_CTX* context = nullptr;
  bool valid = false;
  std::string error;  // "Windows could not use the certificate (0x........)" when not valid

  ServerCredentials() = default;
  ~ServerCredentials();
  ServerCredentials(const ServerCredentials&) = delete;
  ServerCredentials& operator=(const ServerCredentials&) = delete;
};

std::unique_ptr<ServerCredentials> makeServerCredentials(const CertificateContext& certificate);

class TlsSession {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  TlsSession(int socket, const ServerCredentials* credentials, Deadline deadline = Deadline::max());
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // True when TLS is up; false otherwise, and then `plainHttp` says whether to serve the connection
  // as plain HTTP (true) or close it (false).
  bool handshake();
  // Bytes copied (1..capacity), 0 at the end of the data, -1 on an error.
  int32_t read(char* destination, int32_t capacity);
  bool write(const char* bytes, size_t length);
  // Sends the closure alert without waiting for the peer's.
  void shutdownTls();

  bool plainHttp() const { return plainHttp_; }
  bool handshakeDone() const { return handshakeDone_; }

 private:
  // Repeats one OpenSSL call while it only waits for the socket; its result, or -1 when the wait runs
  // past the deadline (reads) or 10 s pass without progress (writes).
  template <class Call>
  int drive(Call call, bool writing);

  int socket_;
  const ServerCredentials* credentials_;
  Deadline deadline_;
  SSL* ssl_ = nullptr;
  bool handshakeDone_ = false;
  bool peerClosed_ = false;
  bool plainHttp_ = false;
  int lastError_ = 0;  // SSL_get_error of the last call that did not succeed
  std::string plaintext_;
  std::mutex sendLock_;
};

}  // namespace tavonel::platform
