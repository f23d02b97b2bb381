#pragma once
// TLS for the HTTP server on OpenSSL. `ServerCredentials` are made once per server start from the
// certificate and key; a `TlsSession` wraps one accepted connection. Before the handshake the session
// peeks at the first bytes: "GET ", "HEAD" or "POST" mark a plain HTTP request, whose bytes (one
// receive, at most 16,384) are then handed back unencrypted so the server can redirect it to https.
// Anything else, fewer than 4 bytes included, is taken as the start of a TLS handshake. TLS 1.2 only,
// with strong AEAD cipher suites.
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
  TlsSession(int socket, const ServerCredentials* credentials);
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
  int socket_;
  const ServerCredentials* credentials_;
  SSL* ssl_ = nullptr;
  bool handshakeDone_ = false;
  bool peerClosed_ = false;
  bool plainHttp_ = false;
  std::string plaintext_;
  std::mutex sendLock_;
};

}  // namespace tavonel::platform
