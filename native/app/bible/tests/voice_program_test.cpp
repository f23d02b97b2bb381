// The real `tavonel`, engine and renderer on a private Xvfb with voice follow on: an input whose sound is
// espeak-ng saying a reference. The "bible voice" recogniser unpacks its model, is given the Bible words
// and listens to that input, and the dock's voice card shows it listening with the input's level.
// Screenshots are kept in the folder TAVONEL_KEEP_SHOTS names, when it is set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/services/speech/tests/speech_fixture.h"
#include "app/session/project.h"
#include "app/window/image.h"
#include "app/window/tests/program_screen.h"

using namespace tavonel::testing::screen;

namespace {

class VoiceProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "espeak-ng"}; }
  // The KJV, the spoken sermon clip, the model archive and the settings with voice follow on.
  bool prepare(const std::string& mode, int delay) {
    if (!fs::exists(fs::path(sys::exeFolder()) / "bibles" / "kjv.json")) return false;
    const fs::path work = dir / "work";
    // The sentence every 7 s, for two minutes.
    EXPECT_TRUE(tavonel::speech::test::spokenClip("turn with me to John chapter three verse sixteen", 130, 7, 120,
                                                  (work / "sermon.mp4").string()));
    json inputs = json::array({{{"id", "sermon"}, {"kind", "url"}, {"file", true}, {"name", "Sermon"},
                                {"url", (work / "sermon.mp4").string()}}});
    tavonel::writeProjectFile(work / "Voice.tvn", json{{"inputs", inputs}, {"programIndex", 0}, {"previewIndex", -1}},
                              "3.0.2");
    fs::create_directories(dir / "data" / "speech");
    fs::copy_file(tavonel::speech::test::modelArchive(),
                  dir / "data" / "speech" / fs::path(tavonel::speech::test::modelArchive()).filename());
    pastFirstRun({{"bibleDock", {{"open", true}}},
                {"bible", {{"tr", "kjv"}, {"book", 1}, {"chapter", 1}, {"verse", 1},
                           {"voice", {{"on", true}, {"source", "sermon"}, {"delay", delay}, {"mode", mode}}}}}});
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
  keep("bible-voice-listening.png");
  EXPECT_TRUE(heard) << log();
  EXPECT_GT(shot.count(0x30a46c, left + 1600 - 480, top, left + 1600, top + 60, 6), 20) << "the header's pill";
}
