// Feeds what a chat server sends to the WebSocket client over a real TLS connection on 127.0.0.1 with
// the run's test CA. With an even first byte the server takes the upgrade properly and the rest is the
// stream of frames; with an odd one the rest is the server's whole answer to the upgrade. The client
// reads pieces until the connection ends, as the chat reader does. Beyond the sanitizers it checks
// that no piece is larger than a piece may be, that a closed socket stays closed, and that the reader
// always comes to an end of what was sent.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <openssl/ssl.h>

#include "app/net/fuzz/fuzz_tls.h"
#include "app/net/websocket.h"
#include "sys/tests/fuzz_check.h"

// The client makes a context of its own and a full handshake for every connection, which is right for
// the program (a chat connection lasts) and costs an input here several times what the client's own
// reading of it does: OpenSSL's context set-up and its decoding and checking of the certificate
// outweigh the rest. The client's calls to the four below go through the harness instead: one client
// context with its store read once for the run, and each connection resuming the first one's session
// without the certificate or a key exchange on the server's side, so what an input costs is the upgrade
// and the frames. The first connection makes the full handshake, and the client still checks what it
// always checks (a resumed session keeps the verified result of the peer it was made with).
namespace tls {
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
SSL_CTX* clientContext = nullptr;
SSL_CTX* serverContext = nullptr;
SSL_SESSION* lastSession = nullptr;
}  // namespace tls

extern "C" SSL_CTX* SSL_CTX_new(const SSL_METHOD* method) {
  static const auto make = tls::real<SSL_CTX* (*)(const SSL_METHOD*)>("SSL_CTX_new");
  if (method != TLS_client_method()) return make(method);
  if (!tls::clientContext) {
    tls::clientContext = make(method);
    if (!tls::clientContext) return nullptr;
    SSL_CTX_set_options(tls::clientContext, SSL_OP_ALLOW_NO_DHE_KEX);
  }
  SSL_CTX_up_ref(tls::clientContext);
  return tls::clientContext;
}

// The store of the one context is set up once: OpenSSL reads the store's folder again each time.
extern "C" int SSL_CTX_set_default_verify_paths(SSL_CTX* ctx) {
  static const auto set = tls::real<int (*)(SSL_CTX*)>("SSL_CTX_set_default_verify_paths");
  static bool clientDone = false;
  if (ctx != tls::clientContext) return set(ctx);
  if (!clientDone) clientDone = set(ctx) == 1;
  return clientDone ? 1 : 0;
}

extern "C" SSL* SSL_new(SSL_CTX* ctx) {
  static const auto make = tls::real<SSL* (*)(SSL_CTX*)>("SSL_new");
  SSL* ssl = make(ctx);
  // A copy of its own: a connection that fails marks its session as not to be resumed.
  if (ssl && ctx == tls::clientContext && tls::lastSession) {
    if (SSL_SESSION* copy = SSL_SESSION_dup(tls::lastSession)) {
      SSL_set_session(ssl, copy);
      SSL_SESSION_free(copy);
    }
  }
  return ssl;
}

extern "C" void SSL_free(SSL* ssl) {
  static const auto release = tls::real<void (*)(SSL*)>("SSL_free");
  if (ssl && SSL_get_SSL_CTX(ssl) == tls::clientContext) {
    // A full handshake: the session the client held has run out, so the next one brings a ticket.
    if (SSL_is_init_finished(ssl) && !SSL_session_reused(ssl)) SSL_CTX_set_num_tickets(tls::serverContext, 1);
    // A copy: freeing a connection that was not shut down marks its own session as not to be resumed.
    const SSL_SESSION* s = SSL_get_session(ssl);
    if (s && SSL_SESSION_is_resumable(s) && SSL_SESSION_has_ticket(s) && !SSL_session_reused(ssl)) {
      if (SSL_SESSION* copy = SSL_SESSION_dup(s)) {
        if (tls::lastSession) SSL_SESSION_free(tls::lastSession);
        tls::lastSession = copy;
        SSL_CTX_set_num_tickets(tls::serverContext, 0);  // the client has the one it goes on with
      }
    }
  }
  release(ssl);
}

namespace {

using tavonel::net::WebSocket;

void check(bool ok, const char* what) { systest::fuzzCheck("websocket_fuzz", ok, what); }

// The TLS side of the stand-in server: the upgrade taken (even first byte) or not, then the input.
void session(SSL_CTX* ctx, int fd, const std::string& input) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1 && !input.empty()) {
    std::string head;
    char b[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const int n = SSL_read(ssl, b, sizeof b);
      if (n <= 0) break;
      head.append(b, static_cast<size_t>(n));
    }
    std::string answer;
    if (input[0] % 2 == 0) {
      const size_t k = head.find("Sec-WebSocket-Key: ");
      const std::string key = k == std::string::npos ? "" : head.substr(k + 19, head.find("\r\n", k) - k - 19);
      answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
               tavonel::net::webSocketAccept(key) + "\r\n\r\n";
    }
    answer.append(input, 1, std::string::npos);
    for (size_t at = 0; at < answer.size();) {
      const int w = SSL_write(ssl, answer.data() + at, static_cast<int>(std::min<size_t>(answer.size() - at, 65536)));
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

tavonel::net::fuzz::StandInServer& server() {
  static tavonel::net::fuzz::StandInServer* s = [] {
    SSL_CTX* ctx = tavonel::net::fuzz::serverContext();
    // A ticket with every handshake, for the client's next connection to resume without a key exchange.
    SSL_CTX_set_num_tickets(ctx, 1);
    tls::serverContext = ctx;
    SSL_CTX_set_options(ctx, SSL_OP_ALLOW_NO_DHE_KEX);
    // The client trusts the default store, which holds the run's CA alone: naming the CA again would
    // load it twice for every connection.
    ::unsetenv("TAVONEL_TEST_CA_FILE");
    return new tavonel::net::fuzz::StandInServer([ctx](int fd, const std::string& input) { session(ctx, fd, input); });
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tavonel::net::fuzz::StandInServer& s = server();
  s.setInput(std::string(reinterpret_cast<const char*>(data), size));
  WebSocket ws;
  tavonel::net::WebSocketOptions o;
  o.connectMs = 5000;
  o.sendMs = 2000;
  std::string error;
  if (!ws.connect("wss://127.0.0.1:" + std::to_string(s.port()) + "/", o, &error)) {
    check(!error.empty() && error.back() == '.', "a failed connection says why in a sentence");
    s.waitIdle();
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
  s.waitIdle();
  return 0;
}
