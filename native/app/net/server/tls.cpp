/*
 * Puts TLS on accepted sockets. `makeServerCredentials` turns a certificate and key into an
 * OpenSSL context that sessions borrow. `handshake` comes first on a session: it either recognises
 * plain HTTP and keeps the first bytes, or makes the socket non-blocking and accepts TLS, and
 * `read` and `write` then follow the path it chose. The TLS accept, reads and writes go through
 * `drive`, which waits with poll and leaves the reason for a failure in `lastError_`.
 */
#include "app/net/server/tls.h"

#include <openssl/err.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/net/server/local_certificate.h"
#include "sys/clock.h"

namespace tavonel::platform {

namespace {

constexpr size_t kSniffBytes = 16384;
constexpr int kWriteStallMs = 10000;

// OpenSSL is what takes the certificate up here, so the status names it, with its error code.
std::string credentialError(unsigned long code) {
  char text[64];
  if (code == 0) std::snprintf(text, sizeof text, "no error code");
  else std::snprintf(text, sizeof text, "0x%08lx", code & 0xffffffffUL);
  return std::string("OpenSSL could not use the certificate (") + text + ")";
}

}  // namespace

ServerCredentials::~ServerCredentials() {
  if (context != nullptr) SSL_CTX_free(context);
}

std::unique_ptr<ServerCredentials> makeServerCredentials(const CertificateContext& certificate) {
  auto c = std::make_unique<ServerCredentials>();
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  bool ok = ctx != nullptr && certificate.certificate != nullptr && certificate.key != nullptr &&
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
            SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 &&
            SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20") == 1 &&
            SSL_CTX_use_certificate(ctx, certificate.certificate) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, certificate.key) == 1 && SSL_CTX_check_private_key(ctx) == 1;
  if (!ok) {
    // With a null certificate or key no OpenSSL call has failed, so the code is 0 and the text
    // says "no error code"; otherwise this is the earliest error queued since ERR_clear_error.
    unsigned long code = ERR_get_error();
    if (ctx != nullptr) SSL_CTX_free(ctx);
    c->error = credentialError(code);
    return c;
  }
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  c->context = ctx;
  c->valid = true;
  return c;
}

TlsSession::TlsSession(int socket, const ServerCredentials* credentials, Deadline deadline)
    : socket_(socket), credentials_(credentials), deadline_(deadline) {}

template <class Call>
int TlsSession::drive(Call call, bool writing) {
  while (true) {
    // SSL_get_error also looks at the thread's error queue, so an entry left by earlier work could
    // make a mere wait look like a failure.
    ERR_clear_error();
    int r = call();
    if (r > 0) return r;
    lastError_ = SSL_get_error(ssl_, r);
    ERR_clear_error();
    short events = 0;
    if (lastError_ == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (lastError_ == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      return r;
    int waitMs = kWriteStallMs;
    if (!writing) {
      // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired. The
      // default Deadline::max() leaves far more milliseconds than an int holds, hence the INT_MAX
      // cap below.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - sys::realClock().now()).count();
      if (left <= 0) break;
      waitMs = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd p{socket_, events, 0};
    int n = ::poll(&p, 1, waitMs);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  lastError_ = SSL_ERROR_SYSCALL;
  return -1;
}

TlsSession::~TlsSession() {
  if (ssl_ != nullptr) SSL_free(ssl_);
}

bool TlsSession::handshake() {
  if (credentials_ == nullptr || !credentials_->valid) return false;
  // Look without taking, so a TLS client's hello stays in the socket for the handshake.
  char first[kSniffBytes];
  ssize_t n = ::recv(socket_, first, sizeof first, MSG_PEEK);
  if (n <= 0) return false;
  if (n >= 4 && (std::memcmp(first, "GET ", 4) == 0 || std::memcmp(first, "HEAD", 4) == 0 ||
                 std::memcmp(first, "POST", 4) == 0)) {
    ssize_t got = ::recv(socket_, first, static_cast<size_t>(n), 0);
    if (got <= 0) return false;
    plainHttp_ = true;
    plaintext_.assign(first, static_cast<size_t>(got));
    return false;
  }
  ssl_ = SSL_new(credentials_->context);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, socket_) != 1) return false;
  // Only the TLS path changes the socket's mode: `drive` needs calls that return instead of
  // blocking, while a plain session keeps the mode it was given.
  int flags = ::fcntl(socket_, F_GETFL);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  if (drive([this] { return SSL_accept(ssl_); }, false) != 1) return false;
  handshakeDone_ = true;
  return true;
}

int32_t TlsSession::read(char* destination, int32_t capacity) {
  if (capacity <= 0) return 0;
  if (plainHttp_) {
    size_t take = std::min(static_cast<size_t>(capacity), plaintext_.size());
    std::memcpy(destination, plaintext_.data(), take);
    plaintext_.erase(0, take);
    return static_cast<int32_t>(take);
  }
  if (!handshakeDone_) return -1;
  if (peerClosed_) return 0;
  int r = drive([&] { return SSL_read(ssl_, destination, capacity); }, false);
  if (r > 0) return r;
  int err = lastError_;
  if (err == SSL_ERROR_ZERO_RETURN) {
    peerClosed_ = true;
    return 0;
  }
  // A wait that timed out in `drive` also leaves SSL_ERROR_SYSCALL, but with -1. A result of 0
  // here means that the peer closed without a closure alert, which is taken as the end of the
  // data.
  if (err == SSL_ERROR_SYSCALL && r == 0) return 0;
  return -1;
}

bool TlsSession::write(const char* bytes, size_t length) {
  if (plainHttp_) {
    size_t sent = 0;
    while (sent < length) {
      ssize_t n = ::send(socket_, bytes + sent, std::min<size_t>(1048576, length - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  if (!handshakeDone_) return false;
  // Held for the whole buffer, so that the pieces of two concurrent writes cannot mix.
  std::lock_guard<std::mutex> g(sendLock_);
  size_t sent = 0;
  while (sent < length) {
    int piece = static_cast<int>(std::min<size_t>(16384, length - sent));
    // OpenSSL wants a retried SSL_write to repeat the same buffer and length; it does, since
    // `sent` moves only after a success. The 10 s limit starts anew with each wait, so a long
    // answer may take longer in total.
    int n = drive([&] { return SSL_write(ssl_, bytes + sent, piece); }, true);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void TlsSession::shutdownTls() {
  // Without a finished handshake there is no TLS session to close, and SSL_shutdown would only
  // report an error.
  if (!handshakeDone_ || ssl_ == nullptr) return;
  ERR_clear_error();
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

}  // namespace tavonel::platform
