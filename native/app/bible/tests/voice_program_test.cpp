// The real `tavonel`, engine and renderer on a private Xvfb with voice follow on: an input whose sound is
// espeak-ng saying a reference. The "bible voice" recogniser unpacks its model, is given the Bible words
// and listens to that input, and the dock's voice card shows it listening with the input's level.
// Screenshots are kept in the folder TAVONEL_VOICE_SHOTS names, when it is set.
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

class VoiceProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "espeak-ng"}; }
  bool make(const std::vector<std::string>& argv) {
    sys::SpawnOptions o;
    o.err = sys::Stdio::Null;
    auto c = sys::spawn(argv, o);
    return c && (*c)->waitFor(120s) && (*c)->exitCode() == 0;
  }
  void keep(const Shot& shot, const std::string& name) {
    if (const char* folder = std::getenv("TAVONEL_VOICE_SHOTS"); folder && *folder)
      tavonel::savePng((fs::path(folder) / name).string(), shot.px.data(), shot.w, shot.h);
  }
  // The KJV, the spoken sermon clip, the model archive and the settings with voice follow on.
  bool prepare(const std::string& mode, int delay) {
    if (!fs::exists(fs::path(sys::exeFolder()) / "bibles" / "kjv.json")) return false;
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
};

}  // namespace

TEST_F(VoiceProgram, TheVoiceCardListensToTheChosenInput) {
  if (!prepare("preview", 2)) GTEST_SKIP() << "Debian's bible-kjv reader and text are not installed";
  ASSERT_TRUE(startProgram(dir / "work" / "Voice.tvn"));
  ASSERT_TRUE(waitForLog("splash window closed")) << log();
  ASSERT_TRUE(waitForLog("bible: KJV loaded (66 books")) << log();
  ASSERT_TRUE(waitForLog("bible voice: listening (Vosk)", 180s)) << log();
  ASSERT_TRUE(waitForLog("bible voice: recognising 325 words", 30s)) << "the Bible words\n" << log();
  int left = 0, top = 0;
  ASSERT_TRUE(windowOrigin(left, top));
  // The card's meter moves in --live with the input's sound (the clip on Program speaks every 7 s),
  // below the dock's "Listening" pill.
  Shot shot;
  const bool heard = waitUntil([&] {
    return screenshot(shot) && shot.count(0x30a46c, left + 1600 - 480, top + 600, left + 1600, top + 1000, 6) > 400;
  }, 60s);
  keep(shot, "bible-voice-listening.png");
  EXPECT_TRUE(heard) << log();
  EXPECT_GT(shot.count(0x30a46c, left + 1600 - 480, top, left + 1600, top + 60, 6), 20) << "the header's pill";
}
