// The call client against a fake call server on 127.0.0.1 (the program's own HTTP server), with the
// room store in a private data folder and this user's key in a private configuration folder.
#include "app/calls/call_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/shell/secret.h"
#include "app/net/server/http_server.h"
#include "sys/tests/temp_folder.h"

using namespace tavonel;
using nlohmann::json;

namespace {

// Each test gets its own server, store folder and key folder. The handler records each request in
// seen and replies with whatever answer holds, so a test sets answer before the call it is meant
// for.
struct FakeCallServer : ::testing::Test {
  systest::TempFolder folder{"tv-calls"};
  // Initialised from folder, so it has to be declared after it.
  std::filesystem::path dir = folder.path;
  platform::HttpServer server;
  std::mutex lock;
  std::vector<web::Request> seen;
  // The room id holds a space and a slash on purpose, to show that it is escaped in a URL yet kept
  // unchanged as a key in the store.
  web::Response answer = web::makeResponse(200, "application/json",
                                           R"({"ok":true,"roomId":"r 1/x","guestUrl":"https://g/1","hostToken":"host-secret"})");

  void SetUp() override {
    std::filesystem::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    server.setLoopbackOnly(true);
    // Port 0 lets the system pick a free port, which base() then reads back, so tests running side
    // by side do not collide.
    ASSERT_TRUE(server.startServer(0, [this](const web::Request& r) {
      std::lock_guard<std::mutex> g(lock);
      seen.push_back(r);
      return answer;
    }));
  }
  void TearDown() override {
    // Stops the handler before the members it uses are destroyed. One test has already stopped the
    // server itself, so stop has to bear a second call.
    server.stop();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

// Follows one room from creation through the store to a new link, so the later steps depend on
// what the first one saved.
TEST_F(FakeCallServer, ARoomIsMadeStoredProtectedAndGivesNewLinks) {
  // The spaces and extra slashes around the address must be gone by the time it is used and
  // stored, which the comparison with base() below confirms.
  call::Result r = call::createRoom(dir, "  " + base() + "// ", "create", "Studio", "720p");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.roomId, "r 1/x");
  EXPECT_EQ(r.guestUrl, "https://g/1");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/rooms");
  EXPECT_EQ(json::parse(seen[0].body), json({{"lease", "create"}, {"name", "Studio"}, {"quality", "720p"}}));
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  // No host token exists before the room does, so creating one sends no authorization.
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);

  // The store holds the server and the token sealed, never in clear.
  std::ifstream in(call::callStorePath(dir));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("host-secret"), std::string::npos);
  const json store = json::parse(text);
  EXPECT_EQ(store["r 1/x"]["server"], base());
  // Only the prefix is compared, as the sealed text after it is not fixed by the test.
  EXPECT_EQ(store["r 1/x"]["token"].get<std::string>().rfind("dpapi1:", 0), 0u);
  // The file must be exactly the compact dump, with no indentation or trailing newline.
  EXPECT_EQ(text, store.dump());

  const call::SavedCall saved = call::loadSavedCall(dir, "r 1/x");
  EXPECT_TRUE(saved.found);
  EXPECT_EQ(saved.token, "host-secret");

  // This answer has no room id or host token; a new link must succeed without them.
  answer = web::makeResponse(200, "application/json", R"({"ok":true,"guestUrl":"https://g/2"})");
  r = call::newGuestLink(dir, "r 1/x");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.guestUrl, "https://g/2");
  EXPECT_EQ(seen.back().path, "/api/rooms/r%201%2Fx/link");  // the id stays one path segment
  EXPECT_EQ(seen.back().headers["authorization"], "Bearer host-secret");

  // The store has no entry for this id and so no host token to send, which is reported as a call
  // made on another PC.
  r = call::newGuestLink(dir, "elsewhere");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "This call was created on another PC. Remove it and add a new Call input.");
}

// The server's own message is used when it sends one; otherwise the sentence is built from the
// status. The 403 case has a code but no message, so it keeps "lease" and reads "Call server error
// 403". The last case says ok but lacks the host token, without which the room could not be
// managed later.
TEST_F(FakeCallServer, FailedAnswersGiveTheirSentence) {
  struct Case {
    int status;
    std::string body;
    std::string code, error;
  } cases[] = {
      {500, "not json", "", "Call server error 500"},
      {200, "{}", "", "Call server error 200"},
      {200, R"({"ok":false,"error":{"code":"full","message":"The room is full."}})", "full", "The room is full."},
      {403, R"({"error":{"code":"lease"}})", "lease", "Call server error 403"},
      {200, R"({"ok":true,"roomId":"r2","guestUrl":"https://g"})", "", "The call server sent an incomplete answer."},
  };
  for (const Case& c : cases) {
    answer = web::makeResponse(c.status, "application/json", c.body);
    const call::Result r = call::createRoom(dir, base(), "create", "Guest", "720p");
    EXPECT_FALSE(r.ok) << c.body;
    EXPECT_EQ(r.code, c.code) << c.body;
    EXPECT_EQ(r.error, c.error) << c.body;
  }
  // None of the failures above may leave a store behind, not even the one that carried a room id.
  EXPECT_FALSE(std::filesystem::exists(call::callStorePath(dir)));

  // Nobody listening.
  const int port = server.port();
  // The port is read before stopping, so the request goes to an address where nothing listens any
  // more.
  server.stop();
  const call::Result gone = call::createRoom(dir, "http://127.0.0.1:" + std::to_string(port), "create", "G", "720p");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "The call server (127.0.0.1) refused the connection. It may be down: try again later.");
}

TEST_F(FakeCallServer, AStoreThatCannotBeWrittenIsAFailure) {
  // Valid JSON but not an object: it reads as an empty store, and the next room made replaces it.
  std::ofstream(call::callStorePath(dir)) << "[1,2]";
  EXPECT_EQ(call::readCallStore(dir), json::object());
  ASSERT_TRUE(call::createRoom(dir, base(), "create", "S", "720p").ok);
  EXPECT_TRUE(call::readCallStore(dir).contains("r 1/x"));

  const std::filesystem::path blocked = dir / "blocked";
  // A folder with the temporary file's name makes opening that file fail, whatever rights the user
  // running the test has.
  std::filesystem::create_directories(blocked / "call-rooms.json.tmp");  // the temporary file cannot be made
  // The server does make this room, but without a saved host token it could not give new links, so
  // the whole call must fail.
  const call::Result r = call::createRoom(blocked, base(), "create", "S", "720p");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("could not be saved"), std::string::npos) << r.error;
}

TEST(CallServerAddress, TypedAddresses) {
  ::unsetenv("TAVONEL_BASE_CALL");
  // The variable is unset above because it would take the place of this default.
  const std::string fallback = call::kDefaultCallServer;
  struct Case {
    std::string typed, used;
  } cases[] = {
      {" https://calls.example.org// ", "https://calls.example.org"},
      {"HTTPS://CALLS.EXAMPLE.ORG/", "HTTPS://CALLS.EXAMPLE.ORG"},
      {"calls.example.org", fallback},
      {"ftp://calls.example.org", fallback},
      {"https://", fallback},
      {"https:// x", fallback},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://localhost/", "http://localhost"},
      {"http://calls.example.org", fallback},  // a plain address elsewhere would carry the host token in clear
      {"", fallback},
  };
  // Trailing slashes and outer spaces go, while letter case stays as typed. An address with no
  // scheme, no host or a space inside falls back to the default.
  for (const Case& c : cases) EXPECT_EQ(call::normaliseServer(c.typed), c.used) << c.typed;
}

}  // namespace
