// Pages in the real `tavonel` program on a private Xvfb: the test aid opens every page, their bounds
// reach settings.json and come back at the next start, fitted into the window when they no longer fit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/main/tests/desktop_window.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class PagesProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {}; }

  void start(const std::string& openWindow) {
    ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", openWindow}}));
  }
  void stop() {
    ASSERT_TRUE(closeWindow(xvfb.display, "Tavonel"));
    ASSERT_TRUE(program->waitFor(60s));
  }
  json settings() {
    std::ifstream in(dir / "data" / "settings.json");
    json j = json::parse(in, nullptr, false);
    return j.is_discarded() ? json::object() : j;
  }
  void writeSettings(const json& j) { std::ofstream(dir / "data" / "settings.json") << j.dump(); }
};

}  // namespace

TEST_F(PagesProgram, OpensEveryPageAndRemembersWhereTheyWere) {
  writeSettings({{"language", "en"}, {"systemCheck", false}, {"importedElectron", true}});
  start("all");
  // Every page that is not of fixed size has its bounds saved once the pages are drawn, but the web page
  // window, which closes at once when no web input is there to show.
  auto pageBounds = [&] {
    const json s = settings();
    return s.contains("pageBounds") && s["pageBounds"].is_object() ? s["pageBounds"] : json::object();
  };
  ASSERT_TRUE(waitUntil([&] { return pageBounds().size() >= 23; })) << pageBounds().dump();
  json first = pageBounds();
  EXPECT_FALSE(first.contains("language"));
  EXPECT_FALSE(first.contains("syscheck"));
  EXPECT_FALSE(first.contains("webpage"));
  for (const char* id : {"settings", "mixer", "bible", "output", "design-system", "whatsnew"})
    EXPECT_TRUE(first.contains(id) && first[id].is_array() && first[id].size() == 4) << id;
  stop();

  // The next start places the page where the settings say, fitted into the main window.
  json s = settings();
  ASSERT_EQ(s["pageBounds"], first);
  s["pageBounds"]["buses"] = json::array({5000, 5000, 1120, 640});
  s["pageBounds"]["mixer"] = json::array({"left", 0, 0, 0});
  writeSettings(s);
  start("buses");
  ASSERT_TRUE(waitUntil([&] { return pageBounds()["buses"] != json::array({5000, 5000, 1120, 640}); }));
  const json buses = pageBounds()["buses"];
  EXPECT_EQ(buses, json::array({1600 - 1120, 900 - 640, 1120, 640}));  // inside the 1600 x 900 window
  stop();
  EXPECT_EQ(settings()["pageBounds"]["mixer"], json::array({"left", 0, 0, 0}));  // never opened: left alone

  // A page the program does not have is named in the log; nothing opens.
  start("nowhere");
  EXPECT_TRUE(waitUntil([&] { return log().find("no window for \"nowhere\"") != std::string::npos; })) << log();
  stop();
}
