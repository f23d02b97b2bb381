// Platform connections, the access-token cache and the Live TV client against a fake web service on
// 127.0.0.1, and the Live TV decisions Go Live takes.
#include <gtest/gtest.h>

#include <atomic>

#include "app/services/accounts/connections.h"
#include "app/services/accounts/live_tv.h"
#include "app/net/tests/local_server.h"
#include "app/shell/text.h"

namespace tavonel::accounts {
namespace {

using json = nlohmann::json;
using net::test::Answer;
using net::test::LocalServer;
using net::test::Seen;
using Clock = std::chrono::steady_clock;

// Time stands still until a test adds to `t`. It starts one hour past the clock's epoch, so it
// can't be mistaken for a default time point, which is the epoch itself.
struct FakeClock {
  Clock::time_point t = Clock::time_point(std::chrono::hours(1));
  std::function<Clock::time_point()> fn() {
    // The function captures this object by pointer, so the clock must outlive the cache or client
    // that holds it. The tests declare the clock first for that reason; a copied FakeClock would
    // not move the time the cache sees.
    return [this] { return t; };
  }
};

// The base already ends in "/api/v1", which is why the logged targets begin with it. The lambda
// supplies the bearer token that the header checks look for.
net::ServiceApiClient clientFor(const LocalServer& s) {
  return net::ServiceApiClient{s.base() + "/api/v1", [] { return std::string("acct-token"); }};
}

TEST(PlatformConnections, CallsCarryTheMachineAndTheirPaths) {
  LocalServer fake([](const Seen&) { return Answer{200, R"({"ok":true,"url":"https://id.twitch.tv/x"})"}; });
  const auto client = clientFor(fake);
  EXPECT_EQ(listPlatforms(client)["ok"], true);
  EXPECT_EQ(connectPlatform(client, "twitch")["url"], "https://id.twitch.tv/x");
  // A negative connection id must reach the path unchanged, with its sign.
  EXPECT_EQ(disconnectPlatform(client, -7)["ok"], true);
  const auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 3u);
  const std::string id = net::machineId();
  EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /api/v1/platforms?machine_id=" + id);
  EXPECT_EQ(seen[1].method + " " + seen[1].target, "POST /api/v1/platforms/twitch/connect");
  EXPECT_EQ(seen[2].method + " " + seen[2].target, "DELETE /api/v1/platforms/connections/-7");
  // The loop starts at 1 because the GET carries the machine id in its query, while the POST and
  // the DELETE carry it as their whole JSON body.
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(json::parse(seen[i].body), (json{{"machine_id", id}}));
  for (const auto& s : seen) EXPECT_NE(s.head.find("Authorization: Bearer acct-token"), std::string::npos);
}

TEST(PlatformConnections, AFailureBecomesTheFrameShape) {
  // The body is not JSON, so the code and the sentence can come from the status 404 alone.
  LocalServer fake([](const Seen&) { return Answer{404, "no"}; });
  EXPECT_EQ(listPlatforms(clientFor(fake)),
            (json{{"ok", false}, {"code", "E_NOT_FOUND"}, {"error", "The service did not know this request. Update Tavonel."}}));
}

TEST(TokenCache, ReusedFor3000SecondsRefetchedAfterForgottenOnSignOut) {
  std::atomic<int> n{0};
  // Token requests alone are counted, so the number in "tokN" tells which fetch a token came from.
  // The sign-out request further down is answered without moving the counter.
  LocalServer fake([&n](const Seen& s) {
    if (s.target.find("/token") == std::string::npos) return Answer{200, R"({"ok":true})"};
    ++n;
    // The client id and the account id are sent as JSON numbers on purpose; the record must hold
    // them as the texts "99" and "1234".
    return Answer{200, json{{"ok", true}, {"access_token", "tok" + std::to_string(n.load())}, {"client_id", 99},
                            {"connection", {{"account_id", 1234}}}}
                           .dump()};
  });
  FakeClock clock;
  TokenCache cache(clock.fn());
  const auto client = clientFor(fake);
  std::string error;
  PlatformToken a = cache.get(client, 5, error);
  EXPECT_EQ(a.accessToken, "tok1");
  EXPECT_EQ(a.clientId, "99");
  EXPECT_EQ(a.accountId, "1234");
  // The lifetime ends at exactly 3000 seconds: at 2999 the first token is still served and the
  // counter stays at 1, and one second later the next call fetches "tok2".
  clock.t += std::chrono::seconds(2999);
  EXPECT_EQ(cache.get(client, 5, error).accessToken, "tok1");
  EXPECT_EQ(n, 1);
  clock.t += std::chrono::seconds(1);
  EXPECT_EQ(cache.get(client, 5, error).accessToken, "tok2");
  cache.forget(5);
  cache.forget(6);  // nothing cached: nothing happens
  EXPECT_EQ(cache.get(client, 5, error).accessToken, "tok3");
  // The program's cache: a sign-out forgets before it asks the service.
  EXPECT_EQ(platformAccessToken(client, 8, error).accessToken, "tok4");
  // Fetching once more gives the same "tok4", which proves the first call stored it. Without this
  // step the later "tok5" would say nothing about the sign-out.
  EXPECT_EQ(platformAccessToken(client, 8, error).accessToken, "tok4");
  // No call to forget is made here. The change from "tok4" to "tok5" shows that disconnecting
  // drops the cached token itself.
  disconnectPlatform(client, 8);
  EXPECT_EQ(platformTokenText(client, 8, error), "tok5");
  EXPECT_TRUE(error.empty());
}

// Covers an empty token, a missing token and a refusal with the service's own message, then a
// service that can't be reached. The error text must be ready to show to the operator in each
// case.
TEST(TokenCache, NoTokenGivesAnEmptyRecordASentenceAndCachesNothing) {
  struct Case {
    int status;
    std::string body, error;
  } cases[] = {
      {200, R"({"ok":true,"access_token":""})", "tavonel.tv did not give a sign-in for this account."},
      {200, R"({"ok":true})", "tavonel.tv did not give a sign-in for this account."},
      {403, R"({"ok":false,"error":{"code":"E_GONE","message":"Sign in again."}})", "Sign in again."},
  };
  // Server, counter and cache are new for each case, so the expected count of 2 holds for every
  // one of them.
  for (const Case& c : cases) {
    std::atomic<int> n{0};
    LocalServer fake([&](const Seen&) {
      ++n;
      return Answer{c.status, c.body};
    });
    TokenCache cache;
    std::string error;
    const PlatformToken t = cache.get(clientFor(fake), 3, error);
    EXPECT_TRUE(t.accessToken.empty());
    EXPECT_EQ(t.expiresAt, SteadyTime{});
    EXPECT_EQ(error, c.error);
    // The second call must reach the server again. Had the failure been cached, the counter would
    // stay at 1 and a passing fault would last for the cache lifetime.
    cache.get(clientFor(fake), 3, error);
    EXPECT_EQ(n, 2) << c.body;
  }
  TokenCache cache;
  std::string error;
  // Nothing listens on this port, so the connection itself fails and there is no status or body to
  // take words from.
  net::ServiceApiClient down{"http://127.0.0.1:" + std::to_string(net::test::closedPort())};
  EXPECT_TRUE(cache.get(down, 1, error).accessToken.empty());
  EXPECT_EQ(error, "Could not reach tavonel.tv. Check your internet connection.");
}

TEST(LiveTvClient, RemembersTheLastGoodAnswerAndWordsFailures) {
  // Atomic because the test changes it while the server answers on another thread.
  std::atomic<int> mode{0};
  LocalServer fake([&mode](const Seen&) {
    if (mode == 0) return Answer{200, R"({"ok":true,"ingest":{"server":"rtmp://i/live","stream_key":"k"}})"};
    if (mode == 1) return Answer{500, R"({"ok":false,"error":{"code":"E_LIVE_TV_SERVER"}})"};
    return Answer{503, R"({"ok":false,"error":{"code":"E_SERVICE","message":"Down for upkeep."}})"};
  });
  FakeClock clock;
  LiveTvClient live(clock.fn());
  double age = 0;
  // Before the first good answer the stored value is null and the age is -1, which callers can
  // tell from a real age of 0.
  EXPECT_TRUE(live.lastAnswer(&age).is_null());
  EXPECT_EQ(age, -1);
  const auto client = clientFor(fake);
  EXPECT_EQ(live.fetchChannel(client)["ingest"]["stream_key"], "k");
  clock.t += std::chrono::seconds(30);
  mode = 1;
  // This failure has a code but no message, so the sentence is chosen by the code. The next one
  // has a message, and that is passed on as it is.
  EXPECT_EQ(live.rotateKey(client),
            (json{{"ok", false}, {"code", "E_LIVE_TV_SERVER"}, {"error", "The Live TV server could not be reached. Try again shortly."}}));
  mode = 2;
  EXPECT_EQ(live.rename(client, "x")["error"], "Down for upkeep.");
  // Neither failure replaced the stored channel, and the age still counts from the good answer: 30
  // seconds.
  EXPECT_EQ(live.lastAnswer(&age)["ingest"]["server"], "rtmp://i/live");
  EXPECT_DOUBLE_EQ(age, 30);
  const auto seen = fake.seen();
  EXPECT_EQ(seen[1].target, "/api/v1/live-tv/rotate-key");
  EXPECT_EQ(seen[2].target, "/api/v1/live-tv/name");
}

TEST(LiveTvClient, ANameIsCutTo80BytesOnACharacterBoundary) {
  LocalServer fake([](const Seen&) { return Answer{200, R"({"ok":true})"}; });
  LiveTvClient live;
  std::string name(79, 'a');
  // The character takes two bytes, numbers 80 and 81. A plain cut at 80 would keep half of it and
  // leave invalid UTF-8, so the cut falls back to 79 bytes.
  name += "\xC3\xA9tail";  // é straddles byte 80
  live.rename(clientFor(fake), name);
  const json body = json::parse(fake.seen().at(0).body);
  EXPECT_EQ(body["name"], std::string(79, 'a'));
  EXPECT_EQ(body["machine_id"], net::machineId());
  EXPECT_EQ(cutOnCharacter("abc", 80), "abc");
  EXPECT_EQ(cutOnCharacter(std::string(100, 'x'), 80).size(), 80u);
}

TEST(LiveTvDecision, FreshRecentOrRefused) {
  const json good = {{"ok", true}, {"ingest", {{"server", "rtmp://a/live"}, {"stream_key", "K"}}}};
  const json down = {{"ok", false}, {"code", "E_TIMEOUT"}, {"error", "tavonel.tv did not answer in time. Try again."}};
  struct Case {
    // `fresh` is the answer just received, `last` the last good one and `age` its age in seconds;
    // null and -1 mean there is none.
    json fresh, last;
    double age;
    bool ok;
    std::string code, message;
  } cases[] = {
      {good, nullptr, -1, true, "", ""},
      {down, good, 119, true, "", ""},
      {down, good, 121, false, "E_TIMEOUT", "tavonel.tv did not answer in time. Try again."},
      {json{{"ok", false}}, nullptr, -1, false, "E_NETWORK", "tavonel.tv can't be reached. Check the internet connection."},
      {json{{"ok", true}}, nullptr, -1, false, "E_LIVE_TV_SERVER", "The Live TV server could not be reached. Try again shortly."},
      {json{{"ok", true}, {"ingest", "x"}}, nullptr, -1, false, "E_LIVE_TV_SERVER",
       "The Live TV server could not be reached. Try again shortly."},
  };
  for (const Case& c : cases) {
    // A good fresh answer wins. After a failure the last good one still serves at 119 seconds but
    // not at 121, and then the fresh failure's code and message are reported. A failure without a
    // code counts as E_NETWORK, and success without a usable ingest object counts as a server
    // fault.
    const net::ServiceResult r = liveTvChannelResult(c.fresh, c.last, c.age);
    EXPECT_EQ(r.ok, c.ok) << c.fresh.dump() << " " << c.age;
    EXPECT_EQ(r.code, c.code) << c.fresh.dump();
    EXPECT_EQ(r.message, c.message) << c.fresh.dump();
    if (c.ok) { EXPECT_EQ(r.json["ingest"]["stream_key"], "K"); }
  }
  // An unknown code without a message gets the general sentence; a given message wins even over a
  // code that has its own sentence.
  EXPECT_EQ(liveTvErrorText("E_ODD", ""), "Tavonel Live TV request failed.");
  EXPECT_EQ(liveTvErrorText("E_NETWORK", "Own words."), "Own words.");
}

TEST(LiveTvDestinations, OnlyTheManagedPresetIsFilled) {
  // The list mixes a disabled managed entry, an unknown platform, a value that is not an object
  // and another platform's entry, so a careless read of any item would show.
  const json list = json::parse(R"([
    {"id":"a","platform":"tavonel-tv","enabled":false,"server":"","key":""},
    {"id":"b","platform":"no-such-platform","server":"rtmp://x/{key}","key":"kb"},
    7,
    {"id":"c","platform":"youtube","key":"kc"}])");
  EXPECT_FALSE(hasEnabledLiveTvDestination(list));
  json on = list;
  // A value of the wrong type does not switch a destination off: "yes" counts as enabled.
  on[0]["enabled"] = "yes";
  EXPECT_TRUE(hasEnabledLiveTvDestination(on));
  EXPECT_FALSE(isLiveTvDestination(list[1]));
  const json answer = {{"ok", true}, {"ingest", {{"server", "rtmp://in/live"}, {"stream_key", "SK"}}}};
  // Filling does not look at "enabled": the first entry is switched off in this list and still
  // receives its server and key.
  const json filled = applyLiveTvAnswer(list, answer);
  EXPECT_EQ(filled[0]["server"], "rtmp://in/live");
  EXPECT_EQ(filled[0]["key"], "SK");
  EXPECT_EQ(filled[1], list[1]);
  EXPECT_EQ(filled[2], 7);
  EXPECT_EQ(filled[3], list[3]);
  EXPECT_EQ(list[0]["server"], "");  // the input is not changed
  // An answer without an ingest clears the address written before, so an old key does not stay
  // behind.
  const json emptied = applyLiveTvAnswer(filled, json{{"ok", true}});
  EXPECT_EQ(emptied[0]["server"], "");
  EXPECT_EQ(emptied[0]["key"], "");
  EXPECT_EQ(applyLiveTvAnswer(json::object(), answer), json::array());
}

}  // namespace
}  // namespace tavonel::accounts
