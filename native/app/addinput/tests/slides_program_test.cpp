// A slides input of twelve generated pictures on Program in the real `tavonel` with the real engine on
// a private Xvfb: the operator's shortcuts (Ctrl+Alt+Right / Left) step it forward and back, and `slideAuto` steps it every
// 2 s until the last slide, where it stays because `slideLoop` is false.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Slide k is grey at level 10 + 20 k.
int slideOfGrey(int level) { return std::clamp((level - 10 + 10) / 20, 0, 11); }

class SlidesProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool"}; }

  // The slide Program shows now, from the operator's Program screenshot (Ctrl+Shift+P); -1 when none.
  int programSlide(fs::path* file = nullptr) {
    const size_t before = programShots().size();
    pressKeys("ctrl+shift+p");
    if (!waitUntil([&] { return programShots().size() > before; }, 60s)) return -1;
    std::vector<uint8_t> bytes, px;
    int w = 0, h = 0;
    const fs::path shot = programShots().back();
    if (file) *file = shot;
    if (!tavonel::readFileBytes(shot.string(), bytes) || !tavonel::decodeImage(bytes, px, w, h) || w * h == 0) return -1;
    const uint8_t* p = &px[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
    if (std::abs(p[0] - p[1]) > 12 || std::abs(p[1] - p[2]) > 12) return -1;  // not one of the greys
    return slideOfGrey(p[1]);
  }
  bool programShowsSlide(int slide, std::chrono::seconds limit) {
    return waitUntil([&] { return programSlide() == slide; }, limit);
  }
  // Twelve grey pictures and a show whose slides input stands on Program at `index`.
  fs::path makeShow(int index, const json& extra) {
    const fs::path folder = dir / "work" / "Deck";
    fs::create_directories(folder);
    json slides = json::array();
    for (int k = 0; k < 12; ++k) {
      char colour[16];
      std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", 10 + 20 * k, 10 + 20 * k, 10 + 20 * k);
      const fs::path png = folder / ("slide-" + std::to_string(k + 1) + ".png");
      auto c = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                           std::string("color=c=") + colour + ":s=320x180", "-frames:v", "1", png.string()});
      if (!c || !(*c)->waitFor(60s) || (*c)->exitCode() != 0) return {};
      slides.push_back(png.string());
    }
    json input = {{"id", "deck"}, {"kind", "slides"}, {"name", "Deck"}, {"source", folder.string()},
                  {"index", index}, {"slides", slides}, {"slideLoop", false}};
    input.update(extra);
    const fs::path show = dir / "work" / "Slides.tvn";
    tavonel::writeProjectFile(show, json{{"inputs", {input}}, {"programIndex", 0}, {"previewIndex", 0}}, "3.0.2");
    std::ofstream(dir / "data" / "settings.json")
        << R"({"importedElectron": true, "language": "en", "systemCheck": false, "tours": {"off": true}})";
    return show;
  }
};

}  // namespace

TEST_F(SlidesProgram, TheOperatorsShortcutsStepTheSlidesOnProgram) {
  const fs::path show = makeShow(0, json::object());
  ASSERT_FALSE(show.empty());
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(programShowsSlide(0, 120s)) << log();
  pressKeys("ctrl+alt+Right");
  EXPECT_TRUE(programShowsSlide(1, 30s)) << log();
  pressKeys("ctrl+alt+Right");
  EXPECT_TRUE(programShowsSlide(2, 30s)) << log();
  pressKeys("ctrl+alt+Left");
  EXPECT_TRUE(programShowsSlide(1, 30s)) << log();
}

TEST_F(SlidesProgram, TheTimerStepsToTheLastSlideAndStaysWithoutLoop) {
  // Every 2 s from slide 9: 10, then 11, then it stays on the last one.
  const fs::path show = makeShow(9, {{"slideAuto", 2}});
  ASSERT_FALSE(show.empty());
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_SHOT_DIR", (dir / "shots").string()}}));
  ASSERT_TRUE(waitUntil([&] { return programSlide() >= 9; }, 120s)) << log();
  ASSERT_TRUE(programShowsSlide(11, 30s)) << log();
  fs::path last;
  std::this_thread::sleep_for(5s);  // two more periods of the timer
  EXPECT_EQ(programSlide(&last), 11) << log();
  if (const char* keep = std::getenv("TAVONEL_KEEP_SHOTS"))
    fs::copy_file(last, fs::path(keep) / "slides-last.png", fs::copy_options::overwrite_existing);
}
