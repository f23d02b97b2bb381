#include "app/net/server/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

#include "web_test_kit.h"

using tavonel::platform::HttpServer;
using tavonel::web::Request;
using tavonel::web::Response;

namespace {

// A server whose handler keeps the last request and answers with a fixed response.
struct Recorder {
  HttpServer server;
  std::mutex lock;
  Request last;
  int calls = 0;
  Response answer = tavonel::web::makeResponse(200, "text/plain", "hello");

  Recorder() {
    server.setLoopbackOnly(true);
    EXPECT_TRUE(server.startServer(0, [this](const Request& r) {
      std::lock_guard<std::mutex> g(lock);
      last = r;
      ++calls;
      return answer;
    }));
  }
  Request request() {
    std::lock_guard<std::mutex> g(lock);
    return last;
  }
};

}  // namespace

TEST(HttpServer, ParsesRequestLineHeadersAndBody) {
  Recorder rec;
  struct Case {
    std::string raw, method, path, body;
  } cases[] = {
      {"GET /a/b?x=%20y&z HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/a/b?x=%20y&z", ""},
      {"PING\r\n\r\n", "PING", "/", ""},
      {"POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello world", "POST", "/p", "hello"},
      {"POST /p HTTP/1.1\r\nContent-Length: abc\r\n\r\nhello", "POST", "/p", ""},
      {"POST /p\r\n\r\nignored", "POST", "/p", ""},
  };
  for (const auto& c : cases) {
    std::string out = webtest::exchange(rec.server.port(), c.raw);
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.raw;
    Request r = rec.request();
    EXPECT_EQ(r.method, c.method) << c.raw;
    EXPECT_EQ(r.path, c.path) << c.raw;
    EXPECT_EQ(r.body, c.body) << c.raw;
    EXPECT_EQ(r.remoteAddress, "127.0.0.1");
  }

  webtest::exchange(rec.server.port(),
                    "GET / HTTP/1.1\r\nX-Thing: \t  spaced value \r\nHOST: first\r\nhost: second\r\nno colon line\r\n"
                    ": empty name\r\n\r\n");
  Request r = rec.request();
  EXPECT_EQ(r.headers["x-thing"], "spaced value ");
  EXPECT_EQ(r.headers["host"], "second");
  EXPECT_EQ(r.headers[""], "empty name");
  EXPECT_EQ(r.headers.count("no colon line"), 0u);
}

TEST(HttpServer, CollectsABodySentInPiecesAndCapsIt) {
  Recorder rec;
  int fd = webtest::connectTo(rec.server.port());
  ASSERT_GE(fd, 0);
  webtest::sendText(fd, "POST /x HTTP/1.1\r\nContent-Length: 12\r\n\r\nabc");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  webtest::sendText(fd, "defghijkl");
  std::string out = webtest::readAll(fd);
  ::close(fd);
  EXPECT_EQ(out.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(rec.request().body, "abcdefghijkl");

  // A negative length wraps to a huge one and is capped at 200,000: the server waits for that many.
  fd = webtest::connectTo(rec.server.port());
  std::string big(250000, 'b');
  webtest::sendText(fd, "POST /big HTTP/1.1\r\nContent-Length: -1\r\n\r\n" + big);
  out = webtest::readAll(fd);
  ::close(fd);
  EXPECT_EQ(rec.request().body.size(), 200000u);
}

TEST(HttpServer, WritesAnswersByteForByte) {
  Recorder rec;
  rec.answer = tavonel::web::makeResponse(500, "application/json", "{\"a\":1}");
  rec.answer.headers = {{"X-One", "1"}, {"Location", "/evil\r\nInjected: yes"}};
  std::string expected =
      "HTTP/1.1 500 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\nCache-Control: no-store\r\n"
      "Connection: close\r\nX-One: 1\r\nLocation: /evilInjected: yes\r\n\r\n";
  EXPECT_EQ(webtest::exchange(rec.server.port(), "GET / HTTP/1.1\r\n\r\n"), expected + "{\"a\":1}");
  // HEAD: the same head with the full length, and no body.
  EXPECT_EQ(webtest::exchange(rec.server.port(), "HEAD / HTTP/1.1\r\n\r\n"), expected);

  for (auto [status, reason] : std::vector<std::pair<int, std::string>>{
           {204, "No Content"}, {301, "Moved Permanently"}, {400, "Bad Request"}, {401, "Unauthorized"},
           {403, "Forbidden"}, {404, "Not Found"}, {409, "Conflict"}, {429, "Too Many Requests"},
           {503, "Service Unavailable"}, {418, "OK"}})
    EXPECT_STREQ(tavonel::platform::reasonPhrase(status), reason.c_str());
}

TEST(HttpServer, RefusesHeadsThatNeverEndAndAnswersWithoutHandler) {
  Recorder rec;
  std::string out = webtest::exchange(rec.server.port(), "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'));
  EXPECT_EQ(out, "");
  EXPECT_EQ(rec.calls, 0);

  HttpServer bare;
  bare.setLoopbackOnly(true);
  ASSERT_TRUE(bare.startServer(0, nullptr));
  out = webtest::exchange(bare.port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(out.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
  EXPECT_NE(out.find("\r\n\r\nnot ready"), std::string::npos);

  HttpServer throwing;
  throwing.setLoopbackOnly(true);
  ASSERT_TRUE(throwing.startServer(0, [](const Request&) -> Response { throw std::runtime_error("boom"); }));
  EXPECT_EQ(webtest::exchange(throwing.port(), "GET / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 500", 0), 0u);
}

TEST(HttpServer, EventStreamsStayOpenAndReceiveBroadcasts) {
  Recorder rec;
  rec.answer = tavonel::web::makeResponse(200, "text/event-stream", "data: first\n\n");
  rec.answer.eventStream = true;
  int a = webtest::connectTo(rec.server.port());
  int b = webtest::connectTo(rec.server.port());
  webtest::sendText(a, "GET /api/events HTTP/1.1\r\n\r\n");
  webtest::sendText(b, "GET /api/events HTTP/1.1\r\n\r\n");
  std::string head = webtest::readUntil(a, "data: first\n\n");
  EXPECT_EQ(head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
            "X-Accel-Buffering: no\r\n\r\nretry: 3000\n\ndata: first\n\n");
  webtest::readUntil(b, "data: first\n\n");
  ASSERT_TRUE(webtest::waitFor([&] { return rec.server.listenerCount() == 2; }));
  EXPECT_EQ(rec.server.broadcast("data: two\n\n"), 2);
  EXPECT_EQ(webtest::readUntil(a, "two\n\n"), "data: two\n\n");

  // A listener that went away is dropped at the next broadcast.
  ::close(b);
  int left = 2;
  webtest::waitFor([&] {
    left = rec.server.broadcast(": ping\n\n");
    return left == 1;
  });
  EXPECT_EQ(left, 1);
  rec.server.stop();
  EXPECT_EQ(rec.server.listenerCount(), 0);
  EXPECT_EQ(rec.server.broadcast("x"), 0);
  ::close(a);
}

TEST(HttpServer, StartFailuresStopsAndRestarts) {
  HttpServer first;
  first.setLoopbackOnly(true);
  ASSERT_TRUE(first.startServer(0, nullptr));
  int taken = first.port();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.status(), "");

  HttpServer second;
  second.setLoopbackOnly(true);
  EXPECT_FALSE(second.startServer(taken, nullptr));
  EXPECT_EQ(second.status(), "port " + std::to_string(taken) + " is already in use");
  EXPECT_FALSE(second.running());
  EXPECT_EQ(second.port(), 0);
  EXPECT_TRUE(second.startServer(0, nullptr));
  EXPECT_GT(second.port(), 0);

  // A restart on the same port works at once, and stop twice does nothing more.
  first.stop();
  first.stop();
  EXPECT_FALSE(first.running());
  EXPECT_EQ(first.port(), taken);
  EXPECT_TRUE(first.startServer(taken, nullptr));
  EXPECT_TRUE(first.startServer(taken, nullptr));
  EXPECT_EQ(first.port(), taken);
}

TEST(HttpServer, LoopbackVariableAndAddresses) {
  using tavonel::platform::loopbackFromEnvironment;
  EXPECT_FALSE(loopbackFromEnvironment(nullptr));
  EXPECT_TRUE(loopbackFromEnvironment("1"));
  EXPECT_TRUE(loopbackFromEnvironment("1234567"));
  EXPECT_FALSE(loopbackFromEnvironment("12345678"));
  EXPECT_FALSE(loopbackFromEnvironment("0"));
  EXPECT_FALSE(loopbackFromEnvironment(""));
  for (const auto& url : tavonel::platform::lanUrls(7788)) {
    EXPECT_EQ(url.rfind("http://", 0), 0u);
    EXPECT_EQ(url.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(url.find("169.254."), std::string::npos);
    EXPECT_EQ(url.substr(url.size() - 5), ":7788");
  }
  EXPECT_FALSE(tavonel::platform::computerName().empty());
}

TEST(HttpServer, StopCutsSlowPeersShortAndCallsNoHandlerAfter) {
  Recorder rec;
  int fd = webtest::connectTo(rec.server.port());
  webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
  ASSERT_TRUE(webtest::waitFor([&] { return rec.server.activeConnections() == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  rec.server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(rec.server.activeConnections(), 0);
  webtest::sendText(fd, "a\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rec.calls, 0);
  ::close(fd);
}

// One address holds at most its share of connection threads; the ones beyond are closed at once,
// while another address is served, and a freed slot is open to the first address again.
TEST(HttpServer, OneAddressCannotTakeEveryConnection) {
  Recorder rec;
  const int cap = HttpServer::kMaxConnectionsPerPeer;
  std::vector<int> held;
  for (int i = 0; i < cap + 36; ++i) {
    int fd = webtest::connectFrom("127.0.0.2", rec.server.port());
    ASSERT_GE(fd, 0);
    webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    held.push_back(fd);
  }
  std::set<int> refused;
  webtest::waitFor([&] {
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      char c;
      if (!refused.count(fd) && ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, 0) <= 0) refused.insert(fd);
    }
    return refused.size() >= 36;
  });
  EXPECT_EQ(refused.size(), 36u);
  EXPECT_EQ(refused.count(held[0]), 0u);
  EXPECT_EQ(rec.server.activeConnections(), cap);
  int other = webtest::connectFrom("127.0.0.3", rec.server.port());
  webtest::sendText(other, "GET /other HTTP/1.1\r\n\r\n");
  EXPECT_EQ(webtest::readAll(other).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ::close(other);

  webtest::sendText(held[0], "a\r\n\r\n");
  EXPECT_EQ(webtest::readAll(held[0]).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ASSERT_TRUE(webtest::waitFor([&] { return rec.server.activeConnections() == cap - 1; }));
  int again = webtest::connectFrom("127.0.0.2", rec.server.port());
  webtest::sendText(again, "GET /again HTTP/1.1\r\n\r\n");
  EXPECT_EQ(webtest::readAll(again).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  ::close(again);
  for (int fd : held) ::close(fd);
}

namespace {

int threadsOfThisProcess() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

}  // namespace

namespace {

// Asks for `path` from `address` and tells whether it was answered 200 with the path in its body.
bool answeredFrom(const std::string& address, int port, const std::string& path) {
  const int fd = webtest::connectFrom(address, port);
  if (fd < 0) return false;
  webtest::sendText(fd, "GET " + path + " HTTP/1.1\r\n\r\n");
  const std::string answer = webtest::readAll(fd);
  ::close(fd);
  return answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.find(path) != std::string::npos;
}

}  // namespace

// Slow connections from many addresses fill every thread open to all and every place in the queue,
// and no further thread is made for them; a client that signed in still has threads of its own and
// is answered at once, and so is a device that has not signed in yet, page and files side by side.
// Slow peers that come as new devices themselves only ever hold the sign-in threads for a few
// seconds each, and a new device goes before them.
TEST(HttpServer, ASlowFloodFromManyAddressesLeavesRoomForClientsThatSignedInAndForANewDevice) {
  HttpServer server;
  server.setLoopbackOnly(true);
  server.setSignedIn([](const std::string& address) { return address == "127.0.0.1"; });
  const int before = threadsOfThisProcess();
  ASSERT_TRUE(server.startServer(0, [](const Request& r) { return tavonel::web::makeResponse(200, "text/plain", r.path); }));
  std::vector<int> flood;
  std::mutex floodLock;
  for (int i = 0; i < 2200; ++i) {
    const int fd = webtest::connectFrom("127.0.0." + std::to_string(2 + i % 35), server.port());
    ASSERT_GE(fd, 0) << i;
    webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    flood.push_back(fd);
  }
  // The flood keeps dripping, so no receive time-out ends it while the others are served.
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      {
        std::lock_guard<std::mutex> g(floodLock);
        for (int fd : flood) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int open = HttpServer::kMaxConnectionThreads - HttpServer::kKeptForSignedIn - HttpServer::kKeptForSignIn;
  ASSERT_TRUE(webtest::waitFor([&] { return server.activeConnections() == open; })) << server.activeConnections();
  EXPECT_LE(threadsOfThisProcess(), before + HttpServer::kMaxConnectionThreads + 2) << "the accepting thread and the drip";

  for (int i = 0; i < 20; ++i) {
    const int fd = webtest::connectTo(server.port());
    webtest::sendText(fd, "GET /state" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    const std::string answer = webtest::readAll(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << i;
    EXPECT_NE(answer.find("/state" + std::to_string(i)), std::string::npos);
    ::close(fd);
  }
  // A phone that has never signed in opens the sign-in page and its files at once.
  {
    std::vector<std::thread> asks;
    std::atomic<int> answered{0};
    for (const char* path : {"/", "/pd/switcher.css", "/pd/switcher.js", "/manifest.webmanifest"})
      asks.emplace_back([&, path] { answered += answeredFrom("127.0.0.40", server.port(), path); });
    for (std::thread& t : asks) t.join();
    EXPECT_EQ(answered, 4);
  }

  // Slow peers from a hundred new addresses, one connection each, take the sign-in threads and queue.
  {
    std::lock_guard<std::mutex> g(floodLock);
    for (int i = 0; i < 100; ++i) {
      const int fd = webtest::connectFrom("127.0.2." + std::to_string(1 + i), server.port());
      ASSERT_GE(fd, 0) << i;
      webtest::sendText(fd, "GET / HTTP/1.1\r\nX-Slow: ");
      flood.push_back(fd);
    }
  }
  ASSERT_TRUE(webtest::waitFor([&] { return server.activeConnections() == open + HttpServer::kKeptForSignIn; }))
      << server.activeConnections();
  EXPECT_TRUE(answeredFrom("127.0.0.41", server.port(), "/")) << "a new phone during the flood";
  EXPECT_LE(server.activeConnections(), HttpServer::kMaxConnectionThreads);
  EXPECT_LE(threadsOfThisProcess(), before + HttpServer::kMaxConnectionThreads + 2);
  done = true;
  drip.join();
  for (int fd : flood) ::close(fd);
  ASSERT_TRUE(webtest::waitFor([&] { return server.activeConnections() == 0; }));
  EXPECT_TRUE(answeredFrom("127.0.0.42", server.port(), "/again"));
}

// An answer to a peer that stops reading ends at its send time-out: the thread does not stay.
TEST(HttpServer, AnAnswerNobodyReadsEndsAtItsSendTimeOut) {
  Recorder rec;
  rec.answer = tavonel::web::makeResponse(200, "application/octet-stream", std::string(64u << 20, 'x'));
  const int fd = webtest::connectTo(rec.server.port());
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  webtest::sendText(fd, "GET /big HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(webtest::waitFor([&] { return rec.calls == 1; }));
  EXPECT_EQ(rec.server.activeConnections(), 1);
  EXPECT_TRUE(webtest::waitFor([&] { return rec.server.activeConnections() == 0; }, 40000)) << "never read";
  ::close(fd);
}

