// The Input Settings window in the real program on a private Xvfb: opened on an input's Behaviour tab
// at start, its Delay jog wheel dragged with the pointer, and the delay found in the working session
// the program keeps on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class InputSettingsScreen : public tavonel::testing::ProgramScreen {};

constexpr uint32_t kPrimary = 0x13a58b, kPanel2 = 0x222a35, kBg2 = 0x0d1116;

// The window's top-left corner, found by the current section's row: a 2-pixel accent bar, 36 high,
// with the row's fill right of it, 8 and 10 pixels in from the corner.
bool findWindow(const Shot& s, int& x, int& y, int& height) {
  for (int bx = 0; bx + 3 < s.w; ++bx)
    for (int by = 0; by + 36 < s.h; ++by) {
      if (!s.is(bx, by, kPrimary, 4) || !s.is(bx + 1, by + 35, kPrimary, 4) || !s.is(bx + 3, by + 18, kPanel2, 4) ||
          s.is(bx, by - 1, kPrimary, 4) || !s.is(bx - 3, by + 18, kBg2, 4))
        continue;
      x = bx - 8, y = by - 10;
      // The page host shades the top edge under its title bar: measured from the first row down.
      height = 10;
      while (y + height < s.h && s.is(x + 2, y + height, kBg2, 4)) ++height;
      if (height > 300) return true;
    }
  return false;
}

int delayOnDisk(const fs::path& settings) {
  std::ifstream in(settings);
  const json d = json::parse(in, nullptr, false);
  if (!d.is_object() || !d.contains("inputs") || !d["inputs"].is_array()) return -1;
  for (const json& i : d["inputs"])
    if (i.is_object() && i.value("id", "") == "in-red") return i.contains("videoDelayMs") ? i["videoDelayMs"].get<int>() : 0;
  return -1;
}

}  // namespace

TEST_F(InputSettingsScreen, DraggingTheDelayWheelChangesTheInputOnDisk) {
  const json inputs = json::array({{{"id", "in-red"}, {"kind", "test"}, {"name", "Red"},
                                    {"graph", "color=c=red:size=320x180:rate=25"}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}}, "3.0.2");
  pastFirstRun();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "input-settings:1"}, {"TAVONEL_IS_TAB", "general:behaviour"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();

  Shot shot;
  int x = 0, y = 0, H = 0;
  bool found = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !found && std::chrono::steady_clock::now() < end;) {
    ASSERT_TRUE(screenshot(shot));
    found = findWindow(shot, x, y, H);
    if (!found) std::this_thread::sleep_for(500ms);
  }
  if (!found) keepShot(fs::temp_directory_path() / "input-settings-missing.png");
  ASSERT_TRUE(found) << "no Input Settings window on screen";
  // The body's scrolling area, then the Clicks card above the Picture delay card and its wheel.
  const int bodyY = y + H - std::min(static_cast<int>(0.62f * static_cast<float>(H)), 312) + 52;
  const int wheelY = bodyY + 113 + 12 + 10 + 25 + 13;
  const int wheelX = x + 224 + 12 + 56 + 8 + 30;
  EXPECT_TRUE(shot.is(x + 224 - 14 + 2, bodyY - 10, 0x1b222b, 6)) << "the body's panel";
  ASSERT_EQ(delayOnDisk(dir / "data" / "settings.json"), 0);

  // A click on the section already open wakes the window; then one press, a drag to the right in
  // steps, one release.
  int ms = 0;
  for (int attempt = 0; attempt < 3 && ms <= 0; ++attempt) {
    run({"xdotool", "mousemove", std::to_string(x + 80), std::to_string(y + 28), "sleep", "0.3", "mousedown", "1",
         "sleep", "0.3", "mouseup", "1", "sleep", "1"});
    std::vector<std::string> drag{"xdotool", "mousemove", std::to_string(wheelX), std::to_string(wheelY), "sleep", "0.5",
                                  "mousedown", "1", "sleep", "0.5"};
    for (int i = 1; i <= 8; ++i)
      drag.insert(drag.end(), {"sleep", "0.15", "mousemove", std::to_string(wheelX + 15 * i), std::to_string(wheelY)});
    drag.insert(drag.end(), {"sleep", "0.3", "mouseup", "1"});
    run(drag);
    // The first value written may be one of the drag's own steps: the one kept is the value that stays.
    int seen = 0, steady = 0;
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end && steady < 5;) {
      ms = delayOnDisk(dir / "data" / "settings.json");
      steady = ms > 0 && ms == seen ? steady + 1 : 0;
      seen = ms;
      std::this_thread::sleep_for(300ms);
    }
  }
  EXPECT_GT(ms, 100) << log();
  EXPECT_EQ(ms % 10, 0);
}
