// The real program under a window manager (openbox, as on a desktop): whatever the window manager does
// to the main window (place it, resize it, maximise, minimise and restore it, make it fullscreen, move
// it), the program goes on running and draws its whole interface at the window's new size.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/main/tests/desktop_window.h"
#include "app/window/tests/program_screen.h"

using namespace std::chrono_literals;
using tavonel::testing::Shot;

namespace {

class Desktop : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "openbox"}; }

  WindowBox box() { return windowBox(xvfb.display, "Tavonel"); }

  // Whether the screen shows the interface drawn over the whole client area of the window, in its
  // place: the top bar (with its texts) at the window's top edge and the status bar (with its texts) at
  // its bottom edge, across the whole width without a pixel of the server's black background.
  bool drawnAcross(const WindowBox& b, std::string& why) {
    Shot shot;
    if (!screenshot(shot)) return why = "no screenshot", false;
    const auto unpainted = [](int r, int g, int bl) { return r <= 2 && g <= 2 && bl <= 2; };
    const auto light = [](int r, int g, int bl) { return std::min({r, g, bl}) > 150; };
    const int x0 = b.x + 2, x1 = b.x + b.width - 2;
    const int topBlack = shot.countIf(unpainted, x0, b.y + 2, x1, b.y + 30);
    const int bottomBlack = shot.countIf(unpainted, x0, b.y + b.height - 22, x1, b.y + b.height - 4);
    const int topText = shot.countIf(light, x0, b.y, x1, b.y + 36);
    const int bottomText = shot.countIf(light, x0, b.y + b.height - 26, x1, b.y + b.height);
    why = "unpainted " + std::to_string(topBlack) + " in the top bar and " + std::to_string(bottomBlack) +
          " in the status bar, text pixels " + std::to_string(topText) + " and " + std::to_string(bottomText) + " in " +
          std::to_string(b.width) + "x" + std::to_string(b.height) + " at " + std::to_string(b.x) + "," +
          std::to_string(b.y);
    return topBlack < b.width / 50 && bottomBlack < b.width / 50 && topText > 30 && bottomText > 30;
  }

  // Waits until the window has the box `fits` asks for and the interface is drawn across it.
  ::testing::AssertionResult drawsWhen(const char* what, const std::function<bool(const WindowBox&)>& fits) {
    std::string why = "the window never had that size";
    const bool ok = waitUntil([&] {
      const WindowBox b = box();
      return b.mapped && fits(b) && drawnAcross(b, why);
    }, 60s);
    // TAVONEL_KEEP_SHOTS names a folder that keeps the last screenshot of each step, to look at.
    if (const char* keep = std::getenv("TAVONEL_KEEP_SHOTS")) {
      std::error_code ec;
      std::filesystem::copy_file(dir / "shot.png", std::filesystem::path(keep) / ("desktop " + std::string(what) + ".png"),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (program->poll()) return ::testing::AssertionFailure() << what << ": the program ended\n" << log();
    if (!ok) return ::testing::AssertionFailure() << what << ": " << why << "\n" << log();
    return ::testing::AssertionSuccess();
  }
};

}  // namespace

TEST_F(Desktop, TheWindowDrawsThroughEveryChangeTheWindowManagerMakes) {
  ASSERT_TRUE(xvfb.manager) << "no window manager on the display";
  pastFirstRun();
  ASSERT_TRUE(startProgram({}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  const auto any = [](const WindowBox& b) { return b.found(); };
  ASSERT_TRUE(drawsWhen("as placed", any));

  // The program shows its window maximised: it is made a window of its own size first, the way a user
  // does before dragging its edges.
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", false));
  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Tavonel", 40, 30, 1760, 990));
  const auto restored = [](const WindowBox& b) { return b.width == 1760 && b.height == 990; };
  EXPECT_TRUE(drawsWhen("resized to 1760 x 990", restored));

  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", true));
  // The test desktop's work area leaves room for panels at the right and the bottom.
  EXPECT_TRUE(drawsWhen("maximised", [](const WindowBox& b) { return b.width == 1600 && b.height == 900; }));
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "maximized", false));
  EXPECT_TRUE(drawsWhen("restored", restored));

  ASSERT_TRUE(moveResizeWindow(xvfb.display, "Tavonel", 120, 70, 1760, 990));
  EXPECT_TRUE(drawsWhen("moved", [](const WindowBox& b) {
    return b.width == 1760 && std::abs(b.x - 120) <= 8 && std::abs(b.y - 70) <= 40;
  }));

  ASSERT_TRUE(minimiseWindow(xvfb.display, "Tavonel"));
  EXPECT_TRUE(waitUntil([&] { return !box().mapped; }, 30s)) << "minimised";
  ASSERT_TRUE(activateWindow(xvfb.display, "Tavonel"));
  EXPECT_TRUE(drawsWhen("restored from the task bar", restored));

  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "fullscreen", true));
  EXPECT_TRUE(drawsWhen("fullscreen", [](const WindowBox& b) { return b.width == 1920 && b.height == 1080; }));
  ASSERT_TRUE(setWindowState(xvfb.display, "Tavonel", "fullscreen", false));
  EXPECT_TRUE(drawsWhen("out of fullscreen", restored));

  EXPECT_FALSE(program->poll()) << log();
}
