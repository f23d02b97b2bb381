#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/net/server/http_server.h"
#include "app/web/remote.h"
#include "app/web/remote_pages.h"
#include "app/net/server/tests/web_test_kit.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel::web;

namespace {

constexpr double kNow = 1.7e12;

struct Router : ::testing::Test {
  Remote remote;
  std::map<std::string, std::string> files{{"switcher-mobile.js", "ui()"}, {"i18n.js", "t()"}};
  AssetReader assets = [this](const std::string& name) {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  };
  void SetUp() override { remote.configure("123456", "feedfacefeedfacefeedfacefeedface"); }

  Response ask(const std::string& method, const std::string& target, std::map<std::string, std::string> headers = {},
               const std::string& body = "", const std::string& peer = "192.168.1.50", double now = kNow) {
    Request r;
    r.method = method;
    r.path = target;
    r.headers = std::move(headers);
    if (!r.headers.count("host")) r.headers["host"] = "192.168.1.5:7788";
    r.body = body;
    r.remoteAddress = peer;
    return handleWebRequest(remote, r, now, "Studio-PC", assets);
  }
  std::map<std::string, std::string> cookie() { return {{"cookie", "a=b; pdr=feedfacefeedfacefeedfacefeedface ;x"}}; }
};

}  // namespace

TEST_F(Router, HostAndOriginChecks) {
  struct Case {
    const char* host;
    const char* origin;
    bool ok;
  } cases[] = {
      {"192.168.1.5:7788", "", true},          {"example.com", "", false},
      {"studio-pc", "", true},                 {"studio-pc.local:7788", "", true},
      {"STUDIO-PC", "", true},                 {"[::1]:7788", "", true},
      {"printer.local", "", true},             {".local", "", false},
      {"", "", true},                          {"localhost:7788", "null", true},
      {"192.168.1.5:7788", "http://192.168.1.5:7788", true},
      {"192.168.1.5", "http://192.168.1.5:7788", false},
      {"192.168.1.5:7788", "http://evil.example:7788", false},
      {"192.168.1.5:7788", "ab", false},
      {"evil.example.com", "http://evil.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isLocalOrigin(c.host, c.origin, "Studio-PC"), c.ok) << c.host << " " << c.origin;
  Response r = ask("GET", "/", {{"host", "example.com"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "Forbidden");
  EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
}

TEST_F(Router, TargetsAreDecoded) {
  Target t = parseTarget("/a%2Fb+c?x=1&&y=%41%4&x=2&flag&%70in=9");
  EXPECT_EQ(t.path, "/a/b c");
  EXPECT_EQ(t.query["x"], "2");
  EXPECT_EQ(t.query["y"], "A%4");
  EXPECT_EQ(t.query["flag"], "");
  EXPECT_EQ(t.query["pin"], "9");
  EXPECT_EQ(urlDecode("%"), "%");
  EXPECT_EQ(urlDecode("%zz%2"), "%zz%2");
  EXPECT_TRUE(pinEquals("123456", "123456"));
  EXPECT_FALSE(pinEquals("123457", "123456"));
  EXPECT_FALSE(pinEquals("12345", "123456"));
}

TEST_F(Router, PagesAndAssetsNeedNoLogin) {
  struct Case {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/manifest.webmanifest", 200, "application/manifest+json"},
      {"/pd/shim.js", 200, "application/javascript; charset=utf-8"},
      {"/pd/switcher.js", 200, "application/javascript; charset=utf-8"},
      {"/pd/switcher-mobile.js", 200, "application/javascript; charset=utf-8"},
      {"/pd/switcher.css", 404, "text/plain"},
      {"/creator/", 200, "text/html; charset=utf-8"},
      {"/pd/i18n.js", 200, "application/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    Response r = ask("GET", c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.contentType, c.type) << c.path;
  }
  EXPECT_EQ(ask("GET", "/pd/switcher.css").body, "missing");
  EXPECT_EQ(ask("GET", "/pd/switcher.js").body, "ui()");
  EXPECT_EQ(ask("GET", "/manifest.webmanifest").body,
            "{\"name\":\"Tavonel Switcher\",\"short_name\":\"Tavonel\",\"display\":\"standalone\",\"orientation\":\"any\","
            "\"background_color\":\"#000000\",\"theme_color\":\"#000000\",\"start_url\":\"/\"}");
  // HEAD gets the page's length and no body; the API's GET-only routes are not found for it.
  Response head = ask("HEAD", "/");
  std::string text = tavonel::platform::responseText(head, "HEAD");
  EXPECT_NE(text.find("Content-Length: " + std::to_string(switcherPage().size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  EXPECT_EQ(ask("HEAD", "/api/v1/state", cookie()).status, 404);
  // Shown to a locked-out browser too.
  for (int i = 0; i < 10; ++i) ask("POST", "/api/auth", {}, "{\"pin\":\"0\"}");
  EXPECT_EQ(ask("GET", "/pd/shim.js").status, 200);
}

TEST_F(Router, EveryApiRouteNeedsTheLogin) {
  for (const char* path : {"/api/v1/state", "/api", "/api/v1/call", "/api/events", "/api/levels", "/api/cmd",
                           "/api/frame", "/api/nothing", "/pd/../api/v1/state", "/tally/a/b"})
    for (const char* method : {"GET", "POST"}) {
      Response r = ask(method, path);
      EXPECT_EQ(r.status, 401) << method << " " << path;
      EXPECT_EQ(r.body, "{\"error\":\"pin\"}");
    }
  EXPECT_TRUE(remote.commands.empty());
  // A stale cookie alone counts nothing.
  for (int i = 0; i < 20; ++i) ask("GET", "/api/v1/state", {{"cookie", "pdr=stale"}});
  EXPECT_TRUE(remote.wrongPins.empty());
  EXPECT_EQ(ask("GET", "/tally/a/b", cookie()).status, 404);
  EXPECT_EQ(ask("GET", "/tally/a/b", cookie()).body, "not found");
}

TEST_F(Router, PathTraversalReachesNoFile) {
  systest::TempFolder dir;
  std::ofstream(dir.path / "switcher-mobile.css") << "body{}";
  std::ofstream(dir.path.parent_path() / "outside.txt") << "private";
  AssetFolder folder(dir.path);
  assets = folder.reader();
  const std::vector<std::string> names{"../outside.txt", "..", "/etc/passwd", "a/b", std::string("switcher-mobile.css\0x", 21)};
  for (const auto& name : names) EXPECT_EQ(folder.read(name), "") << name;
  EXPECT_EQ(folder.read("switcher-mobile.css"), "body{}");
  for (const char* target : {"/pd/../../outside.txt", "/pd/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                             "/pd/switcher.css%00.js", "/..%2foutside.txt"}) {
    Response r = ask("GET", target);
    EXPECT_EQ(r.status, 401) << target;
    r = ask("GET", target, cookie());
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("private"), std::string::npos);
  }
  std::filesystem::remove(dir.path.parent_path() / "outside.txt");
}

TEST_F(Router, LoginCookieBearerAndPin) {
  Response r = ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].first, "Set-Cookie");
  EXPECT_EQ(r.headers[0].second, "pdr=feedfacefeedfacefeedfacefeedface; Path=/; SameSite=Strict; Max-Age=86400; HttpOnly");
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":123456}").status, 200);
  EXPECT_EQ(ask("POST", "/api/auth", {}, "not json").status, 401);
  EXPECT_EQ(ask("POST", "/api/auth", {}, "").body, "{\"ok\":false}");

  EXPECT_EQ(ask("GET", "/api/v1/state", cookie()).status, 200);
  EXPECT_EQ(ask("GET", "/api/v1/state", cookie()).body, "{\"state\":{\"config\":false},\"version\":1}");
  EXPECT_EQ(ask("GET", "/api/levels", {{"authorization", "Bearer   123456"}}).body, "{\"channels\":[],\"master\":0}");
  EXPECT_EQ(ask("GET", "/api/levels?pin=123456").status, 200);
  EXPECT_EQ(ask("GET", "/api/needauth", cookie()).body, "{\"ok\":true,\"pin\":true}");
  EXPECT_EQ(ask("GET", "/api/needauth").body, "{\"ok\":false,\"pin\":true}");

  // An empty "pin" parameter is credentials for the count, yet never authorises.
  remote.wrongPins.clear();
  EXPECT_EQ(ask("GET", "/api/levels?pin=").status, 401);
  EXPECT_EQ(remote.wrongPins["192.168.1.50"].count, 1);

  // Without a PIN nothing is authorised.
  remote.configure("", "t");
  EXPECT_EQ(ask("GET", "/api/needauth", {{"cookie", "pdr=t"}}).body, "{\"ok\":false,\"pin\":false}");
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"\"}").status, 401);
}

TEST_F(Router, EleventhWrongPinIsLockedOut) {
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"000000\"}").status, 401) << i;
  Response r = ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, "{\"error\":\"too many wrong PINs, wait 5 minutes\",\"ok\":false}");
  EXPECT_EQ(ask("GET", "/api/levels?pin=123456").body, "{\"error\":\"locked\"}");
  // Other addresses are unaffected; five minutes later the address may try again.
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}", "192.168.1.51").status, 200);
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}", "192.168.1.50", kNow + 300001).status, 200);
  EXPECT_EQ(remote.wrongPins.count("192.168.1.50"), 0u);

  // Wrong PINs spread over more than a minute do not add up.
  for (int i = 0; i < 9; ++i) ask("POST", "/api/auth", {}, "{}", "10.0.0.1", kNow);
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{}", "10.0.0.1", kNow + 60001).status, 401);
  EXPECT_FALSE(remote.isLockedOut("10.0.0.1", kNow + 60002));
}

// Every route that takes a PIN counts a wrong one for its address; the eleventh try within the window
// gets 429 there and on every other route, the right PIN included, until the lock ends.
TEST_F(Router, EveryPinBearingRouteCountsAndLocks) {
  struct Route {
    std::string method, target;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  auto routes = [](const std::string& pin) {
    return std::vector<Route>{
        {"POST", "/api/auth", {}, "{\"pin\":\"" + pin + "\"}"},
        {"GET", "/api/needauth?pin=" + pin, {}, ""},
        {"GET", "/tally/1?pin=" + pin, {}, ""},
        {"GET", "/api/levels?pin=" + pin, {}, ""},
        {"GET", "/api/levels", {{"authorization", "Bearer " + pin}}, ""},
        {"GET", "/?pin=" + pin, {}, ""},
    };
  };
  const auto wrong = routes("000000"), right = routes("123456");
  for (size_t i = 0; i < wrong.size(); ++i) {
    const Route& w = wrong[i];
    const std::string peer = "10.1.1." + std::to_string(i);
    for (int n = 1; n <= 10; ++n) EXPECT_NE(ask(w.method, w.target, w.headers, w.body, peer).status, 429) << w.target << " " << n;
    EXPECT_EQ(ask(w.method, w.target, w.headers, w.body, peer).status, 429) << w.target;
    for (const Route& r : right) {
      EXPECT_EQ(ask(r.method, r.target, r.headers, r.body, peer, kNow + 1000).status, 429) << w.target << " then " << r.target;
      EXPECT_EQ(ask(r.method, r.target, r.headers, r.body, "10.2.2.2").status, 200) << r.target;
    }
    EXPECT_EQ(ask(right[i].method, right[i].target, right[i].headers, right[i].body, peer, kNow + 300001).status, 200);
  }
  // Before the lock the routes answer as they always do.
  EXPECT_EQ(ask("GET", "/api/needauth?pin=000000", {}, "", "10.3.3.3").body, "{\"ok\":false,\"pin\":true}");
  EXPECT_EQ(ask("GET", "/tally/1?pin=000000", {}, "", "10.3.3.3").body, tallyLoginPage());
  EXPECT_EQ(remote.wrongPins["10.3.3.3"].count, 2);
}

// A request that changes the show is taken only from the remote's own pages and from scripts: a page
// of another site, of a sibling on the same site or of an opaque origin, and a link opened from another
// program, get 403 and queue nothing, even with the login cookie.
TEST_F(Router, ShowChangesFromAnotherSiteAreRefused) {
  const std::string own = "http://192.168.1.5:7788";
  struct Case {
    std::map<std::string, std::string> headers;
    bool taken;
  } cases[] = {
      {{}, true},
      {{{"sec-fetch-site", "same-origin"}, {"referer", own + "/"}}, true},
      {{{"sec-fetch-site", "Same-Origin"}, {"origin", own}}, true},
      {{{"origin", own}, {"referer", own + "/creator?x=1"}}, true},
      {{{"sec-fetch-site", "none"}}, false},
      {{{"sec-fetch-site", "same-site"}}, false},
      {{{"origin", "null"}}, false},
      {{{"sec-fetch-site", "same-origin"}, {"origin", "null"}}, false},
      {{{"sec-fetch-site", "cross-site"}}, false},
      {{{"sec-fetch-site", "Cross-Site"}, {"referer", own + "/"}}, false},
      {{{"referer", "https://evil.example/page"}}, false},
      {{{"referer", "http://192.168.1.5:9999/"}}, false},
      {{{"origin", "http://evil.example"}}, false},
  };
  struct Call {
    std::string method, target, body;
  } calls[] = {
      {"GET", "/api?Function=Cut", ""},
      {"POST", "/api?Function=SetTransitionDuration&Value=1234", ""},
      {"POST", "/api/v1/call", "{\"Function\":\"Take\"}"},
      {"POST", "/api/cmd", "{\"action\":\"take\"}"},
  };
  for (const auto& c : cases)
    for (const auto& call : calls) {
      auto headers = c.headers;
      headers.merge(cookie());
      Response r = ask(call.method, call.target, headers, call.body);
      EXPECT_EQ(r.status, c.taken ? 200 : 403) << call.target << " " << (c.headers.empty() ? "" : c.headers.begin()->second);
      EXPECT_EQ(remote.takeCommands().size(), c.taken ? 1u : 0u) << call.target;
      if (!c.taken) { EXPECT_EQ(r.body, "Forbidden"); }
    }
  // Reading needs no such care: the state answers a cross-site request that has the login.
  EXPECT_EQ(ask("GET", "/api/v1/state", {{"sec-fetch-site", "cross-site"}, {"cookie", "pdr=feedfacefeedfacefeedfacefeedface"}}).status, 200);
}

// A page of another site can make the operator's browser send PINs, but not in the operator's name:
// such a try is refused before it counts, so the address never locks, and the right PIN still works.
TEST_F(Router, PinTriesFromAnotherPageAreRefusedBeforeTheyCount) {
  const std::map<std::string, std::string> foreign[] = {
      {{"sec-fetch-site", "cross-site"}},
      {{"sec-fetch-site", "same-site"}},
      {{"referer", "http://evil.example/page"}},
      {{"referer", "http://192.168.1.5:9999/"}},
      {{"origin", "null"}},
  };
  for (const auto& headers : foreign) {
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(ask("POST", "/api/auth", headers, "{\"pin\":\"000000\"}").status, 403) << headers.begin()->second;
      EXPECT_EQ(ask("GET", "/api/levels?pin=000000", headers).status, 403);
      EXPECT_EQ(ask("GET", "/tally/1?pin=000000", headers).status, 403);
      EXPECT_EQ(ask("GET", "/api/levels", [&] {
        auto h = headers;
        h["authorization"] = "Bearer 000000";
        return h;
      }()).status, 403);
    }
    EXPECT_TRUE(remote.wrongPins.empty()) << headers.begin()->second;
  }
  EXPECT_FALSE(remote.isLockedOut("192.168.1.50", kNow));
  EXPECT_EQ(ask("POST", "/api/auth", {{"sec-fetch-site", "same-origin"}, {"referer", "http://192.168.1.5:7788/"}},
                "{\"pin\":\"123456\"}")
                .status,
            200);
  // The remote's own page, and scripts that say nothing, still count as ever.
  EXPECT_EQ(ask("POST", "/api/auth", {{"origin", "http://192.168.1.5:7788"}}, "{\"pin\":\"000000\"}").status, 401);
  EXPECT_EQ(ask("GET", "/api/levels?pin=000000").status, 401);
  EXPECT_EQ(remote.wrongPins["192.168.1.50"].count, 2);
}

// The addresses that signed in, for the server's kept connection slots: the login, the cookie or the
// PIN mark one for a day; a new PIN forgets them all; the list stays bounded.
TEST_F(Router, AddressesThatSignedInAreRemembered) {
  ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}", "10.0.0.1");
  ask("GET", "/api/v1/state", cookie(), "", "10.0.0.2");
  ask("GET", "/api/levels?pin=123456", {}, "", "10.0.0.3");
  ask("GET", "/api/levels?pin=000000", {}, "", "10.0.0.4");
  ask("GET", "/api/v1/state", {}, "", "10.0.0.5");
  for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) EXPECT_TRUE(remote.hasSignedIn(a, kNow + 1)) << a;
  for (const char* a : {"10.0.0.4", "10.0.0.5"}) EXPECT_FALSE(remote.hasSignedIn(a, kNow + 1)) << a;
  EXPECT_FALSE(remote.hasSignedIn("10.0.0.1", kNow + 86400001));
  for (int i = 0; i < 600; ++i) remote.noteSignedIn("172.16.0." + std::to_string(i), kNow + 2 + i);
  EXPECT_EQ(remote.signedIn.size(), Remote::kSignedInPeers);
  EXPECT_TRUE(remote.hasSignedIn("172.16.0.599", kNow + 700));
  remote.configure("654321", "t");
  EXPECT_TRUE(remote.signedIn.empty());
}

TEST_F(Router, ManyAddressesCannotClearALock) {
  for (int i = 0; i < 10; ++i) remote.noteWrongPin("10.9.9.9", kNow);
  ASSERT_TRUE(remote.isLockedOut("10.9.9.9", kNow + 1));
  for (int i = 0; i < 1500; ++i) remote.noteWrongPin("172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250), kNow + 2);
  EXPECT_TRUE(remote.isLockedOut("10.9.9.9", kNow + 3));
  EXPECT_LE(remote.wrongPins.size(), 1001u);
}

// Wrong PINs count for the whole remote too. A guesser with an address for every try, trying each time
// the remote would judge a PIN again, gets through a small share of the PIN space in a year; the
// tries made while sign-ins wait are not judged at all, the right PIN included; a login cookie goes
// on as ever; a day without a wrong PIN gives the budget back.
TEST_F(Router, WrongPinsFromEveryAddressMeetOneBudget) {
  // As many addresses as the per-address lock-out never meets at this pace.
  int peer = 0;
  auto nextPeer = [&peer] { ++peer; return "10.0." + std::to_string(peer / 250 % 2) + "." + std::to_string(peer % 250); };
  double now = kNow;
  for (int i = 0; i < RemoteWrongPins::kBudget; ++i) EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"000001\"}", nextPeer(), now).status, 401) << i;
  EXPECT_EQ(remote.remoteWrongPins.waitMs(now), 0);
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"000002\"}", nextPeer(), now).status, 401);
  // Past the budget: one second before the next PIN is judged, on every route, the right PIN too.
  EXPECT_EQ(remote.remoteWrongPins.waitMs(now), 1000);
  Response r = ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}", nextPeer(), now + 500);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, "{\"error\":\"too many wrong PINs on this remote, wait 1 second\",\"ok\":false}");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Retry-After", "1"}));
  EXPECT_EQ(ask("GET", "/api/levels?pin=123456", {}, "", nextPeer(), now + 500).status, 429);
  EXPECT_EQ(ask("GET", "/api/levels", {{"authorization", "Bearer 123456"}}, "", nextPeer(), now + 500).status, 429);
  EXPECT_EQ(remote.remoteWrongPins.wrong, RemoteWrongPins::kBudget + 1) << "a try that waits is not judged";
  EXPECT_EQ(remote.remoteWrongPins.refused, 3);
  // A phone that signed in before is served; its cookie is not held up even beside a PIN.
  EXPECT_EQ(ask("GET", "/api/v1/state", cookie(), "", nextPeer(), now + 500).status, 200);
  auto withPin = cookie();
  EXPECT_EQ(ask("GET", "/api/levels?pin=000000", withPin, "", nextPeer(), now + 500).status, 200);
  // Once the wait has passed, the right PIN gets in.
  EXPECT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"123456\"}", nextPeer(), now + 1000).status, 200);

  // The guesser tries a new PIN from a new address each time a PIN is judged again, for a year.
  const double year = 365.0 * 86400000;
  int64_t judged = 0;
  now += 1000;
  while (now < kNow + year) {
    now += remote.remoteWrongPins.waitMs(now);
    const std::string tried = std::to_string(200000 + judged);
    ASSERT_EQ(ask("POST", "/api/auth", {}, "{\"pin\":\"" + tried + "\"}", nextPeer(), now).status, 401) << judged;
    ++judged;
  }
  std::printf("one guesser's year of PINs past the budget: %lld of 900,000\n", static_cast<long long>(judged));
  EXPECT_LT(judged, 900000 / 50) << "the PIN space takes decades";
  EXPECT_EQ(remote.remoteWrongPins.waitMs(now), RemoteWrongPins::kLongestWaitMs);
  // Waiting a quiet day between rounds does not make it fast either: each round is the budget and a
  // growing wait.
  {
    Remote fresh;
    fresh.configure("123456", "t");
    double t = kNow;
    int64_t tries = 0;
    for (int round = 0; round < 30; ++round) {
      for (int i = 0; i < 500; ++i) {
        t += fresh.remoteWrongPins.waitMs(t);
        fresh.noteWrongPin("10.0.0." + std::to_string(i % 250), t);
        ++tries;
      }
      t += RemoteWrongPins::kBudgetBackMs + 1;
    }
    const double yearsForAll = 900000.0 / tries * (t - kNow) / year;
    std::printf("rounds of 500 a quiet day apart: the whole PIN space in %.1f years\n", yearsForAll);
    EXPECT_GT(yearsForAll, 5.0);
    EXPECT_EQ(fresh.remoteWrongPins.waitMs(t), 0) << "a quiet day gives the budget back";
  }
}

TEST_F(Router, TheOperatorIsToldHowManyWrongPinsCameFromWhere) {
  RemoteWrongPins tries;
  for (int i = 0; i < 5; ++i) tries.noteWrong("10.0.0.7", kNow);
  for (int i = 0; i < 3; ++i) tries.noteWrong("10.0.0.8", kNow + 1000);
  for (int i = 0; i < 1200; ++i) tries.noteWrong("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), kNow + 2000);
  tries.noteRefused("10.0.0.7");
  EXPECT_EQ(wrongPinsNoticeText(tries, kNow + 180000),
            "1,208 wrong PINs and 1 try refused while sign-ins waited in the last 3 minutes, from more than 1,024 "
            "addresses: 10.0.0.7 (6), 10.0.0.8 (3), 10.1.0.0 (1) and others. A new sign-in now waits 16 minutes; phones "
            "and tablets already signed in keep working.");
  RemoteWrongPins few;
  few.noteWrong("10.0.0.1", kNow);
  EXPECT_EQ(wrongPinsNoticeText(few, kNow + 20000),
            "1 wrong PIN in the last 20 seconds, from 1 address: 10.0.0.1 (1). Phones and tablets already signed in "
            "keep working.");
}

TEST_F(Router, TallyPagesEventsAndPictures) {
  EXPECT_EQ(ask("GET", "/tally/").status, 400);
  EXPECT_EQ(ask("GET", "/tally/").body, "invalid input");
  Response login = ask("GET", "/tally/3");
  EXPECT_EQ(login.status, 200);
  EXPECT_EQ(login.body, tallyLoginPage());
  EXPECT_TRUE(remote.wrongPins.empty());
  Response page = ask("GET", "/tally/3/", cookie());
  EXPECT_NE(page.body.find("const id = \"3\";"), std::string::npos);
  page = ask("GET", "/tally/%3Cscript%3E%26%E2%80%A8", cookie());
  EXPECT_NE(page.body.find("const id = \"\\u003cscript\\u003e\\u0026\\u2028\";"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>&"), std::string::npos);

  Response events = ask("GET", "/api/events?view=creator", cookie(), "", "192.168.1.50", kNow + 5);
  EXPECT_TRUE(events.eventStream);
  EXPECT_EQ(events.contentType, "text/event-stream");
  EXPECT_EQ(remote.creatorSeenAt, kNow + 5);

  EXPECT_EQ(ask("GET", "/api/frame", cookie()).status, 204);
  EXPECT_EQ(ask("GET", "/api/frame", cookie()).contentType, "image/jpeg");
  remote.setRemoteFrame("program", "JPEG");
  remote.setRemoteFrame("", "ignored");
  EXPECT_EQ(ask("GET", "/api/frame?c=", cookie()).body, "JPEG");
  EXPECT_EQ(ask("GET", "/api/frame?c=input%3Ain9", cookie()).status, 204);
  ask("GET", "/api/frame?c=portrait", cookie(), "", "1.2.3.4", kNow + 9);
  EXPECT_EQ(remote.creatorSeenAt, kNow + 9);

  // Through the server's handler the first event rides in the event stream's answer.
  Request r;
  r.method = "GET";
  r.path = "/api/events";
  r.headers = cookie();
  Response served = serveWebRemote(remote, r, "pc", assets);
  EXPECT_EQ(served.body.rfind("data: {\"now\":", 0), 0u);
  EXPECT_NE(served.body.find(",\"state\":{\"config\":false},\"type\":\"state\"}\n\n"), std::string::npos);
}

TEST(RemoteSecrets, PinsAndTokensComeFromTheRandomSource) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string pin = makeRemotePin();
    ASSERT_EQ(pin.size(), 6u);
    int v = std::stoi(pin);
    EXPECT_GE(v, 100000);
    EXPECT_LE(v, 999999);
    std::string token = makeLoginToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
}
