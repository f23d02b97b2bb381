/*
 * Exercises a PhoneCams service over real sockets, with each request made either as a phone or as
 * the receiver page. Phone requests go over TLS to phonePort() and name a link by its code alone,
 * while receiver requests go in plain HTTP to localPort() and add the link's token. The fixture
 * starts the service with a private key folder and registers one link, which the tests then change
 * through setLinks, setTally, start and stop. Since a poll blocks its caller until there is news
 * or the wait runs out, tests that need a waiting side run that request in std::async and cause
 * the change from the test's own thread.
 */
#include "app/phones/phone_cams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/phones/tests/phone_kit.h"
#include "app/shell/text.h"

using nlohmann::json;
using phonetest::Answer;
using tavonel::PhoneCams;

namespace {

const char kCode[] = "abcdefghjk";
// The refusal table cuts this to 31 of its 32 characters to check that a matching beginning is not
// enough.
const char kToken[] = "0123456789abcdef0123456789abcdef";

// The member order matters: constructing `dir` sets TAVONEL_KEY_DIR before the service exists, and
// the folder outlives the service because members are destroyed in reverse.
struct PhoneService : ::testing::Test {
  phonetest::KeyFolder dir;
  PhoneCams service;

  void SetUp() override {
    std::filesystem::create_directories(dir.path / "page");
    std::ofstream(dir.path / "page" / "index.html") << "<p>phone page</p>";
    // Bounds how long a poll with nothing to return blocks. It has to exceed the 200 ms head start
    // that the tests give a poll, yet stay short because some cases sit through all of it.
    service.setWaitLengthForTests(std::chrono::milliseconds(1500));
    // Port 0 leaves the choice of port to the service, so requests ask phonePort() and localPort()
    // for the real ones. A failed ASSERT here keeps the test body from running.
    ASSERT_TRUE(service.start(0, dir.path / "page", dir.path / "certs")) << service.status();
    service.setLinks({{kCode, kToken}});
  }

  Answer phone(const std::string& method, const std::string& what, const std::string& body = "") {
    return phonetest::tls(service.phonePort(), method, std::string("/api/p/") + kCode + "/" + what, body);
  }
  Answer receiver(const std::string& method, const std::string& what, const std::string& body = "",
                  const std::string& token = kToken) {
    // The token joins an existing query or opens one: "offer?after=0" becomes
    // "offer?after=0&t=...", and "offer" becomes "offer?t=...".
    const char joiner = what.find('?') == std::string::npos ? '?' : '&';
    return phonetest::plain(service.localPort(), method, std::string("/api/s/") + kCode + "/" + what + joiner + "t=" + token, body);
  }
};

TEST_F(PhoneService, PhoneAndReceiverAgreeOverBothServers) {
  EXPECT_TRUE(service.running());
  EXPECT_NE(service.phonePort(), service.localPort());

  // The receiver page waits for the offer before the phone sends it.
  auto offerPoll = std::async(std::launch::async, [this] { return receiver("GET", "offer?after=0"); });
  // Gives the other thread time to get its poll to the server. A poll arriving after the offer
  // would still be answered, but then the waking of a waiting request would go untested.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Answer posted = phone("POST", "offer", R"({"sdp":"v=0 offer","device":"Pixel"})");
  ASSERT_EQ(posted.status, 200);
  EXPECT_EQ(json::parse(posted.body), json({{"seq", 1}}));
  Answer offer = offerPoll.get();
  ASSERT_EQ(offer.status, 200);
  EXPECT_EQ(json::parse(offer.body), json({{"device", "Pixel"}, {"sdp", "v=0 offer"}, {"seq", 1}}));
  // A browser lets a page from another origin read the reply only when this header is present.
  EXPECT_NE(offer.headers.find("Access-Control-Allow-Origin"), std::string::npos);

  auto answerPoll = std::async(std::launch::async, [this] { return phone("GET", "answer?seq=1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(receiver("POST", "answer", R"({"sdp":"v=0 answer","seq":1})").status, 200);
  Answer answer = answerPoll.get();
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), json({{"sdp", "v=0 answer"}, {"seq", 1}}));

  // A second answer to the same offer replaces the first.
  ASSERT_EQ(receiver("POST", "answer", R"({"sdp":"second","seq":1.7})").status, 200);
  // The fractional seq 1.7 was accepted as an answer to offer 1, and a poll without a seq returns
  // the stored answer.
  EXPECT_EQ(json::parse(phone("GET", "answer").body)["sdp"], "second");

  // A new offer before the receiver answers makes the late answer fail; the next poll finds it.
  ASSERT_EQ(json::parse(phone("POST", "offer", R"({"sdp":"again"})").body)["seq"], 2);
  Answer late = receiver("POST", "answer", R"({"sdp":"late","seq":1})");
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(json::parse(late.body), json({{"error", "a newer offer came"}}));
  // This offer named no device, and the "Pixel" of the first offer is not carried over to it.
  EXPECT_EQ(json::parse(receiver("GET", "offer?after=1").body), json({{"device", ""}, {"sdp", "again"}, {"seq", 2}}));
  EXPECT_EQ(phone("GET", "answer?seq=2").status, 204);  // none stored for offer 2: the wait runs out
}

TEST_F(PhoneService, RefusesWhatDoesNotFit) {
  struct Case {
    // Chooses both the client and the server for the row: TLS to the phone port, or plain HTTP to
    // the local port.
    bool toPhone;
    std::string method, target, body;
    int status;
    std::string answer;
  };
  const std::string p = std::string("/api/p/") + kCode + "/";
  const std::string s = std::string("/api/s/") + kCode + "/";
  const std::string t = std::string("t=") + kToken;
  // The rows share one service and none of them may store an offer, since the check after the loop
  // expects an empty link. A wrong token and an unknown code get the same 403 body. A seq that is
  // missing or a string is a malformed answer (400), while a number such as 1e300, far outside
  // integer range, counts as one that does not match the current offer (409).
  const std::vector<Case> cases = {
      {true, "GET", "/", "", 200, "<p>phone page</p>"},
      {true, "GET", std::string("/p/") + kCode + "?x=1", "", 200, "<p>phone page</p>"},
      {true, "GET", std::string("/p/") + kCode + "/more", "", 200, "<p>phone page</p>"},
      {true, "GET", "/p", "", 404, "not found"},
      {true, "POST", "/", "", 404, "not found"},
      {true, "OPTIONS", p + "offer", "", 404, "not found"},
      {true, "GET", p + "offer", "", 404, "not found"},
      {true, "POST", p + "offer", "not json", 400, R"({"error":"bad offer"})"},
      {true, "POST", p + "offer", R"({"sdp":5})", 400, R"({"error":"bad offer"})"},
      {true, "GET", "/api/p/zzzzzzzzzz/ping", "", 404, R"({"error":"This phone link was removed in Tavonel. Ask for a new one."})"},
      {false, "OPTIONS", "/anything", "", 204, ""},
      {false, "GET", s + "offer?t=wrong", "", 403, R"({"error":"unknown"})"},
      {false, "GET", s + "offer?t=" + std::string(kToken).substr(0, 31), "", 403, R"({"error":"unknown"})"},
      {false, "GET", "/api/s/zzzzzzzzzz/offer?" + t, "", 403, R"({"error":"unknown"})"},
      {false, "POST", s + "answer?" + t, R"({"sdp":"x"})", 400, R"({"error":"bad answer"})"},
      {false, "POST", s + "answer?" + t, R"({"seq":0})", 400, R"({"error":"bad answer"})"},
      {false, "POST", s + "answer?" + t, R"({"sdp":"x","seq":"0"})", 400, R"({"error":"bad answer"})"},
      {false, "POST", s + "answer?" + t, R"({"sdp":"x","seq":1e300})", 409, R"({"error":"a newer offer came"})"},
      {false, "POST", s + "answer?" + t, "[1]", 400, R"({"error":"bad answer"})"},
      {false, "GET", s + "nothing?" + t, "", 404, "not found"},
      {false, "GET", "/", "", 404, "not found"},
  };
  for (const Case& c : cases) {
    Answer a = c.toPhone ? phonetest::tls(service.phonePort(), c.method, c.target, c.body)
                         : phonetest::plain(service.localPort(), c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(a.body, c.answer) << c.method << " " << c.target;
    // Refusals need the header too, or the receiver page could not read why it was turned down.
    if (!c.toPhone) { EXPECT_NE(a.headers.find("Access-Control-Allow-Origin"), std::string::npos) << c.target; }
    // The link's code is part of the page's address, and this policy keeps the browser from
    // passing that address on in a Referer header.
    if (c.toPhone && c.status == 200) { EXPECT_NE(a.headers.find("Referrer-Policy: no-referrer"), std::string::npos); }
  }
  // Nothing of that reached the link, but the phone's requests on its code were signs of life.
  const auto heard = service.phones();
  ASSERT_EQ(heard.count(kCode), 1u);
  EXPECT_LT(heard.at(kCode).secondsSinceSeen, 60.0);
  // With no offer stored, this poll lasts the full 1.5 s before its 204.
  EXPECT_EQ(receiver("GET", "offer").status, 204);
}

TEST_F(PhoneService, StopAndRemovalEndEveryWait) {
  // Both requests must be waiting before the change, or a slow handshake meets a closed server.
  const auto waitForBothWaits = [this] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls the service's own count of waiting requests instead of sleeping a fixed time, and
    // gives up after 30 s so that a lost request fails the test instead of hanging it.
    while (service.waitingForTests() < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(service.waitingForTests(), 2);
  };
  // With a full minute to wait, a request that ends early can only have been ended by the removal
  // or the stop.
  service.setWaitLengthForTests(std::chrono::milliseconds(60000));
  ASSERT_TRUE(service.start(0, dir.path / "page", dir.path / "certs"));
  // The fixture's service was already running, and starting it again emptied the link table, so
  // the link has to be registered anew.
  service.setLinks({{kCode, kToken}});
  ASSERT_EQ(phone("POST", "offer", R"({"sdp":"o"})").status, 200);

  // Removal: both sides wake and say so.
  auto phoneWait = std::async(std::launch::async, [this] { return phone("GET", "answer?seq=1"); });
  // The only offer has seq 1, so nothing is newer than after=1 and the request waits. The phone
  // waits as well, because offer 1 has no answer yet.
  auto receiverWait = std::async(std::launch::async, [this] { return receiver("GET", "offer?after=1"); });
  waitForBothWaits();
  service.setLinks({});
  const Answer gonePhone = phoneWait.get(), goneReceiver = receiverWait.get();
  EXPECT_EQ(gonePhone.status, 404);
  EXPECT_EQ(gonePhone.body, R"({"error":"removed"})");
  EXPECT_EQ(goneReceiver.body, R"({"error":"removed"})");
  // A request caught waiting is told "removed", but a receiver request made afterwards meets an
  // unknown link and gets 403.
  EXPECT_EQ(receiver("GET", "offer").status, 403);

  // Stop: both sides answer 204 long before their minute is up.
  service.setLinks({{kCode, kToken}});
  phoneWait = std::async(std::launch::async, [this] { return phone("GET", "answer?seq=1"); });
  // No offer gets near seq 5, so this waits whatever the link holds.
  receiverWait = std::async(std::launch::async, [this] { return receiver("GET", "offer?after=5"); });
  waitForBothWaits();
  const auto stopAt = std::chrono::steady_clock::now();
  service.stop();
  // Stopping gives the same 204 as a wait that ran out, not the "removed" error.
  EXPECT_EQ(phoneWait.get().status, 204);
  EXPECT_EQ(receiverWait.get().status, 204);
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(30));
  EXPECT_FALSE(service.running());
  EXPECT_EQ(service.phonePort(), 0);
}

TEST_F(PhoneService, LinksKeepTheirStateAndTally) {
  ASSERT_EQ(phone("POST", "offer", R"({"sdp":"o","device":"Tab"})").status, 200);
  // The same code comes with a new token, next to a second link that no phone has used.
  service.setLinks({{kCode, "ffffffffffffffffffffffffffffffff"}, {"mmmmmmmmmm", "1"}});
  // One entry names a code that has no link; the linked phone must still get its own name and
  // tally.
  service.setTally({{kCode, {"program", "Phone 1"}}, {"nolinkhere", {"preview", "X"}}});
  EXPECT_EQ(json::parse(phone("GET", "ping").body), json({{"name", "Phone 1"}, {"ok", true}, {"tally", "program"}}));
  // The token changed, the offer stayed.
  EXPECT_EQ(receiver("GET", "offer").status, 403);
  EXPECT_EQ(json::parse(receiver("GET", "offer", "", "ffffffffffffffffffffffffffffffff").body)["sdp"], "o");
  const auto heard = service.phones();
  EXPECT_EQ(heard.at(kCode).device, "Tab");
  // 1e9 seconds stands for a link whose phone has not been heard.
  EXPECT_EQ(heard.at("mmmmmmmmmm").secondsSinceSeen, 1e9);
  // A code left out of the new tally goes back to an empty one; the old "program" does not linger.
  service.setTally({});
  EXPECT_EQ(json::parse(phone("GET", "ping").body)["tally"], "");

  // Links carry the phone server's port, in https.
  for (const std::string& link : service.links()) {
    EXPECT_EQ(link.rfind("https://", 0), 0u) << link;
    EXPECT_NE(link.find(":" + std::to_string(service.phonePort())), std::string::npos) << link;
  }
  // A restart begins with an empty table.
  ASSERT_TRUE(service.start(0, dir.path / "page", dir.path / "certs"));
  EXPECT_TRUE(service.phones().empty());
}

TEST_F(PhoneService, OnePeerCannotTryCodesWithoutEnd) {
  int refused = 0;
  // The loop runs one time more than the limit, with a different code each time. If the limit were
  // 20, nocode0 to nocode20 would make 21 requests: 20 answered 404 and one 429.
  for (size_t i = 0; i <= PhoneCams::kUnknownCodeHitsPerMinute; ++i) {
    Answer a = phonetest::tls(service.phonePort(), "GET", "/api/p/nocode" + std::to_string(i) + "/ping");
    if (a.status == 429) ++refused;
    else EXPECT_EQ(a.status, 404);
  }
  EXPECT_EQ(refused, 1);
  // The peer's real link still works.
  EXPECT_EQ(phone("GET", "ping").status, 200);
}

TEST(PhoneServiceStart, TakenPortAndMissingPage) {
  phonetest::KeyFolder dir;
  PhoneCams first, second;
  ASSERT_TRUE(first.start(0, dir.path / "none", dir.path / "certs")) << first.status();
  // Asking for a port in use is no failure: the service starts on another one, so callers must
  // read phonePort() back.
  ASSERT_TRUE(second.start(first.phonePort(), dir.path / "none", dir.path / "certs")) << second.status();
  EXPECT_NE(second.phonePort(), first.phonePort());
  Answer page = phonetest::tls(first.phonePort(), "GET", "/");
  // The page folder "none" does not exist, which does not prevent the start; a built-in page is
  // served in its place.
  EXPECT_EQ(page.body, "<h1>Tavonel</h1><p>The phone page is missing.</p>");
  // A key that cannot be stored: nothing listens and the reason is given.
  std::ofstream(dir.path / "file") << "x";
  ::setenv("TAVONEL_KEY_DIR", (dir.path / "file" / "keys").c_str(), 1);
  // The two services above already had a certificate made in this process. The cached one has to
  // go for the new key folder to matter, and that folder cannot be created because its parent is a
  // regular file.
  tavonel::platform::forgetCachedCertificate();
  PhoneCams third;
  EXPECT_FALSE(third.start(0, dir.path / "none", dir.path / "othercerts"));
  // rfind with position 0 tests the beginning only, as the rest of the reason depends on the
  // system.
  EXPECT_EQ(third.status().rfind("this PC's certificate could not be made: ", 0), 0u) << third.status();
  EXPECT_FALSE(third.running());
  EXPECT_EQ(third.localPort(), 0);
}

TEST(PhoneServiceText, DeviceNamesAndSecrets) {
  const std::string e = "\xC3\xA9";  // two bytes
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"short", 80, "short"}, {std::string(80, 'a'), 80, std::string(80, 'a')}, {std::string(79, 'a') + e, 80, std::string(79, 'a')},
      {std::string(78, 'a') + e, 80, std::string(78, 'a') + e}, {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"}};
  // A cut never splits a UTF-8 character. 79 letters and a two-byte character make 81 bytes, so at
  // 80 the whole character goes and 79 remain; 78 letters and the same character fit exactly. Two
  // three-byte characters cut at 4 leave one, 3 bytes long.
  for (const Case& c : cases) EXPECT_EQ(tavonel::cutOnCharacter(c.in, c.max), c.out);
  EXPECT_TRUE(tavonel::sameSecret("abc", "abc"));
  EXPECT_FALSE(tavonel::sameSecret("abc", "abd"));
  EXPECT_FALSE(tavonel::sameSecret("abc", "abcd"));
  EXPECT_FALSE(tavonel::sameSecret("", "a"));
}

}  // namespace
