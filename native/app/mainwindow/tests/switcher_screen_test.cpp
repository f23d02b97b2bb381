// The real `tavonel` with the real engine and two generated inputs on a private Xvfb: a screenshot of
// the whole screen must show the switcher: the header band, the two monitors with their meters, the
// transition bar with QUICK PLAY, CUT and the T-bar, the destinations strip and the status bar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

class SwitcherScreen : public tavonel::testing::ProgramScreen {};

}  // namespace

TEST_F(SwitcherScreen, TheProgramDrawsTheHeaderTheMonitorsAndTheTransitionBar) {
  if (sys::findProgram("import").empty()) GTEST_SKIP() << "ImageMagick's import is not installed";
  // Program red, Preview blue: the monitors must show the engine's pictures of the right inputs.
  const fs::path show = colourShow({"red", "blue"});
  // Not a first run: no language chooser or system check over the switcher.
  pastFirstRun();

  ASSERT_TRUE(startProgram(show, {{"TAVONEL_LOG_COMMANDS", "1"}}));
  // Both generated inputs reach the engine, and the window shows after the splash.
  ASSERT_TRUE(waitForLog("\"cmd\":\"source_open\"")) << log();
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  // Where the window is: the server has no window manager, so its geometry is what the program asked.
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << "no window on screen\n" << log();
  // The monitors' pictures follow within a few frames; a busy machine may take longer.
  Shot shot;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    ASSERT_TRUE(screenshot(shot));
    if (shot.is(left + 30, top + 60, 0x0000ff, 24) && shot.is(left + 1560, top + 60, 0xff0000, 24)) break;
    std::this_thread::sleep_for(500ms);
  }

  // The window is 1600 x 900 at scale 1: header 36 high; monitors 670 wide from x 8 and y 44,
  // Program at x 922; the transition bar at x 725, 150 wide.
  // The header band; its upper rows carry the test copy's banner.
  EXPECT_GE(shot.count(0x0d1116, left, top + 28, left + 1600, top + 35), 1500 * 6) << "header band";
  // The monitors show their inputs, with their level meters (#0d1116) beside them.
  EXPECT_TRUE(shot.is(left + 30, top + 60, 0x0000ff, 24)) << "Preview monitor shows the blue input";
  EXPECT_TRUE(shot.is(left + 1560, top + 60, 0xff0000, 24)) << "Program monitor shows the red input";
  // Meters: 23 wide, 8 beside the monitors; inside their 4-unit inset, left of the first bar.
  EXPECT_TRUE(shot.is(left + 686 + 2, top + 50, 0x0d1116, 2)) << "Preview meter";
  EXPECT_TRUE(shot.is(left + 686 + 5, top + 50, 0x0a0d11, 2)) << "Preview meter's bar";
  EXPECT_TRUE(shot.is(left + 922 - 31 + 2, top + 50, 0x0d1116, 2)) << "Program meter";
  // The transition bar: QUICK PLAY in the accent, CUT below it, the T-bar's slot in accent and
  // Program red along its centre line.
  const int barLeft = left + 725, barRight = barLeft + 150;
  EXPECT_GE(shot.count(0x13a58b, barLeft, top + 44, barRight, top + 480), 150 * 30) << "QUICK PLAY";
  EXPECT_GE(shot.count(0xe5484d, barLeft + 70, top + 200, barLeft + 80, top + 480), 100) << "T-bar slot";
  EXPECT_GE(shot.count(0x0d1116, barLeft + 10, top + 44, barRight - 10, top + 480), 100 * 20) << "CUT";

  // The bottom edge: the destinations strip with Go Live (--live darkened a quarter) at its right end,
  // and the status bar under it with the engine's figures in dim text on --bg-2.
  EXPECT_GE(shot.count(0x247b51, left + 1600 - 186, top + 900 - 78 + 5, left + 1590, top + 900 - 26 - 5), 150 * 30)
      << "Go Live";
  EXPECT_GE(shot.count(0x0d1116, left, top + 900 - 24, left + 1600, top + 900), 1000 * 10) << "status bar";
  // The figures' labels and values: text pixels well above the bar's dark background.
  int textPixels = 0;
  for (int y = top + 900 - 24; y < top + 900; ++y)
    for (int x = left; x < left + 800; ++x) textPixels += shot.is(x, y, 0x9aa5b4, 40) || shot.is(x, y, 0x6b7686, 40);
  EXPECT_GE(textPixels, 150) << "status figures";

  // A copy for eyes, kept beside the test's output when asked for.
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) keepShot(keep);
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
