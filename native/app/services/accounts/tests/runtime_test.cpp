// The frame's account and Live TV tasks against a fake web service: sign-in through the browser with
// polling, the address check, the give-up after 3 minutes, sign-out, the Live TV details and the gate
// that holds Go Live until the channel's ingest is known.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/services/accounts/live_tv.h"
#include "app/services/accounts/accounts.h"
#include "app/net/tests/local_server.h"
#include "app/services/streaming/golive.h"
#include "app/session/app_state.h"

namespace tavonel::accounts {
namespace {

using json = nlohmann::json;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;

// The fixture holds one fake web service, one runtime and recorders for what a frame does outside
// the program. The members that the server's handler reads (lists, newConnectionAfterThird,
// signInUrl) are declared before fake, so they exist before the first request and outlive the
// server. The settings start with d1 without an account and d2 already tied to connection 1.
struct Fixture {
  std::atomic<int> lists{0};
  std::atomic<bool> newConnectionAfterThird{true};
  std::string signInUrl = "https://accounts.google.com/o/oauth2/auth?state=1";
  LocalServer fake{[this](const Seen& s) { return answer(s); }};
  Runtime r;
  AppState app;
  json settings = json::parse(R"({"destinations":[{"id":"d1","platform":"youtube"},{"id":"d2","platform":"youtube","account":1}]})");
  std::vector<std::string> opened;
  int saves = 0;
  // The clock the frames see, in seconds. It moves only when a test sets it, so a three-minute
  // wait costs no real time.
  double now = 0;

  Fixture() {
    // The base address is read from fake at each call, and the lambda holds this, so a Fixture has
    // to stay where it was built.
    r.client = [this] { return net::ServiceApiClient{fake.base() + "/api/v1"}; };
  }

  Answer answer(const Seen& s) {
    // Matches the target as a prefix, because the list request carries a query. The sign-out's
    // DELETE on /platforms/connections/1 has no "?" at that place, so it falls through to the
    // plain ok answer and isn't counted as a list.
    if (s.target.rfind("/api/v1/platforms?", 0) == 0) {
      // Counts list requests from 1. With the editor's refresh as 1, the polls at 4, 7 and 10
      // seconds are 2, 3 and 4, so connection 2 first shows up at 10 seconds.
      const int n = ++lists;
      json connections = json::array({{{"id", 1}, {"platform", "youtube"}, {"name", "Old"}}});
      // The first list is the editor's; the sign-in's polls follow it.
      if (newConnectionAfterThird && n >= 4) connections.push_back({{"id", 2}, {"platform", "youtube"}, {"name", "New Name"}});
      return Answer{200, json{{"ok", true}, {"platforms", {{{"id", "youtube"}, {"enabled", true}}}}, {"connections", connections}}.dump()};
    }
    if (s.target == "/api/v1/platforms/youtube/connect") return Answer{200, json{{"ok", true}, {"url", signInUrl}}.dump()};
    return Answer{200, R"({"ok":true})"};
  }

  // Built anew for each frame, so a frame sees the time the test has just set. Opening an address
  // and saving are only recorded here; no browser starts and nothing is written.
  FrameIO io() {
    return FrameIO{app, settings, now, [this](const std::string& u) { opened.push_back(u); }, [this] { ++saves; }};
  }
  // Frames until the condition holds (the tasks run on their own threads).
  bool frames(const std::function<bool()>& until) {
    // The condition is checked after a frame is served, so at least one frame runs, and a
    // condition that is true at once gives exactly one. 500 rounds with 10 ms pauses give the
    // tasks about 5 seconds; after that the result is false and the caller decides whether that
    // fails the test.
    for (int i = 0; i < 500; ++i) {
      FrameIO f = io();
      serveAccounts(r, f);
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool hasNotice(const std::string& title) {
    for (const auto& n : app.notices)
      if (n.title == title) return true;
    return false;
  }
};

TEST(AccountsRuntime, ASignInFindsTheNewConnectionOnTheThirdPoll) {
  Fixture x;
  x.r.requests.accountsRefresh = true;
  ASSERT_TRUE(x.frames([&] { return x.r.accounts.loaded; }));
  EXPECT_EQ(x.r.accounts.connections.size(), 1u);
  // Platform and destination id joined by "|"; the two checks on signInPlatform and signInDest
  // below show how it is split.
  x.r.requests.signIn = "youtube|d1";
  ASSERT_TRUE(x.frames([&] { return !x.opened.empty(); }));
  EXPECT_EQ(x.opened, std::vector<std::string>{x.signInUrl});
  EXPECT_EQ(x.r.accounts.signInPlatform, "youtube");
  EXPECT_EQ(x.r.accounts.signInDest, "d1");
  // No poll before 4 s, then one every 3 s.
  for (int i = 0; i < 30; ++i) x.frames([] { return true; });
  // Still only the editor's own list: thirty frames at time 0 must not start a poll.
  EXPECT_EQ(x.lists, 1);
  for (double t : {4.0, 7.0}) {
    x.now = t;
    // The frame starts the poll that is due, and later frames collect it; listTask stops being
    // valid once its answer has been taken. Lists 2 and 3 hold just the old connection, so d1 must
    // stay without an account.
    ASSERT_TRUE(x.frames([&] { return !x.r.listTask.valid(); }));
    EXPECT_FALSE(x.settings["destinations"][0].contains("account"));
  }
  x.now = 10;
  ASSERT_TRUE(x.frames([&] { return x.settings["destinations"][0].contains("account"); }));
  EXPECT_EQ(x.lists, 4);
  // The id that was not in the list before the sign-in; picking the first YouTube connection would
  // give 1.
  EXPECT_EQ(x.settings["destinations"][0]["account"], 2);
  EXPECT_TRUE(x.hasNotice("Signed in as New Name"));
  EXPECT_TRUE(x.r.accounts.signInPlatform.empty());
  EXPECT_GE(x.saves, 1);
}

TEST(AccountsRuntime, OnlyThePlatformsOwnSignInPagesAreOpened) {
  // Each address contains the expected host but fails differently: as a path on another host, over
  // plain http, and as the beginning of a longer host name. A search for the host anywhere in the
  // text would let all three through.
  for (const std::string url : {"https://evil.example/accounts.google.com/", "http://accounts.google.com/x",
                                "https://accounts.google.com.evil.example/"}) {
    Fixture x;
    x.signInUrl = url;
    x.r.requests.signIn = "youtube|d1";
    ASSERT_TRUE(x.frames([&] { return !x.r.accounts.error.empty(); }));
    EXPECT_EQ(x.r.accounts.error, "tavonel.tv sent an unexpected sign-in address.");
    EXPECT_TRUE(x.opened.empty());
    EXPECT_TRUE(x.r.accounts.signInPlatform.empty());
  }
  // The opposite direction: an address that continues a listed prefix has to pass, so a check that
  // refuses everything would fail here.
  for (const std::string& p : signInPrefixes()) EXPECT_TRUE(acceptedSignInAddress(p + "x"));
}

TEST(AccountsRuntime, ASignInWithNothingBackGivesUpAfterThreeMinutes) {
  Fixture x;
  // Set before the first request, so every list repeats connection 1 and there is never a new one
  // to find.
  x.newConnectionAfterThird = false;
  x.r.requests.accountsRefresh = true;
  ASSERT_TRUE(x.frames([&] { return x.r.accounts.loaded; }));
  x.r.requests.signIn = "youtube|d1";
  ASSERT_TRUE(x.frames([&] { return !x.opened.empty(); }));
  // The sign-in began at time 0, so 179 lies just inside the 180-second limit and 180.5 just past
  // it. The poll due at 179 is collected first, so that its answer is also known not to end the
  // sign-in.
  x.now = 179;
  x.frames([&] { return !x.r.listTask.valid(); });
  EXPECT_FALSE(x.hasNotice("The sign-in was not finished"));
  x.now = 180.5;
  x.frames([&] { return x.hasNotice("The sign-in was not finished"); });
  EXPECT_TRUE(x.hasNotice("The sign-in was not finished"));
  EXPECT_TRUE(x.r.accounts.signInPlatform.empty());
  EXPECT_FALSE(x.settings["destinations"][0].contains("account"));
}

TEST(AccountsRuntime, SignOutDropsTheAccountAtOnceAndListsAgain) {
  Fixture x;
  x.r.requests.signOut = 1;
  // One frame served by hand: the account must be gone from d2 and saved within this frame,
  // without waiting for the service's answer.
  FrameIO f = x.io();
  serveAccounts(x.r, f);
  EXPECT_FALSE(x.settings["destinations"][1].contains("account"));
  EXPECT_EQ(x.saves, 1);
  ASSERT_TRUE(x.frames([&] { return x.lists > 0 && x.r.accounts.loaded; }));
  const auto seen = x.fake.seen();
  // The first request seen is the DELETE, so the list that follows cannot have been asked for
  // before it.
  EXPECT_EQ(seen.at(0).method + " " + seen.at(0).target, "DELETE /api/v1/platforms/connections/1");
}

TEST(AccountsRuntime, ListFailuresBecomeTheEditorsSentence) {
  struct Case {
    int status;
    std::string body, error;
  } cases[] = {
      {404, "", "Signing in to streaming platforms is not available on tavonel.tv yet. Paste a stream key for now."},
      {200, "not json", "tavonel.tv is temporarily unavailable. Try again shortly."},
      {302, R"({"ok":true})", "tavonel.tv is temporarily unavailable. Try again shortly."},
      {200, R"({"ok":false,"error":{"code":"E_X","message":"Said so."}})", "Said so."},
  };
  for (const Case& c : cases) {
    // Declared before the Fixture, so this server outlives the runtime whose client points at it.
    // Every case sends the Location header, but it only has a meaning for the 302, whose ok body
    // must still not count as a list.
    LocalServer fake([&c](const Seen&) { return Answer{c.status, c.body, {"Location: https://elsewhere/"}}; });
    Fixture x;
    x.r.client = [&fake] { return net::ServiceApiClient{fake.base() + "/api/v1"}; };
    x.r.requests.accountsRefresh = true;
    // loaded turns true after a failed list as well; it means an answer was dealt with, not that
    // it was good.
    ASSERT_TRUE(x.frames([&] { return x.r.accounts.loaded; }));
    EXPECT_EQ(x.r.accounts.error, c.error);
  }
  Fixture x;
  // Nothing listens on this port, so the request fails without any HTTP status, unlike the cases
  // above.
  x.r.client = [] { return net::ServiceApiClient{"http://127.0.0.1:" + std::to_string(net::test::closedPort())}; };
  x.r.requests.accountsRefresh = true;
  ASSERT_TRUE(x.frames([&] { return x.r.accounts.loaded; }));
  EXPECT_EQ(x.r.accounts.error, "Could not reach tavonel.tv. Check your internet connection.");
}

// Adds a Live TV client with its own hand-moved clock to a Fixture. t comes before live, which
// reads it, and live before x, whose runtime keeps a plain pointer to it; reordering them would
// leave a reader outliving what it reads.
struct LiveFixture {
  std::atomic<int> mode{0};  // 0 good, 1 down (500), 2 good with a server-side problem
  LocalServer fake{[this](const Seen& s) {
    if (mode == 1) return Answer{500, "<html>busy</html>"};
    json a = {{"ok", true},
              {"ingest", {{"server", "rtmp://127.0.0.1:1935/live"}, {"stream_key", "SECRET"}}},
              {"channel", {{"name", "Chapel"}, {"watch_url", "https://tavonel.tv/w/1"}}}};
    if (mode == 2) a["server_error"] = true;
    // Echoes the posted name, so a test can tell a rename's answer from a plain fetch, which says
    // "Chapel".
    if (s.target == "/api/v1/live-tv/name") a["channel"]["name"] = json::parse(s.body)["name"];
    return Answer{200, a.dump()};
  }};
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  LiveTvClient live{[this] { return t; }};
  Fixture x;
  LiveFixture() {
    x.r.client = [this] { return net::ServiceApiClient{fake.base() + "/api/v1"}; };
    x.r.liveTvClient = &live;
    x.settings = json::parse(R"({"destinations":[{"id":"tv","platform":"tavonel-tv","server":"","key":""},
                                                  {"id":"o","platform":"custom","server":"rtmp://o/{key}","key":"k"}]})");
  }
};

TEST(LiveTvRuntime, GoLiveWaitsForTheChannelThenStreamsToItsIngest) {
  LiveFixture l;
  // A copy: the gate fills the ingest into this one, while the settings keep their empty server
  // and key.
  json working = l.x.settings["destinations"];
  EXPECT_FALSE(goLiveGate(l.x.r, working, l.x.app));
  EXPECT_TRUE(l.x.hasNotice("Connecting to Tavonel Live TV…"));
  // The frame that collects the answer asks for Go Live again by itself; the second gate call
  // below plays that repeated press.
  ASSERT_TRUE(l.x.frames([&] { return l.x.app.requests.pending<StreamToggle>(); }));
  EXPECT_FALSE(l.x.hasNotice("Connecting to Tavonel Live TV…"));
  EXPECT_TRUE(l.x.r.liveTv.loaded);
  EXPECT_TRUE(goLiveGate(l.x.r, working, l.x.app));
  EXPECT_EQ(working[0]["server"], "rtmp://127.0.0.1:1935/live");
  EXPECT_EQ(working[0]["key"], "SECRET");
  // The custom destination passes through untouched, its {key} placeholder included.
  EXPECT_EQ(working[1]["server"], "rtmp://o/{key}");
  // The ready answer is used once: the next Go Live asks again.
  json again = l.x.settings["destinations"];
  EXPECT_FALSE(goLiveGate(l.x.r, again, l.x.app));
  ASSERT_TRUE(l.x.frames([&] { return l.x.r.ready; }));
  // Not taken by the Go Live that follows (a stream was still ending): a later Go Live fetches anew.
  for (int i = 0; i < 3; ++i) {
    FrameIO f = l.x.io();
    serveAccounts(l.x.r, f);
  }
  // Counted after the idle frames, so exactly one more request proves that the unused answer was
  // dropped and not served late.
  const size_t fetched = l.fake.seen().size();
  EXPECT_FALSE(goLiveGate(l.x.r, again, l.x.app));
  ASSERT_TRUE(l.x.frames([&] { return l.x.r.ready; }));
  EXPECT_EQ(l.fake.seen().size(), fetched + 1);
}

TEST(LiveTvRuntime, WithTheServiceDownARecentAnswerServesElseNothingStarts) {
  // The two ages lie one second either side of a two-minute limit on reusing the last answer.
  for (const auto& [age, goes] : std::vector<std::pair<int, bool>>{{119, true}, {121, false}}) {
    LiveFixture l;
    // Fills the client's remembered answer while the service is still good; the clock then moves
    // on and the service goes down.
    l.live.fetchChannel(net::ServiceApiClient{l.fake.base() + "/api/v1"});
    l.t += std::chrono::seconds(age);
    l.mode = 1;
    json working = l.x.settings["destinations"];
    EXPECT_FALSE(goLiveGate(l.x.r, working, l.x.app));
    ASSERT_TRUE(l.x.frames([&] { return !l.x.r.goLiveFetch.valid(); }));
    EXPECT_EQ(l.x.app.requests.pending<StreamToggle>(), goes) << age;
    EXPECT_EQ(l.x.hasNotice("Tavonel Live TV"), !goes) << age;
    if (!goes) {
      for (const auto& n : l.x.app.notices)
        if (n.title == "Tavonel Live TV") {
          EXPECT_EQ(n.body, "Tavonel Live TV request failed.");
        }
    } else {
      EXPECT_TRUE(goLiveGate(l.x.r, working, l.x.app));
      // The key can only come from the answer fetched before the failure, as the 500 page carries
      // none.
      EXPECT_EQ(working[0]["key"], "SECRET");
    }
  }
}

TEST(LiveTvRuntime, TheEditorsRequestsRunOneAtATime) {
  LiveFixture l;
  l.mode = 2;
  // Both are asked in the same frame. The rename's answer brings the full details, and the single
  // request counted below shows that no separate fetch went out.
  l.x.r.requests.liveTvName = "Parish";
  l.x.r.requests.liveTvFetch = true;
  FrameIO f = l.x.io();
  serveAccounts(l.x.r, f);
  EXPECT_TRUE(l.x.r.liveTv.busy);
  l.x.r.requests.liveTvNewKey = true;  // asked while a task runs: dropped
  ASSERT_TRUE(l.x.frames([&] { return !l.x.r.liveTv.busy; }));
  EXPECT_EQ(l.x.r.liveTv.answer["channel"]["name"], "Parish");
  EXPECT_EQ(l.x.r.liveTv.error, "The Live TV server could not be reached just now. These details may be out of date.");
  EXPECT_EQ(l.fake.seen().size(), 1u);
  l.mode = 1;
  l.x.r.requests.liveTvFetch = true;
  // The count is part of the condition because busy is also false before the fetch has begun.
  ASSERT_TRUE(l.x.frames([&] { return !l.x.r.liveTv.busy && l.fake.seen().size() == 2; }));
  EXPECT_EQ(l.x.r.liveTv.answer["channel"]["name"], "Parish");  // the shown details stay
  EXPECT_EQ(l.x.r.liveTv.error, "Tavonel Live TV request failed.");
}

}  // namespace
}  // namespace tavonel::accounts
