// Cameras on the fall-back route, captured by the program itself from fake devices, on the real engine:
// the capture's "format" event reaches the input, the engine's ffmpeg opens the capture pipe with the
// arguments made from it, and Program shows the camera's colour (an NV12 camera with padded rows, an
// RGB32-only one). An unplugged camera stops once and opens again when it is back; a missing one is
// given up with one notice.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/frame/input_upkeep.h"
#include "app/platform/capture/camera_capture.h"
#include "app/platform/capture/tests/fake_camera.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/engine_inputs.h"
#include "app/session/session_doc.h"
#include "sys/tests/temp_folder.h"
#include "app/shell/log.h"
#include "sys/process.h"

using nlohmann::json;
using namespace std::chrono;
using namespace tavonel;

namespace {

constexpr int kW = 320, kH = 180;

using Controller = CaptureControllerOf<platform::CameraCapture>;

using tvtest::Rgb;

// Runs the real engine against fake cameras. The capture controller and the test share the device
// list, so a test can unplug a camera while it is being captured. Nothing advances by itself:
// inputs change only inside frame(), so every wait has to go through until(), which keeps calling
// it.
struct CameraRoute : ::testing::Test {
  systest::TempFolder tmp;
  EngineClient engine{unavailableTextureOpener()};
  std::shared_ptr<captest::FakeCameras> devices = std::make_shared<captest::FakeCameras>();
  Controller cameras{devices};
  AppState app;
  std::vector<std::string> opened;
  std::vector<SourceEvent> events;

  void SetUp() override {
    // A skip or a failed ASSERT here leaves out the test body, but TearDown still runs, even with
    // an engine that was never started.
    if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(openLog(tmp / "tavonel.log"));
    ASSERT_TRUE(engine.start(tvtest::enginePath(), kW, kH, tvtest::uniqueName("camroute")));
    ASSERT_TRUE(tvtest::pollUntil(engine, [&] { return engine.isReady(); }, seconds(60))) << engine.status();
    engine.send(cmdSwitcherStart(30, 1));
  }
  void TearDown() override {
    // Captures stop first, while the engine their pictures go to still runs; the log closes last
    // so that both stops can still write to it.
    cameras.capture.stopAll();
    engine.stop();
    closeLog();
  }
  Input& camera(const std::string& id, const std::string& device) {
    Input in = readInput({{"id", id}, {"kind", "camera"}, {"name", device}, {"device", device}}, 0,
                         captureInputBuilders(CaptureContext{}));
    in.useOwnCapture = true;  // DirectShow's stand-in could not open it
    app.inputs.push_back(std::move(in));
    return app.inputs.back();
  }
  // One frame of what the program does for its inputs: capture events, then the sources.
  void frame() {
    engine.poll();
    // Kept for the whole test and never cleared, so opens() also finds an event that arrived
    // before it was called.
    for (auto& e : engine.takeSourceEvents()) events.push_back(e);
    // Must come before refreshSources, so that a format reported in this pass is already on the
    // input when its source is opened.
    applyCaptureEvents(app, CaptureKind::Camera, cameras);
    SourceOpening how;
    how.ffmpeg = sys::findProgram("ffmpeg");
    how.width = kW, how.height = kH;
    how.send = [this](const json& c) { engine.send(c); };
    how.cameraCaptured = [this](const std::string& id) { return cameras.runsCaptureFor(id); };
    how.startCamera = [this](const std::string& id, const std::string& cam, const platform::CaptureMode& m, int w, int h) {
      cameras.capture.start(id, cam, m, w, h);
    };
    refreshSources(app, opened, how);
    std::this_thread::sleep_for(milliseconds(20));
  }
  // Tests the condition before each frame and once more after the deadline, so a result brought by
  // the last frame still counts. The parameter hides chrono's seconds, hence duration<double>,
  // which also takes fractions such as 1.5.
  bool until(const std::function<bool()>& done, double seconds) {
    const auto end = steady_clock::now() + duration<double>(seconds);
    while (steady_clock::now() < end) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  // Matches on the source id, read anew in each pass. An input that reopens needs a new id, or the
  // "opened" event of its first opening would satisfy this at once.
  bool opens(const Input& in) {
    return until([&] {
      for (const auto& e : events)
        if (e.id == in.sourceId && e.what == "opened") return true;
      return false;
    }, 60);
  }
  Rgb shot() {
    // The helper waits through until(), so capture and sources go on being served while the
    // picture is fetched.
    return tvtest::programCentre(engine, (tmp / "shot.rgba").string(), kW, kH,
                                 [this](const std::function<bool()>& done, double s) { return until(done, s); });
  }
  bool programShows(const std::string& sourceId, const std::function<bool(Rgb)>& test) {
    engine.send(cmdSwitcherProgram(sourceId));
    const auto end = steady_clock::now() + seconds(30);
    Rgb last;
    // The deadline is checked only between shots; one begun just before it may still pass. The
    // last colour is kept for the failure message.
    while (steady_clock::now() < end)
      if (test(last = shot())) return true;
    std::string seen;
    for (const auto& e : events) seen += e.id + " " + e.what + "; ";
    ADD_FAILURE() << "Program's centre stayed " << last.r << "," << last.g << "," << last.b << " (" << seen << ")\n" << systest::readFile(tmp / "tavonel.log");
    return false;
  }
  int notices(const std::string& title) const {
    int n = 0;
    for (const Notice& x : app.notices) n += x.title == title;
    return n;
  }
};

// Wide limits leave room for what YUV conversion does to a pure colour: 200,60,60 still passes as
// red, while grey passes neither test.
bool red(Rgb c) { return c.r > 190 && c.g < 70 && c.b < 70; }
bool blue(Rgb c) { return c.b > 190 && c.r < 70 && c.g < 70; }

TEST_F(CameraRoute, FakeCamerasReachProgramThroughTheirPipes) {
  auto nv12 = devices->add("Desk Cam", 320, 180, 30);  // red, rows padded, chroma plane further down
  auto rgb = devices->add("Rgb Cam", 160, 90, 30);
  // With this format off the camera falls to 32-bit RGB, seen below as "bgra".
  rgb->gives[0] = false;
  rgb->r = 0, rgb->g = 0, rgb->b = 255;
  camera("in1", "Desk Cam");
  camera("in2", "Rgb Cam");
  ASSERT_TRUE(until([&] { return app.inputs[0].captureFormat.is_object() && app.inputs[1].captureFormat.is_object(); }, 30));
  EXPECT_EQ(app.inputs[0].captureFormat["pixelFormat"], "nv12") << app.inputs[0].captureFormat.dump();
  EXPECT_EQ(app.inputs[1].captureFormat["pixelFormat"], "bgra");
  ASSERT_TRUE(opens(app.inputs[0]));
  ASSERT_TRUE(opens(app.inputs[1]));
  EXPECT_TRUE(programShows(app.inputs[0].sourceId, red));
  EXPECT_TRUE(programShows(app.inputs[1].sourceId, blue));
}

TEST_F(CameraRoute, AnUnpluggedCameraOpensAgainAndAMissingOneIsGivenUpOnce) {
  auto cam = devices->add("Usb Cam", 160, 90, 30);
  camera("in1", "Usb Cam");
  camera("in2", "Nowhere Cam");
  ASSERT_TRUE(until([&] { return app.inputs[0].captureFormat.is_object(); }, 30));
  ASSERT_TRUE(opens(app.inputs[0]));
  // A copy, because the input's id is replaced when the camera is lost.
  const std::string first = app.inputs[0].sourceId;
  cam->unplugAfter = 3;
  ASSERT_TRUE(until([&] { return !app.inputs[0].captureFormat.is_object(); }, 30));
  // The new id keeps the second opening apart from the first in the event history, and a lost
  // camera must not be marked as failed.
  EXPECT_NE(app.inputs[0].sourceId, first);
  EXPECT_FALSE(app.inputs[0].ownCaptureFailed);
  // The condition is never true, so this just runs frames: at 20 ms or more each, 75 at most.
  until([] { return false; }, 1.5);  // still unplugged: it waits, and says nothing more
  EXPECT_FALSE(app.inputs[0].captureFormat.is_object());
  // The unplugging is called off before the camera is back, so a retry cannot meet a present
  // camera that is still set to drop out.
  cam->unplugAfter = -1;
  cam->present = true;
  ASSERT_TRUE(until([&] { return app.inputs[0].captureFormat.is_object(); }, 30));
  ASSERT_TRUE(opens(app.inputs[0]));
  EXPECT_TRUE(programShows(app.inputs[0].sourceId, red));

  // No wait is needed: the missing camera went through every frame run above, so a notice repeated
  // on each retry would have made the count exceed 1.
  EXPECT_TRUE(app.inputs[1].ownCaptureFailed);
  EXPECT_EQ(notices("The camera \"Nowhere Cam\" was not found."), 1);
  EXPECT_FALSE(cameras.runsCaptureFor("in2"));
}

}  // namespace
