// The take path against the real engine and real ffmpeg on clips the test makes: inputs added from the
// media-file dialog (test pick), a drop and an add-input document reach the engine and open; TAKE,
// a T-bar held midway, a stinger and CUT show in the engine's Program shot; bad files, odd names and a
// project saved and reopened.
#include <gtest/gtest.h>

#include "app/addinput/feature.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/requests.h"
#include "app/frame/tests/requests_rig.h"
#include "app/host/tests/view_rig.h"
#include "app/services/take_path/take_path.h"
#include "app/platform/capture/media_probe.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/engine_inputs.h"
#include "app/session/project_host/desktop_services.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "app/window/file_drop.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavonel;
using namespace std::chrono;

namespace {

constexpr int kW = 320, kH = 180;

// A clip of one colour with a tone, made by ffmpeg.
void makeClip(const std::string& ffmpeg, const fs::path& out, const std::string& colour, int seconds) {
  const std::string d = std::to_string(seconds);
  auto child = sys::spawn({ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=320x180:r=30:d=" + d,
                           "-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", "-g", "15", "-c:a", "aac", "-shortest", out.string()});
  ASSERT_TRUE(child) << "ffmpeg could not start";
  (*child)->wait();
  EXPECT_EQ((*child)->exitCode(), std::optional<int>(0));
}

using TakeRgb = tvtest::Rgb;

struct LiveShow : ::testing::Test, frametest::RequestsRig {
  std::string ffmpeg = sys::findProgram("ffmpeg");
  EngineClient engine;
  std::vector<std::string> opened;  // sources asked open
  std::vector<std::string> lines;   // every command line the frame sent
  std::vector<SourceEvent> events;  // every source event seen
  steady_clock::time_point began = steady_clock::now();

  double now() const { return duration<double>(steady_clock::now() - began).count(); }

  void SetUp() override {
    ASSERT_FALSE(ffmpeg.empty());
    app.programWidth = kW, app.programHeight = kH;
    ASSERT_TRUE(openProject());
    addinput::install(rig.host);  // the add-input page's documents
    ASSERT_TRUE(tvtest::startReadyEngine(engine, kW, kH)) << engine.status();
    engine.send(cmdSwitcherStart(30, 1));
  }
  void TearDown() override {
    engine.stop();
    closeLog();
    ::unsetenv("TAVONEL_TEST_PICK");
    ::unsetenv("TAVONEL_BACKGROUND");
  }

  // One frame as the frame function runs it: engine events, sources, requests and takes, switcher.
  void frame() {
    engine.poll();
    const auto fresh = engine.takeSourceEvents();
    events.insert(events.end(), fresh.begin(), fresh.end());
    EngineView view;
    view.ready = engine.isReady();
    view.send = [this](const json& c) {
      lines.push_back(commandLine(c));
      engine.send(c);
    };
    view.sourceDuration = [this](const std::string& id) { return engine.sourceDuration(id); };
    for (const auto& e : fresh)
      if (e.what == "opened") view.openedThisFrame.push_back(e.id);
    view.ffmpeg = ffmpeg;
    SourceOpening how;
    how.ffmpeg = ffmpeg;
    how.width = kW, how.height = kH;
    how.now = now();
    how.send = view.send;
    refreshSources(app, opened, how);
    host::FrameView frameView = rig.view();
    RequestStep step{app, settings, *project, drop, view, frameView, memory, now(), [] { return 1; }, ""};
    runRequestSteps(step);
    rig.host.run(host::Phase::Requests, frameView);
    syncSwitcher(app, memory.switcher, view, now());
    std::this_thread::sleep_for(milliseconds(20));
  }
  bool until(const std::function<bool()>& done, double seconds) {
    const double end = now() + seconds;
    while (now() < end) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  // The centre of the engine's Program picture.
  TakeRgb shot() {
    return tvtest::programCentre(engine, (tmp / "shot.rgba").string(), kW, kH,
                                 [this](const std::function<bool()>& done, double s) { return until(done, s); });
  }
  // Shots until Program's centre passes the test.
  bool programShows(const std::function<bool(TakeRgb)>& test, double seconds) {
    const double end = now() + seconds;
    while (now() < end) {
      const TakeRgb c = shot();
      if (test(c)) return true;
    }
    return false;
  }
  static bool red(TakeRgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
  static bool blue(TakeRgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
  static bool green(TakeRgb c) { return c.g > 100 && c.r < 60 && c.b < 60; }
  bool sourceOpen(const std::string& id) { return engine.isSourceOpen(id); }
  // The newest line holding `text` once more than `before` such lines went out (frames run meanwhile).
  std::string awaitSent(const std::string& text, size_t before) {
    until([&] { return sentWith(text).size() > before; }, 5);
    const auto all = sentWith(text);
    return all.size() > before ? all.back() : std::string();
  }
  std::vector<std::string> sentWith(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(LiveShow, AddedInputsOpenAndTakesShowOnProgram) {
  makeClip(ffmpeg, tmp / "red.mp4", "red", 30);
  makeClip(ffmpeg, tmp / "blue.mp4", "blue", 30);
  makeClip(ffmpeg, tmp / "green.mp4", "0x00ff00", 2);
  // Names that must stay names: a leading "-", spaces and quotes.
  const fs::path redFile = tmp / "-i red 'clip'.mp4";
  const fs::path blueFile = tmp / "blue \"two\".mp4";
  fs::copy_file(tmp / "red.mp4", redFile);
  fs::copy_file(tmp / "blue.mp4", blueFile);
  systest::writeFile(tmp / "broken.mp4", std::string(4096, 'z'));
  fs::create_directories(tmp / "a folder");

  // The media-file dialog, answered by the test aid.
  ::setenv("TAVONEL_BACKGROUND", "1", 1);
  ::setenv("TAVONEL_TEST_PICK", redFile.c_str(), 1);
  app.requests.open("action:addFile");
  frame();
  // A drop: the blue clip, a folder and a file ffmpeg cannot read.
  drop.pushDrop({blueFile.string(), (tmp / "a folder").string(), (tmp / "broken.mp4").string()});
  frame();
  // An add-input document.
  app.requests.open("action:addInputDoc:" + json({{"doc", {{"kind", "url"}, {"file", true}, {"name", "Green"},
                                                              {"url", (tmp / "green.mp4").string()}}}}).dump());
  frame();
  ASSERT_EQ(app.inputs.size(), 4u);
  EXPECT_EQ(app.notices[0].title, "Not a supported video, audio file or photo");
  EXPECT_EQ(app.notices[0].body, "a folder");

  // Every source is opened with the file as ffmpeg's file name, never as an option.
  for (const auto& l : sentWith("\"source_open\"")) {
    const json j = json::parse(l);
    const auto& input = j["input"];
    for (size_t i = 0; i + 1 < input.size(); ++i) {
      if (input[i] != "-i") continue;
      EXPECT_EQ(input[i + 1].get<std::string>().rfind("file:/", 0), 0u) << l;
    }
  }
  const std::string redId = app.inputs[0].sourceId, blueId = app.inputs[1].sourceId, brokenId = app.inputs[2].sourceId;
  ASSERT_TRUE(until([&] { return sourceOpen(redId) && sourceOpen(blueId); }, 30)) << "red and blue opened";
  EXPECT_TRUE(until([&] { return !engine.endReason(brokenId).empty(); }, 30)) << "the broken file reports no source";
  EXPECT_FALSE(sourceOpen(brokenId));

  app.programIndex = 0, app.previewIndex = 1;
  ASSERT_TRUE(programShows(red, 20)) << "red on Program";

  // TAKE with the fade: blue follows.
  // Blue is a clip that plays by itself: it is started first, and taken once its source opened (or 1 s).
  app.fx = "Fade", app.fxMs = 600;
  app.quickPlayRequested = true;
  frame();
  EXPECT_TRUE(app.inputs[1].playing);
  EXPECT_EQ(awaitSent("\"take\"", 0), "{\"cmd\":\"take\",\"kind\":\"fade\",\"ms\":600,\"to\":\"" + blueId + "\"}");
  EXPECT_TRUE(programShows(blue, 20)) << "blue on Program after the take";
  until([] { return false; }, 1);  // the fade ends
  EXPECT_EQ(app.programIndex, 1);

  // The T-bar held midway: a mix of both; let go at the end, red.
  app.tbarMoved = true, app.tbarPosition = 0.5;
  frame();
  EXPECT_TRUE(programShows([](TakeRgb c) { return c.r > 70 && c.r < 190 && c.b > 70 && c.b < 190; }, 20))
      << "a mix mid-fade";
  app.tbarReleased = true, app.tbarPosition = 0.99;
  frame();
  EXPECT_EQ(awaitSent("\"tbar\"", 1), "{\"cmd\":\"tbar\",\"kind\":\"fade\",\"p\":1.0,\"to\":\"" + redId + "\"}");
  EXPECT_TRUE(programShows(red, 20));

  // A stinger: its clip opens first, plays over the change, and closes after.
  app.stingers[0] = {(tmp / "green.mp4").string(), 400};
  app.fx = "Stinger 1";
  app.quickPlayRequested = true;
  frame();
  ASSERT_FALSE(memory.take.stingerSourceId.empty());
  const std::string stingerId = memory.take.stingerSourceId;
  ASSERT_TRUE(until([&] { return !memory.take.stingerPending; }, 10));
  const std::string take = awaitSent("\"stinger\"", 0);
  EXPECT_NE(take.find("\"cut_ms\":400,\"kind\":\"cut\""), std::string::npos) << take;
  EXPECT_NE(take.find("\"to\":\"" + blueId + "\""), std::string::npos) << take;
  EXPECT_TRUE(programShows(green, 3)) << "the stinger clip plays over Program";
  EXPECT_TRUE(programShows(blue, 20)) << "blue once the stinger ended";
  EXPECT_TRUE(until([&] { return memory.take.stingerSourceId.empty(); }, 10));
  EXPECT_EQ(sentWith("\"source_close\",\"id\":\"" + stingerId + "\"").size(), 1u);

  // A stinger file that is gone: the notice, and the engine's own wipe takes.
  app.stingers[1] = {(tmp / "gone.mp4").string(), 400};
  app.fx = "Stinger 2";
  const size_t takes = sentWith("\"take\"").size();
  app.quickPlayRequested = true;
  frame();
  EXPECT_EQ(app.notices.back().title, "Stinger video not found");
  EXPECT_EQ(awaitSent("\"take\"", takes), "{\"cmd\":\"take\",\"kind\":\"stinger2\",\"ms\":600,\"to\":\"" + redId + "\"}");
  EXPECT_TRUE(programShows(red, 20));

  // CUT.
  app.cutRequested = true;
  frame();
  EXPECT_TRUE(programShows(blue, 20));

  // Saved, a new show, and reopened: the inputs are back on the engine.
  const std::string show = (tmp / "live show.tvn").string();
  ::setenv("TAVONEL_TEST_PICK", show.c_str(), 1);
  app.requests.post(ProjectRequest{ProjectRequest::Ask::Save});
  frame();
  ASSERT_TRUE(fs::exists(show));
  app.requests.post(ProjectRequest{ProjectRequest::Ask::New});
  frame();
  EXPECT_TRUE(app.inputs.empty());
  EXPECT_TRUE(until([&] { return !sourceOpen(redId) && !sourceOpen(blueId); }, 20)) << "closed with the show";
  app.openProjectPath = show;
  frame();
  ASSERT_EQ(app.inputs.size(), 4u);
  EXPECT_TRUE(until([&] { return sourceOpen(app.inputs[0].sourceId) && sourceOpen(app.inputs[1].sourceId); }, 30));
  EXPECT_TRUE(programShows(blue, 20)) << "the saved Program is back";

  // Not a project: the prompt, and the show stays.
  systest::writeFile(tmp / "playlist.tvn", "{\"items\":[]}");
  app.openProjectPath = (tmp / "playlist.tvn").string();
  frame();
  EXPECT_EQ(app.prompts.detail, "This is not a Tavonel project file.");
  EXPECT_EQ(app.inputs.size(), 4u);
}

}  // namespace
