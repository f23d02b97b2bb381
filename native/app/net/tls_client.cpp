/*
 * Splits the check of a server in two: the context verifies the certificate chain, while the name
 * is compared only on connections given to expectPeer, which must therefore run before the
 * handshake.
 */
#include "app/net/tls_client.h"

#include <arpa/inet.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "app/net/http.h"

namespace tavonel::net {

SSL_CTX* newVerifyingClientContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(ctx);
  if (const std::string extra = extraCaFile(); !extra.empty()) SSL_CTX_load_verify_locations(ctx, extra.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return ctx;
}

void expectPeer(SSL* ssl, const std::string& host) {
  in6_addr a6;
  in_addr a4;
  // An address literal is matched against the certificate's IP entries and sent without SNI, which
  // carries DNS names only.
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
}

}  // namespace tavonel::net
