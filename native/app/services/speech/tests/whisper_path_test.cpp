// The Whisper caption path of the controller against the stand-in server: the start with its checks,
// the cut utterances sent as stretches, the answers filtered into captions, and a server that dies.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"
#include "app/shell/log.h"

namespace tavonel {
namespace {

namespace fs = std::filesystem;
using speech::test::readFile;
using speech::test::waitFor;
using speech::test::writeFile;

// Sound as the mixer hands it over: 48 kHz stereo float, a tone while "speaking", else silence.
std::vector<float> sound(double speakSeconds, double quietSeconds) {
  std::vector<float> s;
  // Counts frames, not floats: sound(2.0, 1.5) has 96,000 loud frames of 168,000, and so 336,000
  // floats.
  const size_t loud = static_cast<size_t>(speakSeconds * 48000), all = loud + static_cast<size_t>(quietSeconds * 48000);
  s.reserve(all * 2);
  for (size_t i = 0; i < all; ++i) {
    // A 300 Hz tone at amplitude 0.3; the same value is pushed twice, for left and right.
    const float v = i < loud ? static_cast<float>(0.3 * std::sin(2 * M_PI * 300 * static_cast<double>(i) / 48000)) : 0.f;
    s.push_back(v);
    s.push_back(v);
  }
  return s;
}

// A controller with its own model folder, ready to start. The order of the members matters: models
// is built from dir, and captions takes both models and catalogue.
struct WhisperRig {
  systest::TempFolder dir;
  std::string models = dir.str("speech");
  speech::SpeechCatalogue catalogue = [] {
    speech::SpeechCatalogue c = speech::defaultSpeechCatalogue();
    // The catalogue's sizes are cut down to match the few bytes the constructor writes, 3 for the
    // voice-activity file and 5 for a model, so the start accepts these files as downloaded.
    c.vad.size = 3;
    for (speech::SpeechModelEntry& e : c.whisper) e.size = 5;
    return c;
  }();
  LiveCaptions captions{"", models, "", "captions", catalogue};

  WhisperRig() {
    fs::create_directories(models + "/whisper");
    writeFile(path(*speech::whisperModelByName(catalogue, "base.en")), "12345");
    writeFile(path(*speech::whisperModelByName(catalogue, "small")), "12345");
    writeFile(path(catalogue.vad), "123");
    captions.setWhisperFolder(TAVONEL_FAKE_WHISPER);
  }
  std::string path(const speech::SpeechModelEntry& e) const { return models + "/whisper/" + e.file; }
  // The name must be in the catalogue, as the lookup's result is dereferenced unchecked.
  std::string model(const std::string& name) const { return path(*speech::whisperModelByName(catalogue, name)); }
  std::string log() const { return readFile(models + "/whisper.log"); }
  void start(const std::string& model, const std::string& language) {
    // The settings go in before enabling, so the start already uses this model and language.
    captions.applySettings({"whisper", model, language});
    captions.setEnabled(true);
  }
  // Looks at the state every 20 ms, so it suits states that last; one held only briefly could be
  // missed.
  bool reach(CaptionState s, int seconds = 60) {
    return waitFor([&] { return captions.currentState() == s; }, seconds);
  }
  // Plays the sound at about twice real time, gathering what is recognised.
  void play(const std::vector<float>& s, std::vector<CaptionResult>& heard) {
    // 9600 floats are 4800 stereo frames, or 100 ms of sound, sent every 50 ms. The 3.5 s of
    // sound(2.0, 1.5) take 35 steps and about 1.75 s.
    for (size_t at = 0; at < s.size(); at += 9600) {
      captions.feedAudio(s.data() + at, std::min<size_t>(9600, s.size() - at));
      for (CaptionResult& r : captions.takeResults()) heard.push_back(std::move(r));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Looks through everything in heard, including what play() gathered, so a final that came during
  // playback counts at once. Clear heard before waiting for the next utterance, or the old final
  // satisfies the wait.
  bool hearFinal(std::vector<CaptionResult>& heard, int seconds = 30) {
    return waitFor([&] {
      for (CaptionResult& r : captions.takeResults()) heard.push_back(std::move(r));
      for (const CaptionResult& r : heard)
        if (r.final) return true;
      return false;
    }, seconds);
  }
};

TEST(WhisperCaptions, AnEnglishModelListensAndCaptionsWhatTheServerHears) {
  WhisperRig r;
  writeFile(r.model("base.en") + ".txt", "[MUSIC] For God so loved the world (applause)");
  r.start("base.en", "de");
  ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText() << "\n" << r.log();
  // The search text begins with the end of the "-l" item, which ties "en" to that option. The
  // setting asked for "de".
  EXPECT_NE(r.log().find("=-l\nargv[10]=en\n"), std::string::npos) << "an English-only model is always told en";

  std::vector<CaptionResult> heard;
  r.play(sound(2.0, 1.5), heard);
  ASSERT_TRUE(r.hearFinal(heard)) << r.log();
  bool interim = false;
  for (const CaptionResult& c : heard) {
    // Interim and final results alike must carry this text, since the server gives the same answer
    // for each stretch.
    EXPECT_EQ(c.text, "For God so loved the world") << "the server's asides are filtered out";
    interim = interim || !c.final;
  }
  EXPECT_TRUE(interim) << "the caption grew while the sentence was spoken";
  EXPECT_EQ(r.captions.heardWords(), "For God so loved the world");
  EXPECT_NE(r.log().find("inference ok samples="), std::string::npos);

  // A stretch the filter empties is no caption.
  writeFile(r.model("base.en") + ".txt", "Thanks for watching!");
  heard.clear();
  r.play(sound(1.5, 1.5), heard);
  // Nothing signals that a stretch was dropped, so the test allows two seconds for a wrong caption
  // to turn up.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (CaptionResult& c : r.captions.takeResults()) heard.push_back(std::move(c));
  // The message is evaluated only if the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(heard.empty()) << heard.front().text;
  r.captions.setEnabled(false);
  EXPECT_EQ(r.captions.currentState(), CaptionState::Off);
}

TEST(WhisperCaptions, AMultilingualModelWithoutALanguageIsToldAuto) {
  WhisperRig r;
  r.start("small", "");
  ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText();
  EXPECT_NE(r.log().find("argv[10]=auto\n"), std::string::npos) << r.log();
}

// Each case spoils one thing in a working rig and names the state and sentence that must follow.
// prepare and status are functions because the paths they use exist only once the rig is built.
TEST(WhisperCaptions, WhatStopsTheStart) {
  struct Case {
    const char* name;
    std::function<void(WhisperRig&)> prepare;
    std::string model;
    CaptionState state;
    std::function<std::string(const WhisperRig&)> status;
  };
  const std::vector<Case> cases = {
      {"a model not in the catalogue", [](WhisperRig&) {}, "medium", CaptionState::Error,
       [](const WhisperRig&) { return std::string("unknown speech model \"medium\""); }},
      {"no server beside the program", [](WhisperRig& r) { r.captions.setWhisperFolder(r.dir.str()); }, "base.en",
       CaptionState::Error,
       [](const WhisperRig&) {
         return std::string("the Whisper engine is not installed with this copy of Tavonel (put whisper-server in the whisper folder beside the program)");
       }},
      {"the voice-activity file missing", [](WhisperRig& r) { fs::remove(r.path(r.catalogue.vad)); }, "base.en",
       CaptionState::ModelNeeded, [](const WhisperRig&) { return std::string("the Whisper model is not downloaded yet"); }},
      {"a server that ends at start", [](WhisperRig& r) { writeFile(r.model("base.en") + ".mode", "exit"); }, "base.en",
       CaptionState::Error,
       [](const WhisperRig& r) { return "the speech engine stopped (exit 3, see " + r.models + "/whisper.log)"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhisperRig r;
    c.prepare(r);
    r.start(c.model, "");
    // EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
    EXPECT_TRUE(r.reach(c.state)) << r.captions.statusText();
    EXPECT_EQ(r.captions.statusText(), c.status(r));
  }
}

TEST(WhisperCaptions, AServerKilledWhileListeningEndsInError) {
  WhisperRig r;
  r.start("base.en", "");
  ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText();
  const int pid = std::stoi(readFile(r.model("base.en") + ".pid"));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  std::vector<CaptionResult> heard;
  // Playing an utterance makes the controller turn to the dead server. No caption may come of it,
  // and the status must be the client's own sentence.
  r.play(sound(1.5, 1.0), heard);
  ASSERT_TRUE(r.reach(CaptionState::Error, 30));
  EXPECT_EQ(r.captions.statusText(), "the speech engine is not running");
  EXPECT_TRUE(heard.empty());
  // Switching off must also lead out of the error state.
  r.captions.setEnabled(false);
  EXPECT_EQ(r.captions.currentState(), CaptionState::Off);
}

TEST(WhisperCaptions, ASlowServerIsReportedOnce) {
  systest::TempFolder logDir;
  ASSERT_TRUE(openLog(logDir.str("tavonel.log")));
  {
    WhisperRig r;
    writeFile(r.model("base.en") + ".mode", "slow 5000");
    r.start("base.en", "");
    ASSERT_TRUE(r.reach(CaptionState::Listening)) << r.captions.statusText();
    // Two utterances of 5,250 ms each (with pre-roll and the closing silence), each taking 5 s to hear.
    std::vector<CaptionResult> heard;
    // Quiet first, so that the first utterance has sound before it to take as pre-roll.
    r.play(sound(0, 1.0), heard);
    r.play(sound(4.0, 1.0), heard);
    ASSERT_TRUE(r.hearFinal(heard, 60));
    // Without this the first utterance's final would end the second wait at once.
    heard.clear();
    r.play(sound(4.0, 1.0), heard);
    ASSERT_TRUE(r.hearFinal(heard, 60));
    r.captions.setEnabled(false);
  }
  // The rig is gone by now, so the controller has nothing more to log and the file can be read
  // whole.
  closeLog();
  const std::string log = readFile(logDir.str("tavonel.log"));
  const std::string warning = "captions: Whisper base.en is slower than real time here (";
  const size_t at = log.find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  // Both utterances were slow, so a warning for each would show up as a second match.
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "only once per start";
  // About 5.3 s of sound (pre-roll, four seconds of tone and the closing silence) heard in about 5 s.
  std::smatch m;
  // Cut at the line end so that the "$" in the pattern matches the end of this message.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(\((\d+) ms for (\d+) ms\); a smaller model would keep up$)")))
      << line;
  // The first number is the time the server took, at least its 5000 ms delay. The second is the
  // length of the sound, around 5250 ms.
  EXPECT_GE(std::stoi(m[1]), 5000);
  EXPECT_GE(std::stoi(m[2]), 5000);
  EXPECT_LE(std::stoi(m[2]), 6000);
}

}  // namespace
}  // namespace tavonel
