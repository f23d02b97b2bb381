// The real `tavonel` with the real engine and five generated inputs on a private Xvfb: the Preview
// monitor carries the safe-area guides and an RGB waveform of the engine's Preview picture, and a
// pointer click on the strip's Switcher button shows the Control view with the multiview of the
// engine's inputs and the control deck.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class MonitorScreen : public tavonel::testing::ProgramScreen {};

}  // namespace

TEST_F(MonitorScreen, GuidesAndWaveformOverPreviewThenTheControlView) {
  struct Colour {
    const char* name;
    uint32_t rgb;
  };
  const Colour colours[] = {{"red", 0xff0000}, {"blue", 0x0000ff}, {"lime", 0x00ff00}, {"yellow", 0xffff00}, {"fuchsia", 0xff00ff}};
  std::vector<std::string> names;
  for (const Colour& c : colours) names.push_back(c.name);
  const fs::path show = colourShow(names);
  pastFirstRun({{"monitorOverlays", {{"pvw", {{"safe", "ebu"}, {"scope", "wfRgb"}, {"zoom", false}}}}}});
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << "no window on screen\n" << log();

  // The Preview monitor (upper left): the yellow 90 % frame, and over an opaque scope the blue input's
  // waveform: a blue trace at the top of the plot and the red (and green) trace at its bottom, the thin
  // lines softened by the texture's filtering, while the picture itself is covered.
  const int x0 = left, y0 = top + 40, x1 = left + 800, y1 = top + 500;
  auto bluish = [](int r, int g, int b) { return b > 90 && b - std::max(r, g) > 50; };
  auto reddish = [](int r, int g, int b) { return r > 90 && r - std::max(g, b) > 50; };
  Shot shot;
  const bool scoped = until(shot, [&] {
    return shot.count(0xe6c109, x0, y0, x1, y1, 20) > 300 && shot.countIf(bluish, x0, y0, x1, y1) > 150 &&
           shot.countIf(reddish, x0, y0, x1, y1) > 150;
  });
  keep("monitor-scope.png");
  EXPECT_TRUE(scoped) << "guides " << shot.count(0xe6c109, x0, y0, x1, y1, 20) << ", blue trace "
                      << shot.countIf(bluish, x0, y0, x1, y1) << ", red trace " << shot.countIf(reddish, x0, y0, x1, y1)
                      << "\n" << log();
  // The scope covers the picture: a trace, not a monitor full of the blue input.
  EXPECT_LT(shot.countIf(bluish, x0, y0, x1, y1), 5000);

  // The strip's Switcher button: 546 px from the window's right edge, in the strip above the status bar.
  run({"xdotool", "mousemove", std::to_string(left + 1600 - 546 + 75), std::to_string(top + 900 - 26 - 26), "click", "1"});
  // The Control view: the board under its title bar, the PROGRAM monitor framed in red, eight tiles
  // with the engine's five pictures in their left parts, and the deck's lit red PROGRAM key.
  const float k = std::min((900.0f - 36 - 52 - 26 - 42) / 1072, 1600.0f / 1712);
  const int tilesTop = top + 36 + 42 + static_cast<int>(490 * k), tilesBottom = tilesTop + static_cast<int>(240 * k);
  const bool control = until(shot, [&] {
    for (const Colour& col : colours)
      if (shot.count(col.rgb, left, tilesTop, left + 1600, tilesBottom, 24) < 2000) return false;
    return shot.count(0xe8190d, left, tilesBottom, left + 1600, top + 900, 30) > 200;
  });
  keep("monitor-control.png");
  for (const Colour& col : colours)
    EXPECT_GE(shot.count(col.rgb, left, tilesTop, left + 1600, tilesBottom, 24), 2000) << col.name << " tile\n";
  EXPECT_TRUE(control) << log();
  EXPECT_GT(shot.count(0xe5484d, left, top + 36, left + 1600, tilesTop, 16), 1000) << "PROGRAM monitor frame";
}
