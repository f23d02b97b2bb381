// The graphics editor in the real program on a private Xvfb: opened on its Library tab with timed
// stage commands, two built-in cards clicked, and the stage showing both shapes; a workspace saved
// and taken on air by the air button, in the engine's Program picture through the real renderer; the
// full-screen stage on a window of its own, opened by a timed command and by the toolbar, closed by
// Escape. The last pictures are kept as gfx_editor.png, gfx_program.png, gfx_fullscreen.png and
// gfx_fullscreen_item.png in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class GraphicsEditorScreen : public tavonel::testing::ProgramScreen {};

constexpr uint32_t kRectangle = 0x14b8a6, kEllipse = 0xf0a43a, kLine = 0x293442;

// The stage column ends at the properties column, whose line runs down the page: the item's own
// colours shown there (a colour field, a swatch) are not on the stage.
int propertiesLeft(const Shot& shot, int from) {
  for (int x = from; x < shot.w; ++x)
    if (shot.count(kLine, x, 0, x + 1, shot.h, 3) > shot.h / 2) return x;
  return shot.w;
}

}  // namespace

TEST_F(GraphicsEditorScreen, LibraryCardsAddTheirItemsToANewWorkspaceOnTheStage) {
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"graphics": true}})";
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "graphics"}, {"TAVONEL_GFX_TAB", "library"},
                                {"TAVONEL_GFX_STAGE", "bg2@0,speed1@0.5,replay@3"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  // The side panel's cards are painted here until the renderer's thumbnails come: the first teal
  // and the first orange shape are the Rectangle and Ellipse cards.
  Shot shot;
  Shot::Box rect, ellipse;
  const auto cards = [&] {
    if (!screenshot(shot)) return false;
    rect = shot.find(kRectangle, 0, 0, shot.w / 2, shot.h * 2 / 3, 10);
    ellipse = shot.find(kEllipse, 0, 0, shot.w / 2, shot.h * 2 / 3, 10);
    return rect.n > 50 && ellipse.n > 50;
  };
  const bool found = waitUntil(cards, 90s);
  if (!found) keepShot(fs::temp_directory_path() / "gfx-editor-missing.png");
  ASSERT_TRUE(found) << "no library cards on screen";
  // The first cluster of teal is the Rectangle card (the Gradient bar's is lower down).
  rect = shot.find(kRectangle, rect.x0, rect.y0, rect.x0 + 130, rect.y0 + 60, 10);
  const int stageX0 = rect.x0 + 320, stageX1 = propertiesLeft(shot, stageX0);
  ASSERT_LT(stageX1, shot.w) << "the properties column's line";
  EXPECT_LT(shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 10), 50) << "the stage is empty at first";

  const auto click = [&](int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.3", "mouseup", "1", "sleep", "0.5"});
  };
  click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 12) > 2000; },
                        60s))
      << "the rectangle is on the stage";
  // On a busy machine a click can land while the page is still settling after the first add: the card
  // is found again and pressed again until the ellipse shows (a second ellipse would count the same).
  bool ellipseShown = false;
  for (int attempt = 0; attempt < 3 && !ellipseShown; ++attempt) {
    if (attempt > 0 && screenshot(shot)) {
      const Shot::Box again = shot.find(kEllipse, 0, 0, stageX0, shot.h * 2 / 3, 10);
      if (again.n > 50) ellipse = again;
    }
    click((ellipse.x0 + ellipse.x1) / 2, (ellipse.y0 + ellipse.y1) / 2);
    ellipseShown =
        waitUntil([&] { return screenshot(shot) && shot.count(kEllipse, stageX0, 0, stageX1, shot.h, 12) > 1000; }, 30s);
  }
  EXPECT_TRUE(ellipseShown) << "the ellipse is on the stage";
  // A replay of the workspace's entrance (the stage's script starts one) fades every item in again, so
  // the rectangle is looked for until it has come in, not in the one picture that showed the ellipse.
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 12) > 2000; },
                        30s))
      << "and the rectangle stays";
  keepShot(fs::path(sys::exeFolder()).parent_path() / "gfx_editor.png");
}

TEST_F(GraphicsEditorScreen, ASavedWorkspaceGoesOnProgramAndTheStageShowsFullScreenOnItsOwnWindow) {
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"graphics": true}})";
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "graphics"}, {"TAVONEL_GFX_TAB", "library"},
                                {"TAVONEL_GFX_STAGE", "fullscreen@2"}, {"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  const auto stageWindowShown = [&] {
    return !run({"xdotool", "search", "--onlyvisible", "--name", "^Graphics stage$"}).empty();
  };

  // The timed command opens the stage: a window of its own over the whole display, without the page.
  ASSERT_TRUE(waitForLog("graphics stage: full screen on 1920x1080 at 0,0", std::chrono::seconds(90))) << log();
  ASSERT_TRUE(waitUntil(stageWindowShown, 30s));
  Shot shot;
  ASSERT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kRectangle, 0, 0, shot.w / 2, shot.h, 10) < 50; }, 30s))
      << "the library's cards are covered";
  keepShot(fs::path(sys::exeFolder()).parent_path() / "gfx_fullscreen.png");
  // Escape, given to the stage's window, closes it (the program, a test copy, never takes the focus).
  run({"xdotool", "search", "--name", "^Graphics stage$", "windowfocus", "--sync", "key", "Escape"});
  ASSERT_TRUE(waitForLog("graphics stage: closed", 30s)) << log();
  EXPECT_TRUE(waitUntil([&] { return !stageWindowShown(); }, 30s));

  Shot::Box rect;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    rect = shot.find(kRectangle, 0, 0, shot.w / 2, shot.h * 2 / 3, 10);
    return rect.n > 50;
  }, 90s)) << "no library cards on screen";
  rect = shot.find(kRectangle, rect.x0, rect.y0, rect.x0 + 130, rect.y0 + 60, 10);
  const auto click = [&](int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.3", "mouseup", "1", "sleep", "0.5"});
  };
  click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  const int stageX0 = rect.x0 + 320;
  Shot::Box onStage;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    onStage = shot.find(kRectangle, stageX0, 0, propertiesLeft(shot, stageX0), shot.h, 12);
    return onStage.n > 2000;
  }, 60s)) << "the rectangle is on the stage";

  // The stage column from the line above the air row: the rectangle is 40 % of the stage wide,
  // centred, so the stage ends half of 1.25 times its width below its middle.
  const int cx = (onStage.x0 + onStage.x1) / 2, cy = (onStage.y0 + onStage.y1) / 2;
  const int stageBottom = cy + static_cast<int>((onStage.x1 - onStage.x0) * 1.25 * 9 / 16 / 2);
  int lineY = -1, colLeft = cx, colRight = cx;
  for (int y = stageBottom + 12; y < shot.h && lineY < 0; ++y) {
    if (!shot.is(cx, y, kLine, 4)) continue;
    int l = cx, r = cx;
    while (l > 0 && shot.is(l - 1, y, kLine, 4)) --l;
    while (r + 1 < shot.w && shot.is(r + 1, y, kLine, 4)) ++r;
    if (r - l > 300) lineY = y, colLeft = l, colRight = r;
  }
  ASSERT_GT(lineY, 0) << "the line above the air row";
  EXPECT_LT(colLeft, onStage.x0);
  // The air button ("Save & take on air") is the row's last, right-aligned, at least 132 wide.
  click(colRight - 50, lineY + 13 + 16);

  // Program as the engine draws it, through the Screenshot Program shortcut.
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  std::vector<uint8_t> px;
  int pw = 0, ph = 0;
  const auto teal = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(shots, ec)) fs::remove(e.path(), ec);
    run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "keydown", "ctrl+shift+p", "sleep", "0.4",
         "keyup", "ctrl+shift+p", "sleep", "0.2"});
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      for (const auto& e : fs::directory_iterator(shots, ec)) {
        std::this_thread::sleep_for(500ms);
        std::vector<uint8_t> bytes;
        if (!tavonel::readFileBytes(e.path().string(), bytes) || !tavonel::decodeImage(bytes, px, pw, ph)) continue;
        const uint8_t* p = &px[(size_t(ph / 2) * size_t(pw) + size_t(pw / 2)) * 4];
        if (p[0] < 90 && p[1] > 140 && p[2] > 120) {
          fs::copy_file(e.path(), fs::path(sys::exeFolder()).parent_path() / "gfx_program.png",
                        fs::copy_options::overwrite_existing, ec);
          return true;
        }
      }
      std::this_thread::sleep_for(300ms);
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(teal, 90s)) << "the workspace's rectangle in the Program picture\n" << log();

  // The toolbar's full-screen button (the column's last, 28 from its right edge), above the stage area,
  // which is centred about the stage's middle and ends 12 above the playback row.
  const int areaBottom = lineY - 12 - 32 - 12;
  const int toolbarTop = 2 * cy - areaBottom - 12 - 32;
  click(colRight - 28 + 15, toolbarTop + 2 + 14);
  ASSERT_TRUE(waitUntil(stageWindowShown, 30s)) << "the full-screen stage opens from the toolbar\n" << log();
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kRectangle, 0, 0, shot.w, shot.h, 12) > 20000; }, 30s))
      << "the rectangle at full size";
  keepShot(fs::path(sys::exeFolder()).parent_path() / "gfx_fullscreen_item.png");
  // Escape again, now with the renderer's picture on it. (A double-click is judged in frames, which a
  // loaded machine draws too slowly for one here: the headless page test clicks twice instead.)
  run({"xdotool", "search", "--name", "^Graphics stage$", "windowfocus", "--sync", "key", "Escape"});
  EXPECT_TRUE(waitUntil([&] { return !stageWindowShown(); }, 30s)) << "Escape closes it";
}
