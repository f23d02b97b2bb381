// The real `tavonel` with the real engine and four generated inputs on a private Xvfb: the inputs
// panel shows four cards with the engine's live pictures, the GFX strip shows its 21 keys, and a
// pointer click on a card (through the X server, as a user's) puts that input on Preview.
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

class CardsScreen : public tavonel::testing::ProgramScreen {};

}  // namespace

TEST_F(CardsScreen, FourGeneratedInputsShowLiveCardsAndAClickPutsOneOnPreview) {
  struct Colour {
    const char* name;
    uint32_t rgb;
  };
  const Colour colours[] = {{"red", 0xff0000}, {"blue", 0x0000ff}, {"lime", 0x00ff00}, {"yellow", 0xffff00}};
  std::vector<std::string> names;
  for (const Colour& c : colours) names.push_back(c.name);
  const fs::path show = colourShow(names);
  // Not a first run: no language chooser or system check over the cards.
  pastFirstRun();

  // A new Preview makes the show unsaved: close without saving.
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << "no window on screen\n" << log();

  // The window is 1600 x 900: the GFX strip from y 517 (36 high), the inputs panel from y 595.
  const int panelTop = top + 590, panelBottom = top + 800;
  Shot shot;
  auto allCards = [&] {
    for (const Colour& col : colours)
      if (shot.find(col.rgb, left, panelTop, left + 1250, panelBottom).n < 150 * 80) return false;
    return true;
  };
  for (auto end = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < end;) {
    ASSERT_TRUE(screenshot(shot));
    if (allCards()) break;
    std::this_thread::sleep_for(500ms);
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) keepShot(keep);
  // Each card shows its own input's picture from the engine, left to right in input order.
  int lastX = -1;
  for (const Colour& col : colours) {
    const Shot::Box b = shot.find(col.rgb, left, panelTop, left + 1250, panelBottom);
    EXPECT_GE(b.n, 150 * 80) << col.name << " card picture\n" << log();
    EXPECT_GT(b.x0, lastX) << col.name;
    lastX = b.x0;
  }
  // The strip's 21 keys: runs of the dark key face along a row through their upper half.
  int runs = 0, length = 0;
  const int stripRow = top + 517 + 9;
  for (int x = left; x < left + 1600; ++x) {
    if (shot.is(x, stripRow, 0x282b31, 8)) ++length;
    else {
      runs += length >= 15;
      length = 0;
    }
  }
  EXPECT_EQ(runs, 21) << "GFX slot keys";

  // A click on the yellow card's picture puts yellow on Preview (the left monitor).
  const Shot::Box yellow = shot.find(0xffff00, left, panelTop, left + 1250, panelBottom);
  ASSERT_GT(yellow.n, 0);
  run({"xdotool", "mousemove", std::to_string((yellow.x0 + yellow.x1) / 2), std::to_string((yellow.y0 + yellow.y1) / 2),
       "click", "1"});
  bool onPreview = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end && !onPreview;) {
    ASSERT_TRUE(screenshot(shot));
    onPreview = shot.is(left + 30, top + 60, 0xffff00, 24);
    if (!onPreview) std::this_thread::sleep_for(300ms);
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT_AFTER"))
    keepShot(keep);
  EXPECT_TRUE(onPreview) << "Preview shows the clicked input\n" << log();
  EXPECT_TRUE(shot.is(left + 1560, top + 60, 0xff0000, 24)) << "Program keeps the red input";

  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
