// The described settings page in the real `tavonel` on a private Xvfb: "settings:remote" opens it on
// that tab, and with the test language of the shipped catalogue it draws other texts than in English
// (compared between two screenshots of the same page).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class DescribedProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import"}; }

  json pageBounds() {
    std::ifstream in(dir / "data" / "settings.json");
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.contains("pageBounds") || !j["pageBounds"].contains("settings")) return nullptr;
    return j["pageBounds"]["settings"];
  }
  // Opens the settings page in the language from a fresh data folder and takes a screenshot once it
  // has been drawn a while; the run's log is kept by language.
  void shoot(const std::string& language, Shot& shot, json& bounds) {
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "settings.json")
        << json{{"language", language}, {"systemCheck", false}, {"importedElectron", true}}.dump();
    ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "settings:remote"}}));
    ASSERT_TRUE(waitForLog("interface language: ")) << log();
    ASSERT_TRUE(waitUntil([&] { return !pageBounds().is_null(); })) << log();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(screenshot(shot));
    bounds = pageBounds();
    stopProgram();
    logs[language] = log();
  }

  std::map<std::string, std::string> logs;
};

}  // namespace

TEST_F(DescribedProgram, SettingsPageDrawsInTheTestLanguage) {
  Shot english, test;
  json enBounds, qpsBounds;
  shoot("en", english, enBounds);
  EXPECT_NE(logs["en"].find("interface language: en"), std::string::npos);
  shoot("qps", test, qpsBounds);
  EXPECT_NE(logs["qps"].find("interface language: qps"), std::string::npos) << logs["qps"];
  ASSERT_EQ(enBounds, qpsBounds);
  ASSERT_EQ(english.w, test.w);
  ASSERT_EQ(english.h, test.h);
  // Same page, same place, same tab: what differs between the two pictures below the status line
  // (whose usage figures change by themselves) is the texts.
  int differing = 0;
  for (int y = english.h * 15 / 100; y < english.h; ++y) {
    for (int x = 0; x < english.w; ++x) {
      const uint8_t* a = english.at(x, y);
      const uint8_t* b = test.at(x, y);
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60) ++differing;
    }
  }
  EXPECT_GT(differing, 300);
}
