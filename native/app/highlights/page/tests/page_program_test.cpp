// The highlights page in the real `tavonel` with the real engine on a private Xvfb: a recording session
// of "highlights.json" whose file the test makes with ffmpeg shows its mark, "Save clip" on the page
// saves the moment into the Clips folder through the frame's clip export, and the saved clip's path
// comes back into the mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class HighlightsPageProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "ffprobe"}; }

  json store() {
    std::ifstream in(dir / "data" / "highlights.json");
    return json::parse(in, nullptr, false);
  }
};

// The topmost run of at least `length` pixels of the colour below `fromY`: its middle, or false.
bool findBar(const Shot& shot, uint32_t rgb, int fromY, int length, int& x, int& y) {
  for (int yy = std::max(fromY, 0); yy < shot.h; ++yy) {
    int run = 0;
    for (int xx = 0; xx < shot.w; ++xx) {
      run = shot.is(xx, yy, rgb, 4) ? run + 1 : 0;
      if (run == length) {
        int end = xx;
        while (end + 1 < shot.w && shot.is(end + 1, yy, rgb, 4)) ++end;
        x = (xx - length + 1 + end) / 2;
        y = yy + 6;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

TEST_F(HighlightsPageProgram, SaveClipOnThePageSavesTheMomentIntoTheClipsFolder) {
  const fs::path rec = dir / "work" / "rec" / "Tavonel-2026-12-19-1000.mp4";
  fs::create_directories(rec.parent_path());
  run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-f", "lavfi", "-i",
       "sine=f=440:r=48000", "-t", "12", "-pix_fmt", "yuv420p", "-shortest", rec.string()});
  ASSERT_TRUE(fs::exists(rec));
  pastFirstRun({{"tours", {{"off", true}}},
              {"record", {{"folder", (dir / "work" / "rec").string()}}}});
  std::ofstream(dir / "data" / "highlights.json")
      << json{{"sessions",
               {{{"id", "rec1"},
                 {"startedAt", 1766138400000.0},
                 {"endedAt", 1766138412000.0},
                 {"landscape", rec.string()},
                 {"width", 320},
                 {"height", 180},
                 {"marks", {{{"id", "m1"}, {"atMs", 6000}, {"before", 2}, {"after", 2}}}}}}}}
             .dump(1);
  ASSERT_TRUE(startProgram({}, {{"TAVONEL_OPEN_WINDOW", "highlights"}, {"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  int left = -1, top = -1;
  ASSERT_TRUE(windowOrigin(left, top)) << log();

  // "Save clip" is the first wide bar of the accent colour on the page (the title and the mark's number
  // are narrower); "Done" lies further down.
  Shot shot;
  int x = 0, y = 0;
  ASSERT_TRUE(waitUntil([&] { return screenshot(shot) && findBar(shot, 0x13a58b, top + 60, 60, x, y); }, 90s))
      << log();
  keep("highlights-page.png");
  // On a busy machine the card can still grow under the pointer (its thumbnail comes in), so a press and
  // its release land on different things: the button is found and pressed again until the save starts.
  bool started = false;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    if (attempt > 0) { ASSERT_TRUE(screenshot(shot) && findBar(shot, 0x13a58b, top + 60, 60, x, y)) << log(); }
    click(x, y);
    started = waitForLog("highlight clip: ", 20s);
  }
  ASSERT_TRUE(started) << log();
  ASSERT_TRUE(waitForLog("highlight clip saved: ", 180s)) << log();
  const std::string l = log();
  const size_t at = l.find("highlight clip saved: ") + 22;
  const std::string clip = l.substr(at, l.find('\n', at) - at);
  EXPECT_EQ(fs::path(clip).parent_path(), dir / "work" / "rec" / "Clips");
  const std::string probe = run({"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of",
                                 "default=noprint_wrappers=1", clip});
  EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
  const size_t d = probe.find("duration=");
  ASSERT_NE(d, std::string::npos) << probe;
  EXPECT_NEAR(std::atof(probe.c_str() + d + 9), 4.0, 0.6) << probe;
  // The frame writes the clip into the mark; the page's own copy keeps it (its later writes do too).
  EXPECT_TRUE(waitUntil([&] {
    json s = store();
    return s.is_object() && s["sessions"][0]["marks"][0].value("clip", "") == clip;
  }, 30s));
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(screenshot(shot));
  keep("highlights-saved.png");
  stopProgram();
  EXPECT_EQ(store()["sessions"][0]["marks"][0].value("clip", ""), clip);
}
