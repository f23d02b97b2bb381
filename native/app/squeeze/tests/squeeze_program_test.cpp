// A squeezeback on air in the real `tavonel` with the real engine and renderer on a private Xvfb: the
// test aid runs the show's first squeezeback, the engine's own Program picture shows the generated red
// Program shrunk into the window with the design's blue around it, and Program is whole again once the
// squeezeback's time is up. The main window's chip counts the squeezeback down meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class SqueezeProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool"}; }

  // The Program picture this press of the operator's screenshot (Ctrl+Shift+P) saved, once the program
  // says it is whole: a busy machine may take a while, and an older one would show an older Program.
  bool programPicture(std::vector<uint8_t>& px, int& w, int& h, fs::path* file = nullptr) {
    const size_t before = programShots().size();
    pressKeys("ctrl+shift+p");
    if (!waitUntil([&] { return programShots().size() > before; }, 30s)) return false;
    const auto shots = programShots();
    std::vector<uint8_t> bytes;
    if (shots.empty() || !tavonel::readFileBytes(shots.back().string(), bytes)) return false;
    if (file) *file = shots.back();
    return tavonel::decodeImage(bytes, px, w, h) && w * h > 0;
  }
  // How much of the part (fractions of the picture) is near the colour.
  static double share(const std::vector<uint8_t>& px, int w, int h, uint32_t rgb, double x0, double y0, double x1,
                      double y1) {
    long n = 0, all = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
      for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        ++all;
        n += std::abs(p[0] - static_cast<int>(rgb >> 16)) < 50 && std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xff)) < 50 &&
             std::abs(p[2] - static_cast<int>(rgb & 0xff)) < 50;
      }
    return all ? static_cast<double>(n) / all : 0;
  }
};

}  // namespace

TEST_F(SqueezeProgram, TheTestAidSqueezesProgramIntoTheDesignAndLetsItGrowBack) {
  const json sq = {{"id", "sq1"},
                   {"name", "Sponsor"},
                   {"duration", 20},
                   {"animMs", 300},
                   {"enabled", true},
                   {"rect", {0.25, 0, 0.75, 0.75}},
                   {"design",
                    {{"template", ""},
                     {"layout",
                      {{"items",
                        {{{"kind", "box"}, {"id", "it1"}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}, {"fill", "#0000ff"}},
                         {{"kind", "text"}, {"id", "it2"}, {"x", 0.02}, {"y", 0.8}, {"w", 0.6}, {"h", 0.15},
                          {"text", "Brought to you by"}, {"color", "#ffffff"}}}}}}}}};
  const fs::path show = dir / "work" / "Squeeze.tvn";
  tavonel::writeProjectFile(
      show,
      json{{"inputs",
            {{{"id", "red"}, {"kind", "test"}, {"name", "Red"}, {"graph", "color=c=0xff0000:size=320x180:rate=25"}}}},
           {"breaks", {{"armed", false}, {"onlyLive", true}, {"list", json::array()}, {"squeezes", {sq}}}},
           {"programIndex", 0},
           {"previewIndex", 0}},
      "3.0.2");
  std::ofstream(dir / "data" / "settings.json")
      << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"off": true}})";
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_SQUEEZE_TEST", "1"}, {"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(waitForLog("Squeezeback \"Sponsor\" on air for 20 s.", 120s)) << log();

  // Squeezed: the window (top right, three quarters) red, the L around it blue.
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  fs::path file;
  double inWindow = 0, around = 0;
  const bool squeezed = waitUntil([&] {
    if (!programPicture(px, w, h, &file)) return false;
    inWindow = share(px, w, h, 0xff0000, 0.3, 0.05, 0.95, 0.7);
    around = share(px, w, h, 0x0000ff, 0.0, 0.0, 0.2, 0.7);
    return inWindow > 0.8 && around > 0.8;
  }, 40s);
  if (!file.empty()) keep("squeezed-program.png", file);
  Shot shot;
  if (screenshot(shot) && std::getenv("TAVONEL_KEEP_SHOTS"))
    keepShot(fs::path(std::getenv("TAVONEL_KEEP_SHOTS")) / "squeezed-window.png");
  ASSERT_TRUE(squeezed) << "red in window " << inWindow << ", blue around " << around << "\n" << log();
  EXPECT_GT(share(px, w, h, 0x0000ff, 0.3, 0.8, 0.95, 0.99), 0.5) << "the bottom band";

  // Whole again after its time: red everywhere, no blue.
  ASSERT_TRUE(waitForLog("Squeezeback \"Sponsor\" off.", 90s)) << log();
  double full = 0, designLeft = 0;
  EXPECT_TRUE(waitUntil([&] {
    if (!programPicture(px, w, h, &file)) return false;
    full = share(px, w, h, 0xff0000, 0, 0, 1, 1);
    // Blue left of the window tells a design still drawn by the graphics from a picture still squeezed
    // by the engine (black there).
    designLeft = share(px, w, h, 0x0000ff, 0.0, 0.0, 0.2, 0.7);
    return full > 0.95;
  }, 30s)) << "red " << full << ", blue left of the window " << designLeft << "\n" << log();
  if (!file.empty()) keep("full-program.png", file);
  program->terminate();
  ASSERT_TRUE(program->waitFor(60s));
  EXPECT_EQ(program->exitCode(), 0) << log();
}
