// The user's own Zoom app against a local fake of Zoom's OAuth and REST v2 (TLS on 127.0.0.1): the
// configuration, the browser sign-in returning to the page server, the protected token file with its
// refresh, the REST error mapping, meetings, and the Meeting SDK signature.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <memory>
#include <regex>
#include <thread>

#include "app/shell/secret.h"
#include "app/zoom/tests/zoom_fakes.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Answer;
using test::Seen;
using test::TempFolder;
using test::writeFile;

// Reads bytes unchanged; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "a=1&b=2" into its pairs, in order.
std::vector<std::pair<std::string, std::string>> formPairs(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // An empty body gives no pairs. `pos` may equal the size after a trailing '&': "a=1&" gives
  // ("a","1") and then an empty pair.
  while (pos <= body.size() && !body.empty()) {
    const size_t amp = body.find('&', pos);
    const std::string part = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    const size_t eq = part.find('=');
    // Only the value is decoded. Without '=' the position is npos, and npos + 1 wraps to 0, so "a"
    // becomes ("a","a").
    out.emplace_back(part.substr(0, eq), urlDecode(part.substr(eq + 1)));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

// Gives each test a folder, a fake Zoom and a client of its own. The provider, the base addresses
// and the credentials travel through environment variables, which belong to the whole process, so
// SetUp puts them in a known state before each test.
class ZoomOwnApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TAVONEL_ZOOM_PROVIDER", "dev", 1);
    ::unsetenv("ZOOM_CLIENT_ID");
    ::unsetenv("ZOOM_CLIENT_SECRET");
    ::setenv("XDG_CONFIG_HOME", (folder.path / "config").c_str(), 1);  // the protected strings' key
    // Points the OAuth and REST base addresses at the fake. Tests that redirect one of them to a
    // closed port call this again to get back.
    fake.useHere();
    fs::create_directories(program);
    fs::create_directories(data);
    // The client member is built before SetUp runs. That works because the file is read at each
    // load and not at construction, which also lets tests rewrite it midway.
    writeFile(program / "zoom.dev.json", R"({"clientId":"client-1","clientSecret":"secret-1"})");
    client.setPagePort(test::pagePort());
    // Addresses meant for the browser are recorded instead, and the tests play the browser's part
    // themselves.
    client.setAddressOpener(opened.opener());
  }
  void TearDown() override { ::unsetenv("TAVONEL_ZOOM_PROVIDER"); }
  ZoomState& state() { return *client.state(); }
  std::vector<std::string> openedNow() { return opened.all(); }
  // A token record as a sign-in leaves it, expiring `inMs` after the clock's now.
  void storeTokens(const sys::Clock& clock, int64_t inMs, const std::string& userIdText = "") {
    // userId is the id as JSON text, quotes included, while userIdText is the plain form that is
    // compared with a meeting's host. The token names ending in "old" let a test tell a stored
    // token from a refreshed one.
    saveZoomTokens(state(), {{"userId", "\"u1\""}, {"userIdText", userIdText}, {"email", "me@zoom.test"},
                             {"accessToken", "access-old"}, {"refreshToken", "refresh-old"},
                             {"expiresAt", static_cast<int64_t>(clock.wallMs()) + inMs}});
  }
  // The test's own clock, which the client holds as long as any of its jobs runs.
  std::shared_ptr<sys::FakeClock> fakeClock() {
    auto clock = std::make_shared<sys::FakeClock>();
    // Returned as well as installed, so the test can advance it and work out expiry times from the
    // same wallMs the client uses.
    client.setClock(clock);
    return clock;
  }
  std::string signIn(const std::string& code);

  TempFolder folder;
  test::ZoomFake fake;
  // Both paths are built from `folder`, which must stay declared above them because members are
  // initialized in order of declaration.
  const fs::path program = folder.path / "app", data = folder.path / "data";
  test::Opened opened;
  // Last, so it goes first: its page server stops before the fake and the folder go.
  ZoomClient client{data.string(), program.string()};
};

// Connects, answers the browser's part with `code`, and gives the callback page's body.
std::string ZoomOwnApp::signIn(const std::string& code) {
  // Counted first so that a second sign-in in the same test waits for its own address and does not
  // pick up the previous one.
  const size_t before = openedNow().size();
  client.startConnect();
  EXPECT_TRUE(test::waitFor([&] { return openedNow().size() > before; }));
  // EXPECT_TRUE does not stop the function, and back() needs an element, so a sign-in that opened
  // nothing ends here.
  if (openedNow().size() <= before) return "";
  const std::string address = openedNow().back();
  // The state is taken from the opened address because the callback turns away any other value.
  const std::string state = queryValue(address.substr(address.find('?') + 1), "state");
  const test::Reply page = test::pageGet("/zoom/callback?state=" + state + "&code=" + code);
  EXPECT_EQ(page.status, 200);
  // The page can arrive a little before the job lowers signingIn, so the status is waited for
  // before a test reads it.
  EXPECT_TRUE(test::waitFor([this] { return !client.status().signingIn; }));
  return page.body;
}

// The variable changes within one process and the answer follows it, so the choice must not be
// cached. Case is ignored, but the whole word has to match: "development" is not "dev".
TEST_F(ZoomOwnApp, ProviderIsChosenOnEveryCall) {
  struct {
    const char* value;
    bool own;
  } cases[] = {{"dev", true}, {"Dev", true}, {"DEV", true}, {"development", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    if (c.value) ::setenv("TAVONEL_ZOOM_PROVIDER", c.value, 1);
    else ::unsetenv("TAVONEL_ZOOM_PROVIDER");
    EXPECT_EQ(zoomUsesOwnApp(), c.own) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(ZoomOwnApp, ConfigurationFromEnvironmentAndFile) {
  EXPECT_EQ(loadDevAppConfig(state()).clientId, "client-1");
  ::setenv("ZOOM_CLIENT_ID", "  env-id\n", 1);
  // Id and secret are filled in separately, so one may come from the environment and the other
  // from the file.
  const DevAppConfig mixed = loadDevAppConfig(state());
  EXPECT_EQ(mixed.clientId, "env-id") << "the environment's id stays, trimmed";
  EXPECT_EQ(mixed.clientSecret, "secret-1") << "the missing secret comes from the file";
  ::unsetenv("ZOOM_CLIENT_ID");

  // A file that does not parse counts as no configuration: both values are empty and nothing is
  // thrown.
  writeFile(program / "zoom.dev.json", "{not json");
  EXPECT_EQ(loadDevAppConfig(state()).clientId, "");
  EXPECT_EQ(loadDevAppConfig(state()).clientSecret, "");
  client.startConnect();
  // Without a client id the job ends by itself, with the sentence in lastError.
  ASSERT_TRUE(test::waitFor([this] { return !client.status().signingIn; }));
  EXPECT_EQ(client.status().lastError, "Zoom is not set up: zoom.dev.json is missing.");
  EXPECT_FALSE(client.status().configured);

  // Trailing spaces are valid after a JSON value, so the two files differ only in size: 1048576
  // bytes is accepted and one byte more is not.
  const std::string padded = R"({"clientId":"big","clientSecret":"s"})";
  writeFile(program / "zoom.dev.json", padded + std::string(1048576 - padded.size(), ' '));
  EXPECT_EQ(loadDevAppConfig(state()).clientId, "big") << "exactly 1 MiB is read";
  writeFile(program / "zoom.dev.json", padded + std::string(1048577 - padded.size(), ' '));
  EXPECT_EQ(loadDevAppConfig(state()).clientId, "") << "a larger file is ignored";
}

TEST_F(ZoomOwnApp, EncodingsOfRequests) {
  // Letters, digits and "-._~" stay as they are. The two bytes of é are encoded one by one, a
  // space becomes %20 and not '+', and a real '+' becomes %2B.
  EXPECT_EQ(percentEncode("a b/c~d-e.f_g\xC3\xA9+"), "a%20b%2Fc~d-e.f_g%C3%A9%2B");
  // Pairs keep the order given, z before a, with no sorting.
  EXPECT_EQ(formEncode({{"z", "1 2"}, {"a", "&"}}), "z=1%202&a=%26");
  EXPECT_EQ(formEncode({}), "");
  struct {
    std::string in;
    const char* standard;
    const char* url;
  } cases[] = {{"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"}, {"\xfb\xff\xfe", "+//+", "-__-"}};
  // One byte leaves two '=' of padding and two bytes leave one; the URL form drops them. The bytes
  // FB FF FE split into the 6-bit values 62, 63, 63, 62, exactly the two characters in which the
  // alphabets differ.
  for (const auto& c : cases) {
    EXPECT_EQ(toBase64(c.in, false), c.standard);
    EXPECT_EQ(toBase64(c.in, true), c.url);
  }
  EXPECT_EQ(oauthRedirectUri(state()), "http://127.0.0.1:" + std::to_string(test::pagePort()) + "/zoom/callback");
}

// Follows one sign-in from the opened address through the callback, the token exchange and the
// account lookup to the stored record, then checks what was sent at each step.
TEST_F(ZoomOwnApp, SignInThroughTheBrowserStoresProtectedTokens) {
  fake.answer("POST /oauth/token", 200, {{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"expires_in", 120}});
  fake.answer("GET /v2/users/me", 200, {{"id", "u-42"}, {"email", "host@zoom.test"}});
  client.startConnect();
  client.startConnect();  // pressed twice: one job
  ASSERT_TRUE(test::waitFor([&] { return !openedNow().empty(); }));
  EXPECT_TRUE(client.status().signingIn);
  const std::string address = openedNow()[0];
  const std::string prefix = fake.base() + "/oauth/authorize?";
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
  const auto pairs = formPairs(address.substr(prefix.size()));
  // Count and order are both fixed, so an added parameter shows up here as well.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"response_type", "code"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"client_id", "client-1"}));
  EXPECT_EQ(pairs[2].second, oauthRedirectUri(state()));
  EXPECT_EQ(pairs[3].first, "state");
  EXPECT_TRUE(std::regex_match(pairs[3].second, std::regex("[A-Za-z0-9_-]{32}")));
  // A return with a foreign state is refused without ending the sign-in; the right state still
  // succeeds below.
  EXPECT_EQ(test::pageGet("/zoom/callback?state=other&code=c").status, 400) << "another state";

  // Read before the callback, so it is a lower bound for the moment from which the expiry is
  // counted.
  const int64_t before = static_cast<int64_t>(zoomClock(state())->wallMs());
  const test::Reply page = test::pageGet("/zoom/callback?state=" + pairs[3].second + "&code=code%201");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Zoom is connected"), std::string::npos);
  EXPECT_NE(page.body.find("<p>Signed in as host@zoom.test. You can close this tab and go back to Tavonel.</p>"),
            std::string::npos);
  ASSERT_TRUE(test::waitFor([this] { return !client.status().signingIn; }));
  // The second press opened no second address.
  EXPECT_EQ(openedNow().size(), 1u);

  const auto token = fake.seen("POST /oauth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_NE(token[0].head.find("Authorization: Basic " + toBase64("client-1:secret-1", false) + "\r\n"), std::string::npos);
  EXPECT_NE(token[0].head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  // The callback's "code%201" is decoded to "code 1" on arrival and encoded again for the form, so
  // the text matches what the browser brought. The redirect address must equal the one in the
  // authorize request.
  EXPECT_EQ(token[0].body, "grant_type=authorization_code&code=code%201&redirect_uri=" + percentEncode(oauthRedirectUri(state())));
  const auto me = fake.seen("GET /v2/users/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_NE(me[0].head.find("Authorization: Bearer access-1\r\n"), std::string::npos);

  // The file has the single member "enc"; the whole record, tokens included, is inside that
  // protected string and does not appear in clear.
  const json file = json::parse(readAll(data / "zoom-dev.json"));
  ASSERT_EQ(file.size(), 1u);
  const std::string enc = file.at("enc").get<std::string>();
  EXPECT_EQ(enc.rfind("dpapi1:", 0), 0u);
  EXPECT_EQ(enc.find("access-1"), std::string::npos);
  // The mask leaves just the permission bits, which must be exactly read and write for the owner:
  // neither group nor others get anything.
  EXPECT_EQ(fs::status(data / "zoom-dev.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const json record = loadZoomTokens(state());
  EXPECT_EQ(record["userId"], "\"u-42\"");
  EXPECT_EQ(record["userIdText"], "u-42");
  EXPECT_EQ(record["refreshToken"], "refresh-1");
  // expires_in is 120 seconds, so 120000 ms after the exchange. The upper limit leaves a minute
  // for the time the test itself takes.
  EXPECT_GE(record["expiresAt"].get<int64_t>(), before + 120000);
  EXPECT_LE(record["expiresAt"].get<int64_t>(), before + 180000);

  const ZoomStatus s = client.status();
  EXPECT_TRUE(s.configured && s.connected && !s.signingIn);
  EXPECT_EQ(s.email, "host@zoom.test");
  EXPECT_EQ(s.lastError, "");
  // A reloaded callback does not start a second exchange: the same state gives the same page
  // although the code differs.
  const test::Reply again = test::pageGet("/zoom/callback?state=" + pairs[3].second + "&code=x");
  EXPECT_EQ(again.body, page.body) << "the finished sign-in's page again, at once";
}

TEST_F(ZoomOwnApp, SignInFailuresAfterTheReturnReachThePage) {
  // Zoom's answers are set to succeed, so the cancellation can come only from the empty code.
  fake.answer("POST /oauth/token", 200, {{"access_token", "a"}});
  fake.answer("GET /v2/users/me", 200, {{"email", ""}});
  const std::string cancelled = signIn("");
  EXPECT_NE(cancelled.find("Zoom sign-in did not finish</h1><p>Zoom sign-in was cancelled.</p>"), std::string::npos);
  EXPECT_EQ(client.status().lastError, "Zoom sign-in was cancelled.");
  EXPECT_FALSE(fs::exists(data / "zoom-dev.json"));

  struct {
    int tokenStatus;
    json tokenBody;
    int meStatus;
    const char* sentence;
  } cases[] = {{401, json::object(), 200, "Zoom did not accept the sign-in. Connect your Zoom account again."},
               {200, {{"token_type", "bearer"}}, 200, "Zoom sign-in is temporarily unavailable."},
               {500, json::object(), 200, "Zoom sign-in is temporarily unavailable."},
               {200, {{"access_token", "a"}}, 403, "Zoom did not return your account details."}};
  // Each row fails at one step. A 200 without access_token counts as a failure like a 500, while a
  // 401 has a sentence of its own; the last row passes the token step and fails on the account
  // lookup.
  for (const auto& c : cases) {
    fake.answer("POST /oauth/token", c.tokenStatus, c.tokenBody);
    fake.answer("GET /v2/users/me", c.meStatus, {{"id", 1}});
    // The page shows the sentence escaped for HTML, while the status keeps it plain.
    EXPECT_NE(signIn("c").find("<p>" + htmlEscape(c.sentence) + "</p>"), std::string::npos) << c.sentence;
    EXPECT_EQ(client.status().lastError, c.sentence);
    EXPECT_FALSE(client.status().connected);
  }
  // The least that makes a sign-in succeed: no refresh token, no lifetime and no email. The page
  // then speaks of "your Zoom account" instead of an address.
  fake.answer("POST /oauth/token", 200, {{"access_token", "a"}});
  fake.answer("GET /v2/users/me", 200, {{"id", 7}});
  const int64_t before = static_cast<int64_t>(zoomClock(state())->wallMs());
  EXPECT_NE(signIn("c").find("Signed in as your Zoom account."), std::string::npos);
  const int64_t expiry = loadZoomTokens(state())["expiresAt"].get<int64_t>();
  EXPECT_GE(expiry, before + 3600000) << "no expires_in: an hour";
  // The clock is read again after the sign-in, so together with `before` it brackets the moment of
  // storing.
  EXPECT_LE(expiry, static_cast<int64_t>(zoomClock(state())->wallMs()) + 3600000);
  // A numeric id becomes its digits as text.
  EXPECT_EQ(loadZoomTokens(state())["userIdText"], "7");
}

TEST_F(ZoomOwnApp, AccessTokenRefreshesWithinAMinuteOfItsExpiry) {
  const auto clock = fakeClock();
  fake.answer("POST /oauth/token", 200, {{"access_token", "access-new"}, {"expires_in", 600}});
  // With 60001 ms left the stored token is used without any request; at 60000 ms, below, it is
  // refreshed. The limit itself thus belongs to the refresh side.
  storeTokens(*clock, 60001);
  EXPECT_EQ(zoomAccessToken(state()), "access-old");
  EXPECT_TRUE(fake.seen("POST /oauth/token").empty());

  storeTokens(*clock, 60000);
  EXPECT_EQ(zoomAccessToken(state()), "access-new");
  const auto refresh = fake.seen("POST /oauth/token");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, "grant_type=refresh_token&refresh_token=refresh-old");
  json record = loadZoomTokens(state());
  EXPECT_EQ(record["refreshToken"], "refresh-old") << "no new refresh token: the old one stays";
  // 600 seconds become 600000 ms. The comparison can be exact because this test does not advance
  // the fake clock.
  EXPECT_EQ(record["expiresAt"], static_cast<int64_t>(clock->wallMs()) + 600000);
  // A refresh replaces the token fields and carries the account's other fields over.
  EXPECT_EQ(record["email"], "me@zoom.test");

  // One refresh at a time: a second caller finds the token the first one stored.
  storeTokens(*clock, 0);
  // The 300 ms delay keeps the first refresh under way while the other callers arrive, so they
  // really do have to wait for it.
  fake.script("POST /oauth/token", [](const Seen&) {
    Answer a;
    a.delayMs = 300;
    a.body = R"({"access_token":"access-rotated","refresh_token":"refresh-rotated"})";
    return a;
  });
  std::vector<std::thread> callers;
  std::vector<std::string> got(4);
  // Each thread writes its own slot of a vector that no longer grows, and the slots are read after
  // the joins, so no lock is needed.
  for (size_t i = 0; i < got.size(); ++i) callers.emplace_back([this, &got, i] { got[i] = zoomAccessToken(state()); });
  for (std::thread& t : callers) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, "access-rotated");
  // One request from the refresh above and one for all four callers together.
  EXPECT_EQ(fake.seen("POST /oauth/token").size(), 2u);
  EXPECT_EQ(loadZoomTokens(state())["refreshToken"], "refresh-rotated");

  // 500 is an answer from Zoom, and 0 means no server at all, made by pointing the address at a
  // closed port. Both are passing troubles, so the stored record must survive for a later try.
  for (int status : {500, 0}) {
    storeTokens(*clock, 0);
    if (status) fake.answer("POST /oauth/token", status, json::object());
    else ::setenv("TAVONEL_BASE_ZOOM_OAUTH", ("https://127.0.0.1:" + std::to_string(net::test::closedPort())).c_str(), 1);
    try {
      zoomAccessToken(state());
      ADD_FAILURE() << status;
    } catch (const Fail& f) {
      EXPECT_EQ(f.message, "Zoom sign-in is temporarily unavailable.");
    }
    EXPECT_TRUE(loadZoomTokens(state()).is_object()) << "the file stays after " << status;
  }
  // Undoes the closed port of the last round; otherwise the refusal below would never reach the
  // fake.
  fake.useHere();
  storeTokens(*clock, 0);
  // Here Zoom refuses the refresh token itself. Trying again cannot help, so the record is
  // removed, and the next call finds no account and gives a different sentence.
  fake.answer("POST /oauth/token", 400, {{"error", "invalid_grant"}});
  try {
    zoomAccessToken(state());
    ADD_FAILURE();
  } catch (const Fail& f) {
    EXPECT_EQ(f.message, "Your Zoom account needs to be connected again.");
  }
  EXPECT_FALSE(fs::exists(data / "zoom-dev.json")) << "a refused refresh disconnects";
  try {
    zoomAccessToken(state());
    ADD_FAILURE();
  } catch (const Fail& f) {
    EXPECT_EQ(f.message, "Connect your Zoom account first.");
  }
}

TEST_F(ZoomOwnApp, RestFailuresGiveSentences) {
  const auto clock = fakeClock();
  // An hour is left, so no refresh gets in the way and the failures come from the meeting request
  // alone.
  storeTokens(*clock, 3600000);
  struct {
    int status;
    const char* sentence;
  } cases[] = {{401, "Your Zoom account needs to be connected again."},
               {429, "Zoom is limiting requests right now. Try again in a minute."},
               {500, "Zoom could not create the meeting (Server trouble)"},
               {0, "Zoom could not be reached. Check the internet connection."}};
  for (const auto& c : cases) {
    // A status of 0 again means a closed port. For the 500, Zoom's own message is put in brackets
    // after the sentence.
    if (c.status) fake.answer("POST /v2/users/me/meetings", c.status, {{"message", "Server trouble"}});
    else ::setenv("TAVONEL_BASE_ZOOM_API", ("https://127.0.0.1:" + std::to_string(net::test::closedPort()) + "/v2").c_str(), 1);
    const Result r = client.createMeeting("Show");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.sentence);
    // Even a 401 from the REST side leaves the file, unlike a refused refresh.
    EXPECT_TRUE(loadZoomTokens(state()).is_object()) << "the token file stays after " << c.status;
  }
  fake.useHere();
  fake.answer("DELETE /v2/meetings/9876543", 200, json::object());
  // Spaces and hyphens are dropped, so the request goes to /v2/meetings/9876543.
  client.deleteMeeting("98 765-43");
  client.deleteMeeting("none");
  fake.answer("DELETE /v2/meetings/5", 404, json::object());
  client.deleteMeeting("5");
  std::vector<ZoomEvent> events;
  // Deletions report through events, and takeEvents hands over what has come so far and empties
  // the list. The loop therefore collects over several calls until both are there.
  ASSERT_TRUE(test::waitFor([&] {
    for (ZoomEvent& e : client.takeEvents()) events.push_back(std::move(e));
    return events.size() >= 2;
  }));
  // The two deletions may finish in either order. Sorting by name puts "meeting:5" first, since
  // '5' is less than '9'.
  std::sort(events.begin(), events.end(), [](const ZoomEvent& a, const ZoomEvent& b) { return a.name < b.name; });
  EXPECT_EQ(events[0].name, "meeting:5");
  EXPECT_EQ(events[0].payload, (json{{"state", "error"}, {"message", "Zoom answered 404"}}));
  EXPECT_EQ(events[1].name, "meeting:9876543");
  EXPECT_EQ(events[1].payload, (json{{"state", "deleted"}, {"message", ""}}));
  // Half a second without a further event shows that text without digits starts no deletion.
  EXPECT_FALSE(test::waitFor([this] { return !client.takeEvents().empty(); }, 0.5)) << "'none' deletes nothing";
}

TEST_F(ZoomOwnApp, MeetingsAreMadeWithTheFixedSettings) {
  const auto clock = fakeClock();
  storeTokens(*clock, 3600000);
  fake.answer("POST /v2/users/me/meetings", 201, {{"id", 9876543}, {"join_url", "https://zoom.test/j/9876543"}});
  // An empty topic is sent as "Tavonel".
  const Result made = client.createMeeting("");
  EXPECT_TRUE(made.ok) << made.error;
  // Zoom sends the id as a number; the result carries it as text.
  EXPECT_EQ(made.meetingId, "9876543");
  EXPECT_EQ(made.joinUrl, "https://zoom.test/j/9876543");
  auto sent = fake.seen("POST /v2/users/me/meetings");
  ASSERT_EQ(sent.size(), 1u);
  // The body can be compared as text because nlohmann::json keeps object keys sorted, whatever
  // order the code sets them in.
  EXPECT_EQ(sent[0].body,
            R"({"settings":{"approval_type":2,"host_video":true,"join_before_host":false,"mute_upon_entry":false,)"
            R"("participant_video":true,"waiting_room":false},"topic":"Tavonel","type":3})");
  EXPECT_NE(sent[0].head.find("Authorization: Bearer access-old\r\n"), std::string::npos);
  EXPECT_NE(sent[0].head.find("Content-Type: application/json\r\n"), std::string::npos);

  client.createMeeting(std::string(300, 't'));
  // 189 letters and the two bytes of é make 191 bytes. A cut at 190 would fall inside the é, so
  // the whole character goes and 189 letters remain.
  client.createMeeting(std::string(189, 't') + "\xC3\xA9");
  sent = fake.seen("POST /v2/users/me/meetings");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json::parse(sent[1].body)["topic"], std::string(190, 't'));
  EXPECT_EQ(json::parse(sent[2].body)["topic"], std::string(189, 't')) << "never half a character";

  // A 201 without an id is still a failure, since there would be no meeting to join or delete.
  fake.answer("POST /v2/users/me/meetings", 201, {{"join_url", "https://zoom.test/j/1"}});
  const Result noId = client.createMeeting("Show");
  EXPECT_FALSE(noId.ok);
  EXPECT_EQ(noId.error, "Zoom did not return the meeting.");
}

TEST_F(ZoomOwnApp, JoinRecordAndSignatureForTheHostPage) {
  const auto clock = fakeClock();
  // The stored "host-1" matches the meeting's host_id below, which is what makes the meeting count
  // as the account's own.
  storeTokens(*clock, 3600000, "host-1");
  fake.answer("GET /v2/meetings/9876543", 200,
              {{"host_id", "host-1"}, {"password", "pw"}, {"join_url", "https://zoom.test/j/9876543"}});
  // The first way to a host token fails, so the client must fall back to the second,
  // /users/me/token with type=zak.
  fake.answer("GET /v2/users/me/zak", 404, {{"message", "no zak here"}});
  fake.answer("GET /v2/users/me/token", 200, {{"token", "zak-2"}});
  const Result r = client.prepareMeetingPage("input-7", "Meeting 98 765-43");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.joinUrl, "https://zoom.test/j/9876543");
  EXPECT_EQ(fake.seen("GET /v2/users/me/token")[0].target, "/v2/users/me/token?type=zak");
  // The page address carries its key after "#t=", hence the 3 characters skipped. A browser does
  // not send that part to the server, so the key is handed over in a separate request for the join
  // record.
  const test::Reply join = test::pageGet("/zoom/join?t=" + r.pageUrl.substr(r.pageUrl.find("#t=") + 3));
  ASSERT_EQ(join.status, 200);
  const json record = json::parse(join.body);
  EXPECT_EQ(record["sdk_key"], "client-1");
  EXPECT_EQ(record["zak"], "zak-2");
  EXPECT_EQ(record["meeting_number"], "9876543");
  EXPECT_EQ(record["password"], "pw");
  EXPECT_EQ(record["user_name"], "Tavonel");
  EXPECT_EQ(record["ok"], true);

  // The token verifies with the client secret and lasts two hours from 30 s back.
  const std::string jwt = record["signature"];
  // Made anew and not looked up: with the fake clock standing still, all inputs are equal and so
  // is the result.
  EXPECT_EQ(jwt, meetingSdkSignature(state(), "9876543", 1)) << "the same second gives the same token";
  // A JWT has three parts, so the first and last dot enclose the payload. If they were the same
  // dot there would be no payload to cut out.
  const size_t d1 = jwt.find('.'), d2 = jwt.rfind('.');
  ASSERT_NE(d1, d2);
  // The signature covers header and payload with the dot between them, is keyed with the client
  // secret, and uses the URL alphabet without padding.
  EXPECT_EQ(jwt.substr(d2 + 1), toBase64(hmacSha256("secret-1", jwt.substr(0, d2)), true));
  EXPECT_EQ(jwt.substr(0, d1), toBase64(R"({"alg":"HS256","typ":"JWT"})", true));
  const std::vector<uint8_t> raw = base64Decode(jwt.substr(d1 + 1, d2 - d1 - 1));
  const std::string payloadText(raw.begin(), raw.end());
  // Whole seconds. iat is now - 30 and exp is iat + 7200, which gives now + 7170; tokenExp repeats
  // exp.
  const int64_t now = static_cast<int64_t>(clock->wallMs() / 1000);
  EXPECT_EQ(payloadText, R"({"appKey":"client-1","exp":)" + std::to_string(now + 7170) + R"(,"iat":)" +
                             std::to_string(now - 30) + R"(,"mn":"9876543","role":1,"sdkKey":"client-1","tokenExp":)" +
                             std::to_string(now + 7170) + "}");
  // One second is enough to move iat and exp, and with them the signature.
  clock->advance(std::chrono::seconds(1));
  EXPECT_NE(meetingSdkSignature(state(), "9876543", 1), jwt);

  struct {
    std::function<void()> arrange;
    const char* meeting;
    const char* error;
  } failures[] = {
      {[] {}, "tbd", "This input has no Zoom meeting."},
      {[&] { fake.answer("GET /v2/meetings/1", 404, {{"message", "Meeting does not exist"}}); }, "1",
       "This Zoom meeting is not on your connected Zoom account."},
      {[&] { fake.answer("GET /v2/meetings/2", 200, {{"host_id", "someone-else"}}); }, "2",
       "This Zoom meeting is not on your connected Zoom account."},
      {[&] { fake.answer("GET /v2/meetings/3", 500, {{"message", "Busy"}}); }, "3", "Zoom could not find the meeting (Busy)"},
      {[&] {
         // This meeting names no host and still passes the ownership check, so the failure comes
         // from the host token. Both ways to it now fail, and the sentence quotes the first one's
         // message, "no zak here".
         fake.answer("GET /v2/meetings/4", 200, json::object());
         fake.answer("GET /v2/users/me/token", 500, json::object());
       },
       "4", "Zoom did not issue a host token (no zak here)"},
  };
  // The rows run in order and share the fake: the 404 for /users/me/zak from the start of the test
  // is still in force for the last row.
  for (const auto& f : failures) {
    f.arrange();
    const Result bad = client.prepareMeetingPage("input-8", f.meeting);
    EXPECT_FALSE(bad.ok) << f.meeting;
    EXPECT_EQ(bad.error, f.error) << f.meeting;
    EXPECT_EQ(bad.pageUrl, "");
  }
  // A 200 without a token is not a failure: the page gets an empty zak. The second way still
  // answers 500, so this also shows that it is not tried.
  fake.answer("GET /v2/users/me/zak", 200, {{"other", 1}});
  const Result emptyZak = client.prepareMeetingPage("input-9", "4");
  ASSERT_TRUE(emptyZak.ok) << emptyZak.error;
  EXPECT_EQ(json::parse(test::pageGet("/zoom/join?t=" + emptyZak.pageUrl.substr(emptyZak.pageUrl.find("#t=") + 3)).body)["zak"], "");
}

// Disconnecting tells Zoom to revoke the token and removes the file. The request and the missing
// file are checked right after the call, so both must be done by the time it returns.
TEST_F(ZoomOwnApp, DisconnectRevokesAndForgets) {
  const auto clock = fakeClock();
  storeTokens(*clock, 3600000);
  EXPECT_TRUE(client.status().connected);
  fake.answer("POST /oauth/revoke", 200, json::object());
  client.disconnect();
  const auto revoke = fake.seen("POST /oauth/revoke");
  ASSERT_EQ(revoke.size(), 1u);
  EXPECT_EQ(revoke[0].body, "token=access-old");
  EXPECT_EQ(revoke[0].head.find("Accept:"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "zoom-dev.json"));
  EXPECT_FALSE(client.status().connected);

  // A file that cannot be read holds no token to revoke, so the count of requests stays at one,
  // but the file itself must still go.
  writeFile(data / "zoom-dev.json", "damaged");
  client.disconnect();
  EXPECT_EQ(fake.seen("POST /oauth/revoke").size(), 1u) << "nothing to revoke";
  EXPECT_FALSE(fs::exists(data / "zoom-dev.json"));
}

// A sign-in under way when its client goes. The job waiting for the browser gives up at once rather
// than after its five minutes; a browser's return waiting for the job's outcome is let go at once too,
// while the job, in its token exchange, ends on its own share of the state once Zoom answers.
TEST_F(ZoomOwnApp, SignInUnderWayWhenItsClientGoes) {
  // Builds a further client on the same folders and page port, with a separate opener, so that the
  // test can destroy it while the fixture's own client lives on.
  auto another = [this](const test::Opened& o) {
    auto c = std::make_unique<ZoomClient>(data.string(), program.string());
    c->setPagePort(test::pagePort());
    c->setAddressOpener(o.opener());
    return c;
  };
  {
    test::Opened late;
    auto gone = another(late);
    gone->startConnect();
    ASSERT_TRUE(test::waitFor([&] { return !late.all().empty(); }));
    // A weak pointer shows when the last holder of the state has gone without keeping it alive
    // itself.
    const std::weak_ptr<ZoomState> left = gone->state();
    gone.reset();
    // The 20 seconds are far below the job's five minutes, so passing means that it noticed the
    // closing and did not just run out of time.
    EXPECT_TRUE(test::waitFor([&] { return left.expired(); }, 20)) << "the job waiting for the browser gave up";
  }

  // Shared and captured by value, because the fake's handler may still be looping on it when a
  // failed ASSERT has already left the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  fake.script("POST /oauth/token", [release](const Seen&) {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Answer a;
    a.body = R"({"access_token":"a"})";
    return a;
  });
  test::Opened late;
  auto gone = another(late);
  gone->startConnect();
  ASSERT_TRUE(test::waitFor([&] { return !late.all().empty(); }));
  const std::string address = late.all()[0];
  const std::string state = queryValue(address.substr(address.find('?') + 1), "state");
  std::atomic<bool> answered{false};
  test::Reply page;
  // The callback blocks until the job has an outcome, so it needs its own thread. `page` is
  // written there and read only after the join; `answered` is atomic because the test polls it
  // meanwhile.
  std::thread browser([&] {
    page = test::pageGet("/zoom/callback?state=" + state + "&code=c");
    answered = true;
  });
  // The client may go only once the job is inside the exchange; earlier, this would repeat the
  // first case.
  EXPECT_TRUE(test::waitFor([&] { return fake.seen("POST /oauth/token").size() == 1; }));
  const std::weak_ptr<ZoomState> left = gone->state();
  gone.reset();
  EXPECT_TRUE(test::waitFor([&] { return answered.load(); }, 20)) << "the browser's return stopped waiting";
  // The handler has not been released yet, so the job cannot have ended and its share must still
  // be there.
  EXPECT_FALSE(left.expired()) << "the job in its token exchange still holds the state";
  *release = true;
  browser.join();
  // Two endings are allowed: the page server stopped before answering, which gives status 0, or it
  // still sent the page for an unfinished sign-in.
  EXPECT_TRUE(page.status == 0 || page.body.find("<p>Zoom sign-in did not finish.</p>") != std::string::npos) << page.raw;
  EXPECT_TRUE(test::waitFor([&] { return left.expired(); })) << "the job ended and the state went with it";
  // The exchange did hand out an access token, yet nothing is stored for a client that has gone.
  EXPECT_FALSE(fs::exists(data / "zoom-dev.json"));
}

}  // namespace
}  // namespace tavonel::zoom
