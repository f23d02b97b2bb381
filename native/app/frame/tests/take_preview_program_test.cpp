// The real `tavonel` and engine on a private Xvfb with two paused clips, one red and one blue: each TAKE
// starts the Preview clip, which reopens its source on the engine, and then sends it to Program, and the
// clip that leaves Program is paused again. The Preview monitor is filmed through twenty takes with
// FFmpeg's X11 grabber; it shows a picture on every frame, never the black of a source that has not
// decoded its first picture yet (a reopened source keeps its last picture until then).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

class TakePreviewProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg"}; }

  // A clip of one colour. One key frame for the whole clip makes a start from the middle decode a
  // while before its first picture, as a long clip from a camera does.
  bool clip(const fs::path& file, const std::string& colour) {
    sys::SpawnOptions o{.err = sys::Stdio::Null};
    auto c = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                         "color=c=" + colour + ":s=1280x720:r=30", "-t", "40", "-g", "1200", "-pix_fmt", "yuv420p",
                         file.string()},
                        o);
    return c && (*c)->waitFor(120s) && (*c)->exitCode() == 0;
  }
};

bool isBlack(const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }
bool isRed(const uint8_t* p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; }
bool isBlue(const uint8_t* p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; }

TEST_F(TakePreviewProgram, PreviewShowsAPictureThroughTakesOfPausedClips) {
  ASSERT_TRUE(clip(dir / "work" / "red.mp4", "red"));
  ASSERT_TRUE(clip(dir / "work" / "blue.mp4", "blue"));
  json inputs = json::array();
  for (const char* c : {"red", "blue"})
    inputs.push_back({{"id", c}, {"kind", "url"}, {"file", true}, {"name", c},
                      {"url", (dir / "work" / (std::string(c) + ".mp4")).string()}});
  const fs::path show = dir / "work" / "Clips.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", 1}}, "3.0.2");
  pastFirstRun();
  // The takes change the show; closing answers "Don't save".
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}}));

  // The Preview monitor: the blue in the upper half of the screen (the input cards are below it).
  tavonel::testing::Shot shot;
  tavonel::testing::Shot::Box box;
  ASSERT_TRUE(waitUntil([&] {
    if (!screenshot(shot)) return false;
    box = shot.find(0x0000ff, 0, 0, shot.w, shot.h / 2, 60);
    return box.n > 20000;
  })) << log();
  const int cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  constexpr int kW = 32, kH = 18;

  // Filmed at 25 pictures a second while the operator presses TAKE every 2.5 s, until a while after the
  // last take.
  constexpr int kTakes = 20;
  const fs::path film = dir / "preview.rgb";
  sys::SpawnOptions o{.err = sys::Stdio::Null, .env = {{"DISPLAY", xvfb.display}}};
  auto grab = sys::spawn({sys::findProgram("ffmpeg"), "-v", "error", "-y", "-f", "x11grab", "-framerate", "25",
                          "-video_size", std::to_string(kW) + "x" + std::to_string(kH), "-i",
                          xvfb.display + "+" + std::to_string(cx - kW / 2) + "," + std::to_string(cy - kH / 2),
                          "-f", "rawvideo", "-pix_fmt", "rgb24", film.string()},
                         o);
  ASSERT_TRUE(grab) << grab.error;
  for (int take = 0; take <= kTakes; ++take) {
    std::this_thread::sleep_for(2500ms);
    if (take == kTakes) break;
    run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "keydown", "space", "sleep", "0.3",
         "keyup", "space"});
  }
  (*grab)->terminate();
  ASSERT_TRUE((*grab)->waitFor(120s));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tavonel::readFileBytes(film.string(), bytes));
  const size_t frameBytes = size_t(kW) * kH * 3;
  ASSERT_GT(bytes.size() / frameBytes, 25u * kTakes);

  // Every filmed picture's centre: red, blue or (never) black; the colour changes with each take.
  int black = 0, changes = 0;
  char last = 0;
  std::string seen;
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    const uint8_t* p = bytes.data() + at + (size_t(kH / 2) * kW + kW / 2) * 3;
    const char c = isBlack(p) ? 'K' : isRed(p) ? 'R' : isBlue(p) ? 'B' : '?';
    seen += c;
    if (c == 'K') ++black;
    if ((c == 'R' || c == 'B') && last && c != last) ++changes;
    if (c == 'R' || c == 'B') last = c;
  }
  EXPECT_EQ(black, 0) << "Preview, one letter a picture: " << seen << "\n" << log();
  // A take of a busy machine's operator window can land late, and two then show as one change.
  EXPECT_GE(changes, kTakes / 2) << seen << "\n" << log();
}

}  // namespace
