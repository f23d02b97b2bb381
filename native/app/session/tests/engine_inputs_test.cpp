// The inputs' sources on the engine: which "source_open" each kind gets (with the real ffmpeg probing
// real media), and the per-frame refresh that closes, opens and retries sources.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/platform/capture/tests/test_util.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_inputs.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using tavonel::Input;

namespace {

struct Sent {
  std::vector<json> commands;
  tavonel::SourceOpening how() {
    tavonel::SourceOpening h;
    h.ffmpeg = sys::findProgram("ffmpeg");
    h.width = 1280;
    h.height = 720;
    h.fpsNum = 60000;
    h.fpsDen = 1001;
    h.capture.display = ":7";
    h.capture.screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    h.now = 100;
    h.wallSeconds = 1700000000;
    h.send = [this](const json& c) { commands.push_back(c); };
    return h;
  }
  std::vector<std::string> of(const std::string& cmd) const {
    std::vector<std::string> ids;
    for (const json& c : commands)
      if (c.value("cmd", "") == cmd) ids.push_back(c.value("id", ""));
    return ids;
  }
};

Input read(const json& description, int position = 0) {
  static const tavonel::InputBuilders builders = tavonel::captureInputBuilders({":7", {}, {}});
  return tavonel::readInput(description, position, builders);
}

// Asks again, as the frame would, until the probe behind the input has answered.
bool openWhenProbed(Input& in, const tavonel::SourceOpening& how) {
  for (int i = 0; i < 600; ++i) {
    if (tavonel::openInput(in, how)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

using captest::makeMedia;

}  // namespace

TEST(OpenInput, EachKindGetsItsRoute) {
  struct Row {
    const char* description;
    bool result;
    const char* firstArgs;  // the input's arguments joined by " " up to "-i" and the one after; "" when nothing sent
  };
  const Row rows[] = {
      {R"({"kind":"test","graph":"testsrc2=size=320x180:rate=30"})", true, "-re -f lavfi -i testsrc2=size=320x180:rate=30"},
      // The grab rate is the Program rate rounded: 60000/1001 grabs at 60.
      {R"({"kind":"screen","sourceId":"screen:1"})", true,
       "-f x11grab -framerate 60 -draw_mouse 1 -video_size 1280x1024 -i :7+1920,0"},
      {R"({"kind":"screen","sourceId":"screen:5"})", false, ""},  // no such screen
      {R"({"kind":"window","sourceId":"window:4242"})", true, "-f x11grab -framerate 60 -draw_mouse 1 -window_id 4242 -i :7"},
      {R"({"kind":"playlist","playlistId":"p1"})", true, ""},  // its decks are opened elsewhere
      {R"({"kind":"layers","layers":[]})", true, ""},
      {R"({"kind":"camera","ndi":true,"ndiName":"STUDIO Cam 1"})", false, ""},  // no NDI receiver here
      {R"({"kind":"url","file":true,"url":"/nowhere/gone.mp4"})", false, ""},   // media missing
      {R"({"kind":"bogus"})", false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.description);
    Sent sent;
    Input in = read(json::parse(r.description));
    EXPECT_EQ(tavonel::openInput(in, sent.how()), r.result);
    if (std::string(r.firstArgs).empty()) {
      EXPECT_TRUE(sent.commands.empty());
      continue;
    }
    ASSERT_EQ(sent.commands.size(), 1u);
    const json& c = sent.commands[0];
    EXPECT_EQ(c["cmd"], "source_open");
    EXPECT_EQ(c["id"], in.sourceId);
    EXPECT_EQ(c["max_width"], 1280);
    EXPECT_EQ(c["max_height"], 720);
    std::string joined;
    for (const auto& a : c["input"]) joined += (joined.empty() ? "" : " ") + a.get<std::string>();
    EXPECT_EQ(joined, r.firstArgs);
  }
}

// A generated tone has no picture: it opens as a sound source, where mapping a picture would find none.
TEST(OpenInput, TestGraphsOpenAsPictureOrSound) {
  struct Row {
    const char* graph;
    bool audio, audioOnly;
  };
  for (const Row& r : {Row{"testsrc2=size=320x180:rate=30", false, false}, Row{"sine=frequency=440", true, true},
                       Row{"anullsrc", true, true}, Row{"color=c=red", false, false}}) {
    SCOPED_TRACE(r.graph);
    Sent sent;
    Input in = read({{"kind", "test"}, {"graph", r.graph}});
    ASSERT_TRUE(tavonel::openInput(in, sent.how()));
    ASSERT_EQ(sent.commands.size(), 1u);
    EXPECT_EQ(sent.commands[0]["audio"], r.audio);
    EXPECT_EQ(sent.commands[0]["audio_only"], r.audioOnly);
  }
}

TEST(OpenInput, MediaFilesWaitForTheirProbeAndCarryItsFindings) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp;
  ASSERT_TRUE(captest::makeClipWithTone(tmp / "clip.mp4", 1));
  ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=1"}, tmp / "tone.wav"));

  struct Row {
    const char* file;
    bool audio, audioOnly;
  };
  for (const Row& r : {Row{"clip.mp4", true, false}, Row{"tone.wav", true, true}}) {
    SCOPED_TRACE(r.file);
    Sent sent;
    Input in = read({{"kind", "url"}, {"file", true}, {"url", (tmp / r.file).string()}});
    ASSERT_EQ(in.kind, "file");
    ASSERT_TRUE(openWhenProbed(in, sent.how()));
    ASSERT_EQ(sent.commands.size(), 1u);
    const json& c = sent.commands[0];
    EXPECT_EQ(c["audio"], r.audio);
    EXPECT_EQ(c["audio_only"], r.audioOnly);
    EXPECT_EQ(c["alpha"], false);
    // The file is read from its own place, never taken for an option or another protocol.
    const std::string input = c["input"].dump();
    EXPECT_NE(input.find("\"file:" + (tmp / r.file).string() + "\""), std::string::npos) << input;
    // Not playing: halted on its first picture 0.6 s after the open.
    EXPECT_DOUBLE_EQ(in.haltAt, 100.6);
    // A second open of the same record needs no second probe.
    Sent again;
    EXPECT_TRUE(tavonel::openInput(in, again.how()));
    EXPECT_EQ(again.commands.size(), 1u);
  }
}

TEST(RefreshSources, OpensWhatIsMissingClosesWhatIsUnusedAndRetriesFailures) {
  tavonel::AppState app;
  app.inputs.push_back(read(json{{"kind", "test"}, {"graph", "testsrc"}}, 0));
  app.inputs.push_back(read(json{{"kind", "test"}, {"graph", "smptebars"}}, 1));
  app.inputs.push_back(read(json::parse(R"({"kind":"camera","ndi":true,"ndiName":"CAM"})"), 2));
  std::vector<std::string> opened;

  Sent first;
  tavonel::refreshSources(app, opened, first.how());
  EXPECT_EQ(first.of("source_open"), (std::vector<std::string>{app.inputs[0].sourceId, app.inputs[1].sourceId}));
  // The camera that could not open is not counted as open: it is asked again next time.
  EXPECT_EQ(opened, (std::vector<std::string>{app.inputs[0].sourceId, app.inputs[1].sourceId}));

  Sent second;
  tavonel::refreshSources(app, opened, second.how());
  EXPECT_TRUE(second.commands.empty());

  const std::string gone = app.inputs[0].sourceId;
  app.inputs.erase(app.inputs.begin());
  Sent third;
  tavonel::refreshSources(app, opened, third.how());
  EXPECT_EQ(third.of("source_close"), std::vector<std::string>{gone});
  EXPECT_TRUE(third.of("source_open").empty());

  // A new engine: the list is emptied, so everything is opened again.
  opened.clear();
  Sent fourth;
  tavonel::refreshSources(app, opened, fourth.how());
  EXPECT_EQ(fourth.of("source_open"), std::vector<std::string>{app.inputs[0].sourceId});
}

TEST(RefreshSources, ACountdownStartsWhenItFirstGoesOnAirNotOnPreview) {
  tavonel::AppState app;
  const json countdown = {{"kind", "gen"}, {"name", "Start"}, {"gen", {{"type", "countdown"}, {"seconds", 90}}}};
  app.inputs.push_back(read(countdown, 0));
  app.inputs.push_back(read(countdown, 1));
  app.programIndex = 0;
  app.previewIndex = 1;
  const std::string before = app.inputs[0].sourceId, other = app.inputs[1].sourceId;
  std::vector<std::string> opened;
  Sent sent;
  tavonel::refreshSources(app, opened, sent.how());
  EXPECT_NE(app.inputs[0].sourceId, before);
  EXPECT_EQ(app.inputs[0].generatedAt, 1700000000);
  EXPECT_EQ(app.inputs[1].sourceId, other);  // waiting on Preview: holds its full length
  EXPECT_EQ(app.inputs[1].generatedAt, 0);
  // Only once: the next refresh keeps the new source.
  const std::string now = app.inputs[0].sourceId;
  tavonel::refreshSources(app, opened, sent.how());
  EXPECT_EQ(app.inputs[0].sourceId, now);
}

TEST(SourceTiming, GrabRateAndClipPosition) {
  EXPECT_EQ(tavonel::grabRate(30, 1), 30);
  EXPECT_EQ(tavonel::grabRate(60000, 1001), 60);
  EXPECT_EQ(tavonel::grabRate(30000, 1001), 30);
  EXPECT_EQ(tavonel::grabRate(25, 0), 25);
  EXPECT_EQ(tavonel::grabRate(50, 4), 13);  // 12.5 rounds away from zero

  Input clip;
  clip.kind = "file";
  clip.playFrom = 3;
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 50), 3);  // paused: where it stands
  clip.playing = true;
  clip.playClock = 40;
  clip.duration = 20;
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 45), 8);
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 60), 3);  // 23 s into a 20 s loop
  clip.loop = false;
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 60), 20);  // stays at the end
  clip.trimIn = 2;
  clip.trimOut = 12;
  clip.loop = true;
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 45), 8);
  EXPECT_DOUBLE_EQ(tavonel::clipPosition(clip, 50), 10);  // held at Mark Out: the frame step starts it over
}

TEST(OpenInput, CaptureCardWithoutModeOpensAtItsSignal) {
  struct Row {
    const char* description;
    int answerAfter;             // calls answered false before the answer
    tavonel::platform::CaptureMode signal;
    int asks;                    // how often the signal is asked for in all
    const char* args;            // joined arguments, "" when nothing opens
  };
  const Row rows[] = {
      {R"({"kind":"camera","device":"Blackmagic WDM Capture"})", 2, {1920, 1080, 59.94, true}, 3,
       "-f v4l2 -thread_queue_size 64 -video_size 1920x1080 -framerate 59.94 -i /dev/video4"},
      // No signal found: opened as the card offers.
      {R"({"kind":"camera","device":"Blackmagic WDM Capture"})", 0, {}, 1, "-f v4l2 -thread_queue_size 64 -i /dev/video4"},
      // A chosen mode wins; the signal is not read.
      {R"({"kind":"camera","device":"Blackmagic WDM Capture","camFormat":"1280x720@50"})", 0, {}, 0,
       "-f v4l2 -thread_queue_size 64 -video_size 1280x720 -framerate 50 -i /dev/video4"},
      // The card's node is gone.
      {R"({"kind":"camera","device":"Blackmagic WDM Capture #2"})", 0, {1920, 1080, 25, true}, 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.description);
    Sent sent;
    tavonel::SourceOpening how = sent.how();
    how.cameras = [] {
      return std::vector<tavonel::platform::DeviceEntry>{{"Webcam", "/dev/video0"}, {"Blackmagic WDM Capture", "/dev/video4"}};
    };
    int asks = 0;
    how.cardSignal = [&](const std::string& device, tavonel::platform::CaptureMode& out) {
      EXPECT_EQ(device, json::parse(r.description)["device"]);
      if (asks++ < r.answerAfter) return false;
      out = r.signal;
      return true;
    };
    Input in = read(json::parse(r.description));
    bool opened = false;
    for (int i = 0; i <= r.answerAfter && !opened; ++i) {
      opened = tavonel::openInput(in, how);
      if (i < r.answerAfter) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(in.statusText, "Reading the card's signal\u2026");
      }
    }
    EXPECT_EQ(asks, r.asks);
    EXPECT_EQ(opened, std::string(r.args) != "");
    if (!opened) {
      EXPECT_EQ(in.statusText, "The camera is not connected");
      continue;
    }
    EXPECT_EQ(in.statusText, "");
    ASSERT_EQ(sent.commands.size(), 1u);
    std::string joined;
    for (const auto& a : sent.commands[0]["input"]) joined += (joined.empty() ? "" : " ") + a.get<std::string>();
    EXPECT_EQ(joined, r.args);
  }
}

TEST(OpenInput, CaptureCardWithoutModeGoesThroughTheCardLayerWhileItIsListed) {
  struct Row {
    const char* device;
    json listing;          // null: no listing yet
    bool failedBefore;     // the layer's capture failed earlier
    int starts;            // captures started
    int startedIndex;
    const char* status;
  } rows[] = {
      {"DeckLink Video Capture", nullptr, false, 0, -1, "Reading the card's signal\u2026"},
      {"DeckLink Video Capture", {{"ok", true}, {"inputs", {{{"index", 0}}}}}, false, 1, 0, "Starting the card\u2026"},
      {"DeckLink Video Capture (2)", {{"ok", true}, {"inputs", {{{"index", 0}}, {{"index", 1}}}}}, false, 1, 1,
       "Starting the card\u2026"},
      // Not on the list, or no driver: the V4L2 way from now on (whose signal is being read).
      {"DeckLink Video Capture (2)", {{"ok", true}, {"inputs", {{{"index", 0}}}}}, false, 0, -1, "Reading the card's signal\u2026"},
      {"DeckLink Video Capture", {{"ok", false}, {"code", "E_NO_DRIVER"}, {"inputs", json::array()}}, false, 0, -1,
       "Reading the card's signal\u2026"},
      {"DeckLink Video Capture", {{"ok", true}, {"inputs", {{{"index", 0}}}}}, true, 0, -1, "Reading the card's signal\u2026"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.listing.dump());
    Sent sent;
    tavonel::SourceOpening how = sent.how();
    how.cardSignal = [](const std::string&, tavonel::platform::CaptureMode&) { return false; };
    std::vector<std::pair<std::string, int>> started;
    how.cardInputs = [&](json& out) {
      if (r.listing.is_null()) return false;
      out = r.listing;
      return true;
    };
    how.cardCaptured = [&](const std::string& id) { return !started.empty() && started.back().first == id; };
    how.startCard = [&](const std::string& id, int index, bool audio) {
      EXPECT_TRUE(audio);
      started.emplace_back(id, index);
    };
    Input in = read({{"kind", "camera"}, {"device", r.device}});
    in.captureFailed = r.failedBefore;
    EXPECT_FALSE(tavonel::openInput(in, how));
    EXPECT_FALSE(tavonel::openInput(in, how));  // a running capture is not started twice
    EXPECT_EQ(static_cast<int>(started.size()), r.starts);
    if (r.starts) { EXPECT_EQ(started[0].second, r.startedIndex); }
    EXPECT_EQ(in.statusText, r.status);
    EXPECT_EQ(in.captureFailed, r.starts == 0 && !r.listing.is_null());
    EXPECT_TRUE(sent.commands.empty());
  }
  // Once the capture said what it sends, the source opens on its pipes.
  Sent sent;
  tavonel::SourceOpening how = sent.how();
  how.cardInputs = [](json& out) {
    out = {{"ok", true}, {"inputs", {{{"index", 0}}}}};
    return true;
  };
  how.cardCaptured = [](const std::string&) { return true; };
  how.startCard = [](const std::string&, int, bool) { ADD_FAILURE() << "no second start"; };
  Input in = read({{"kind", "camera"}, {"device", "DeckLink Video Capture"}});
  in.captureFormat = {{"event", "format"}, {"width", 1920}, {"height", 1080}, {"fpsN", 25000}, {"fpsD", 1000},
                      {"pixelFormat", "uyvy422"}, {"videoPipe", "/run/dl-v1"}, {"audioPipe", "/run/dl-a1"}};
  in.hasAudio = true;
  ASSERT_TRUE(tavonel::openInput(in, how));
  ASSERT_EQ(sent.commands.size(), 1u);
  const json& input = sent.commands[0]["input"];
  ASSERT_EQ(input.size(), 4u);
  EXPECT_EQ(input[1], "lavfi");
  EXPECT_NE(input[3].get<std::string>().find("movie=filename=/run/dl-v1"), std::string::npos);
  EXPECT_NE(input[3].get<std::string>().find("amovie=filename=/run/dl-a1"), std::string::npos);
  EXPECT_EQ(sent.commands[0]["audio"], true);
}
