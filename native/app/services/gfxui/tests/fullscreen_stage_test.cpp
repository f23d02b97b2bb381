// The full-screen stage of the graphics pages: letterboxed on black over the main window when there is
// no window of its own, on the window it is given when there is one, and closed by Escape or a
// double-click.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;

TEST(GraphicsFullscreenStage, LetterboxedOnBlackAndClosedByEscapeOrDoubleClick) {
  EXPECT_FLOAT_EQ(letterbox(ImVec2(0, 0), ImVec2(1024, 768)).min.y, (768 - 576) / 2.0f);
  const Letterbox wide = letterbox(ImVec2(0, 0), ImVec2(3440, 1440));
  EXPECT_FLOAT_EQ(wide.min.x, (3440 - 2560) / 2.0f);
  EXPECT_FLOAT_EQ(wide.max.y, 1440);

  mwtest::Harness h(ImVec2(1024, 768));
  bool open = true;
  ImVec2 painted[2];
  const std::function<void()> body = [&] {
    mwtest::inWindow("main", [] {});
    if (open) drawFullscreenStage(nullptr, "gfx-fullscreen", open, [&](ImDrawList*, ImVec2 a, ImVec2 b) {
      painted[0] = a;
      painted[1] = b;
    }, true);
  };
  const auto frame = [&] { h.frame(body); };
  frame();
  frame();
  EXPECT_FLOAT_EQ(painted[0].y, 96);
  EXPECT_FLOAT_EQ(painted[1].x, 1024);
  h.key(41);
  frame();
  EXPECT_FALSE(open);
  open = true;
  frame();
  h.click(ImVec2(500, 400), body);
  EXPECT_TRUE(open);
  h.click(ImVec2(500, 400), body);
  EXPECT_FALSE(open);
}

// A window of its own that takes the stage: each frame the stage is begun and ended on it, by name.
struct OwnWindow : StageWindow {
  std::vector<std::string> calls;
  bool begin(const std::string& name, bool) override {
    calls.push_back("begin " + name);
    return true;
  }
  void end() override { calls.push_back("end"); }
};

TEST(GraphicsFullscreenStage, GoesOnTheWindowItIsGiven) {
  mwtest::Harness h(ImVec2(1024, 768));
  OwnWindow own;
  bool open = true;
  int painted = 0;
  h.frame([&] { drawFullscreenStage(&own, "gfxlib-fullscreen", open, [&](ImDrawList*, ImVec2, ImVec2) { ++painted; }, false); });
  EXPECT_EQ(own.calls, (std::vector<std::string>{"begin gfxlib-fullscreen", "end"}));
  EXPECT_EQ(painted, 1);
  EXPECT_TRUE(open);
}

}  // namespace
