// The YouTube live chat reader against a local HTTPS fake of the live chat API, with its pauses run a
// thousand times faster and each pause's length recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/comments/chat_readers.h"
#include "app/net/tests/local_server.h"
#include "sys/tests/wait_for.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::platform;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// Makes n text comments, ids prefix0 up to prefix(n-1), and one deletion event after them, so
// items(3, "new") holds four entries of which three may come out as comments.
json items(int n, const std::string& prefix) {
  json list = json::array();
  for (int i = 0; i < n; ++i)
    list.push_back({{"id", prefix + std::to_string(i)},
                    {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "m" + std::to_string(i)}}},
                    {"authorDetails", {{"displayName", "v"}}}});
  list.push_back({{"id", "deleted"}, {"snippet", {{"type", "messageDeletedEvent"}}}});
  return list;
}

// What the reader's callbacks saw. They run on the reader's thread while the test looks on from
// its own, hence the lock and a copy of the waits taken under it.
struct Recorder {
  std::mutex lock;
  std::vector<int64_t> waits;
  std::vector<int64_t> forgotten;
  int tokenCalls = 0;
  std::vector<int64_t> copy() {
    std::lock_guard<std::mutex> hold(lock);
    return waits;
  }
};

struct Fixture : ::testing::Test {
  // Set before a test builds its server or its reader; the 1 replaces a value already in the
  // environment.
  void SetUp() override { ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1); }
  YouTubeChatLink link(Recorder& r, const std::string& base, bool firstTokenEmpty = false) {
    YouTubeChatLink l;
    l.apiBase = base;
    l.token = [&r, firstTokenEmpty](int64_t) {
      std::lock_guard<std::mutex> hold(r.lock);
      // The count stands left of the &&, so it rises on every call; with firstTokenEmpty only the
      // first call gives no token.
      return ++r.tokenCalls == 1 && firstTokenEmpty ? std::string() : std::string("tok");
    };
    l.forgetToken = [&r](int64_t c) {
      std::lock_guard<std::mutex> hold(r.lock);
      r.forgotten.push_back(c);
    };
    l.errorText = [](uint32_t status, const json&) { return "refused " + std::to_string(status); };
    return l;
  }
  // The pause reports its length before the divisor is applied, so r.waits holds 30000 where the
  // thread slept 30 ms.
  ChatTiming fast(Recorder& r, int64_t divisor = 1000) {
    return {divisor, [&r](int64_t ms) {
              std::lock_guard<std::mutex> hold(r.lock);
              r.waits.push_back(ms);
            }};
  }
};

// One reader works through eleven scripted answers, and their order matters: each wait depends on
// the failures before it and each request on the page token kept so far.
TEST_F(Fixture, SkipsTheFirstPageKeepsThePageTokenClampsTheIntervalAndBacksOff) {
  // The answers in order; the last one ends the reader.
  const std::vector<Answer> script = {
      {200, json({{"items", items(10, "old")}, {"nextPageToken", "p1"}, {"pollingIntervalMillis", 500}}).dump()},
      {200, json({{"items", items(3, "new")}, {"pollingIntervalMillis", 45000}, {"nextPageToken", 7}}).dump()},
      {200, json({{"pollingIntervalMillis", "soon"}}).dump()},
      {500, "{}"}, {200, "[1,2]"}, {503, ""}, {500, "not json"}, {429, "{}"},
      {200, json({{"items", json::array()}, {"pollingIntervalMillis", 2500.9}}).dump()},
      {401, "{}"},
      {404, json({{"error", {{"message", "gone"}}}}).dump()}};
  std::mutex lock;
  size_t served = 0;
  LocalServer server(
      [&](const Seen&) {
        std::lock_guard<std::mutex> hold(lock);
        // A request past the script leaves served unchanged but still shows in server.seen(),
        // which is what the count below checks.
        return served < script.size() ? script[served++] : Answer{404, "{}"};
      },
      true);
  // Declared before the chat so that it is destroyed after it: the chat's destructor joins the
  // thread whose callbacks write here.
  Recorder r;
  YouTubeChat chat(link(r, server.base() + "/youtube/v3", true), fast(r));
  chat.start(7, "chat id/1");
  // True as soon as the 404 is handed out, which may be before the reader has acted on it.
  ASSERT_TRUE(systest::waitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return served == script.size();
  }));
  // The reader ends by itself on the 404 and is not started again for the same pair.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  chat.start(7, "chat id/1");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.seen().size(), script.size());

  const std::vector<int64_t> waits = r.copy();
  // The 500, the array body, the 503 and the next 500 wait 5000 shifted left by 1 to 4: 10000,
  // 20000, 40000 and 80000 cut to 60000. The 429 stays at 60000. The 2500.9 answer clears the
  // count, so the 401 waits 10000 again. The 404 returns without a pause, which makes eleven
  // waits: one without a token and ten after answers.
  EXPECT_EQ(waits, (std::vector<int64_t>{5000, 1000, 30000, 5000, 10000, 20000, 40000, 60000, 60000, 2500, 10000}))
      << "no token: 5 s without a request; then the clamped intervals, the back-off and its reset";
  const CommentList got = chat.takeMessages();
  ASSERT_EQ(got.size(), 3u) << "only the second page's comments, the deleted one left out";
  EXPECT_EQ(got[0]["id"], "new0");
  EXPECT_EQ(got[2]["id"], "new2");
  EXPECT_TRUE(chat.takeMessages().empty()) << "each record comes out once";
  EXPECT_EQ(r.forgotten, std::vector<int64_t>{7}) << "the 401 dropped the connection's token";

  const auto seen = server.seen();
  EXPECT_EQ(seen[0].target,
            "/youtube/v3/liveChat/messages?part=snippet,authorDetails&maxResults=200&liveChatId=chat%20id%2F1");
  // The second answer's nextPageToken is the number 7, not a string, and later answers carry none,
  // so p1 from the first answer stays in use.
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_NE(seen[i].target.find("&pageToken=p1"), std::string::npos) << "the page token is kept: " << seen[i].target;
  EXPECT_NE(seen[0].head.find("Authorization: Bearer tok"), std::string::npos);
}

TEST_F(Fixture, StopEndsAPauseAndARequestAtOnce) {
  for (const bool inRequest : {false, true}) {
    LocalServer server(
        [inRequest](const Seen&) {
          return Answer{200, json({{"pollingIntervalMillis", 30000}}).dump(), {}, inRequest ? 20000 : 0};
        },
        true);
    Recorder r;
    // With a divisor of 1 the pause really lasts 30 s, so only an early end can meet the limits
    // below.
    YouTubeChat chat(link(r, server.base()), fast(r, 1));
    chat.start(3, "c");
    ASSERT_TRUE(systest::waitFor([&] { return !server.seen().empty(); }));
    // A request seen is not yet a pause begun; the recorded wait shows that the reader has got
    // that far.
    if (!inRequest) { ASSERT_TRUE(systest::waitFor([&] { return !r.copy().empty(); })) << "in the 30 s pause"; }
    const auto t0 = std::chrono::steady_clock::now();
    chat.stop();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, inRequest ? 5.0 : 1.0) << (inRequest ? "the request was aborted" : "the pause was cut short");
    EXPECT_FALSE(chat.running());
  }
}

TEST_F(Fixture, StartGoesOnForTheSamePairAndStartsAfreshForAnother) {
  LocalServer server(
      [](const Seen& s) {
        // A reader's first request has no page token, which marks the page whose comments it
        // skips.
        const bool first = s.target.find("pageToken") == std::string::npos;
        return Answer{200, json({{"items", items(first ? 2 : 1, s.target.find("=b") != std::string::npos ? "b" : "a")},
                                 {"nextPageToken", "n"}, {"pollingIntervalMillis", 1000}}).dump()};
      },
      true);
  Recorder r;
  YouTubeChat chat(link(r, server.base()), fast(r, 20));
  chat.start(5, "a");
  // The third request goes out only after the second answer's comments are queued, so takeMessages
  // below has something to give.
  ASSERT_TRUE(systest::waitFor([&] { return server.seen().size() >= 3; }));
  for (int i = 0; i < 50; ++i) chat.start(5, "a");
  EXPECT_TRUE(chat.running());
  EXPECT_FALSE(chat.takeMessages().empty());
  ASSERT_TRUE(systest::waitFor([&] { return server.seen().size() >= 4; }));
  chat.start(5, "b");  // the old reader's queue goes with it
  CommentList fresh;
  // The new reader skips its own first page as well, so its first comment comes with its second
  // request, about 50 ms later.
  ASSERT_TRUE(systest::waitFor([&] {
    for (json& m : chat.takeMessages()) fresh.push_back(std::move(m));
    return !fresh.empty();
  }));
  for (const json& m : fresh) EXPECT_EQ(m["id"].get<std::string>()[0], 'b');
  // A connection below 1 or an empty chat id acts as a stop, and the queue goes with the reader.
  chat.start(0, "b");
  EXPECT_FALSE(chat.running());
  chat.start(5, "");
  EXPECT_FALSE(chat.running());
  EXPECT_TRUE(chat.takeMessages().empty());
}

}  // namespace
