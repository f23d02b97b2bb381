// Pages in the real `tavonel` program on a private X server: the test aid opens every page, their
// windows' bounds reach settings.json and come back at the next start, fitted to the monitor they are
// on; a page the operator put on the second monitor opens there again.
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

// Two monitors side by side: 1920 x 1080, the primary, and 1280 x 720 right of it.
class PagesOnTwoMonitors : public PagesProgram {
 protected:
  void SetUp() override {
    xvfb.monitors = {"1920x1080", "1280x720"};
    PagesProgram::SetUp();
  }
  json pageBounds() {
    const json s = settings();
    return s.contains("pageBounds") && s["pageBounds"].is_object() ? s["pageBounds"] : json::object();
  }
  // The page's window on the screen with its client area at x, y, w x h, within the bound.
  bool shownAt(const std::string& title, int x, int y, int w, int h, WindowBox& box) {
    return waitUntil([&] {
      box = windowBox(xvfb.display, title);
      return box.mapped && box.x == x && box.y == y && box.width == w && box.height == h;
    }, 60s);
  }
};

}  // namespace

TEST_F(PagesOnTwoMonitors, APagePutOnTheSecondMonitorOpensThereAgainAfterARestart) {
  writeSettings({{"language", "en"}, {"systemCheck", false}, {"importedElectron", true}, {"tours", {{"off", true}}}});
  start("mixer");
  WindowBox box;
  // On the screen where the program says it put it.
  ASSERT_TRUE(waitUntil([&] {
    box = windowBox(xvfb.display, "Mixer");
    return box.mapped && pageBounds()["mixer"] == json::array({box.x, box.y, box.width, box.height});
  }, 60s)) << pageBounds().dump() << "\n" << log();
  EXPECT_LT(box.x + box.width / 2, 1920) << "it opens over the main window, on the first monitor";
  // The operator drags it onto the second monitor (the window manager moves it there).
  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Mixer", 2000, 40, 720, 480));
  ASSERT_TRUE(waitUntil([&] { return pageBounds()["mixer"] == json::array({2000, 40, 720, 480}); }, 60s))
      << pageBounds().dump();
  stop();

  start("mixer");
  EXPECT_TRUE(shownAt("Mixer", 2000, 40, 720, 480, box))
      << box.x << "," << box.y << " " << box.width << "x" << box.height << "\n" << log();
  stop();

  // Remembered off every monitor (as when the monitor it was on is gone): it opens on the primary one.
  json s = settings();
  s["pageBounds"]["mixer"] = json::array({5000, 40, 720, 480});
  writeSettings(s);
  start("mixer");
  EXPECT_TRUE(waitUntil([&] { return pageBounds()["mixer"][0].is_number() && pageBounds()["mixer"][0].get<int>() < 1920; },
                        60s))
      << pageBounds().dump();
  stop();
}

TEST_F(PagesProgram, OpensEveryPageAndRemembersWhereTheyWere) {
  writeSettings({{"language", "en"}, {"systemCheck", false}, {"importedElectron", true}});
  start("all");
  // Every page that is not of fixed size has its bounds saved once the pages are drawn; the web page's
  // window is the web inputs' own, and shows only for one.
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
