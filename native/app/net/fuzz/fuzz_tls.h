#pragma once
// What the harnesses whose clients speak TLS to a stand-in server on 127.0.0.1 share, set up once per
// run so that an input costs its own work and little else:
//   - a self-signed Ed25519 certificate for 127.0.0.1 and localhost (the cheapest signatures, and one
//     certificate to parse and check), made with the openssl program, which is the server's and the CA
//     at once; the CA is what the clients trust (TAVONEL_TEST_CA_FILE) and
//     all OpenSSL's default store holds in the run (SSL_CERT_FILE, SSL_CERT_DIR), since the clients
//     load the store again for every connection;
//   - an OpenSSL configuration of the run's own (OPENSSL_CONF) with X25519 as the only key exchange,
//     whatever the machine's configuration prefers;
//   - OpenSSL's memory from the C library's own allocator: OpenSSL is not what is fuzzed, and its
//     thousands of small blocks per handshake through the sanitizer's allocator cost more than all
//     the rest, and its caches would look like leaks to the fuzzer after every input;
//   - StandInServer: one connection at a time on a thread of its own, each handed to a session with
//     the input set last; `waitIdle` returns once every connection accepted has been served and let
//     go of, so no work of an input is still running (or allocating) when the next one starts.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "sys/tests/loopback.h"
#include "sys/tests/temp_folder.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace tavonel::net::fuzz {

struct FuzzPki {
  std::string dir, caFile, certFile, keyFile;
};

namespace detail {
inline void* sslMalloc(size_t n, const char*, int) { return __libc_malloc(n); }
inline void* sslRealloc(void* p, size_t n, const char*, int) { return __libc_realloc(p, n); }
inline void sslFree(void* p, const char*, int) { __libc_free(p); }
}  // namespace detail

// Call before anything in the run touches OpenSSL (the first input's set-up is soon enough).
inline const FuzzPki& fuzzTls() {
  static const FuzzPki pki = [] {
    CRYPTO_set_mem_functions(detail::sslMalloc, detail::sslRealloc, detail::sslFree);  // refused once OpenSSL allocated
    FuzzPki p;
    char pattern[] = "/tmp/tv-fuzz-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    p.dir = pattern;
    p.caFile = p.dir + "/ca.pem";
    p.certFile = p.dir + "/server.pem";
    p.keyFile = p.dir + "/server.key";
    // One self-signed certificate is both the server's and the CA: a handshake then parses and checks
    // one certificate instead of two.
    const std::string script =
        "cd '" + p.dir + "' && openssl req -x509 -newkey ed25519 -nodes -keyout server.key -out server.pem -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost >/dev/null 2>&1 && cp server.pem ca.pem && "
        "mkdir store && ln -s ../ca.pem store/$(openssl x509 -hash -noout -in ca.pem).0";
    if (std::system(script.c_str()) != 0) std::abort();  // no certificates: nothing the harness does could hold
    std::ofstream(p.dir + "/openssl.cnf")
        << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n[tls]\nGroups = X25519\n";
    ::setenv("OPENSSL_CONF", (p.dir + "/openssl.cnf").c_str(), 1);
    ::setenv("TAVONEL_TEST_CA_FILE", p.caFile.c_str(), 1);
    // The default store is a folder of certificates by hash, read as a verification asks for one; no
    // file of certificates is parsed whole when a client makes its context.
    ::setenv("SSL_CERT_FILE", (p.dir + "/none.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", (p.dir + "/store").c_str(), 1);
    systest::removeAtExit(p.dir);
    return p;
  }();
  return pki;
}

// The stand-in server's TLS context: the run's certificate, no session kept between connections.
inline SSL_CTX* serverContext() {
  const FuzzPki& pki = fuzzTls();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, pki.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, pki.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    std::abort();
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_read_ahead(ctx, 1);
  return ctx;
}

using StandInServer = systest::InputServer;

}  // namespace tavonel::net::fuzz
