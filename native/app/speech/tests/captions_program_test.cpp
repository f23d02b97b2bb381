// The real `tavonel`, engine and renderer on a private Xvfb: a clip whose sound is espeak-ng saying a
// verse goes to Program with live captions on and the model archive in the data folder. The recogniser
// unpacks it, listens to Program's sound, the captions reach the renderer's Program page, and the
// recording made meanwhile gets its caption file beside it. The screenshot of the window is kept in
// TAVONEL_CAPTIONS_SHOT when that names a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/session/project.h"
#include "app/speech/speech_models.h"
#include "app/speech/tests/speech_fixture.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

class CaptionsProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "espeak-ng"}; }
};

TEST_F(CaptionsProgram, SpokenProgramSoundBecomesCaptionsAndACaptionFile) {
  const fs::path work = dir / "work";
  // The sentence every 4.5 s, for a minute.
  ASSERT_TRUE(
      tavonel::speech::test::spokenClip("for God so loved the world", 140, 4.5, 60, (work / "verse.mp4").string()));
  json inputs = json::array({{{"id", "verse"}, {"kind", "url"}, {"file", true}, {"name", "Verse"},
                              {"url", (work / "verse.mp4").string()}}});
  const fs::path show = work / "Captions.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", -1}, {"previewIndex", 0}}, "3.0.2");
  fs::create_directories(dir / "data" / "speech");
  fs::copy_file(tavonel::speech::test::modelArchive(), dir / "data" / "speech" / fs::path(tavonel::speech::test::modelArchive()).filename());
  fs::create_directories(dir / "recordings");
  pastFirstRun({{"captions", {{"enabled", true}, {"landscape", true}, {"source", "program"}}},
              {"record", {{"folder", (dir / "recordings").string()}}}});
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}, {"TAVONEL_RECORD_TEST", "30,60"}}));
  ASSERT_TRUE(waitForLog("captions: speech model unpacked from ")) << log();
  ASSERT_TRUE(waitForLog("captions: listening (Vosk)")) << log();
  // TAKE until the clip shows on Program (the right half of the screen's upper part), where it plays.
  int left = 0, top = 0;
  ASSERT_TRUE(windowOrigin(left, top));
  tavonel::testing::Shot shot;
  ASSERT_TRUE(waitUntil([&] {
    if (screenshot(shot) && shot.find(0x203040, shot.w / 2, 0, shot.w, shot.h / 2).n > 20000) return true;
    run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "keydown", "space", "sleep", "0.3",
         "keyup", "space"});
    std::this_thread::sleep_for(2s);
    return false;
  })) << log();

  // A highlight marked while recording keeps the recording's entry in the highlight log, and a mark
  // made while the verse is being said carries the caption heard last.
  const fs::path highlights = dir / "data" / "highlights.json";
  std::string heard;
  ASSERT_TRUE(waitUntil([&] {
    const json store = json::parse(tavonel::speech::test::readFile(highlights.string()), nullptr, false);
    if (store.is_object() && store.contains("sessions") && store["sessions"].is_array())
      for (const json& session : store["sessions"])
        if (session.is_object() && session.contains("marks") && session["marks"].is_array())
          for (const json& mark : session["marks"])
            if (mark.is_object() && !mark.value("caption", std::string()).empty()) heard = mark["caption"];
    if (!heard.empty()) return true;
    run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "key", "ctrl+shift+m"});
    std::this_thread::sleep_for(2s);
    return false;
  }, 90s)) << tavonel::speech::test::readFile(highlights.string());

  // The program says so once every caption file is written; the first file's appearance is not yet that.
  const fs::path srt = dir / "recordings";
  ASSERT_TRUE(waitForLog("captions: saved ", 150s)) << log();
  if (const char* keep = std::getenv("TAVONEL_CAPTIONS_SHOT")) {
    screenshot(shot);
    fs::copy_file(dir / "shot.png", keep, fs::copy_options::overwrite_existing);
  }
  std::string text;
  for (const auto& e : fs::directory_iterator(srt))
    if (e.path().extension() == ".srt") text = tavonel::speech::test::readFile(e.path().string());
  EXPECT_NE(text.find("1\r\n00:00:"), std::string::npos) << text;
  // The recogniser hears the synthetic voice roughly, and worse on a busy machine; "loved" it always hears.
  EXPECT_NE(text.find("loved"), std::string::npos) << text;
  // The caption file is in the recording's entry of the highlight log, where highlight clips find it.
  std::string highlightLog;
  EXPECT_TRUE(waitUntil([&] {
    highlightLog = tavonel::speech::test::readFile(highlights.string());
    return highlightLog.find(".srt\"") != std::string::npos;
  }, 10s)) << highlightLog;
}

}  // namespace
