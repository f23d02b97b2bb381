// The feed editor in the real program on a private Xvfb: opened by its request on an input's Shapes
// tab, "Save and close" switches the input's shapes and key on, the engine is sent them in the input's
// "source_fx" command, and Program (taken with the Screenshot Program shortcut) shows the pixelated box.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"

using namespace tavonel::testing::screen;

namespace {

constexpr uint32_t kPrimary = 0x13a58b;

class FeedScreen : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // "Save and close": the accent-filled button 30 high with white text, found by its top-left corner.
  bool findSave(Shot& s, int& cx, int& cy) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      if (!screenshot(s)) return false;
      for (int y = 1; y + 31 < s.h; ++y)
        for (int x = 1; x + 100 < s.w; ++x) {
          if (!s.is(x, y, kPrimary, 4) || s.is(x - 1, y, kPrimary, 4) || s.is(x, y - 1, kPrimary, 4)) continue;
          int w = 0, h = 0;
          while (x + w < s.w && s.is(x + w, y, kPrimary, 4)) ++w;
          while (y + h < s.h && s.is(x, y + h, kPrimary, 4)) ++h;
          if (h < 29 || h > 31 || w < 100 || w > 240) continue;
          const int white = s.countIf([](uint8_t r, uint8_t g, uint8_t b) { return r > 200 && g > 200 && b > 200; }, x,
                                      y, x + w, y + h);
          if (white < 20) continue;
          cx = x + w / 2, cy = y + h / 2;
          return true;
        }
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
};

// Changes between dark and light along one row of a box given in picture fractions.
int stripeEdges(const std::vector<uint8_t>& px, int w, int h, double x0, double x1, double y) {
  const int row = static_cast<int>(y * h);
  int edges = 0;
  bool light = px[(size_t(row) * size_t(w) + size_t(x0 * w)) * 4] > 128;
  for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x) {
    const bool now = px[(size_t(row) * size_t(w) + size_t(x)) * 4] > 128;
    edges += now != light;
    light = now;
  }
  return edges;
}

}  // namespace

TEST_F(FeedScreen, SaveAndCloseSendsTheShapesAndKeyAndProgramShowsThePixelatedBox) {
  // Upright red and blue stripes 4 pixels wide, far from the green the key takes out: the pixelated box
  // turns them into a few wide blocks.
  // One picture of them, held for a minute: the stripes are worked out once, not for every frame.
  const fs::path still = dir / "work" / "stripes.png", clip = dir / "work" / "stripes.mp4";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                      "nullsrc=s=320x180,format=rgb24,geq=r='255*mod(floor(X/4),2)':g=0:b='255*(1-mod(floor(X/4),2))'",
                      "-frames:v", "1", still.string()}));
  ASSERT_TRUE(ffmpeg({"-loop", "1", "-i", still.string(), "-t", "60", "-r", "25", "-pix_fmt", "yuv444p", clip.string()}));
  // Shapes and a key drawn earlier, not yet switched on.
  const json fx = {{"enabled", false},
                   {"chroma", {{"on", true}, {"color", "#00b140"}}},
                   {"regions", json::array({{{"type", "pixelate"}, {"shape", "rect"}, {"x", 0.35}, {"y", 0.35},
                                             {"w", 0.3}, {"h", 0.3}, {"strength", 0.6}, {"track", false}}})}};
  const json inputs = json::array({{{"id", "in-st"}, {"kind", "url"}, {"file", true}, {"name", "Stripes"},
                                    {"url", clip.string()}, {"fx", fx}}});
  const fs::path show = dir / "work" / "Show.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}}, "3.0.2");
  pastFirstRun();
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_OPEN_WINDOW", "feed:id:in-st:shapes"}, {"TAVONEL_LOG_COMMANDS", "1"},
                                  {"TAVONEL_SHOT_DIR", (dir / "shots").string()}, {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();

  std::vector<uint8_t> px;
  int pw = 0, ph = 0;
  bool striped = false;
  for (auto end = std::chrono::steady_clock::now() + 60s; !striped && std::chrono::steady_clock::now() < end;)
    striped = programShot(px, pw, ph) && stripeEdges(px, pw, ph, 0.4, 0.6, 0.5) > 10;
  ASSERT_TRUE(striped) << "Program shows the stripes untouched before Save and close\n" << log();

  Shot shot;
  int bx = 0, by = 0;
  ASSERT_TRUE(findSave(shot, bx, by)) << "no feed editor on screen\n" << log();
  run({"xdotool", "mousemove", std::to_string(bx), std::to_string(by), "sleep", "0.3", "mousedown", "1", "sleep", "0.2",
       "mouseup", "1", "sleep", "0.5"});

  // The engine is told of the shapes and the key.
  std::string line;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string l = log();
        for (size_t at = l.find("\"source_fx\""); at != std::string::npos; at = l.find("\"source_fx\"", at + 1)) {
          const size_t a = l.rfind('\n', at), b = l.find('\n', at);
          const std::string one = l.substr(a == std::string::npos ? 0 : a + 1, b - (a == std::string::npos ? 0 : a + 1));
          if (one.find("\"pixelate\"") != std::string::npos && one.find("\"key_on\":true") != std::string::npos)
            line = one;
        }
        return !line.empty();
      },
      60s))
      << log();
  EXPECT_NE(line.find("\"x\":0.35"), std::string::npos) << line;

  bool pixelated = false;
  int inside = 0, outside = 0;
  for (auto end = std::chrono::steady_clock::now() + 60s; !pixelated && std::chrono::steady_clock::now() < end;) {
    if (!programShot(px, pw, ph)) continue;
    inside = stripeEdges(px, pw, ph, 0.37, 0.63, 0.5);
    outside = stripeEdges(px, pw, ph, 0.05, 0.31, 0.5);
    pixelated = inside <= 6 && outside > 10;
  }
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOT")) {
    screenshot(shot);
    keepShot(keep);
  }
  EXPECT_TRUE(pixelated) << "edges inside the box " << inside << ", beside it " << outside << "\n" << log();
  std::ifstream saved(dir / "data" / "settings.json");
  const json d = json::parse(saved, nullptr, false);
  bool enabled = false;
  if (d.is_object() && d.contains("inputs") && d["inputs"].is_array())
    for (const json& i : d["inputs"])
      if (i.is_object() && i.value("id", "") == "in-st") enabled = i["fx"].value("enabled", false);
  EXPECT_TRUE(enabled);
}
