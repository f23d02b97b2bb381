// The real `tavonel`, engine and renderer on a private Xvfb with voice follow on: an input whose sound is
// espeak-ng saying a reference. The "bible voice" recogniser unpacks its model, listens to that input,
// the dock's voice card shows the countdown, and John 3:16 goes to Preview (or on air) when it ends.
// Screenshots are kept beside the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/speech/tests/speech_fixture.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using tavonel::testing::Shot;

// The pending strip: --warn at 0.16 over --panel.
constexpr uint32_t kStrip = 0x3d372d;
constexpr uint32_t kShowNow = 0x13a58b;

class VoiceProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "espeak-ng"}; }
  bool make(const std::vector<std::string>& argv) {
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn(argv, o);
    return c && (*c)->waitFor(120s) && (*c)->exitCode() == 0;
  }
  size_t count(const std::string& text) {
    const std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }
  void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
  }
  void keep(const Shot& shot, const std::string& name) {
    tavonel::savePng((dir.parent_path() / name).string(), shot.px.data(), shot.w, shot.h);
  }
  // The KJV, the spoken sermon clip, the model archive and the settings with voice follow on.
  bool prepare(const std::string& mode, int delay) {
    fs::create_directories(dir / "data" / "bibles");
    const std::string script = std::string(TAVONEL_BIBLE_TESTS) + "/kjv_to_json.py";
    if (std::system(("python3 '" + script + "' '" + (dir / "data" / "bibles" / "kjv.json").string() + "'").c_str()) != 0)
      return false;
    const fs::path work = dir / "work";
    EXPECT_TRUE(make({"espeak-ng", "-v", "en-us", "-s", "130", "-w", (work / "said.wav").string(),
                      "turn with me to John chapter three verse sixteen"}));
    // The sentence every 7 s over a plain picture, for two minutes.
    EXPECT_TRUE(make({sys::findProgram("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                      "color=c=0x203040:s=1280x720:r=30", "-stream_loop", "-1", "-i", (work / "said.wav").string(),
                      "-filter:a", "apad=whole_dur=7,aloop=loop=-1:size=2e9", "-t", "120", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "48000", "-ac", "2", (work / "sermon.mp4").string()}));
    json inputs = json::array({{{"id", "sermon"}, {"kind", "url"}, {"file", true}, {"name", "Sermon"},
                                {"url", (work / "sermon.mp4").string()}}});
    tavonel::writeProjectFile(work / "Voice.tvn", json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", -1}},
                              "3.0.2");
    fs::create_directories(dir / "data" / "speech");
    fs::copy_file(tavonel::speech::test::modelArchive(),
                  dir / "data" / "speech" / fs::path(tavonel::speech::test::modelArchive()).filename());
    std::ofstream(dir / "data" / "settings.json")
        << json{{"importedElectron", true}, {"language", "en"}, {"systemCheck", false},
                {"bibleDock", {{"open", true}}},
                {"bible", {{"tr", "kjv"}, {"book", 1}, {"chapter", 1}, {"verse", 1},
                           {"voice", {{"on", true}, {"source", "sermon"}, {"delay", delay}, {"mode", mode}}}}}}
               .dump();
    return true;
  }
  // Waits for the countdown strip in the dock (the right 480 of the window) and keeps its picture.
  bool pendingStrip(int left, int top, Shot& shot, std::chrono::seconds limit) {
    return waitUntil([&] {
      return screenshot(shot) && shot.count(kStrip, left + 1600 - 480, top, left + 1600, top + 1000, 4) > 3000;
    }, limit);
  }
};

}  // namespace

TEST_F(VoiceProgram, ASpokenReferenceIsCuedOnPreviewAfterTheDelay) {
  if (!prepare("preview", 2)) GTEST_SKIP() << "Debian's bible-kjv reader and text are not installed";
  ASSERT_TRUE(startProgram(dir / "work" / "Voice.tvn"));
  ASSERT_TRUE(waitForLog("bible: KJV loaded (66 books")) << log();
  ASSERT_TRUE(waitForLog("bible voice: listening (Vosk)", 180s)) << log();
  int left = 0, top = 0;
  ASSERT_TRUE(windowOrigin(left, top));
  Shot shot;
  ASSERT_TRUE(screenshot(shot));
  keep(shot, "bible-voice-listening.png");
  ASSERT_TRUE(pendingStrip(left, top, shot, 120s)) << log();
  keep(shot, "bible-voice-pending.png");
  ASSERT_TRUE(waitForLog("Bible: heard John 3:16", 30s)) << log();
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(screenshot(shot));
  keep(shot, "bible-voice-preview.png");
  // Heard again and again within 20 s: taken once.
  std::this_thread::sleep_for(12s);
  EXPECT_EQ(count("Bible: heard John 3:16"), 1u) << log();
}

TEST_F(VoiceProgram, CancelDropsItAndShowNowPutsItOnAir) {
  if (!prepare("air", 5)) GTEST_SKIP() << "Debian's bible-kjv reader and text are not installed";
  ASSERT_TRUE(startProgram(dir / "work" / "Voice.tvn"));
  ASSERT_TRUE(waitForLog("bible voice: listening (Vosk)", 180s)) << log();
  int left = 0, top = 0;
  ASSERT_TRUE(windowOrigin(left, top));
  Shot shot;
  ASSERT_TRUE(pendingStrip(left, top, shot, 120s)) << log();
  keep(shot, "bible-voice-air-pending.png");
  // Cancel is the strip's last button: 8 from its right end, its label 8 from its own left.
  const Shot::Box strip = shot.find(kStrip, left + 1600 - 480, top, left + 1600, top + 1000, 4);
  ASSERT_GT(strip.n, 3000);
  click(strip.x1 - 34, (strip.y0 + strip.y1) / 2);
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(count("Bible: heard John 3:16"), 0u) << "cancelled\n" << log();

  // Said again 20 s after it was first taken, it is taken again; Show now acts before the 5 s.
  ASSERT_TRUE(pendingStrip(left, top, shot, 60s)) << log();
  const Shot::Box now = shot.find(kShowNow, left + 1600 - 480, top, left + 1600, top + 1000, 6);
  ASSERT_GT(now.n, 100);
  click((now.x0 + now.x1) / 2, (now.y0 + now.y1) / 2);
  ASSERT_TRUE(waitForLog("Bible: heard John 3:16", 4s)) << log();
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(screenshot(shot));
  keep(shot, "bible-voice-air.png");
}
