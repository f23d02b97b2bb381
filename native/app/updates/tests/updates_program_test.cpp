// The real `tavonel` on a private Xvfb against a fake release service on 127.0.0.1: a newer release is
// fetched, checked and shown in the header and on the "whatsnew" page; closing the program unpacks it
// into its versioned folder; the next start makes that folder current and reads the result back; and a
// start of the new version shows what changed in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/net/tests/local_server.h"
#include "app/updates/tests/fake_release.h"
#include "app/window/tests/program_screen.h"

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using tavonel::net::test::Answer;
using tavonel::net::test::LocalServer;
using tavonel::net::test::Seen;
namespace test = tavonel::updates::test;

class UpdatesProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::string file(const fs::path& p) {
    std::ifstream in(dir / "data" / p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Keeps a screenshot where TAVONEL_KEEP_SHOTS names a folder (to look at by hand).
  void keepShot(const std::string& name) {
    tavonel::testing::Shot shot;
    if (std::getenv("TAVONEL_KEEP_SHOTS") && screenshot(shot)) keep(name + ".png");
  }
};

TEST_F(UpdatesProgram, FetchedShownInstalledAtCloseAndCurrentAfterTheRestart) {
  ASSERT_FALSE(test::testKey().publicKey.empty());
  const test::Package package =
      test::makePackage(dir / "work", {{"tavonel", "the new program"}, {"assets/whats-new.json", "{}"}});
  ASSERT_FALSE(package.signature.empty());
  std::string base;
  LocalServer fake([&](const Seen& s) {
    if (s.target == "/pkg") return Answer{200, package.bytes};
    if (s.target.rfind("/api/v1/updates?", 0) == 0) {
      json a = test::releaseAnswer("3.1.0", base + "/pkg", package,
                                   "# New\n- Updates download in the background.\n\n# Fixed\n- A **sample** fix.");
      if (s.target.find("version=3.1.0&") != std::string::npos) a["update_available"] = false;
      return Answer{200, a.dump()};
    }
    return Answer{404, ""};
  });
  base = fake.base();
  pastFirstRun();
  const std::map<std::string, std::string> env = {{"TAVONEL_BASE_SERVICE", base + "/api/v1"},
                                                  {"TAVONEL_UPDATER_TEST", "1"},
                                                  {"TAVONEL_UPDATE_CHECK", "1"},
                                                  {"TAVONEL_UPDATE_TEST_KEY", test::testKey().publicKey}};
  auto with = [&](std::map<std::string, std::string> more) {
    more.insert(env.begin(), env.end());
    return more;
  };

  // 1. Fetched and checked in the background; the page follows it; closing unpacks it.
  ASSERT_TRUE(startProgram({}, with({{"TAVONEL_WHATSNEW_UPDATE", "1"}})));
  ASSERT_TRUE(waitForLog("[update] Tavonel 3.1.0 downloaded and verified (" + std::to_string(package.bytes.size()) +
                         " bytes).")) << log();
  const json pending = json::parse(file("updates/pending.json"));
  EXPECT_EQ(pending["version"], "3.1.0");
  EXPECT_EQ(pending["sha512"], package.sha512Hex);
  EXPECT_EQ(file("updates/Tavonel-Setup-3.1.0.tar.gz"), package.bytes);
  // The notes reach settings.json with the next save of the settings, not with the log line.
  const std::string notes = "# New\n- Updates download in the background.\n\n# Fixed\n- A **sample** fix.";
  auto savedNotes = [&] {
    const json s = json::parse(file("settings.json"), nullptr, false);
    return s.is_object() && s.contains("updateNotes") && s["updateNotes"].is_object() ? s["updateNotes"].value("3.1.0", "")
                                                                                      : std::string();
  };
  EXPECT_TRUE(waitUntil([&] { return savedNotes() == notes; })) << savedNotes();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  keepShot("1-ready");
  stopProgram();
  EXPECT_NE(log().find("[update] unpacking "), std::string::npos) << log();
  EXPECT_EQ(file("versions/3.1.0/tavonel"), "the new program");
  EXPECT_TRUE(fs::exists(dir / "data" / "updates" / "switch.json"));
  EXPECT_FALSE(fs::exists(dir / "data" / "versions" / "current"));

  // 2. The next start makes it current first; this program is still 3.0.2, and the result says so.
  ASSERT_TRUE(startProgram({}, env));
  ASSERT_TRUE(waitForLog("[update] the last install of 3.1.0 did not finish: Installation ended with code 0 and Tavonel "
                         "3.0.2 is still installed.")) << log();
  EXPECT_NE(log().find("[update] version 3.1.0 is current"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(dir / "data" / "versions" / "current"), "3.1.0");
  EXPECT_EQ(json::parse(file("updates/install-result.json"))["exitCode"], 0);
  stopProgram();

  // 3. The new version's first start: its update is in, and what changed shows once.
  ASSERT_TRUE(startProgram({}, with({{"TAVONEL_UPDATER_VERSION", "3.1.0"}})));
  ASSERT_TRUE(waitUntil([&] {
    const json settings = json::parse(file("settings.json"), nullptr, false);
    return settings.is_object() && settings.value("whatsNewSeen", "") == "3.1.0";
  })) << log();
  EXPECT_FALSE(fs::exists(dir / "data" / "updates"));
  int left = 0, top = 0;
  EXPECT_TRUE(windowOrigin(left, top, "Tavonel"));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  keepShot("3-whatsnew");
  stopProgram();
}

}  // namespace
