#include "app/net/server/tls.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "app/net/server/http_server.h"
#include "app/net/server/local_certificate.h"
#include "web_test_kit.h"
#include "sys/tests/temp_folder.h"

using tavonel::platform::HttpServer;
using tavonel::web::Request;
using tavonel::web::Response;

namespace {

struct TlsFixture : ::testing::Test {
  systest::TempFolder dir;
  std::shared_ptr<const tavonel::platform::CertificateContext> cert;
  HttpServer server;
  std::string lastPath;
  std::atomic<int> calls{0};
  Response answer = tavonel::web::makeResponse(200, "text/plain", "secret page");

  void SetUp() override {
    ::setenv("TAVONEL_KEY_DIR", (dir.path / "keys").c_str(), 1);
    tavonel::platform::forgetCachedCertificate();
    std::string error;
    cert = tavonel::platform::ensureLocalCertificate(dir.path / "certs", &error);
    ASSERT_TRUE(cert) << error;
    server.setLoopbackOnly(true);
    server.setCertificate(cert);
    ASSERT_TRUE(server.startServer(0, [this](const Request& r) {
      lastPath = r.path;
      ++calls;
      return answer;
    }));
  }

  // One request over TLS, checking the server's certificate against our own as the only trust.
  std::string tlsExchange(const std::string& request, bool* verified = nullptr, int version = 0, int* agreed = nullptr) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (version != 0) {
      SSL_CTX_set_min_proto_version(ctx, version);
      SSL_CTX_set_max_proto_version(ctx, version);
    }
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), cert->certificate);
    // With SSL_VERIFY_PEER a client handshake fails when the certificate does not check out.
    // SSL_connect then does not return 1, nothing is sent, `verified` and `agreed` keep the
    // caller's values and the result is empty.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int fd = webtest::connectTo(server.port());
    SSL* ssl = SSL_new(ctx);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    std::string out;
    if (SSL_connect(ssl) == 1) {
      if (verified) *verified = SSL_get_verify_result(ssl) == X509_V_OK;
      if (agreed) *agreed = SSL_version(ssl);
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      char buf[16384];
      int n;
      while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return out;
  }
};

}  // namespace

TEST_F(TlsFixture, ServesTlsAndRedirectsPlainRequests) {
  bool verified = false;
  std::string out = tlsExchange("GET /page?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &verified);
  EXPECT_TRUE(verified);
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(out.find("\r\n\r\nsecret page"), std::string::npos);

  // The plain request gets the redirect alone: no handler runs for it.
  const int served = calls.load();
// The redirect repeats the request's own Host, port 7791 included, whatever port the server really
// listens on.
std::string plain = webtest::exchange(server.port(), "GET /page?q=1 HTTP/1.1\r\nHost: studio:7791\r\n\r\n");
  EXPECT_EQ(plain,
            "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nLocation: https://studio:7791/page?q=1\r\n\r\nhttps");
  plain = webtest::exchange(server.port(), "POST /x HTTP/1.1\r\n\r\n");
  EXPECT_NE(plain.find("Location: https://localhost/x\r\n"), std::string::npos);
  EXPECT_EQ(calls.load(), served);
  // Other methods in plain are taken as TLS, fail the handshake and get nothing.
  EXPECT_EQ(webtest::exchange(server.port(), "PUT /x HTTP/1.1\r\n\r\n"), "");
}

TEST_F(TlsFixture, LargeAnswersAndEventStreamsOverTls) {
  // The body is 100,000 + 3 = 100,003 bytes, more than six full TLS records of 16,384 (98,304), so
  // it goes out in several pieces; the END mark shows that the last one arrived.
  answer.body.assign(100000, 'z');
  answer.body += "END";
  std::string out = tlsExchange("GET / HTTP/1.1\r\n\r\n");
  EXPECT_NE(out.find("Content-Length: 100003\r\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 3), "END");

  // An event stream cannot stay open on TLS: it is written as an ordinary answer and closed.
  answer = tavonel::web::makeResponse(200, "text/event-stream", "data: x\n\n");
  answer.eventStream = true;
  out = tlsExchange("GET /api/events HTTP/1.1\r\n\r\n");
  EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 9\r\n", 0), 0u);
  EXPECT_EQ(server.listenerCount(), 0);
}

TEST_F(TlsFixture, OffersTls13AndTls12) {
  // `tlsExchange` sets minimum and maximum to this one version, so the handshake cannot settle on
  // another; if it fails, `agreed` stays 0.
  for (int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
    int agreed = 0;
    std::string out = tlsExchange("GET / HTTP/1.1\r\n\r\n", nullptr, version, &agreed);
    EXPECT_EQ(agreed, version);
    EXPECT_NE(out.find("\r\n\r\nsecret page"), std::string::npos) << version;
  }
}

// A peer that drips its handshake a byte every 8 s is cut off with the same 30 s deadline as a request.
TEST_F(TlsFixture, ADrippedHandshakeEndsAtTheRequestDeadline) {
  int fd = webtest::connectTo(server.port());
  ASSERT_GE(fd, 0);
  // A handshake record that announces 512 bytes, then its bytes one at a time.
  const auto t0 = std::chrono::steady_clock::now();
  // The length 5 is given because the last byte is zero: built from the bare literal, the string
  // would stop after four bytes and cut the record's length field (0x0200 = 512) in half.
  webtest::sendText(fd, std::string("\x16\x03\x01\x02\x00", 5));
  bool closed = false;
  double seconds = 0;
  // The 40 s limit lies past the expected cut-off, so a server that never closes ends the loop
  // with `closed` still false.
  while (!closed && seconds < 40) {
    pollfd p{fd, POLLIN, 0};
    // Each quiet 8 s wait is followed by one more byte, at about 8, 16 and 24 s. A close by the
    // server wakes poll at once, so an end near 30 s is measured as such and not at the 32 s step.
    if (::poll(&p, 1, 8000) > 0) {
      char c;
      closed = ::recv(fd, &c, 1, 0) <= 0;
    } else {
      webtest::sendText(fd, std::string(1, '\0'));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(seconds, 31.0);
  EXPECT_EQ(calls.load(), 0);
}

TEST(TlsCredentials, RefusesACertificateWithoutItsKey) {
  tavonel::platform::CertificateContext empty;
  auto c = tavonel::platform::makeServerCredentials(empty);
  EXPECT_FALSE(c->valid);
  EXPECT_EQ(c->error.rfind("OpenSSL could not use the certificate (", 0), 0u);
  HttpServer server;
  server.setLoopbackOnly(true);
  server.setCertificate(std::shared_ptr<const tavonel::platform::CertificateContext>(
      std::shared_ptr<tavonel::platform::CertificateContext>(new tavonel::platform::CertificateContext)));
  // The start fails on the credentials, so the null handler is never needed.
  EXPECT_FALSE(server.startServer(0, nullptr));
  EXPECT_EQ(server.status().rfind("OpenSSL could not use the certificate", 0), 0u);
}
