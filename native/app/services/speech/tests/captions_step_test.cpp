// The frame's captions step: the toggle, the sound source, the renderer's messages, caption files
// beside recordings and the error notice, with a recogniser whose library is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/services/speech/speech.h"
#include "app/services/speech/tests/speech_fixture.h"
#include "app/session/app_state.h"

namespace tavonel {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace speech::test;

// The later toggles pass no callback, so `changed` holds just the one entry of the first toggle.
// The first toggle finds no view that shows captions and therefore switches the Program ones on as
// well.
TEST(CaptionsStep, ToggleSwitchesOnWithProgramCaptionsWhenNoViewShows) {
  AppState app;
  json settings = json::object();
  std::vector<std::string> changed;
  toggleCaptions(app, settings, [&](const std::string& s) { changed.push_back(s); });
  EXPECT_EQ(settings["captions"]["enabled"], true);
  EXPECT_EQ(settings["captions"]["landscape"], true);
  EXPECT_EQ(app.notices.back().title, "Live captions on.");
  settings["captions"]["landscape"] = false;
  toggleCaptions(app, settings, nullptr);
  EXPECT_EQ(settings["captions"]["enabled"], false);
  EXPECT_EQ(settings["captions"]["landscape"], false);  // switching off leaves it
  // With the portrait output on there is already a place for captions, so switching on must leave
  // "landscape" as the user set it.
  settings["portrait"] = {{"enabled", true}};
  toggleCaptions(app, settings, nullptr);
  EXPECT_EQ(settings["captions"]["landscape"], false);  // the portrait output shows them
  EXPECT_EQ(changed, std::vector<std::string>{"captions"});
}

TEST(CaptionsStep, TheSpokenLanguageDefaultsToAutoDetect) {
  // The same default as the settings pages show: a Whisper model that understands many languages is told
  // to detect the language unless one was chosen.
  EXPECT_EQ(speechSettingsFrom(json::object()).language, "auto");
  EXPECT_EQ(speechSettingsFrom(json{{"speech", {{"engine", "whisper"}, {"model", "small"}}}}).language, "auto");
  EXPECT_EQ(speechSettingsFrom(json{{"speech", {{"language", "pt"}}}}).language, "pt");
  EXPECT_EQ(SpeechSettings{}.language, "auto");
}

TEST(CaptionsStep, SoundSourceFollowsInputsChannelsAndBuses) {
  AppState app;
  Input in;
  in.id = "in1";
  in.sourceId = "s7";
  app.inputs.push_back(in);
  app.setup = {{"mixer", {{"channels", json::array({{{"id", "mic"}, {"kind", "mic"}}})}}}};
  // An input is named by its id but tapped by its source id, so "in1" gives "s7". A mixer channel
  // gets the prefix "ch:", a bus passes through unchanged, and an empty or unknown name falls back
  // to the master sound.
  const std::pair<const char*, const char*> cases[] = {
      {"", "master"}, {"program", "master"}, {"bus:B", "bus:B"}, {"in1", "s7"}, {"mic", "ch:mic"}, {"gone", "master"}};
  for (const auto& [source, tap] : cases)
    EXPECT_EQ(captionSoundSource({{"captions", {{"source", source}}}}, app), tap) << source;
}

// Holds all that one captions step reads or writes, and records what the step sends out. The
// folders are declared before `captions` because its initialiser uses them, and members are built
// in order of declaration. The link functions capture `this`, so a rig must stay where it was
// built.
struct StepRig {
  systest::TempFolder folder, noLibrary;
  LiveCaptions captions{noLibrary.str(), folder.str("speech"), "", "captions"};
  CaptionLog log;
  CaptionsFrame frame;
  CaptionsLinks links;
  AppState app;
  json settings = {{"captions", {{"enabled", true}, {"landscape", true}}}};
  std::vector<json> posted;
  std::vector<std::string> taps;
  StepRig() {
    links.post = [this](const json& m) { posted.push_back(m); };
    links.setTap = [this](const std::string& t) { taps.push_back(t); };
    // Each read of the tap gives 960 samples of silence, so no words come from the recogniser; the
    // tests add them to the log themselves.
    links.takeTap = [](std::vector<float>& out) { out.assign(960, 0.0f); };
    links.testAid = true;
  }
  // `t` is in seconds while the caption log counts milliseconds: a step at 1.0 starts a
  // recording's log at 1000.
  void step(double t) { runCaptionsStep(captions, log, frame, links, app, settings, t); }
};

TEST(CaptionsStep, RecordingGetsACaptionFileBesideItAndAnErrorIsToldOnce) {
  StepRig r;
  r.links.recording = true;
  r.links.programPath = r.folder.str("show.mkv");
  r.step(1.0);
  EXPECT_EQ(r.taps, std::vector<std::string>{"master"});
  // The order of the messages is checked too: the portrait configuration, null here because no
  // portrait settings exist, then Program's, then the feed.
  ASSERT_FALSE(r.posted.empty());
  EXPECT_EQ(r.posted[0]["type"], "caption-portrait");
  EXPECT_TRUE(r.posted[0]["cfg"].is_null());
  EXPECT_EQ(r.posted[1]["type"], "caption-cfg");
  EXPECT_EQ(r.posted[1]["cfg"]["landscape"], true);
  EXPECT_EQ(r.posted[2]["type"], "caption-feed");  // the test aid's sample line

  // What the recogniser would have said, as the step hands it to the log.
  addCaptionSegment(r.log, "hello damn world", true, 2000);
  // The pause lasts from 3.0 to 5.0 s. The words at 6000 therefore land at 6000 - 1000 - 2000 =
  // 3000 in the file.
  r.links.paused = true;
  r.step(3.0);
  r.links.paused = false;
  r.step(5.0);
  addCaptionSegment(r.log, "after the pause", true, 6000);
  r.links.recording = false;
  r.step(7.0);
  // Both cues end 700 ms after their start, the shortest a cue may be. The coarse word is masked
  // although the settings say nothing about it, so masking is on by default.
  EXPECT_EQ(readFile(r.folder.str("show.srt")),
            "1\r\n00:00:01,000 --> 00:00:01,700\r\nhello d*** world\r\n\r\n"
            "2\r\n00:00:03,000 --> 00:00:03,700\r\nafter the pause\r\n");
  bool saved = false;
  for (const auto& n : r.app.notices)
    saved |= n.title == "Captions saved beside the recording: " + r.folder.str("show.srt");
  EXPECT_TRUE(saved);

  // The recogniser failed (no library): one warning notice for the entry into the error state.
  for (int i = 0; i < 200 && r.captions.currentState() != CaptionState::Error; ++i) {
    // The recogniser reaches its error state in its own time, so the test waits up to 200 rounds
    // of 20 ms. The step times stay below 10 s, which keeps the clock running forwards into the
    // two steps after the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.step(8.0 + i * 0.01);
  }
  // Two more steps while the error lasts: neither may add a second notice.
  r.step(20.0);
  r.step(21.0);
  int stopped = 0;
  // `rfind` from position 0 tests for the beginning of the title only, since the reason that
  // follows it varies.
  for (const auto& n : r.app.notices) stopped += n.title.rfind("Live captions stopped: ", 0) == 0;
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(r.app.speechStatus.state, 5);
}

// The portrait recording gets its own caption file beside it, told to the highlight log like
// Program's; without a portrait recording there is only Program's.
TEST(CaptionsStep, ThePortraitRecordingGetsItsCaptionFileToo) {
  for (const bool portrait : {true, false}) {
    SCOPED_TRACE(portrait ? "with a portrait recording" : "Program only");
    StepRig r;
    std::vector<std::pair<std::string, std::string>> told;
    // Collects each recording with its caption file, in the order the step reports them.
    r.links.savedFile = [&](const std::string& rec, const std::string& srt) { told.emplace_back(rec, srt); };
    r.links.recording = true;
    r.links.programPath = r.folder.str("show.mkv");
    if (portrait) r.links.portraitPath = r.folder.str("show portrait.mp4");
    r.step(1.0);
    addCaptionSegment(r.log, "hello world", true, 2000);
    r.links.recording = false;
    r.step(3.0);
    // The words come at 2000, one second after the log's start at 1000, and the cue is stretched
    // to the 700 ms minimum.
    const std::string cue = "1\r\n00:00:01,000 --> 00:00:01,700\r\nhello world\r\n";
    EXPECT_EQ(readFile(r.folder.str("show.srt")), cue);
    std::vector<std::pair<std::string, std::string>> expected = {{r.folder.str("show.mkv"), r.folder.str("show.srt")}};
    if (portrait) {
      EXPECT_EQ(readFile(r.folder.str("show portrait.srt")), cue);
      expected.emplace_back(r.folder.str("show portrait.mp4"), r.folder.str("show portrait.srt"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(r.folder.str("show portrait.srt")));
    }
    // Comparing the whole list also proves the order, Program before portrait, and that nothing
    // was reported twice or without a portrait recording.
    EXPECT_EQ(told, expected);
  }
}

TEST(CaptionsStep, ACaptionFileThatCannotBeWrittenIsReported) {
  StepRig r;
  r.links.recording = true;
  // The folder is never created, so the caption file cannot be opened when the recording ends.
  r.links.programPath = r.folder.str("no such folder/show.mkv");
  r.step(1.0);
  addCaptionSegment(r.log, "hello world", true, 2000);
  r.links.recording = false;
  r.step(3.0);
  // The notice names the caption file that failed, not the recording.
  bool failed = false;
  for (const auto& n : r.app.notices)
    failed |= n.title == "Could not save the captions file: " + r.folder.str("no such folder/show.srt");
  EXPECT_TRUE(failed);
}

TEST(CaptionsStep, RemovingTheWhisperModelInUseFallsBackToTheBuiltInEngine) {
  StepRig r;
  r.links.dataFolder = r.folder.str();
  fs::create_directories(r.folder.str("speech/whisper"));
  writeFile(r.folder.str("speech/whisper/ggml-small.bin"), "x");
  r.settings["speech"] = {{"engine", "whisper"}, {"model", "small"}};
  // The request is left in the app state, as the interface would leave it, and the next step
  // carries it out.
  r.app.modelRemoveRequest = "small";
  std::vector<std::string> changed;
  r.links.settingsChanged = [&](const std::string& s) { changed.push_back(s); };
  // One step does it all: it deletes the file, moves the settings off the removed model, reports
  // the "speech" section as changed, and clears the request so that later steps do not repeat it.
  r.step(1.0);
  EXPECT_EQ(r.settings["speech"]["engine"], "vosk");
  EXPECT_FALSE(fs::exists(r.folder.str("speech/whisper/ggml-small.bin")));
  EXPECT_EQ(changed, std::vector<std::string>{"speech"});
  EXPECT_TRUE(r.app.modelRemoveRequest.empty());
}

}  // namespace
}  // namespace tavonel
