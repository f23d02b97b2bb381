// A delayed copy of an input in the real program on a private Xvfb, with the real engine: a clip whose
// frames carry their number in their brightness, beside its copy 500 ms late in a two-input layout on
// Program, read back with the Screenshot Program shortcut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

// Frame n of the clip has luma 16 + 5 (n mod 40).
constexpr int kCycle = 40;

int numberAt(const std::vector<uint8_t>& px, int w, int x, int y) {
  const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
  return static_cast<int>(std::lround(p[1] / (255.0 / 219.0) / 5.0)) % kCycle;
}

class DelayScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }
};

}  // namespace

TEST_F(DelayScreen, ADelayedCopyHalfASecondLateLagsItsInputByFifteenFramesOnProgram) {
  const fs::path clip = dir / "work" / "counter.mkv";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                      "nullsrc=s=320x180:r=30,format=yuv420p,geq=lum='16+5*mod(N\\,40)':cb=128:cr=128", "-t", "20",
                      "-c:v", "libx264", "-qp", "0", "-preset", "ultrafast", clip.string()}));
  pastFirstRun();
  // The copy as "Add video delay" makes it, and a layout of the input beside its copy.
  const json inputs = json::array({
      {{"id", "in-cam"}, {"kind", "url"}, {"file", true}, {"name", "Counter"}, {"url", clip.string()}},
      {{"id", "in-late"},
       {"kind", "layers"},
       {"name", "Counter (0.5 s delay)"},
       {"layers", json::array({{{"src", "i:in-cam"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"visible", true}}})},
       {"delayOf", "in-cam"},
       {"videoDelayMs", 500}},
      {{"id", "in-pair"},
       {"kind", "layers"},
       {"name", "Side by side"},
       {"layers", json::array({{{"src", "i:in-cam"}, {"x", 0}, {"y", 0}, {"w", 0.5}, {"h", 1}},
                               {{"src", "i:in-late"}, {"x", 0.5}, {"y", 0}, {"w", 0.5}, {"h", 1}}})}},
  });
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 2}, {"previewIndex", 0}}, "3.0.2");
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(waitForLog("shown 15 frames late", 120s)) << log();

  // The lag over a few Program pictures, once the copy has held its first picture for the delay.
  std::vector<int> lags;
  for (auto end = std::chrono::steady_clock::now() + 90s; lags.size() < 5 && std::chrono::steady_clock::now() < end;) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!programShot(px, w, h) || w < 4 || h < 2) continue;
    const int lag = (numberAt(px, w, w / 4, h / 2) - numberAt(px, w, 3 * w / 4, h / 2) + kCycle) % kCycle;
    if (lag > 0) lags.push_back(lag);
  }
  Shot screen;
  if (screenshot(screen)) keep("delayed-copy-window.png");
  if (!programShots().empty()) keep("delayed-copy-program.png", programShots().back());
  ASSERT_EQ(lags.size(), 5u) << log();
  std::sort(lags.begin(), lags.end());
  EXPECT_GE(lags[2], 14);
  EXPECT_LE(lags[2], 16);
}
