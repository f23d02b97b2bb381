// The graphics editor in the real program on a private Xvfb: opened on its Library tab with timed
// stage commands, two built-in cards clicked, and the stage showing both shapes. The last picture is
// kept as gfx_editor.png in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/window/tests/program_screen.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tavonel::testing::Shot;
class GraphicsEditorScreen : public tavonel::testing::ProgramScreen {};

constexpr uint32_t kRectangle = 0x14b8a6, kEllipse = 0xf0a43a;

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
  if (!found) fs::copy_file(dir / "shot.png", fs::temp_directory_path() / "gfx-editor-missing.png",
                            fs::copy_options::overwrite_existing);
  ASSERT_TRUE(found) << "no library cards on screen";
  // The first cluster of teal is the Rectangle card (the Gradient bar's is lower down).
  rect = shot.find(kRectangle, rect.x0, rect.y0, rect.x0 + 130, rect.y0 + 60, 10);
  const int stageX0 = rect.x0 + 320, stageX1 = shot.w;
  EXPECT_LT(shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 10), 50) << "the stage is empty at first";

  const auto click = [&](int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep",
         "0.3", "mouseup", "1", "sleep", "0.5"});
  };
  click((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 12) > 2000; },
                        60s))
      << "the rectangle is on the stage";
  click((ellipse.x0 + ellipse.x1) / 2, (ellipse.y0 + ellipse.y1) / 2);
  EXPECT_TRUE(waitUntil([&] { return screenshot(shot) && shot.count(kEllipse, stageX0, 0, stageX1, shot.h, 12) > 1000; },
                        60s))
      << "the ellipse is on the stage";
  EXPECT_GT(shot.count(kRectangle, stageX0, 0, stageX1, shot.h, 12), 2000) << "and the rectangle stays";
  std::error_code ec;
  fs::copy_file(dir / "shot.png", fs::path(sys::exeFolder()).parent_path() / "gfx_editor.png",
                fs::copy_options::overwrite_existing, ec);
}
