// The connection test against local listeners: reached, refused and no answer, within its time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/services/streaming/connection_test.h"

using namespace tavonel::streaming;

namespace {

// A listener on a port the system picks; `backlogFull` fills its queue so later SYNs go unanswered.
struct Listener {
  int fd = -1, port = 0;
  std::vector<int> fillers;
  // Port 0 from the zeroed address lets the system choose, and getsockname reads the choice back.
  // Nothing accepts: the kernel completes the handshake by itself while the queue has room.
  explicit Listener(bool backlogFull = false) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (!backlogFull) return;
    for (int i = 0; i < 8; ++i) {
      // Non-blocking, because the connects that no longer fit the queue get no answer and would
      // hang the constructor.
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
    // Gives the handshakes time to settle, so that the queue is full before a test connects.
    usleep(200000);
  }
  ~Listener() {
    for (int c : fillers) ::close(c);
    ::close(fd);
  }
};

}  // namespace

TEST(ConnectionTest, ReachedRefusedAndSilent) {
  Listener open;
  bool reached = false;
  const std::string p = std::to_string(open.port);
  // The upper-case scheme must be understood, and the sentence must show host and port only,
  // without the user, password or key of the address.
  EXPECT_EQ(testDestination("RTMP://user:pw@127.0.0.1:" + p + "/live/key", 5000, reached),
            "Reached 127.0.0.1:" + p + ". The stream key is checked when you go live.");
  EXPECT_TRUE(reached);

  int closedPort;
  {
    // Borrows a port and closes its listener at the end of the block, so the next connection there
    // is refused at once instead of timing out.
    Listener gone;
    closedPort = gone.port;
  }
  const std::string c = std::to_string(closedPort);
  EXPECT_EQ(testDestination("rtmp://127.0.0.1:" + c + "/app", 5000, reached),
            "Could not connect to 127.0.0.1:" + c + " (a firewall, or the server is down).");
  EXPECT_FALSE(reached);

  Listener full(true);
  const auto t0 = std::chrono::steady_clock::now();
  const std::string f = std::to_string(full.port);
  // 1500 ms reads as "1 s": the sentence cuts to whole seconds and does not round.
  EXPECT_EQ(testDestination("rtmp://127.0.0.1:" + f + "/app", 1500, reached), "127.0.0.1:" + f + " did not answer in 1 s.");
  EXPECT_FALSE(reached);
  // Far above the 1.5 s asked for, to allow for a slow machine, yet low enough to notice a connect
  // that ignores its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(ConnectionTest, AddressesThatAreNotTried) {
  struct Case {
    // A null sentence leaves the wording open, and then only `reached` is checked. Among the
    // ports, 0 and 70000 lie outside 1 to 65535, and the twenty-digit one does not even fit 64
    // bits.
    const char *address, *sentence;
  } cases[] = {
      {"127.0.0.1:1935", "This address has no protocol (rtmp://, rtmps://, srt://...)."},
      {"srt://127.0.0.1:9000", "SRT and UDP send without a connection to test: Tavonel checks them when you go live."},
      {"UDP://127.0.0.1:9000", "SRT and UDP send without a connection to test: Tavonel checks them when you go live."},
      {"ftp://127.0.0.1/x", "Tavonel cannot test ftp:// addresses."},
      {"rtmp://127.0.0.1:0/app", "The server address is not complete."},
      {"rtmp://127.0.0.1:70000/app", "The server address is not complete."},
      {"rtmp://127.0.0.1:99999999999999999999/app", "The server address is not complete."},
      {"rtmp:///app", "The server address is not complete."},
      {"rtmp://[::1/app", nullptr},
      {"rtmp://nowhere.invalid/app", "\"nowhere.invalid\" could not be found. Check the server address and your internet connection."},
  };
  for (const auto& c : cases) {
    // Starts as true, so the check below passes only if the function itself writes false on its
    // early returns.
    bool reached = true;
    const std::string s = testDestination(c.address, 1000, reached);
    if (c.sentence) {
      EXPECT_EQ(s, c.sentence) << c.address;
    }
    EXPECT_FALSE(reached) << c.address;
  }
  // Default ports: rtmp 1935, rtmps 443 (nothing listens on either here).
  bool reached = true;
  // Only the host and port in the sentence are compared, which shows the default port that was
  // filled in.
  EXPECT_NE(testDestination("rtmp://127.0.0.1/app", 1000, reached).find("127.0.0.1:1935"), std::string::npos);
  EXPECT_NE(testDestination("rtmps://127.0.0.1/app", 1000, reached).find("127.0.0.1:443"), std::string::npos);
}

// The brackets keep the colons of an IPv6 address apart from the one before the port; the sentence
// shows the host without them.
TEST(ConnectionTest, BracketedAddressWithPort) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  socklen_t len = sizeof a;
  // Machines without IPv6 skip the test, since a failed bind says nothing about the address
  // parsing.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) GTEST_SKIP() << "no IPv6 loopback here";
  ::listen(fd, 4);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bool reached = false;
  const std::string p = std::to_string(ntohs(a.sin6_port));
  EXPECT_EQ(testDestination("rtmp://[::1]:" + p + "/app", 5000, reached),
            "Reached ::1:" + p + ". The stream key is checked when you go live.");
  EXPECT_TRUE(reached);
  ::close(fd);
}

TEST(ConnectionTest, TheEditorsJobNeverWaits) {
  // A listener that never answers keeps the job busy for its full second, so the checks for "no
  // result yet" and "one job at a time" do not race with its end.
  Listener silent(true);
  ConnectionProbe probe;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(probe.start({{"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + std::to_string(silent.port) + "/app"}, {"key", "k"}}, 1000));
  // Well under the job's 1000 ms time-out, so start cannot have waited for the connection.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_FALSE(probe.take());
  EXPECT_FALSE(probe.start({{"platform", "twitch"}, {"key", "k"}}));  // one job at a time
  std::optional<ProbeResult> r;
  // Polls for up to 400 x 25 ms = 10 s and leaves at the first result.
  for (int i = 0; i < 400 && !r; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    r = probe.take();
  }
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->reached);
  EXPECT_EQ(r->sentence, "127.0.0.1:" + std::to_string(silent.port) + " did not answer in 1 s.");
  // A destination that fails its check is told so and not tried.
  ASSERT_TRUE(probe.start({{"platform", "twitch"}}));
  // Taken straight after start, without polling: a destination that fails its check has its result
  // ready when start returns. That start succeeds also shows that taking the earlier result freed
  // the probe for a new job.
  r = probe.take();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sentence, "no stream key");
}
