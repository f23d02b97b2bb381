// The real `tavonel`, engine and renderer on a private Xvfb: a clip whose sound is espeak-ng saying a
// verse goes to Program with live captions on and the model archive in the data folder. The recogniser
// unpacks it, listens to Program's sound, the captions reach the renderer's Program page, and the
// recording made meanwhile gets its caption file beside it. The screenshot of the window is kept in
// TAVONEL_CAPTIONS_SHOT when that names a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"
#include "app/session/project.h"
#include "app/window/tests/program_screen.h"

namespace {

using namespace tavonel::testing::screen;

class CaptionsProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"import", "xdotool", "ffmpeg", "espeak-ng"}; }
};

TEST_F(CaptionsProgram, SpokenProgramSoundBecomesCaptionsAndACaptionFile) {
  const fs::path work = dir / "work";
  // The sentence every 4.5 s, for four minutes: the verse is said again for as long as the test records.
  ASSERT_TRUE(
      tavonel::speech::test::spokenClip("for God so loved the world", 140, 4.5, 240, (work / "verse.mp4").string()));
  json inputs = json::array({{{"id", "verse"}, {"kind", "url"}, {"file", true}, {"name", "Verse"},
                              {"url", (work / "verse.mp4").string()}}});
  const fs::path show = work / "Captions.tvn";
  tavonel::writeProjectFile(show, json{{"inputs", inputs}, {"programIndex", -1}, {"previewIndex", 0}}, "3.0.2");
  fs::create_directories(dir / "data" / "speech");
  fs::copy_file(tavonel::speech::test::modelArchive(), dir / "data" / "speech" / fs::path(tavonel::speech::test::modelArchive()).filename());
  const fs::path recordings = dir / "recordings";
  fs::create_directories(recordings);
  pastFirstRun({{"captions", {{"enabled", true}, {"landscape", true}, {"source", "program"}}},
                {"record", {{"folder", recordings.string()}}},
                {"shortcuts", {{"record", {{"code", "KeyR"}, {"ctrl", true}, {"alt", false}, {"shift", true}}}}}});
  ASSERT_TRUE(startProgram(show, {{"TAVONEL_TEST_ANSWER", "1"}}));
  ASSERT_TRUE(waitForLog("captions: speech model unpacked from ")) << log();
  ASSERT_TRUE(waitForLog("captions: listening (Vosk)")) << log();
  // TAKE until the clip shows on Program (the right half of the screen's upper part), where it plays.
  int left = 0, top = 0;
  ASSERT_TRUE(windowOrigin(left, top));
  tavonel::testing::Shot shot;
  auto hold = [&](const std::string& keys) {
    run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "keydown", keys, "sleep", "0.3", "keyup",
         keys});
  };
  ASSERT_TRUE(waitUntil([&] {
    if (screenshot(shot) && shot.find(0x203040, shot.w / 2, 0, shot.w, shot.h / 2).n > 20000) return true;
    hold("space");
    std::this_thread::sleep_for(2s);
    return false;
  })) << log();

  // The captions heard last of every highlight marked so far.
  const fs::path highlights = dir / "data" / "highlights.json";
  auto markCaptions = [&] {
    std::vector<std::string> captions;
    const json store = json::parse(tavonel::speech::test::readFile(highlights.string()), nullptr, false);
    if (store.is_object() && store.contains("sessions") && store["sessions"].is_array())
      for (const json& session : store["sessions"])
        if (session.is_object() && session.contains("marks") && session["marks"].is_array())
          for (const json& mark : session["marks"])
            if (mark.is_object() && !mark.value("caption", std::string()).empty()) captions.push_back(mark["caption"]);
    return captions;
  };
  auto markHeard = [&](const std::string& word) {
    for (const std::string& c : markCaptions())
      if (c.find(word) != std::string::npos) return true;
    return false;
  };
  // Recording goes on and off with its shortcut; the log tells each start and each stop as it is asked.
  auto toggle = [&](const std::string& line, size_t times) {
    return waitUntil([&] {
      if (count(line) >= times) return true;
      hold("ctrl+shift+r");
      return waitUntil([&] { return count(line) >= times; }, 10s);
    }, 60s);
  };
  // The recogniser hears the synthetic voice roughly, and a busy machine starves it: it then hears pieces
  // of the sound and misses words. So the test records until a recording's caption file holds "loved",
  // the word it always hears in the end: each recording lasts until a highlight marked during it carries
  // a caption with the word (or a while without), and the verse is said again in the next one.
  const std::string started = "[info] record: " + recordings.string(), stopped = "[info] record: stop";
  std::string text, heard;
  for (size_t take = 1; take <= 4 && text.find("loved") == std::string::npos; ++take) {
    ASSERT_TRUE(toggle(started, take)) << log();
    // A highlight marked while recording keeps the recording's entry in the highlight log, and a mark made
    // while the verse is being said carries the caption heard last.
    const bool before = markHeard("loved");
    waitUntil([&] {
      if (!before && markHeard("loved")) return true;
      run({"xdotool", "search", "--name", "^Tavonel", "windowfocus", "--sync", "key", "ctrl+shift+m"});
      std::this_thread::sleep_for(2s);
      return false;
    }, 45s);
    if (heard.empty() && !markCaptions().empty()) heard = markCaptions().front();
    ASSERT_TRUE(toggle(stopped, take)) << log();
    // The program says so once every caption file of the recording is written.
    ASSERT_TRUE(waitUntil([&] { return count("captions: saved ") >= take; }, 150s)) << log();
    for (const auto& e : fs::directory_iterator(recordings)) {
      if (e.path().extension() != ".srt") continue;
      const std::string srt = tavonel::speech::test::readFile(e.path().string());
      if (text.empty() || srt.find("loved") != std::string::npos) text = srt;
    }
  }
  std::printf("%zu recording(s) made\n", count(started));
  EXPECT_FALSE(heard.empty()) << tavonel::speech::test::readFile(highlights.string());
  if (const char* keep = std::getenv("TAVONEL_CAPTIONS_SHOT")) {
    screenshot(shot);
    keepShot(keep);
  }
  EXPECT_NE(text.find("1\r\n00:00:"), std::string::npos) << text;
  EXPECT_NE(text.find("loved"), std::string::npos) << text;
  // The caption file is in the recording's entry of the highlight log, where highlight clips find it.
  std::string highlightLog;
  EXPECT_TRUE(waitUntil([&] {
    highlightLog = tavonel::speech::test::readFile(highlights.string());
    return highlightLog.find(".srt\"") != std::string::npos;
  }, 10s)) << highlightLog;
}

}  // namespace
