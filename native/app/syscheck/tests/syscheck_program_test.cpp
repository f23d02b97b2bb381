// The system check in the real program on a private Xvfb: the first start opens the page, the check
// runs to its end, Apply writes the chosen profile and Copy report copies.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/window/tests/program_screen.h"

namespace tavonel::testing {
namespace {

using nlohmann::json;

class SysCheckProgram : public ProgramScreen {
 protected:
  void keep(const std::string& name) {
    const char* to = std::getenv("TAVONEL_KEEP_SHOTS");
    if (to && *to) {
      keepShot(std::filesystem::path(to) / name);
    }
  }
  // The Apply button: the only run of the primary colour over 90 pixels wide in the lower half.
  bool findApply(const Shot& s, int& x0, int& x1, int& y) {
    for (int row = s.h / 3; row < s.h; ++row) {
      int run = 0;
      for (int x = 0; x < s.w; ++x) {
        run = s.is(x, row, 0x13a58b, 3) ? run + 1 : 0;
        if (run >= 90 && (x + 1 == s.w || !s.is(x + 1, row, 0x13a58b, 3))) {
          x1 = x;
          x0 = x - run + 1;
          y = row + 10;
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(SysCheckProgram, FirstStartRunsTheCheckAppliesAndCopies) {
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "video": {"fps": 29.97}})";
  ASSERT_TRUE(startProgram({}, {{"HOME", (dir / "work").string()}, {"TAVONEL_SC_SCROLL", "1"}}));
  ASSERT_TRUE(waitForLog("system check: running")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Shot running;
  if (screenshot(running)) keep("syscheck-running.png");
  ASSERT_TRUE(waitForLog("system check: done", std::chrono::seconds(300))) << log();
  const std::string text = log();
  EXPECT_NE(text.find("Readiness "), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  Shot shot;
  ASSERT_TRUE(screenshot(shot));
  keep("syscheck-done.png");
  int x0 = 0, x1 = 0, y = 0;
  ASSERT_TRUE(findApply(shot, x0, x1, y));
  run({"xdotool", "mousemove", std::to_string((x0 + x1) / 2), std::to_string(y), "click", "1"});
  ASSERT_TRUE(waitForLog("system check: profile applied (")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  json settings = json::parse(std::ifstream(dir / "data" / "settings.json"), nullptr, false);
  ASSERT_TRUE(settings.is_object());
  const json& video = settings["video"];
  EXPECT_EQ(video["fps"], 29.97);
  EXPECT_TRUE((video["width"] == 1920 && video["height"] == 1080) || (video["width"] == 1280 && video["height"] == 720))
      << video;
  EXPECT_TRUE(settings["systemCheck"].is_object());

  // Copy report sits left of Run again, left of Apply.
  run({"xdotool", "mousemove", std::to_string(x0 - 8 - 104 - 8 - 54), std::to_string(y), "click", "1"});
  ASSERT_TRUE(waitForLog("test copy: would copy")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(screenshot(shot));
  keep("syscheck-copied.png");
}

}  // namespace
}  // namespace tavonel::testing
