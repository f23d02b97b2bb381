// The web service client's answers and failure codes, against a plain fake on 127.0.0.1, and the
// machine identity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/net/service.h"
#include "app/net/tests/local_server.h"

namespace tavonel::net {
namespace {

using nlohmann::json;
using test::Answer;
using test::LocalServer;
using test::Seen;

// Each row is one server answer and the result the client must make of it. Success needs both a
// 2xx status and a body whose `ok` is the boolean true: the string "yes" fails at 200, and `ok`
// true fails at 302 and 401.
TEST(ServiceClient, AnswersBecomeResultsAndCodes) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    // A message sent by the service is kept, even an empty one. With no message, the text comes
    // from the code, as in "The request failed (E_ODD)."; with no usable code, such as the number
    // 7 at 422, the code comes from the status.
    std::string code, message;
  } cases[] = {
      {200, R"({"ok":true,"x":1})", true, "", ""},
      {201, R"({"ok":true})", true, "", ""},
      {200, R"({"ok":false})", false, "E_SERVICE", serviceErrorText("E_SERVICE")},
      {200, R"({"ok":"yes"})", false, "E_SERVICE", serviceErrorText("E_SERVICE")},
      {200, R"({"ok":false,"error":{"code":"E_LIVE_TV_SERVER","message":""}})", false, "E_LIVE_TV_SERVER", ""},
      {404, "<html>not here</html>", false, "E_NOT_FOUND", "The service did not know this request. Update Tavonel."},
      {405, "", false, "E_NOT_FOUND", "The service did not know this request. Update Tavonel."},
      {429, R"({"ok":false,"error":{"message":"Slow down."}})", false, "E_RATE_LIMIT", "Slow down."},
      {422, R"({"error":{"code":7}})", false, "E_INVALID", "The service did not accept the request."},
      {400, R"({"error":{"code":"E_ODD"}})", false, "E_ODD", "The request failed (E_ODD)."},
      {302, R"({"ok":true})", false, "E_SERVICE", serviceErrorText("E_SERVICE")},
      {401, R"({"ok":true})", false, "E_SERVICE", serviceErrorText("E_SERVICE")},
      {500, "[1,2]", false, "E_SERVICE", serviceErrorText("E_SERVICE")},
  };
  for (const Case& c : cases) {
    LocalServer fake([&c](const Seen&) {
      Answer a{c.status, c.body};
      // Gives the redirect somewhere to go, so that a client following it would show up as a
      // second request in the count below.
      if (c.status == 302) a.headers.push_back("Location: /api/v1/elsewhere");
      return a;
    });
    // The base ends in two slashes and the path starts with one; the target checked below has a
    // single slash at the join.
    ServiceApiClient client{fake.base() + "/api/v1//"};
    const ServiceResult r = client.request("GET", "/live-tv?machine_id=abc", std::nullopt, false);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.code, c.code) << c.body;
    EXPECT_EQ(r.message, c.message) << c.body;
    // The parsed body is handed over on success only; a failed result carries null even where the
    // answer was valid JSON.
    EXPECT_EQ(r.json.is_null(), !c.ok) << c.body;
    ASSERT_EQ(fake.seen().size(), 1u) << c.body;
    EXPECT_EQ(fake.seen()[0].target, "/api/v1/live-tv?machine_id=abc");
  }
}

// The last argument of request() decides whether the token is sent. The first call passes false
// and must carry no Authorization header although the client has a token; the third passes true,
// but its token is empty, so again no header may appear.
TEST(ServiceClient, TheTokenAndTheBodyGoOnlyWhereTheyBelong) {
  LocalServer fake([](const Seen&) { return Answer{200, R"({"ok":true})"}; });
  ServiceApiClient client{fake.base() + "/api/v1", [] { return std::string("secret-token"); }};
  EXPECT_TRUE(client.request("GET", "/updates?v=1", std::nullopt, false).ok);
  EXPECT_TRUE(client.request("DELETE", "/platforms/connections/-4", json{{"machine_id", "m"}}, true).ok);
  ServiceApiClient tokenless{fake.base() + "/api/v1", [] { return std::string(); }};
  EXPECT_TRUE(tokenless.request("POST", "/live-tv/rotate-key", std::nullopt, true).ok);
  // The calls run one after another and the server records each request before answering it, so
  // the indexes below follow the order of the calls.
  const auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].head.find("Authorization"), std::string::npos);
  // No body was given, so no content type may be announced either.
  EXPECT_EQ(seen[0].head.find("Content-Type"), std::string::npos);
  EXPECT_NE(seen[0].head.find("\r\nAccept: application/json\r\n"), std::string::npos);
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].target, "/api/v1/platforms/connections/-4");
  EXPECT_NE(seen[1].head.find("\r\nAuthorization: Bearer secret-token\r\n"), std::string::npos);
  EXPECT_NE(seen[1].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(seen[1].body, R"({"machine_id":"m"})");
  EXPECT_EQ(seen[2].method, "POST");
  EXPECT_EQ(seen[2].head.find("Authorization"), std::string::npos);
  EXPECT_TRUE(seen[2].body.empty());
}

TEST(ServiceClient, FailuresBeforeAnyAnswer) {
  // Answers after 3000 ms, while the clients below are given 1000, so the wait must end as
  // E_TIMEOUT. The server's destructor cuts the remaining delay short.
  LocalServer slow([](const Seen&) { return Answer{200, R"({"ok":true})", {}, 3000}; });
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/api/v1";
  struct Case {
    std::string base, code, message;
  } cases[] = {
      {"http://example.com/api/v1", "E_SERVICE", "The web service must use a secure (https) address."},
      {"http://LOCALHOST:1/api/v1", "E_SERVICE", "The web service must use a secure (https) address."},
      {"not an address", "E_SERVICE", serviceErrorText("E_SERVICE")},
      {closed, "E_NETWORK", "Could not reach tavonel.tv. Check your internet connection."},
      {slow.base() + "/api/v1", "E_TIMEOUT", "tavonel.tv did not respond. Try again when your connection is stable."},
  };
  for (const Case& c : cases) {
    ServiceApiClient client{c.base, [] { return std::string("t"); }, 1000};
    const ServiceResult r = client.request("GET", "/platforms", std::nullopt, true);
    EXPECT_FALSE(r.ok) << c.base;
    EXPECT_EQ(r.code, c.code) << c.base;
    EXPECT_EQ(r.message, c.message) << c.base;
  }
}

// Codes are matched with their case: "e_network" is not taken for E_NETWORK and gets the general
// sentence. The two digests are the well-known SHA-256 values of "abc" and of empty input.
TEST(ServiceClient, SentencesAndDigest) {
  EXPECT_EQ(serviceErrorText("E_ZOOM_DISABLED"), "Zoom is not available yet.");
  EXPECT_EQ(serviceErrorText("e_network"), "The request failed (e_network).");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MachineIdentity, ComputedOnceWhoeverAsksFirst) {
  std::atomic<int> reads{0};
  MachineIdentity identity([&reads] {
    ++reads;
    // Keeps the first computation running long enough for the other threads to ask meanwhile; an
    // identity without a guard would then read more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::string("0123ABCD");
  });
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector that is not resized, so the results need
  // no lock.
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = identity.get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(reads, 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  // Pins the exact text that is hashed. A change to the prefix or to the length kept, 32 of the 64
  // hex digits, would give every machine a new identity.
  EXPECT_EQ(got[0], sha256Hex("v2|win32|x64|0123ABCD").substr(0, 32));
  EXPECT_NE(machineIdOf("0123abcd"), got[0]);  // the basis is hashed with the case it has
  EXPECT_EQ(got[0].size(), 32u);
  EXPECT_EQ(got[0].find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(MachineIdentity, TheBasisFallsBackFileByFileThenToTheHostName) {
  const auto dir = std::filesystem::temp_directory_path() / ("tv-mid-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto a = (dir / "machine-id").string(), b = (dir / "dbus-id").string();
  // The temporary stream is destroyed at the end of the statement, which flushes the file before
  // it is read. Only the second file exists at this point, so its content is the basis, without
  // the line end.
  std::ofstream(b) << "B1B2\n";
  EXPECT_EQ(systemIdentityBasis(a, b), "B1B2");
  // Now both files exist and the first one wins, with its mixed case kept.
  std::ofstream(a) << "A1a2\n";
  EXPECT_EQ(systemIdentityBasis(a, b), "A1a2");
  const std::string host = systemIdentityBasis((dir / "none").string(), (dir / "none2").string());
  EXPECT_EQ(host.rfind("host:", 0), 0u);
  // "host:" is 5 characters, so a longer result means that a name follows the prefix.
  EXPECT_GT(host.size(), 5u);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(machineId(), machineId());
}

}  // namespace
}  // namespace tavonel::net
