#pragma once
// Clients of the phone tests: a phone over HTTPS and a receiver page over the loopback server, both
// real sockets on 127.0.0.1, and a private folder for this PC's certificate and key.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/net/server/local_certificate.h"
#include "app/net/server/tests/web_test_kit.h"
#include "sys/tests/temp_folder.h"

namespace phonetest {

struct Answer {
  int status = 0;
  std::string headers;
  std::string body;
};

using webtest::connectTo;

inline Answer parse(const std::string& raw) {
  Answer a;
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(raw.c_str() + 9);
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.headers = raw.substr(0, end + 2);
  a.body = raw.substr(end + 4);
  return a;
}

inline std::string requestText(const std::string& method, const std::string& target, const std::string& body) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// One request to the loopback server.
inline Answer plain(int port, const std::string& method, const std::string& target, const std::string& body = "") {
  int fd = connectTo(port);
  if (fd < 0) return {};
  const std::string text = requestText(method, target, body);
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[16384];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return parse(raw);
}

// One request to the phone-facing server over TLS, as a phone's browser makes it.
inline Answer tls(int port, const std::string& method, const std::string& target, const std::string& body = "") {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  int fd = connectTo(port);
  std::string raw;
  if (fd >= 0) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      const std::string text = requestText(method, target, body);
      SSL_write(ssl, text.data(), static_cast<int>(text.size()));
      char buf[16384];
      int n;
      while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) raw.append(buf, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    ::close(fd);
  }
  SSL_CTX_free(ctx);
  return parse(raw);
}

// The test's folder, whose "keys" holds this PC's certificate and key for the test alone.
struct KeyFolder : systest::TempFolder {
  KeyFolder() : systest::TempFolder("tv-phones") {
    ::setenv("TAVONEL_KEY_DIR", (path / "keys").c_str(), 1);
    tavonel::platform::forgetCachedCertificate();
  }
};

}  // namespace phonetest
