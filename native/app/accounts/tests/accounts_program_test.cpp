// The real `tavonel` on a private Xvfb, opened on the destinations with a YouTube destination shown,
// against a fake web service on 127.0.0.1: the editor's account section lists the accounts through the
// service with this machine's identity and the account token, and no secret reaches the log or the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/net/tests/local_server.h"
#include "app/window/tests/program_screen.h"

namespace {

using nlohmann::json;
using tavonel::net::test::Answer;
using tavonel::net::test::LocalServer;
using tavonel::net::test::Seen;

constexpr const char* kToken = "PROGRAM-TEST-TOKEN-77";

class AccountsProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::string file(const char* name) {
    std::ifstream in(dir / "data" / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(AccountsProgram, TheAccountSectionListsThroughTheServiceAndKeepsTheTokenSecret) {
  LocalServer fake([](const Seen&) {
    return Answer{200, json{{"ok", true},
                            {"platforms", {{{"id", "youtube"}, {"enabled", true}, {"label", ""}}}},
                            {"connections", {{{"id", 5}, {"platform", "youtube"}, {"name", "Chapel"}}}}}
                           .dump()};
  });
  pastFirstRun({{"tours", {{"off", true}}},
                {"service", {{"token", kToken}}},
                {"destinations", {{{"id", "d1"}, {"platform", "youtube"}, {"enabled", false}, {"account", 5}}}}});
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_BASE_SERVICE", fake.base() + "/api/v1"},
                                {"TAVONEL_OPEN_WINDOW", "settings:destinations"}}));
  Seen list;
  ASSERT_TRUE(waitUntil([&] {
    for (const Seen& s : fake.seen())
      if (s.target.rfind("/api/v1/platforms?machine_id=", 0) == 0) list = s;
    return !list.target.empty();
  })) << log();
  const std::string id = list.target.substr(list.target.find('=') + 1);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(list.head.find(std::string("\r\nAuthorization: Bearer ") + kToken + "\r\n"), std::string::npos);
  // The listed account stays on the destination (an unlisted one would be dropped).
  ASSERT_TRUE(waitUntil([&] { return file("settings.json").find("dpapi1:") != std::string::npos; })) << log();
  stopProgram();
  const json saved = json::parse(file("settings.json"));
  EXPECT_EQ(saved["destinations"][0]["account"], 5);
  for (const char* f : {"settings.json", "settings.bak.json", "logs/tavonel.log"}) {
    EXPECT_EQ(file(f).find(kToken), std::string::npos) << f;
    EXPECT_EQ(file(f).find("Bearer"), std::string::npos) << f;
  }
}

}  // namespace
