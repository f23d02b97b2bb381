// The HTTP layer and the platforms' JSON client against local servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/net/http.h"
#include "app/net/json_http.h"
#include "app/net/tests/local_server.h"

namespace tavonel::net {
namespace {

using nlohmann::json;
using test::Answer;
using test::LocalServer;
using test::Seen;

// Trust the run's test CA before the first exchange reads it.
const bool caSet = [] {
  ::setenv("TAVONEL_TEST_CA_FILE", test::testPki().caFile.c_str(), 1);
  // The value itself carries nothing; initialising the constant runs the setenv call before main
  // starts the tests.
  return true;
}();

Answer ok(std::string body = R"({"ok":true})") { return Answer{200, std::move(body)}; }

// Starts at the first line break and so skips the request line. If the last line has no break, end
// is npos: substr takes the rest and the loop stops.
std::vector<std::string> headerNames(const std::string& head) {
  std::vector<std::string> names;
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    names.push_back(line.substr(0, line.find(':')));
    at = end;
  }
  return names;
}

TEST(HttpLayer, OnlySecureAddressesOrExactlyTheLocalMachineGoOut) {
  LocalServer plain([](const Seen&) { return ok(); });
  const std::string port = std::to_string(plain.port());
  struct Case {
    std::string url;
    bool allowLocal, sent;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/a", true, true},
      {"http://localhost:" + port + "/a", true, true},
      {"http://127.0.0.1:" + port + "/a", false, false},
      {"http://LOCALHOST:" + port + "/a", true, false},
      {"http://127.0.0.2:" + port + "/a", true, false},
      {"ftp://127.0.0.1:" + port + "/a", true, false},
      {"no address at all", true, false},
      {"https://" + std::string(256, 'a') + ".example/", true, false},
      {"https://example.invalid/" + std::string(8192, 'p'), true, false},
  };
  // Counts up with the permitted cases and is compared after every row, so a refused request that
  // still reached the server would show at once.
  size_t expected = 0;
  for (const Case& c : cases) {
    Request r;
    r.url = c.url;
    r.allowLocalHttp = c.allowLocal;
    const Response a = perform(r);
    if (c.sent) {
      ++expected;
      EXPECT_EQ(a.status, 200) << c.url.substr(0, 60);
    } else {
      EXPECT_EQ(a.status, 0) << c.url.substr(0, 60);
      // NotAllowed, rather than a connection or lookup failure, shows that the address itself was
      // turned down.
      EXPECT_EQ(a.failure, Failure::NotAllowed) << c.url.substr(0, 60);
    }
    EXPECT_EQ(plain.seen().size(), expected) << c.url.substr(0, 60);
  }
}

// Stricter than perform: httpJson is given no way here to permit the local machine, so even the
// running test server's plain address is refused.
TEST(HttpJson, RefusesEveryAddressThatIsNotHttpsAndSendsNothing) {
  LocalServer plain([](const Seen&) { return ok(); });
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(plain.port()) + "/x", std::string("http://example.com/"),
                                std::string("ftp://127.0.0.1/x"), std::string("nothing")}) {
    const HttpJsonResult r = httpJson("GET", url, nullptr, "tok", "application/json");
    EXPECT_EQ(r.httpStatus, 0u);
    EXPECT_EQ(r.transportError, "not an https:// address");
    // After a refusal the parsed value is null. Where an exchange was attempted and brought no
    // usable JSON, the tests below expect a discarded value instead.
    EXPECT_TRUE(r.parsed.is_null());
  }
  EXPECT_TRUE(plain.seen().empty());
}

TEST(HttpJson, SendsItsHeadersInOrderAndTheBodyCompact) {
  LocalServer tls([](const Seen&) { return ok(R"({"ok":true,"n":1})"); }, true);
  // nlohmann::json keeps object members sorted by key, so "n" is sent before "name" although it is
  // written second here.
  const json body = {{"name", "Café"}, {"n", 2}};
  const HttpJsonResult r = httpJson("POST", tls.base() + "/v1/items?x=1", body, "T0K", "application/json",
                                    {{"X-One", "1"}, {"Client-Id", "abc"}});
  ASSERT_EQ(r.httpStatus, 200u) << r.transportError;
  EXPECT_EQ(r.parsed["n"], 1);
  const Seen s = tls.seen().at(0);
  EXPECT_EQ(s.method, "POST");
  EXPECT_EQ(s.target, "/v1/items?x=1");
  std::vector<std::string> names = headerNames(s.head);
  std::vector<std::string> ours;
  // These three are left out of the order check; only the headers made from the call's arguments
  // are compared, with the extra ones last and in the order given.
  for (const auto& n : names)
    if (n != "Host" && n != "User-Agent" && n != "Content-Length") ours.push_back(n);
  EXPECT_EQ(ours, (std::vector<std::string>{"Accept", "Content-Type", "Authorization", "X-One", "Client-Id"}));
  EXPECT_NE(s.head.find("\r\nUser-Agent: Tavonel\r\n"), std::string::npos);
  EXPECT_NE(s.head.find("\r\nAuthorization: Bearer T0K\r\n"), std::string::npos);
  EXPECT_EQ(s.body, "{\"n\":2,\"name\":\"Café\"}");
}

// Here a null body, an empty token and an empty accept text all mean "none", yet the method stays
// POST.
TEST(HttpJson, WithoutBodyTokenOrAcceptTheirHeadersStayOut) {
  LocalServer tls([](const Seen&) { return ok(); }, true);
  const HttpJsonResult r = httpJson("POST", tls.base() + "/bind", nullptr, "", "");
  ASSERT_EQ(r.httpStatus, 200u) << r.transportError;
  const Seen s = tls.seen().at(0);
  EXPECT_EQ(s.method, "POST");
  // The Accept line is still there but has no value, while Content-Type and Authorization are
  // missing altogether.
  EXPECT_NE(s.head.find("\r\nAccept:\r\n"), std::string::npos) << s.head;
  EXPECT_EQ(s.head.find("Content-Type"), std::string::npos) << s.head;
  EXPECT_EQ(s.head.find("Authorization"), std::string::npos) << s.head;
  // A POST without a body still states its length as 0.
  EXPECT_NE(s.head.find("\r\nContent-Length: 0\r\n"), std::string::npos) << s.head;
  EXPECT_TRUE(s.body.empty());
}

TEST(HttpJson, ARedirectComesBackAsItsOwnAnswer) {
  // Any target other than /moved would get a 200, so following the redirect would change the
  // status and add a second request.
  LocalServer tls([](const Seen& s) {
    if (s.target == "/moved") return Answer{302, "<a>moved</a>", {"Location: /elsewhere"}};
    return ok();
  }, true);
  const HttpJsonResult r = httpJson("GET", tls.base() + "/moved", nullptr, "", "application/json");
  EXPECT_EQ(r.httpStatus, 302u);
  EXPECT_EQ(r.rawBody, "<a>moved</a>");
  // The body is not JSON, so parsing gives a discarded value, while the raw text remains
  // available.
  EXPECT_TRUE(r.parsed.is_discarded());
  EXPECT_EQ(tls.seen().size(), 1u);
}

// The server offers 20,000,000 bytes. The limit is 8 x 1,048,576 = 8,388,608, and the upper bound
// allows 8,192 bytes more, so the body may run slightly past the limit before it is cut.
TEST(HttpJson, AHugeAnswerIsCutAfterEightMebibytesAndKeepsItsStatus) {
  LocalServer tls([](const Seen&) { return Answer{201, std::string(20'000'000, 'x')}; }, true);
  const HttpJsonResult r = httpJson("GET", tls.base() + "/big", nullptr, "", "application/json");
  EXPECT_EQ(r.httpStatus, 201u);
  EXPECT_GT(r.rawBody.size(), 8'388'608u);
  EXPECT_LE(r.rawBody.size(), 8'396'800u);
  EXPECT_TRUE(r.parsed.is_discarded());
  // Cutting the body is not reported as a failure: the caller sees the status, a shortened body
  // and no parsed value.
  EXPECT_TRUE(r.transportError.empty());
}

TEST(HttpJson, FailuresWithoutAnAnswerNameTheirCause) {
  LocalServer slow([](const Seen&) { return Answer{200, "{}", {}, 3000}; }, true);
  // The extra flag gives this server a certificate that the test's CA does not vouch for, as the
  // expected error shows.
  LocalServer rogue([](const Seen&) { return ok(); }, true, true);
  LocalServer html([](const Seen&) { return Answer{500, "<html>oops</html>"}; }, true);
  // Only the slow server's case is about the time-out; the others get time enough for a busy machine or a
  // resolver that must give up on an unreachable name server before it says the name is unknown.
  struct Case {
    std::string url, error;
    uint32_t status;
    long timeoutMs;
  } cases[] = {
      {slow.base() + "/", "the request timed out", 0, 1000},
      {"https://127.0.0.1:" + std::to_string(test::closedPort()) + "/", "nothing answered at the server's address; this computer may be offline or the server down", 0, 60000},
      {rogue.base() + "/", "the secure connection failed because the server's certificate was not accepted", 0, 60000},
      {"https://no-such-host.invalid/", "the server's name could not be found; this computer may be offline", 0, 60000},
      {html.base() + "/", "", 500, 60000},
  };
  for (const Case& c : cases) {
    const HttpJsonResult r = httpJson("GET", c.url, nullptr, "", "application/json", {}, nullptr, c.timeoutMs);
    // The last row shows the dividing line: a 500 is still an answer, so its status is kept and
    // the error text stays empty even though the page is not JSON.
    EXPECT_EQ(r.httpStatus, c.status) << c.url;
    EXPECT_EQ(r.transportError, c.error) << c.url;
    EXPECT_TRUE(r.parsed.is_discarded()) << c.url;
  }
  // The certificate is checked before the request is sent, so this server must not have seen one.
  EXPECT_TRUE(rogue.seen().empty());
}

// The flag is raised after 300 ms while the answer is held back for 8 s. Ending within 4 s
// therefore proves that the flag, not the answer, finished the exchange, with margin for a busy
// machine.
TEST(HttpLayer, TheAbortFlagEndsAWaitingExchange) {
  LocalServer slow([](const Seen&) { return Answer{200, "{}", {}, 8000}; }, true);
  std::atomic<bool> abort{false};
  std::thread([&abort] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort = true;
  }).detach();
  Request r;
  r.url = slow.base() + "/";
  r.abort = &abort;
  const auto t0 = std::chrono::steady_clock::now();
  const Response a = perform(r);
  EXPECT_EQ(a.failure, Failure::Aborted);
  // An aborted exchange has no status, so callers tell it from other failures by the failure
  // value.
  EXPECT_EQ(a.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

// Strings and integers become text, including 4000000000, which does not fit in 32 bits.
// Fractions, booleans, objects and missing members all give an empty string, so the caller cannot
// tell them apart.
TEST(Texts, MembersTrimsEncodingsAndCase) {
  const json v = json::parse(R"({"s":"x","neg":-12,"big":4000000000,"f":3.5,"b":true,"o":{}})");
  for (const auto& [member, text] : std::vector<std::pair<const char*, std::string>>{
           {"s", "x"}, {"neg", "-12"}, {"big", "4000000000"}, {"f", ""}, {"b", ""}, {"o", ""}, {"missing", ""}})
    EXPECT_EQ(jsonText(v, member), text) << member;
  // A value that is not an object is accepted too and reads as if the member were missing.
  EXPECT_EQ(jsonText(json::array(), "s"), "");
  // Only the ends are trimmed; the blank between the words stays.
  EXPECT_EQ(trimBlanks("\tword one \r\n"), "word one");
  EXPECT_EQ(trimBlanks(" \t\r\n"), "");
}

}  // namespace
}  // namespace tavonel::net
