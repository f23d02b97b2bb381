/*
 * Runs TslOutput's worker thread against real sockets on the loopback address and checks what
 * arrives there and what takeLog returns. The expected bytes come from buildTslPackets, the
 * function the worker itself calls, so these tests cover delivery, repetition, reconnection state
 * and logging, not the packet layout. Timing is measured on the steady clock with wide margins,
 * because the worker wakes in steps of up to 200 ms. The last test needs no socket and pins the
 * text that tells update whether anything changed.
 */
#include "app/net/tally/tsl_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/net/server/tests/web_test_kit.h"
#include "sys/tests/loopback.h"

using namespace tavonel;
using Clock = std::chrono::steady_clock;

namespace {

// The port in the zeroed address is 0, so bind lets the kernel pick a free one, and getsockname
// reads back which it was. The caller owns the returned socket.
int udpReceiver(int& port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// An empty string stands for a time-out or a failed receive, which lets the tests use it to assert
// silence. The longest UDP packet built here is 12 + 64 bytes, well inside the buffer.
std::string datagram(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return {};
  char buf[2048];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string text(const TslPacket& p) { return std::string(p.begin(), p.end()); }

// The id is set to the transport name, which is why the signature test below expects its text to
// begin with "udp". The fields are filled in directly, without the checks of readTslDestination.
TslDestination destination(const char* protocol, const char* transport, int port) {
  TslDestination d;
  d.id = transport;
  d.host = "127.0.0.1";
  d.port = port;
  d.protocol = protocol;
  d.transport = transport;
  return d;
}

}  // namespace

TEST(TslOutput, SendsDatagramsAndRepeatsEveryTwoSeconds) {
  int port = 0;
  int rx = udpReceiver(port);
  platform::TslOutput out;
  std::vector<TallyEntry> entries{{1, "CAM 1", true, false}, {2, "CAM 2", false, true}};
  auto box = destination("v31", "udp", port);
  out.update({box}, entries);
  auto golden = buildTslPackets(box, entries);
  EXPECT_EQ(datagram(rx, 5000), text(golden[0]));
  auto firstPass = Clock::now();
  EXPECT_EQ(datagram(rx, 5000), text(golden[1]));
  // Nothing changes: the same two datagrams again 2.0 to 2.2 s later (give a loaded machine room).
  EXPECT_EQ(datagram(rx, 5000), text(golden[0]));
  double gap = std::chrono::duration<double>(Clock::now() - firstPass).count();
  EXPECT_GE(gap, 1.8);
  EXPECT_LE(gap, 3.5);
  EXPECT_EQ(datagram(rx, 5000), text(golden[1]));

  // A change is sent at once.
  entries[0].onProgram = false;
  entries[1].onProgram = true;
  auto changed = Clock::now();
  out.update({box}, entries);
  auto next = buildTslPackets(box, entries);
  std::string got;
  // A repeat of the old state may already be queued in the socket, so old datagrams are skipped. A
  // time-out yields an empty string, which differs from both and ends the loop, and the next check
  // then fails.
  while ((got = datagram(rx, 5000)) == text(golden[0]) || got == text(golden[1])) {
  }
  EXPECT_EQ(got, text(next[0]));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - changed).count(), 1.0);

  // No boxes: nothing more is sent.
  out.update({}, entries);
  // The worker sends from its own copy of the list, so a pass already under way can still deliver.
  // The pause lets it finish, the loop empties the socket, and the 2600 ms wait then outlasts a 2
  // s repeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  while (!datagram(rx, 10).empty()) {
  }
  EXPECT_EQ(datagram(rx, 2600), "");
  ::close(rx);
}

TEST(TslOutput, KeepsATcpConnectionWithFramedPackets) {
  int port = 0;
  int listener = systest::listenOnLoopback(port, 4);
  platform::TslOutput out;
  // Number 254 is 0xFE as an index byte, so its frame also carries a doubled byte through the
  // connection.
  std::vector<TallyEntry> entries{{1, "PGM", true, false}, {254, "Wide", false, true}};
  auto box = destination("v5", "tcp", port);
  out.update({box}, entries);
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  int conn = ::accept(listener, nullptr, nullptr);
  std::string expected;
  for (const auto& packet : buildTslPackets(box, entries)) expected += text(packet);
  EXPECT_EQ(expected.substr(0, 2), "\xFE\x02");
  // Sent, then repeated on the same connection.
  std::string got = webtest::readUntil(conn, expected + expected, 8000);
  EXPECT_EQ(got.substr(0, 2 * expected.size()), expected + expected);
  ASSERT_TRUE(webtest::waitFor([&] {
    // takeLog empties the queue, so the lines of one call must be searched before the next call.
    for (const auto& line : out.takeLog())
      if (line == "TSL tally connected to 127.0.0.1:" + std::to_string(port)) return true;
    return false;
  }));
  ::close(conn);
  ::close(listener);
}

TEST(TslOutput, ReportsABoxThatDoesNotAnswerOnce) {
  int port = 0;
  int listener = systest::listenOnLoopback(port, 4);
  ::close(listener);  // nobody listens there now
  platform::TslOutput out;
  out.update({destination("v31", "tcp", port)}, {{1, "A", true, false}});
  std::vector<std::string> lines;
  webtest::waitFor([&] {
    for (auto& l : out.takeLog()) lines.push_back(l);
    return !lines.empty();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // a retry after 3 s logs nothing new
  for (auto& l : out.takeLog()) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "TSL tally to 127.0.0.1:" + std::to_string(port) + ": no answer (TCP)");

  platform::TslOutput lookup;
  TslDestination nowhere = destination("v31", "udp", 40001);
  // The top-level name "invalid" is reserved and never resolves, so the lookup fails before a
  // datagram could be sent.
  nowhere.host = "no-such-host.invalid";
  lookup.update({nowhere}, {{1, "A", true, false}});
  ASSERT_TRUE(webtest::waitFor([&] {
    for (auto& l : lookup.takeLog())
      if (l == "TSL tally to no-such-host.invalid:40001: the address could not be found") return true;
    return false;
  }));
}

TEST(TslOutput, SignatureFollowsEveryField) {
  std::vector<TslDestination> d{destination("v5", "udp", 9)};
  d[0].offset = -3;
  d[0].screen = 2;
  // Reads as id, host, then port 9, "v5", "udp" and offset -3 run together, then screen 2. After
  // "#", input 1 has both P and V before its label "A", and input 2 has neither flags nor label.
  EXPECT_EQ(platform::tslSignature(d, {{1, "A", true, true}, {2, "", false, false}}),
            "udp|127.0.0.1|9v5udp-3|2;#1PVA;2;");
}
