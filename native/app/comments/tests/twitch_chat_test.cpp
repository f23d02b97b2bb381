// The Twitch chat reader against a local TLS WebSocket fake speaking tagged IRC, with its pauses run a
// thousand times faster and each pause's length recorded.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/comments/chat_readers.h"
#include "app/services/streaming/streaming.h"
#include "app/comments/tests/ws_server.h"
#include "app/net/tests/local_server.h"
#include "sys/tests/loopback.h"
#include "sys/tests/wait_for.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::platform;

// Records each pause at its full length while the divisor shortens the real one: 2000 is noted for
// a pause of 2 ms. The hook runs on the reader's thread and holds this object's address, so a
// Waits is declared before its TwitchChat and outlives it.
struct Waits {
  std::mutex lock;
  std::vector<int64_t> list;
  ChatTiming timing(int64_t divisor = 1000) {
    return {divisor, [this](int64_t ms) {
              std::lock_guard<std::mutex> hold(lock);
              list.push_back(ms);
            }};
  }
  std::vector<int64_t> copy() {
    std::lock_guard<std::mutex> hold(lock);
    return list;
  }
};

// Gives the line without its closing \r\n, so a test can leave it unfinished or cut it across
// messages.
std::string privmsg(const std::string& id, const std::string& text) {
  return "@badges=moderator/1;display-name=V" + id + ";id=" + id + ";tmi-sent-ts=1766138400000;user-id=1 :v" + id +
         "!v@v.tmi.twitch.tv PRIVMSG #chan :" + text;
}

struct TwitchFixture : ::testing::Test {
  void SetUp() override { ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1); }
};

TEST_F(TwitchFixture, LogsInAnswersPingReadsTaggedLinesSurvivesAHugeMessageAndReconnects) {
  std::mutex lock;
  std::vector<std::vector<std::string>> logins;
  std::string pong;
  int pongOpcode = 0;
  bool sawTwo = false;
  // The first connection plays the whole script and is dropped; a second is held open after its
  // login. This runs on the server's threads, so what it shares with the test body is kept under
  // lock.
  test::WsServer server([&](test::WsPeer& peer) {
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i)
      if (auto t = peer.readText()) got.push_back(*t);
    bool again = false;
    {
      std::lock_guard<std::mutex> hold(lock);
      logins.push_back(got);
      again = logins.size() > 1;
      sawTwo = again;
    }
    if (again) {
      peer.readText(30000);  // until the reader is stopped
      return;
    }
    peer.sendText(":tmi.twitch.tv 366 justinfan1 #chan :End of /NAMES list\r\n");
    peer.sendText("PING :tmi.twitch.tv\r\n");
    if (auto p = peer.readText()) {
      std::lock_guard<std::mutex> hold(lock);
      pong = *p;
    }
    // Three lines in one message, between them a notice and junk; the last one's end comes with the next
    // message.
    peer.sendText(privmsg("a", "one") + "\r\n:tmi.twitch.tv NOTICE #chan :slow mode\r\n@bad\r\n" + privmsg("b", "two") +
                  "\r\n\r\n" + privmsg("c", "\x01" "ACTION thr"));
    // The end of c's line: "thr" and "ee" join to "three", and the \x01ACTION and \x01 around the
    // text are taken off.
    peer.sendText("ee\x01\r\n");
    // A line left unfinished before more than 1 MiB in fragments of 64 KiB, then a normal message.
    peer.sendText(privmsg("cut", "never finished"));
    // The x's carry on the line of "cut", so that comment is lost with the flood. "tail" follows a
    // line end inside the same message and must still come through.
    peer.sendText(std::string(1200000, 'x') + "\r\n" + privmsg("tail", "after the flood") + "\r\n", 65536);
    peer.sendFrame(0x9, true, "are you there");  // a ping frame between messages
    // A pong is a control frame, for which readText returns nothing but leaves the opcode in
    // lastOpcode; that is why the result is ignored here.
    peer.readText(5000);
    {
      std::lock_guard<std::mutex> hold(lock);
      pongOpcode = peer.lastOpcode;
    }
    peer.sendText(privmsg("d", "still here") + "\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });  // returning drops the connection

  Waits waits;
  TwitchChat chat(waits.timing(), server.url());
  EXPECT_EQ(chat.status().state, 0);
  ASSERT_TRUE(chat.start("  https://www.Twitch.tv/Chan?ref=x "));
  EXPECT_EQ(chat.status().channel, "chan");
  CommentList got;
  // Each takeMessages hands over what has come since the last call, so got is added to. Waiting
  // for the second login too makes sure the drop and its pause lie behind the checks.
  ASSERT_TRUE(systest::waitFor([&] {
    for (json& m : chat.takeMessages()) got.push_back(std::move(m));
    std::lock_guard<std::mutex> hold(lock);
    return sawTwo && got.size() >= 5;
  })) << got.size() << " records";
  EXPECT_EQ(chat.status().state, 2) << "logged in again after the drop";
  ASSERT_EQ(got.size(), 5u);
  std::vector<std::string> ids, texts;
  for (const json& m : got) {
    ids.push_back(m["id"]);
    texts.push_back(m["text"]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "tail", "d"}));
  EXPECT_EQ(texts[2], "three");
  EXPECT_EQ(got[0]["isModerator"], true);
  EXPECT_EQ(got[0]["publishedAt"], "2025-12-19T10:00:00.000Z");

  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(logins.size(), 2u);
  for (const auto& login : logins) {
    ASSERT_EQ(login.size(), 4u);
    EXPECT_EQ(login[0], "CAP REQ :twitch.tv/tags twitch.tv/commands");
    EXPECT_EQ(login[1], "PASS KWELDRAPOX");
    ASSERT_EQ(login[2].rfind("NICK justinfan", 0), 0u);
    const int n = std::stoi(login[2].substr(14));
    EXPECT_TRUE(n >= 10000 && n <= 89999) << login[2];
    EXPECT_EQ(login[3], "JOIN #chan");
  }
  EXPECT_EQ(pong, "PONG :tmi.twitch.tv");
  EXPECT_EQ(pongOpcode, 0xA) << "the ping frame was answered with a pong frame";
  EXPECT_EQ(waits.copy(), std::vector<int64_t>{2000}) << "2 s after a connection that had logged in";
  chat.stop();
  EXPECT_EQ(chat.status().state, 0);
}

TEST_F(TwitchFixture, FailedAttemptsPauseLongerEachTimeAndStopEndsThePause) {
  Waits waits;
  TwitchChat chat(waits.timing(), "wss://127.0.0.1:" + std::to_string(net::test::closedPort()) + "/");
  ASSERT_TRUE(chat.start("#somebody"));
  ASSERT_TRUE(systest::waitFor([&] { return waits.copy().size() >= 8; }));
  const std::vector<int64_t> w = waits.copy();
  // The pause doubles from 2000 to 32000; the next would be 64000 and is held at 60000. The reader
  // goes on trying, so the list may be longer and its first eight are compared.
  EXPECT_EQ(std::vector<int64_t>(w.begin(), w.begin() + 8),
            (std::vector<int64_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(chat.status().state, 3);
  chat.stop();
  EXPECT_EQ(chat.status().state, 0);

  // A real 60 s pause is ended by the stop at once, and no further attempt is made.
  Waits slow;
  {
    // Divisor 1 leaves pauses at full length; the first, 2000 ms by the list above, is the one
    // being cut short.
    TwitchChat waiting(slow.timing(1), "wss://127.0.0.1:" + std::to_string(net::test::closedPort()) + "/");
    ASSERT_TRUE(waiting.start("somebody"));
    ASSERT_TRUE(systest::waitFor([&] { return slow.copy().size() == 1; }));
    waiting.stop();
  }  // the reader's end waits for its thread
  // Checked after the thread has ended, so a further failed attempt would have left a second
  // entry.
  EXPECT_EQ(slow.copy().size(), 1u);

  // A server that takes the connection and never answers the TLS handshake holds the connect for its
  // 10 s; the reader's end does not wait them out.
  int port = 0;
  // Nothing accepts from this socket: the system completes the TCP connection by itself, and the
  // reader then waits in the TLS handshake.
  const int silent = systest::listenOnLoopback(port);
  const auto began = std::chrono::steady_clock::now();
  {
    Waits none;
    TwitchChat connecting(none.timing(1), "wss://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(connecting.start("somebody"));
    // A listening socket turns readable when a connection is waiting, so the reader is known to be
    // connected before the scope ends.
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the reader never connected";
    EXPECT_EQ(connecting.status().state, 1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  ::close(silent);
}

TEST_F(TwitchFixture, AServerWhoseCertificateNoTrustedAuthorityIssuedIsNeverLoggedInto) {
  std::atomic<int> sessions{0};
  // True gives the server a certificate from outside the test authority. The session callback runs
  // after a completed upgrade, so its count stays 0 when the handshake is refused.
  test::WsServer rogue([&](test::WsPeer&) { ++sessions; }, true);
  Waits waits;
  TwitchChat chat(waits.timing(), rogue.url());
  ASSERT_TRUE(chat.start("somebody"));
  ASSERT_TRUE(systest::waitFor([&] { return waits.copy().size() >= 3; }));
  EXPECT_EQ(chat.status().state, 3);
  EXPECT_EQ(sessions.load(), 0) << "the upgrade never went out";
  EXPECT_EQ(waits.copy()[1], 4000) << "each refused attempt counts as failed";
  chat.stop();
}

TEST_F(TwitchFixture, StartKeepsTheSameChannelAndStartsAfreshForAnother) {
  test::WsServer server([](test::WsPeer& peer) {
    for (int i = 0; i < 4; ++i) peer.readText();
    peer.sendText(privmsg("x", "hi") + "\r\n");
    peer.readText(30000);
  });
  Waits waits;
  TwitchChat chat(waits.timing(), server.url());
  EXPECT_FALSE(chat.start("no"));
  EXPECT_EQ(chat.status().state, 0);
  ASSERT_TRUE(chat.start("first_one"));
  ASSERT_TRUE(systest::waitFor([&] { return chat.status().state == 2; }));
  // "#First_One" comes down to the channel already being read, so start returns true and leaves
  // the connection alone; a restart would raise connections() above 1.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(chat.start("#First_One"));
  EXPECT_EQ(server.connections(), 1);
  ASSERT_TRUE(systest::waitFor([&] { return server.connections() == 1 && chat.status().state == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(chat.start("second"));
  EXPECT_EQ(chat.status().state, 1);
  EXPECT_EQ(chat.status().channel, "second");
  ASSERT_TRUE(systest::waitFor([&] { return server.connections() == 2; }));
  // A refused name also ends the reader that was running, here that of "second".
  EXPECT_FALSE(chat.start("x"));
  EXPECT_EQ(chat.status().state, 0);
}

TEST(TwitchChannelName, TakesNamesHashesAndChannelAddresses) {
  // Names of 3 and 25 characters pass, 2 and 26 fail, and so do dots, dashes and non-ASCII
  // letters. One leading # is taken off, not two. In an address the name ends at a slash, ? or #,
  // and the host must be twitch.tv with or without www, so m.twitch.tv gives "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Somebody  ", "somebody"}, {"#somebody", "somebody"}, {"https://www.twitch.tv/Some_Body", "some_body"},
      {"HTTP://TWITCH.TV/abc/videos", "abc"}, {"http://www.twitch.tv/abc?x=1", "abc"},
      {"https://twitch.tv/abc#chat", "abc"}, {"https://m.twitch.tv/abc", ""}, {"https://www.twitch.tv/", ""},
      {"ab", ""}, {"abc", "abc"}, {std::string(25, 'a'), std::string(25, 'a')}, {std::string(26, 'a'), ""},
      {"a.bc", ""}, {"a-bc", ""}, {"abç", ""}, {"", ""}, {"##abc", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(streaming::twitchChannelFromText(in), want) << in;
}

}  // namespace
