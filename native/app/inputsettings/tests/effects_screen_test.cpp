// The Effects and Colour Adjust sections in the real program on a private Xvfb: a Mirror / Flip added
// to the red-and-blue input on Program turns the engine's Program picture (taken with the Screenshot
// Program shortcut) round, and Auto levels and Auto white balance on a file input write the levels and
// the balance the engine's picture of it gives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"
#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

constexpr uint32_t kFxPrimary = 0x13a58b, kFxPanel2 = 0x222a35, kFxBg2 = 0x0d1116, kFxPanel = 0x1b222b;
constexpr uint32_t kLine2 = 0x3a475a;

class EffectsScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // The Input Settings window by its current section's row (a 2-pixel accent bar 36 high with the
  // row's fill right of it): its top-left corner, height and width.
  bool findWindow(Shot& s, int& x, int& y, int& H, int& W) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (!screenshot(s)) return false;
      for (int bx = 3; bx + 3 < s.w; ++bx)
        for (int by = 1; by + 36 < s.h; ++by) {
          if (!s.is(bx, by, kFxPrimary, 4) || !s.is(bx + 1, by + 35, kFxPrimary, 4) || !s.is(bx + 3, by + 18, kFxPanel2, 4) ||
              s.is(bx, by - 1, kFxPrimary, 4) || !s.is(bx - 3, by + 18, kFxBg2, 4))
            continue;
          x = bx - 8, y = by - 10, H = 10;
          while (y + H < s.h && s.is(x + 2, y + H, kFxBg2, 4)) ++H;
          // The body's panel runs to the window's right edge along its last row.
          W = 211;
          while (x + W < s.w && s.is(x + W, y + H - 2, kFxPanel, 4)) ++W;
          if (H > 300 && W > 500) return true;
        }
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  static json inputOnDisk(const fs::path& settings, const std::string& id) {
    std::ifstream in(settings);
    const json d = json::parse(in, nullptr, false);
    if (d.is_object() && d.contains("inputs") && d["inputs"].is_array())
      for (const json& i : d["inputs"])
        if (i.is_object() && i.value("id", "") == id) return i;
    return nullptr;
  }
};

bool red(const uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; }
bool blue(const uint8_t* p) { return p[2] > 150 && p[0] < 90 && p[1] < 90; }

}  // namespace

TEST_F(EffectsScreen, AMirrorAddedToTheProgramInputTurnsTheProgramPictureRound) {
  const fs::path clip = dir / "work" / "rb.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x180:r=25,drawbox=x=160:y=0:w=160:h=180:color=blue:t=fill",
                      "-t", "60", "-pix_fmt", "yuv420p", clip.string()}));
  const json inputs = json::array({{{"id", "in-rb"}, {"kind", "url"}, {"file", true}, {"name", "Red blue"},
                                    {"url", clip.string()}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}}, "3.0.2");
  pastFirstRun();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "input-settings:1"}, {"TAVONEL_IS_TAB", "effects"},
                                  {"TAVONEL_SHOT_DIR", (dir / "shots").string()}, {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  std::vector<uint8_t> px;
  int pw = 0, ph = 0;
  auto at = [&](double fx, double fy) {
    return &px[(size_t(fy * ph) * size_t(pw) + size_t(fx * pw)) * 4];
  };
  bool before = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !before && std::chrono::steady_clock::now() < end;)
    before = programShot(px, pw, ph) && red(at(0.25, 0.5)) && blue(at(0.75, 0.5));
  ASSERT_TRUE(before) << "Program shows red on the left, blue on the right " << pw << "x" << ph << "\n" << log();

  Shot shot;
  int x = 0, y = 0, H = 0, W = 0;
  ASSERT_TRUE(findWindow(shot, x, y, H, W)) << "no Input Settings window on screen";
  // The body's scrolling area; the list card's "+  Add effect" field first in it.
  const int bodyY = y + H - std::min(static_cast<int>(0.62f * static_cast<float>(H)), 292) + 52;
  const int comboX = x + 224 + 12 + 60, comboY = bodyY + 10 + 12;
  click(comboX, comboY);
  // The popup under the field, found by its strong border: its rows 30 high after a 4-pixel padding,
  // "Mirror / Flip" the last of seven. Over the field when the window has no room for it below.
  Shot open;
  int popupTop = -1;
  const auto border = [&](int py) {
    return open.is(comboX, py, kLine2, 3) && open.is(comboX + 40, py, kLine2, 3) && !open.is(comboX, py + 2, kLine2, 3);
  };
  for (int attempt = 0; attempt < 20 && popupTop < 0; ++attempt) {
    ASSERT_TRUE(screenshot(open));
    for (int py = comboY; py < comboY + 80 && popupTop < 0; ++py)
      if (border(py)) popupTop = py;
    for (int py = comboY - 12 - 2 * 4 - 7 * 30 - 2; py < comboY - 12 && popupTop < 0; ++py)
      if (border(py)) popupTop = py;
    if (popupTop < 0) std::this_thread::sleep_for(300ms);
  }
  ASSERT_GE(popupTop, 0) << "the add list opened";
  click(comboX, popupTop + 1 + 4 + 6 * 30 + 15);

  bool flipped = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !flipped && std::chrono::steady_clock::now() < end;)
    flipped = programShot(px, pw, ph) && blue(at(0.25, 0.5)) && red(at(0.75, 0.5));
  const json in = inputOnDisk(dir / "data" / "settings.json", "in-rb");
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) {
    screenshot(open);
    keepShot(keep);
  }
  EXPECT_TRUE(flipped) << "Program turned round by the effect: " << in.dump() << "\n" << log();
  ASSERT_TRUE(in.is_object());
  ASSERT_TRUE(in["look"]["effects"].is_array());
  ASSERT_EQ(in["look"]["effects"].size(), 1u);
  EXPECT_EQ(in["look"]["effects"][0]["type"], "flip");
}

TEST_F(EffectsScreen, AutoLevelsAndAutoWhiteBalanceTakeTheEnginesPictureOfAFile) {
  // One testsrc2 picture, held for a minute: the same picture every time it is read back.
  const fs::path still = dir / "work" / "t.png", clip = dir / "work" / "t.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180", "-frames:v", "1", still.string()}));
  ASSERT_TRUE(ffmpeg({"-loop", "1", "-i", still.string(), "-t", "60", "-r", "25", "-pix_fmt", "yuv420p", clip.string()}));
  std::vector<uint8_t> bytes, rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(tavonel::readFileBytes(still.string(), bytes) && tavonel::decodeImage(bytes, rgba, w, h, 160));
  const auto levels = tavonel::effects::autoBlackWhite(rgba.data(), int64_t(w) * h);
  const auto balance = tavonel::effects::autoWhiteBalance(rgba.data(), int64_t(w) * h);
  ASSERT_TRUE(levels && balance);
  // Far enough from the defaults that a value written by Auto tells from none.
  ASSERT_GT(levels->black, 12);
  ASSERT_GT(std::abs((*balance)[2]), 12);

  const json inputs = json::array({{{"id", "in-t"}, {"kind", "url"}, {"file", true}, {"name", "Test"}, {"url", clip.string()}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}}, "3.0.2");
  pastFirstRun();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "input-settings:1"}, {"TAVONEL_IS_TAB", "adjust:tone"},
                                  {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  Shot shot;
  int x = 0, y = 0, H = 0, W = 0;
  ASSERT_TRUE(findWindow(shot, x, y, H, W)) << "no Input Settings window on screen";
  const int bodyY = y + H - std::min(static_cast<int>(0.62f * static_cast<float>(H)), 292) + 52;
  const int bodyW = W - 210 - 28;
  // Levels is the second card of the row; its Auto chip under the two stretch wheels.
  const int levelsX = x + 224 + (bodyW - 12) / 2 + 12 + 12;
  const fs::path settings = dir / "data" / "settings.json";
  auto adj = [&] {
    const json in = inputOnDisk(settings, "in-t");
    return in.is_object() && in.contains("look") && in["look"].is_object() && in["look"].contains("adj")
               ? in["look"]["adj"]
               : json(nullptr);
  };
  auto number = [](const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_number() ? o[key].get<double>() : 0.0;
  };
  // An Auto click waits for two fresh readings of the input's picture, giving up after 3 s without them,
  // and another click meanwhile starts that wait afresh: so a click again only once the last has had its
  // time, until the values Auto writes (never the defaults, by the picture above) are on disk.
  // `before` clicks what must be shown first, again on every try, as a click the window missed leaves
  // the chip elsewhere.
  auto clickUntil = [&](auto before, int cx, int cy, auto written) {
    json last;
    for (auto end = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < end;) {
      before();
      click(cx, cy);
      for (auto again = std::chrono::steady_clock::now() + 6s; std::chrono::steady_clock::now() < again;) {
        last = adj();
        if (written(last)) return last;
        std::this_thread::sleep_for(100ms);
      }
    }
    return last;
  };
  json a = clickUntil([] {}, levelsX + 15, bodyY + 10 + 25 + 2 * 34 + 14,
                      [&](const json& v) { return number(v, "black") != 0 || number(v, "white") != 255; });
  ASSERT_TRUE(a.is_object() && a["black"].is_number_integer()) << a.dump() << "\n" << log();
  EXPECT_NEAR(a["black"].get<int>(), levels->black, 8) << a.dump();
  EXPECT_NEAR(a["white"].get<int>(), levels->white, 8) << a.dump();

  // The Balance tab, the first of the strip; Auto white balance under the Colour card's wheels.
  const int colourX = x + 224 + 212 + 12 + 12;
  auto balanceTab = [&] {
    click(x + 210 + 200, y + H - std::min(static_cast<int>(0.62f * static_cast<float>(H)), 292) + 20);
  };
  auto balanced = [&](const json& v) { return number(v, "r") != 0 || number(v, "g") != 0 || number(v, "b") != 0; };
  a = clickUntil(balanceTab, colourX + 40, bodyY + 10 + 25 + 3 * 34 + 14, balanced);
  ASSERT_TRUE(balanced(a)) << a.dump() << "\n" << log();
  EXPECT_NEAR(a["r"].get<double>(), (*balance)[0], 8) << a.dump();
  EXPECT_NEAR(a["g"].get<double>(), (*balance)[1], 8) << a.dump();
  EXPECT_NEAR(a["b"].get<double>(), (*balance)[2], 8) << a.dump();
  EXPECT_TRUE(a["r"].is_number_integer());
}
