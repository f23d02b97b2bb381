// An NDI source as a switcher input with the real engine: a test sender process, the input the set-up
// panel adds, the receiver's "format" event opening the engine source, and the sender's colour in
// the engine's Program; PTZ through the input's receiver; a new size opening the source again.
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/frame/input_upkeep.h"
#include "app/ndi/ndi_inputs.h"
#include "app/platform/ndi/tests/ndi_rig.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/engine_inputs.h"
#include "app/session/input.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "sys/process.h"

using namespace tavonel;
using namespace std::chrono;
using nlohmann::json;
using ndi_test::Peer;

namespace {

constexpr int kW = 320, kH = 180;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds a real engine, the application state and the receivers. The tests drive them by hand
// through frame(), so nothing is applied or opened unless a test runs a pass.
struct NdiEngine : ::testing::Test {
  systest::TempFolder tmp;
  std::string ffmpeg = sys::findProgram("ffmpeg");
  EngineClient engine;
  AppState app;
  NdiInputs inputs{ndi_test::receiveRuntime()};
  std::vector<std::string> opened;
  steady_clock::time_point began = steady_clock::now();

  double now() const { return duration<double>(steady_clock::now() - began).count(); }
  void SetUp() override {
    // GoogleTest calls TearDown after a skip too, so the stops there also have to cope with an
    // engine that was never started.
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(openLog(tmp / "tavonel.log"));
    app.programWidth = kW, app.programHeight = kH;
    ASSERT_TRUE(tvtest::startReadyEngine(engine, kW, kH)) << engine.status();
    engine.send(cmdSwitcherStart(30, 1));
  }
  void TearDown() override {
    inputs.receivers.stopAll();
    engine.stop();
    closeLog();
  }
  // One pass of what the frame does for capture inputs: their events applied, their sources kept.
  void frame() {
    engine.poll();
    // The returned events are dropped; the call only empties the queue.
    engine.takeSourceEvents();
    // Events come before refreshSources, so a format that has just arrived can open its source in
    // the same pass.
    applyCaptureEvents(app, CaptureKind::Network, inputs);
    SourceOpening how;
    how.ffmpeg = ffmpeg;
    how.width = kW, how.height = kH;
    how.now = now();
    how.send = [this](const json& c) { engine.send(c); };
    // Both receiver callbacks use the fixture's inputs, so a receiver started in one pass is found
    // running in the next.
    how.receiverRuns = [this](const std::string& id) { return inputs.runsCaptureFor(id); };
    how.startReceiver = [this](const std::string& id, const std::string& name, const std::string& url,
                               const std::string& bandwidth, bool sound) {
      inputs.receivers.start(id, name, url, bandwidth, sound);
    };
    refreshSources(app, opened, how);
  }
  // Runs a frame before each check, so the condition sees fresh state. It gives up with false once
  // the time has passed, and the callers then print the log.
  bool until(const std::function<bool()>& done, double seconds) {
    const double end = now() + seconds;
    while (now() < end) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(milliseconds(30));
    }
    return false;
  }
  // The centre pixel of Program (R, G, B), or all -1 while no shot came.
  std::array<int, 3> programCentre() {
    const std::string path = (tmp / "shot.rgba").string();
    // The -1 values fail the colour check in the test, so a call without a shot simply means
    // another pass.
    std::array<int, 3> out{-1, -1, -1};
    static double asked = -1;
    if (const auto c = tvtest::shotCentre(engine.takeProgramShots(), path, kW, kH)) out = *c;
    // A shot is asked for in one call and picked up in a later one. Asking at most every half
    // second keeps requests for the same file from piling up, since frames come about every 30 ms.
    if (now() - asked > 0.5) {
      asked = now();
      engine.send(cmdProgramShot(path));
    }
    return out;
  }
  std::string log() { return readFile((tmp / "tavonel.log").string()); }
};

}  // namespace

// Follows one input through its whole life: format event, open source, colour in Program, PTZ
// commands, then a change of size. Each stage relies on the one before it, hence the ASSERT checks
// where going on would make no sense.
TEST_F(NdiEngine, ASendersColourReachesProgramAndANewSizeOpensTheSourceAgain) {
  Peer sender({"tavonel-ndi-sender", "--name", "Studio Cam", "--size", "320x180", "--colour", "e02020",
               "--audio-rate", "44100", "--audio-block", "1024", "--ptz"});
  // The sender is another process; waiting for its "ready" line keeps its start-up time out of the
  // later time limits.
  ASSERT_GE(sender.waitForPrefix("ready"), 0);
  const std::string name = platform::ndiMachineName() + " (Studio Cam)";
  // The document the set-up panel sends with its start values.
  const json doc = {{"id", "ndi1"},         {"device", name},  {"kind", "camera"},   {"name", name},
                    {"ndi", true},          {"ndiAudio", true}, {"ndiBandwidth", "high"}, {"ndiBuffer", 3},
                    {"ndiLowLatency", false}, {"ndiName", name}, {"ndiUrl", ""}};
  app.inputs.push_back(readInput(doc, 0, {}));
  ASSERT_TRUE(app.inputs[0].hasSource);

  // captureFormat becomes an object only when the receiver's format event has been applied, so
  // this proves that the stream was found and its size is known.
  ASSERT_TRUE(until([&] { return app.inputs[0].captureFormat.is_object(); }, 30)) << log();
  EXPECT_EQ(app.inputs[0].captureFormat["width"], 320);
  EXPECT_TRUE(app.inputs[0].hasAudio) << "the stream's own sound comes along";
  std::string source;
  // The id is copied on every pass, because it may still change while the source is being opened.
  // After the wait, source holds the id that the engine reported open, and the check after the
  // size change compares against it.
  ASSERT_TRUE(until([&] { return engine.isSourceOpen(source = app.inputs[0].sourceId); }, 60)) << log();
  engine.send(cmdSwitcherProgram(source));
  std::array<int, 3> px{};
  EXPECT_TRUE(until([&] {
    px = programCentre();
    // The sender's e02020 is 224, 32, 32. The wide limits leave room for the rounding of colour
    // conversion while still ruling out black, white and grey.
    return px[0] > 180 && px[1] < 80 && px[2] < 80;
  }, 60)) << "Program is " << px[0] << " " << px[1] << " " << px[2] << "\n" << log();

  // PTZ through the input's receiver: "move" then "stop" reach the camera in that order.
  ptz::NdiPtzCall road = ndiPtzRoad(inputs);
  // An empty answer means the command was taken. Pan 1 at speed 24 arrives at the camera as
  // -1.000, so the sign is turned on the way and the speed reaches its full value.
  EXPECT_EQ(road("ndi1", "move", {{"pan", 1}, {"tilt", 0}, {"speed", 24}}), "");
  EXPECT_EQ(road("ndi1", "stop", json::object()), "");
  // The runtime is loaded here, so the call gets past the check in ndiPtzRoad and the answer comes
  // from the receivers, which have none for this id.
  EXPECT_EQ(road("nobody", "stop", json::object()), "The NDI receiver is not running for this input.");
  // Waiting for the stop line, the later of the two, makes sure both are there before the lines
  // are collected. The prefix does not match the move, whose pan begins with -1.000.
  ASSERT_GE(sender.waitForPrefix("ptz pan_tilt 0.000"), 0);
  std::vector<std::string> ptz;
  for (const std::string& l : sender.lines())
    if (l.rfind("ptz ", 0) == 0) ptz.push_back(l);
  EXPECT_EQ(ptz, (std::vector<std::string>{"ptz pan_tilt -1.000 0.000", "ptz pan_tilt 0.000 0.000"}));

  // The sender's new size: a second generation, and the source opened again on its pipes.
  ASSERT_TRUE(sender.say("size 160x90"));
  ASSERT_GE(sender.waitForPrefix("size 160x90"), 0);
  // The old format stays in place until the new event is applied, so the wait is for the width
  // itself and not just for an object.
  ASSERT_TRUE(until([&] { return app.inputs[0].captureFormat.value("width", 0) == 160; }, 60)) << log();
  const std::string pipe = app.inputs[0].captureFormat.value("videoPipe", "");
  // The ending carries the generation: the new size runs on the second set of pipes.
  EXPECT_EQ(pipe.substr(pipe.size() - 4), "-2-v");
  // The reopened source has a new id, so anything that kept the old one no longer names this
  // input's picture.
  EXPECT_NE(app.inputs[0].sourceId, source);
  EXPECT_TRUE(until([&] { return engine.isSourceOpen(app.inputs[0].sourceId); }, 60)) << log();
  EXPECT_NE(log().find("[ndi] receiving \"" + name + "\": 320x180@30/1u"), std::string::npos) << log();
}

// Runs the same pass as the frame, but with receivers that have no runtime and a send callback
// that only records. A start that cannot work must give one notice and must not be repeated on
// later passes.
TEST_F(NdiEngine, WithoutTheRuntimeTheInputFailsOnceWithTheReason) {
  // NdiInputs keeps a reference to its runtime, so the runtime has to outlive it; being static, it
  // does.
  static const platform::NdiRuntime none = platform::loadNdiReceiveRuntime(ndi_test::lookupWith({}));
  NdiInputs missing(none);
  app.inputs.push_back(readInput({{"id", "n"}, {"kind", "camera"}, {"name", "Cam"}, {"ndi", true}, {"ndiName", "X (Y)"}},
                                 0, {}));
  SourceOpening how;
  how.receiverRuns = [&](const std::string& id) { return missing.runsCaptureFor(id); };
  how.startReceiver = [&](const std::string& id, const std::string& n, const std::string& u, const std::string& b,
                          bool s) { missing.receivers.start(id, n, u, b, s); };
  std::vector<std::string> sent;
  how.send = [&](const json& c) { sent.push_back(c.dump()); };
  // The first pass tries to start the receiver, and the events applied after it carry the failure
  // into the input and the notices.
  refreshSources(app, opened, how);
  applyCaptureEvents(app, CaptureKind::Network, missing);
  EXPECT_TRUE(app.inputs[0].captureFailed);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, none.reason);
  // The second pass finds captureFailed set and leaves the input alone, so the notice count stays
  // at one.
  refreshSources(app, opened, how);
  applyCaptureEvents(app, CaptureKind::Network, missing);
  EXPECT_EQ(app.notices.size(), 1u) << "a failed input is not started again";
  // No format ever arrived, so there was nothing to ask the engine to open.
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(ndiPtzRoad(missing)("n", "move", json::object()), "NDI is not available.");
}
