// The web remote as a browser or a script meets it: the stand-in switcher with the real bridge and
// server, asked by curl and openssl over real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <fstream>

#include "app/web/local_certificate.h"
#include "probe_kit.h"

using webtest::Probe;
using webtest::run;

namespace {

std::string url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

std::string curl(std::vector<std::string> args) {
  std::vector<std::string> argv{"curl", "-s", "--max-time", "20"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, nullptr, false);
}

}  // namespace

TEST(WebProbe, CurlSeesExactAnswers) {
  webtest::TempDir dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  ASSERT_GT(probe.port, 0);
  const int p = probe.port;

  std::string page = curl({"-i", url(p, "/")});
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ", 0), 0u);
  EXPECT_NE(page.find("\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.find("<title>Switcher Mobile</title>"), std::string::npos);
  std::string head = curl({"-I", url(p, "/pd/shim.js")});
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/javascript; charset=utf-8\r\n", 0), 0u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(curl({"-i", url(p, "/pd/switcher.css")}).find("HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8"), 0u);

  std::string denied = curl({"-i", url(p, "/api/v1/state")});
  EXPECT_EQ(denied,
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 15\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n{\"error\":\"pin\"}");

  std::string jar = (dir.path / "cookies").string();
  std::string login = curl({"-i", "-c", jar, "-H", "Content-Type: application/json", "--data", "{\"pin\":\"482913\"}",
                            url(p, "/api/auth")});
  EXPECT_NE(login.find("\r\nSet-Cookie: pdr="), std::string::npos);
  EXPECT_NE(login.find("; Path=/; SameSite=Strict; Max-Age=86400; HttpOnly\r\n\r\n{\"ok\":true}"), std::string::npos);
  std::string state = curl({"-b", jar, url(p, "/api/v1/state")});
  EXPECT_NE(state.find("\"programUid\":\"in1\""), std::string::npos);
  EXPECT_NE(state.find("\"version\":1"), std::string::npos);

  // A function call cuts on the next frame.
  EXPECT_EQ(curl({"-b", jar, url(p, "/api?Function=Cut")}), "{\"accepted\":true,\"ok\":true}");
  EXPECT_NE(probe.waitValue("cut frame=").find("program=in2 from=remote"), std::string::npos);
  EXPECT_EQ(curl({"-b", jar, "--data", "{\"Function\":\"cutdirect\",\"Input\":\"9\"}", url(p, "/api/v1/call")}),
            "{\"error\":\"Input must identify an existing input by UID or number\",\"ok\":false}");
  EXPECT_EQ(curl({"-b", jar, "-o", "/dev/null", "-w", "%{http_code}", url(p, "/api/frame")}), "204");
}

TEST(WebProbe, SecurityAnswers) {
  webtest::TempDir dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  const int p = probe.port;
  auto code = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
    return curl(args);
  };
  for (const char* path : {"/api/v1/state", "/api", "/api/events", "/api/levels", "/api/frame", "/api/v1/call",
                           "/api/cmd", "/tally/1/x"})
    EXPECT_EQ(code({"-X", "POST", url(p, path)}), "401") << path;
  for (const char* path : {"/api/v1/state", "/api/levels", "/api/frame?c=program"})
    EXPECT_EQ(code({url(p, path)}), "401") << path;

  // Path tricks never reach a file.
  for (const char* path : {"/pd/../../../../etc/passwd", "/pd/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                           "/pd/switcher.css%00", "/%2e%2e%2fsettings.json"}) {
    std::string out = curl({"-i", "--path-as-is", url(p, path)});
    EXPECT_EQ(out.rfind("HTTP/1.1 401", 0), 0u) << path;
    EXPECT_EQ(out.find("root:"), std::string::npos);
  }
  EXPECT_EQ(code({"-H", "Host: example.com", url(p, "/")}), "403");

  // Ten wrong PINs answer 401; the eleventh, even the right one, 429.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(code({"--data", "{\"pin\":\"000000\"}", url(p, "/api/auth")}), "401") << i;
  EXPECT_EQ(curl({"--data", "{\"pin\":\"482913\"}", url(p, "/api/auth")}),
            "{\"error\":\"too many wrong PINs, wait 5 minutes\",\"ok\":false}");
  EXPECT_EQ(code({"-H", "Authorization: Bearer 482913", url(p, "/api/levels")}), "429");
  EXPECT_EQ(code({url(p, "/pd/shim.js")}), "200");
}

TEST(WebProbe, HttpsWithTheLocalCertificate) {
  webtest::TempDir dir;
  Probe probe({"--data", dir.path.string(), "--https"}, {{"TAVONEL_KEY_DIR", (dir.path / "keys").string()}});
  std::string tls = probe.waitValue("https=");
  ASSERT_FALSE(tls.empty());
  const std::string base = "127.0.0.1:" + tls;

  EXPECT_EQ(curl({"-i", "http://" + base + "/manifest.webmanifest?x=1"}),
            "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nCache-Control: no-store\r\n"
            "Connection: close\r\nLocation: https://" + base + "/manifest.webmanifest?x=1\r\n\r\nhttps");

  std::string pem = (dir.path / "local-pages.pem").string();
  int status = -1;
  run({"openssl", "x509", "-inform", "DER", "-in", (dir.path / "local-pages.cer").string(), "-out", pem}, &status);
  ASSERT_EQ(status, 0);
  std::string manifest = curl({"--cacert", pem, "https://" + base + "/manifest.webmanifest"});
  EXPECT_EQ(manifest.rfind("{\"name\":\"Tavonel Switcher\"", 0), 0u);
  EXPECT_NE(curl({"--cacert", pem, "https://localhost:" + tls + "/"}).find("<title>Switcher Mobile</title>"),
            std::string::npos);

  std::string text = run({"openssl", "x509", "-in", pem, "-noout", "-text"}, &status, false);
  EXPECT_NE(text.find("X509v3 Subject Alternative Name:"), std::string::npos);
  EXPECT_NE(text.find("IP Address:127.0.0.1, DNS:localhost"), std::string::npos);
  for (const auto& address : tavonel::platform::lanAddresses())
    EXPECT_NE(text.find("IP Address:" + address), std::string::npos) << address;
  EXPECT_NE(text.find("X509v3 Extended Key Usage:"), std::string::npos);
  EXPECT_NE(text.find("TLS Web Server Authentication"), std::string::npos);
  EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
  // 730 days from a day ago: valid tomorrow plus 727 days, expired in 730 days from now.
  EXPECT_EQ(run({"openssl", "x509", "-in", pem, "-noout", "-checkend", std::to_string(728 * 86400)}, &status), "Certificate will not expire\n");
  run({"openssl", "x509", "-in", pem, "-noout", "-checkend", std::to_string(730 * 86400)}, &status);
  EXPECT_EQ(status, 1);

  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "keys" / "Tavonel Local Pages.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Oversized heads, slow drip-feeding peers and a thousand connections at once leave the server
// answering; the figures go to the test's output (the benchmark measures them properly).
TEST(WebProbe, LimitsSlowPeersAndManyConnections) {
  webtest::TempDir dir;
  Probe probe({"--data", dir.path.string()});
  const int p = probe.port;
  const std::string ask = "GET /api/levels HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 123456\r\n\r\n";

  EXPECT_EQ(webtest::exchange(p, "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(webtest::exchange(p, "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'h') + "\r\n\r\n"), "");
  std::string many = "GET /api/levels HTTP/1.1\r\nAuthorization: Bearer 123456\r\n";
  for (int i = 0; i < 2000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(webtest::exchange(p, many + "\r\n").rfind("HTTP/1.1 200", 0), 0u);

  // 200 peers that send a byte now and then.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = webtest::connectTo(p);
    ASSERT_GE(fd, 0);
    webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    slow.push_back(fd);
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(webtest::exchange(p, ask).rfind("HTTP/1.1 200", 0), 0u);
  double answerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (int fd : slow) webtest::sendText(fd, "a");
  EXPECT_LT(answerMs, 2000.0);

  // 1,000 connections open at once, each asking once.
  std::vector<int> fds;
  for (int i = 0; i < 1000; ++i) fds.push_back(webtest::connectTo(p));
  int errors = 0, answered = 0;
  t0 = std::chrono::steady_clock::now();
  for (int fd : fds)
    if (fd < 0 || !webtest::sendText(fd, ask)) ++errors;
  for (int fd : fds) {
    if (fd < 0) continue;
    std::string out = webtest::readAll(fd, 20000);
    if (out.rfind("HTTP/1.1 200 OK", 0) == 0 && out.find("{\"channels\":[],\"master\":0}") != std::string::npos)
      ++answered;
    else {
      ++errors;
      if (errors < 4) std::printf("failed answer: [%s]\n", out.substr(0, 80).c_str());
    }
    ::close(fd);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("1000 concurrent connections: %d answered, %d errors, %.0f requests/s\n", answered, errors,
              answered / seconds);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(webtest::exchange(p, ask).rfind("HTTP/1.1 200", 0), 0u);
  for (int fd : slow) ::close(fd);
  EXPECT_TRUE(probe.running());
  std::string last = probe.finish();
  EXPECT_EQ(last.rfind("frames=", 0), 0u);
}
