#pragma once
// How this program's TLS clients trust a server, in one place: TLS 1.2 or later, the system's CAs
// plus TAVONEL_TEST_CA_FILE, the peer's certificate always verified, and its name (or IP address)
// checked, with SNI for host names.
//
//   newVerifyingClientContext ()   an SSL_CTX for client connections, or null
//   expectPeer (ssl, host)         what the handshake must find in the server's certificate
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tavonel::net {

SSL_CTX* newVerifyingClientContext();
void expectPeer(SSL* ssl, const std::string& host);

}  // namespace tavonel::net
