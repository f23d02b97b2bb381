// The real `tavonel` with the real engine on a private Xvfb: a red Program, the portrait output on, and
// "settings:portrait" opening the Portrait & captions page on its Portrait tab. The page's phone frame
// shows the live portrait picture (red) with the portrait output's status line under it, "Try it" on the
// Punch-in tab reaches the portrait step, and Done closes the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class PortraitPageScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }
};

// The page's phone frame: the box of its near-black frame colour where the page's preview column is
// (the page's window is placed at 300, 120 on the screen, where the main window's client area starts
// at left, top: the corner).
Shot::Box phoneFrame(const Shot& shot, int left, int top) {
  return shot.find(0x050607, left + 305, top + 150, left + 560, top + 640, 1);
}

}  // namespace

TEST_F(PortraitPageScreen, LivePortraitPictureTryItAndDone) {
  const json inputs = json::array({{{"id", "in-red"}, {"kind", "test"}, {"name", "red"},
                                    {"graph", "color=c=red:size=320x180:rate=25"}},
                                   {{"id", "in-blue"}, {"kind", "test"}, {"name", "blue"},
                                    {"graph", "color=c=blue:size=320x180:rate=25"}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "systemCheck": false,
            "portrait": {"enabled": true, "layout": "crop"},
            "pageBounds": {"portrait": [300, 120, 980, 760]}})";
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_OPEN_WINDOW", "settings:portrait"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int mainLeft = -1, mainTop = -1;
  ASSERT_TRUE(windowOrigin(mainLeft, mainTop)) << "no window on screen\n" << log();

  // The phone frame holds the live portrait picture: red from edge to edge, inset by the frame.
  Shot shot;
  Shot::Box frame;
  int red = 0;
  const bool live = until(shot, [&] {
    frame = phoneFrame(shot, mainLeft, mainTop);
    if (frame.x1 - frame.x0 < 150) return false;
    red = shot.count(0xff0000, frame.x0 + 10, frame.y0 + 10, frame.x1 - 10, frame.y1 - 10, 40);
    return red > (frame.x1 - frame.x0 - 20) * (frame.y1 - frame.y0 - 20) * 9 / 10;
  });
  keep("portrait-page.png");
  ASSERT_TRUE(live) << "frame " << frame.x0 << "," << frame.y0 << " - " << frame.x1 << "," << frame.y1 << ", red " << red
                    << "\n" << log();
  // Under the Phone preview button, the portrait output's own status line: no destination takes the
  // portrait picture in this show, and the line says so.
  Shot::Box statusText;
  const bool statusShown = until(shot, [&] {
    frame = phoneFrame(shot, mainLeft, mainTop);
    statusText = shot.find(0xffffff, frame.x0 - 12, frame.y1 + 84, frame.x1 + 12, frame.y1 + 140, 140);
    return statusText.n > 150;
  });
  EXPECT_TRUE(statusShown) << "text pixels under the button: " << statusText.n << "\n" << log();
  // The frame's left edge, 7 units of its colour, while the page is open.
  auto frameEdge = [](const Shot& s, const Shot::Box& f) { return s.count(0x050607, f.x0 + 1, f.y0 + 20, f.x0 + 6, f.y1 - 20, 1); };
  const int edge = frameEdge(shot, frame);
  EXPECT_GT(edge, 5 * (frame.y1 - frame.y0 - 40) * 8 / 10);
  // 212 x 377 units: the 9:16 phone frame.
  EXPECT_NEAR(static_cast<double>(frame.y1 - frame.y0) / (frame.x1 - frame.x0), 16.0 / 9.0, 0.03);

  // The content starts 19 units left of the frame and 56 above it; the tab bar is its top 40 units.
  const int left = frame.x0 - 19, top = frame.y0 - 56;
  // Punch-in is the third tab shown; "Try it" sits at the right end of its header.
  click(left + 340, top + 20);
  std::this_thread::sleep_for(1s);
  // "Try it": 18 units in from the page's right edge, the header's middle.
  const int right = left + 980;
  bool tried = false;
  for (int dx = 30; dx <= 70 && !tried; dx += 20) {
    click(right - dx, top + 40 + 32);
    tried = waitForLog("punch-in (Try it)", 5s);
  }
  EXPECT_TRUE(tried) << log();

  // Done (the primary button at the bottom right) closes the page: its frame leaves the screen.
  bool closed = false;
  for (int dy = 0; dy <= 60 && !closed; dy += 20) {
    click(right - 50, top + 760 - dy - 30);
    closed = until(shot, [&] { return frameEdge(shot, frame) < edge / 2; }, 5s);
  }
  EXPECT_TRUE(closed) << log();
}
