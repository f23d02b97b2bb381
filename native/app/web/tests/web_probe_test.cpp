// The web remote as a browser or a script meets it: the stand-in switcher with the real bridge and
// server, asked by curl and openssl over real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>

#include "app/net/server/local_certificate.h"
#include "probe_kit.h"
#include "sys/tests/temp_folder.h"

using webtest::Probe;
using webtest::run;

namespace {

std::string url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

std::string curl(std::vector<std::string> args) {
  // The time limit turns a server that never answers into a failed check instead of a hung test.
  std::vector<std::string> argv{"curl", "-s", "--max-time", "20"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, nullptr, false);
}

}  // namespace

// Follows one client from the page through a refused request and the login to a cut. The order
// matters: the login writes the cookie jar that the requests after it send.
TEST(WebProbe, CurlSeesExactAnswers) {
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  ASSERT_GT(probe.port, 0);
  const int p = probe.port;

  std::string page = curl({"-i", url(p, "/")});
  // rfind with position 0 is a starts-with test. It stops before the length, so the page's text
  // may change without breaking it.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ", 0), 0u);
  EXPECT_NE(page.find("\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.find("<title>Switcher Mobile</title>"), std::string::npos);
  std::string head = curl({"-I", url(p, "/pd/shim.js")});
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/javascript; charset=utf-8\r\n", 0), 0u);
  // -I sends a HEAD request: the answer has the headers of a GET but must end at the blank line,
  // with no body after it.
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  EXPECT_EQ(curl({"-i", url(p, "/pd/switcher.css")}).find("HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8"), 0u);

  std::string denied = curl({"-i", url(p, "/api/v1/state")});
  EXPECT_EQ(denied,
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 15\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n{\"error\":\"pin\"}");

  std::string jar = (dir.path / "cookies").string();
  std::string login = curl({"-i", "-c", jar, "-H", "Content-Type: application/json", "--data", "{\"pin\":\"482913\"}",
                            url(p, "/api/auth")});
  // The two checks step around the cookie's value and pin only its name and attributes.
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
  // With the body discarded, -w leaves the status code as curl's whole output; 204 is a success
  // that carries no picture.
  EXPECT_EQ(curl({"-b", jar, "-o", "/dev/null", "-w", "%{http_code}", url(p, "/api/frame")}), "204");
}

// The lock-out has to come last: it holds for this client's address, and the checks before it
// expect 401 or 403, which would turn into 429.
TEST(WebProbe, SecurityAnswers) {
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  const int p = probe.port;
  auto code = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
    return curl(args);
  };
  // None of these requests carries a PIN, and they must not count as wrong guesses: more than ten
  // get 401 here and below, and the ten real guesses after them still get 401 too.
  for (const char* path : {"/api/v1/state", "/api", "/api/events", "/api/levels", "/api/frame", "/api/v1/call",
                           "/api/cmd", "/tally/1/x"})
    EXPECT_EQ(code({"-X", "POST", url(p, path)}), "401") << path;
  for (const char* path : {"/api/v1/state", "/api/levels", "/api/frame?c=program"})
    EXPECT_EQ(code({url(p, path)}), "401") << path;

  // Path tricks never reach a file.
  for (const char* path : {"/pd/../../../../etc/passwd", "/pd/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                           "/pd/switcher.css%00", "/%2e%2e%2fsettings.json"}) {
    // Without --path-as-is curl would resolve the ../ parts itself and the server would never see
    // them.
    std::string out = curl({"-i", "--path-as-is", url(p, path)});
    EXPECT_EQ(out.rfind("HTTP/1.1 401", 0), 0u) << path;
    // "root:" opens the usual passwd file, so finding it would mean the file's content was sent.
    EXPECT_EQ(out.find("root:"), std::string::npos);
  }
  // The page needs no login, so this 403 comes from the Host name alone, as a browser would send
  // it after a foreign name had been pointed at this machine.
  EXPECT_EQ(code({"-H", "Host: example.com", url(p, "/")}), "403");

  // Ten wrong PINs answer 401; the eleventh, even the right one, 429.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(code({"--data", "{\"pin\":\"000000\"}", url(p, "/api/auth")}), "401") << i;
  EXPECT_EQ(curl({"--data", "{\"pin\":\"482913\"}", url(p, "/api/auth")}),
            "{\"error\":\"too many wrong PINs, wait 5 minutes\",\"ok\":false}");
  // The guesses were made at the login, yet the right PIN as a bearer token is refused on another
  // route: the count belongs to the address, not to the route. Files that need no PIN are still
  // served.
  EXPECT_EQ(code({"-H", "Authorization: Bearer 482913", url(p, "/api/levels")}), "429");
  EXPECT_EQ(code({url(p, "/pd/shim.js")}), "200");
}

TEST(WebProbe, HttpsWithTheLocalCertificate) {
  systest::TempFolder dir;
  // The environment variable puts the private key into the test's own folder, where the last check
  // reads its mode; the certificate itself goes into the data folder.
  Probe probe({"--data", dir.path.string(), "--https"}, {{"TAVONEL_KEY_DIR", (dir.path / "keys").string()}});
  std::string tls = probe.waitValue("https=");
  ASSERT_FALSE(tls.empty());
  const std::string base = "127.0.0.1:" + tls;

  // Plain HTTP on the TLS port is sent to the same host, port, path and query under https; the
  // five bytes of body are the word "https".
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
  // Other machines reach the pages by these addresses, so each must be named in the certificate;
  // on a machine that has none the loop checks nothing.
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
  // The mask drops the file type bits; 0600 leaves the key readable and writable by its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Oversized heads, slow drip-feeding peers and a thousand connections at once leave the server
// answering; the figures go to the test's output (the benchmark measures them properly).
TEST(WebProbe, LimitsSlowPeersAndManyConnections) {
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string()});
  const int p = probe.port;
  const std::string ask = "GET /api/levels HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 123456\r\n\r\n";

  // A head of 70,000 bytes is dropped without an answer, whether the bulk sits in the path or in a
  // header.
  EXPECT_EQ(webtest::exchange(p, "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(webtest::exchange(p, "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'h') + "\r\n\r\n"), "");
  std::string many = "GET /api/levels HTTP/1.1\r\nAuthorization: Bearer 123456\r\n";
  // The number of headers alone is no reason to refuse: these 2,000 come to about 23 KB and are
  // answered.
  for (int i = 0; i < 2000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(webtest::exchange(p, many + "\r\n").rfind("HTTP/1.1 200", 0), 0u);

  // 200 peers that send a byte now and then (from another address, which holds its share only).
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = webtest::connectFrom("127.0.0.2", p);
    ASSERT_GE(fd, 0);
    // No blank line follows, so each of these requests stays unfinished and its connection stays
    // open.
    webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    slow.push_back(fd);
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(webtest::exchange(p, ask).rfind("HTTP/1.1 200", 0), 0u);
  double answerMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (int fd : slow) webtest::sendText(fd, "a");
  // Held up by the slow peers, the answer would wait for their 10 s receive time-out; anything well short
  // of it shows they hold nothing, however busy the machine is.
  EXPECT_LT(answerMs, 8000.0);

  // 1,000 connections open at once from 20 addresses, each asking once.
  std::vector<int> fds;
  // 1 + i % 20 runs from 1 to 20, which gives each address 50 connections.
  for (int i = 0; i < 1000; ++i) fds.push_back(webtest::connectFrom("127.0.1." + std::to_string(1 + i % 20), p));
  int errors = 0, answered = 0;
  t0 = std::chrono::steady_clock::now();
  // Every request is sent before the first answer is read; a single loop doing both would let the
  // server handle them one after another.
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
  // The slow connections are still open here, so the server has to answer with them in place after
  // the rush.
  EXPECT_EQ(webtest::exchange(p, ask).rfind("HTTP/1.1 200", 0), 0u);
  for (int fd : slow) ::close(fd);
  EXPECT_TRUE(probe.running());
  std::string last = probe.finish();
  EXPECT_EQ(last.rfind("frames=", 0), 0u);
}

// Guessing the PIN, forging requests from another site and talking plain HTTP to the TLS port, each
// from its own address in 127.0.0.0/8 as separate machines on the studio network would.
TEST(WebProbe, GuessesForgeriesAndPlainRequestsToTlsChangeNothing) {
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913", "--https"},
              {{"TAVONEL_KEY_DIR", (dir.path / "keys").string()}});
  const int p = probe.port;
  const std::string tls = probe.waitValue("https=");
  ASSERT_FALSE(tls.empty());
  auto code = [&](const std::string& from, std::vector<std::string> args) {
    // --interface sets the source address, so each group of requests counts as a client of its own
    // with its own tally of wrong PINs.
    args.insert(args.begin(), {"--interface", from, "-o", "/dev/null", "-w", "%{http_code}"});
    return curl(args);
  };

  // Each route that takes a PIN: ten wrong ones are answered, the eleventh and then the right PIN get
  // 429; another address is not affected.
  struct Route {
    std::string name;
    // Builds the curl arguments that present the given PIN in this route's own way: body, query or
    // header.
    std::function<std::vector<std::string>(const std::string& pin)> args;
  };
  const std::vector<Route> routes{
      {"login", [&](const std::string& pin) { return std::vector<std::string>{"--data", "{\"pin\":\"" + pin + "\"}", url(p, "/api/auth")}; }},
      {"needauth", [&](const std::string& pin) { return std::vector<std::string>{url(p, "/api/needauth?pin=" + pin)}; }},
      {"tally", [&](const std::string& pin) { return std::vector<std::string>{url(p, "/tally/1?pin=" + pin)}; }},
      {"query", [&](const std::string& pin) { return std::vector<std::string>{url(p, "/api/v1/state?pin=" + pin)}; }},
      {"bearer", [&](const std::string& pin) { return std::vector<std::string>{"-H", "Authorization: Bearer " + pin, url(p, "/api/levels")}; }},
  };
  for (size_t i = 0; i < routes.size(); ++i) {
    const std::string from = "127.0.0." + std::to_string(10 + i);
    // Only "not 429" is asked of the first ten, which leaves open how a route answers a wrong PIN.
    for (int n = 1; n <= 10; ++n) EXPECT_NE(code(from, routes[i].args("000000")), "429") << routes[i].name << " " << n;
    EXPECT_EQ(code(from, routes[i].args("000000")), "429") << routes[i].name;
    EXPECT_EQ(code(from, routes[i].args("482913")), "429") << routes[i].name;
    // This address sends nothing but the right PIN, so it stays free of any lock-out through all
    // five routes.
    EXPECT_EQ(code("127.0.0.30", routes[i].args("482913")), "200") << routes[i].name;
  }
  EXPECT_EQ(curl({"--interface", "127.0.0.30", url(p, "/api/needauth?pin=482913")}), "{\"ok\":true,\"pin\":true}");

  // With the login cookie, a page of another site can neither call a function nor send a command.
  std::string jar = (dir.path / "cookies").string();
  curl({"--interface", "127.0.0.40", "-c", jar, "--data", "{\"pin\":\"482913\"}", url(p, "/api/auth")});
  // A missing or empty jar ends the test here, because without a login the refusals below would
  // say nothing about the cookie.
  ASSERT_NE(std::ifstream(jar).peek(), EOF);
  const std::string from = "127.0.0.40";
  // A browser holds a SameSite=Strict cookie back on cross-site requests, but curl sends it
  // regardless, so it is the server's check of where the request came from that gives the 403.
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Sec-Fetch-Site: cross-site", url(p, "/api?Function=Cut")}), "403");
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Referer: http://evil.example/show", url(p, "/api?Function=Take")}), "403");
  // A sibling host on the same site counts as foreign too; further down, same-origin is what
  // passes.
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Sec-Fetch-Site: same-site", url(p, "/api?Function=Cut")}), "403");
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Origin: null", "--data", "{\"action\":\"cut\"}", url(p, "/api/cmd")}), "403");
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Sec-Fetch-Site: cross-site", "--data", "{\"action\":\"take\"}", url(p, "/api/cmd")}),
            "403");
  EXPECT_EQ(code(from, {"-b", jar, "-H", "Referer: http://evil.example/", "--data", "{\"Function\":\"Cut\"}",
                        url(p, "/api/v1/call")}),
            "403");
  // A plain request on the TLS port gets the redirect and nothing else, even with the right PIN.
  std::string plain = curl({"--interface", "127.0.0.41", "-i", "http://127.0.0.1:" + tls + "/api?Function=Cut&pin=482913"});
  EXPECT_EQ(plain.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u) << plain;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some 30 frames for anything queued
  // The count runs from the start of the probe, so it covers the refused calls and commands as
  // well as the redirected one.
  EXPECT_EQ(probe.countLines("cut frame="), 0u);

  // The remote's own page, as the browser sends it, still cuts.
  EXPECT_EQ(curl({"--interface", from, "-b", jar, "-H", "Sec-Fetch-Site: same-origin", "-H",
                  "Referer: http://127.0.0.1:" + std::to_string(p) + "/", url(p, "/api?Function=Cut")}),
            "{\"accepted\":true,\"ok\":true}");
  // This cut also shows that the zero above meant no cut was made, not that cuts go unreported.
  EXPECT_NE(probe.waitValue("cut frame=").find("from=remote"), std::string::npos);

  // The TLS port offers TLS 1.3 and TLS 1.2.
  for (const char* version : {"-tls1_3", "-tls1_2"}) {
    int status = -1;
    // The shell is there for the redirection: with its input at an end, s_client leaves after the
    // handshake instead of waiting.
    std::string out = run({"sh", "-c", std::string("openssl s_client ") + version + " -connect 127.0.0.1:" + tls +
                                           " </dev/null"},
                          &status);
    EXPECT_EQ(status, 0) << version << out;
    // version[6] is the digit after "-tls1_", so "-tls1_3" looks for "New, TLSv1.3, Cipher is ".
    EXPECT_NE(out.find(std::string("New, TLSv1.") + version[6] + ", Cipher is "), std::string::npos) << version << out;
  }
}

// 2,100 connections from one address, each dripping a header line now and then, take at most their
// share: another address is answered at once all the while.
TEST(WebProbe, AFloodFromOneAddressLeavesOthersAnswered) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  // The flood needs more than 2,100 open files. The soft limit is raised before the probe starts,
  // since a child process inherits it, and only where the hard limit allows 4096; otherwise the
  // ASSERT on the connections shows where they ran out.
  if (r.rlim_cur < 4096 && r.rlim_max >= 4096) {
    r.rlim_cur = 4096;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  systest::TempFolder dir;
  Probe probe({"--data", dir.path.string(), "--pin", "482913"});
  const int p = probe.port;
  const std::string ask = "GET /api/levels HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 482913\r\n\r\n";
  std::vector<int> flood;
  for (int i = 0; i < 2100; ++i) {
    int fd = webtest::connectFrom("127.0.0.2", p);
    ASSERT_GE(fd, 0) << i;
    webtest::sendText(fd, "GET / HTTP/1.1\r\n");
    flood.push_back(fd);
  }
  double worstMs = 0;
  for (int round = 0; round < 3; ++round) {
    // Each round adds a whole header line but never the blank line that ends the head, so the
    // requests go on without being complete.
    for (int fd : flood) webtest::sendText(fd, "X-Drip: " + std::to_string(round) + "\r\n");
    for (int i = 0; i < 5; ++i) {
      int fd = webtest::connectFrom("127.0.0.3", p);
      ASSERT_GE(fd, 0);
      // The clock starts once the connection stands, so it measures from the request to the end of
      // the answer.
      auto t0 = std::chrono::steady_clock::now();
      webtest::sendText(fd, ask);
      std::string out = webtest::readAll(fd, 5000);
      ::close(fd);
      worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      EXPECT_EQ(out.rfind("HTTP/1.1 200 OK", 0), 0u) << round;
      // The pauses spread the 15 questions over about three seconds of flood, and the slowest one
      // is what counts.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  std::printf("2,100 dripping connections from one address: the other address waited at most %.1f ms\n", worstMs);
  EXPECT_LT(worstMs, 1000.0);
  for (int fd : flood) ::close(fd);
  EXPECT_TRUE(probe.running());
}
