// The frame loop's PTZ step on an application state: queued commands reach a stand-in camera on
// 127.0.0.1 or become notices, add-shot requests make shot inputs once, and shots move the camera as
// they reach Preview, or wait for the take while their camera is live.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ptz/ptz_control.h"
#include "app/ptz/ptz_step.h"
#include "app/session/app_state.h"
#include "udp_camera.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ptz;
using Bytes = std::vector<uint8_t>;

struct Studio {
  ptz_test::UdpCamera cam;
  AppState app;
  ShotTracking tracking;
  PtzRoads roads;
  Studio() {
    json ptz = {{"protocol", "visca"}, {"host", "127.0.0.1"}, {"port", cam.port()}, {"speed", 8},
                {"presetNames", {"Wide", "Pulpit", 7, "Choir"}}};
    app.loadSession({{"inputs",
                      {{{"id", "cam1"}, {"kind", "mix"}, {"name", "Cam 1"}, {"ptz", ptz}},
                       {{"id", "other"}, {"kind", "mix"}, {"name", "Other"}}}},
                     {"programIndex", 1},
                     {"previewIndex", 1}});
  }
  void frame() { runPtzStep(app, tracking, roads); }
  int index(const std::string& id) { return app.findInput(id); }
  // The preset a recall datagram asks for; -1 when none came.
  int recalled(int ms = 10000) {
    Bytes d = cam.receive(ms);
    if (d.size() != 15 || d[11] != 0x3F || d[12] != 0x02) return -1;
    return d[13];
  }
  std::vector<std::string> titles() {
    std::vector<std::string> t;
    for (auto& n : app.notices) t.push_back(n.title);
    app.notices.clear();
    return t;
  }
};

TEST(PtzStep, CommandsGoOutAndTheirErrorsBecomeNotices) {
  Studio s;
  s.app.ptzCommands = {{"cam1", "storePreset", {{"preset", 4}}},
                       {"gone", "stop", json::object()},
                       {"cam1", "recallPreset", {{"preset", 300}}},
                       {"other", "stop", json::object()}};
  s.frame();
  EXPECT_TRUE(s.app.ptzCommands.empty());
  Bytes d = s.cam.receive();
  ASSERT_EQ(d.size(), 15u);
  EXPECT_EQ(Bytes(d.begin() + 8, d.end()), (Bytes{0x81, 0x01, 0x04, 0x3F, 0x01, 0x04, 0xFF}));
  EXPECT_TRUE(s.cam.receive(300).empty()) << "only the one good command reached the camera";
  EXPECT_EQ(s.titles(), (std::vector<std::string>{"Preset must be from 0 to 255",
                                                  "Enter a valid camera host name or IP address"}));
  EXPECT_EQ(s.app.notices.size(), 0u);
}

TEST(PtzStep, AddShotMakesOneInputPerPresetNamedByItsLabel) {
  Studio s;
  s.frame();
  s.app.ptzShotRequests = {{"cam1", 2}, {"cam1", 3}, {"cam1", 9}, {"missing", 1}, {"cam1", 2}};
  s.frame();
  EXPECT_TRUE(s.app.ptzShotRequests.empty());
  int pulpit = s.index(s.app.inputs[2].id);
  ASSERT_EQ(s.app.inputs.size(), 5u);
  EXPECT_EQ(s.app.inputs[2].name, "Cam 1 \u00b7 Pulpit");
  EXPECT_EQ(s.app.inputs[3].name, "Cam 1 \u00b7 Preset 3") << "a label that is not text names nothing";
  EXPECT_EQ(s.app.inputs[4].name, "Cam 1 \u00b7 Preset 9");
  EXPECT_EQ(s.app.inputs[2].kind, "layers");
  EXPECT_EQ(s.app.inputs[2].settings["ptzShot"], (json{{"cameraId", "cam1"}, {"preset", 2}}));
  EXPECT_EQ(s.app.inputs[2].settings["layers"][0]["src"], "i:cam1");
  EXPECT_EQ(s.titles(), (std::vector<std::string>{
                            "Added shot \"Cam 1 \u00b7 Pulpit\". Put it on Preview to move the camera.",
                            "Added shot \"Cam 1 \u00b7 Preset 3\". Put it on Preview to move the camera.",
                            "Added shot \"Cam 1 \u00b7 Preset 9\". Put it on Preview to move the camera.",
                            "Cam 1 \u00b7 Pulpit is already in the switcher."}));
  EXPECT_EQ(s.app.previewIndex, pulpit) << "the existing shot goes to Preview";
}

TEST(PtzStep, ShotsRecallOnPreviewOrWaitForTheTakeWhileTheirCameraIsLive) {
  Studio s;
  s.app.ptzShotRequests = {{"cam1", 1}, {"cam1", 2}};
  s.frame();  // first frame: only remembered
  s.titles();
  const int wide = s.index(s.app.inputs[2].id), pulpit = s.index(s.app.inputs[3].id);
  const int cam = s.index("cam1"), other = s.index("other");

  // Program shows another input: Preview moves the camera at once.
  s.app.previewIndex = wide;
  s.frame();
  EXPECT_EQ(s.recalled(), 1);
  s.frame();
  EXPECT_EQ(s.recalled(300), -1) << "once per change";

  // The camera goes on Program: a shot of it on Preview waits and says so; the take recalls it.
  s.app.programIndex = cam;
  s.frame();
  s.app.previewIndex = pulpit;
  s.frame();
  EXPECT_EQ(s.recalled(300), -1);
  EXPECT_EQ(s.titles(), std::vector<std::string>{"Cam 1 is on Program. Cam 1 \u00b7 Pulpit will move the camera when you take it."});
  s.app.programIndex = pulpit;
  s.app.previewIndex = cam;
  s.frame();
  EXPECT_EQ(s.recalled(), 2);

  // Another shot of the live camera waits too; leaving it unused lets it go without moving anything.
  s.app.previewIndex = wide;
  s.frame();
  EXPECT_EQ(s.recalled(300), -1);
  EXPECT_EQ(s.titles().size(), 1u);
  s.app.previewIndex = other;
  s.frame();
  s.app.programIndex = other;
  s.frame();
  EXPECT_EQ(s.recalled(300), -1);

  // A graphic on Preview hides the shot; a camera without PTZ settings says what to do.
  s.app.previewGfx = "g1";
  s.app.previewIndex = pulpit;
  s.frame();
  EXPECT_EQ(s.recalled(300), -1);
  s.app.previewGfx.clear();
  s.app.inputs[static_cast<size_t>(cam)].settings.erase("ptz");
  s.frame();
  EXPECT_EQ(s.recalled(300), -1);
  EXPECT_EQ(s.titles(), std::vector<std::string>{"Cam 1: set up PTZ control in its Input Settings first."});
}

TEST(PtzStep, RecallOfAShotWhoseCameraWasRemoved) {
  Studio s;
  s.app.ptzShotRequests = {{"cam1", 1}};
  s.frame();
  s.titles();
  std::string shot = s.app.inputs[2].id;
  s.app.inputs[2].settings["ptzShot"].erase("preset");
  recallPtzShot(s.roads, s.app, shot, "preview");
  EXPECT_EQ(s.recalled(), 1) << "a shot without a preset recalls preset 1";
  s.app.removeInput(s.index("cam1"));
  recallPtzShot(s.roads, s.app, shot, "preview");
  EXPECT_EQ(s.recalled(300), -1);
  EXPECT_EQ(s.titles(), std::vector<std::string>{"Cam 1 \u00b7 Wide: its camera input was removed."});
  recallPtzShot(s.roads, s.app, "no-such-shot", "preview");
  EXPECT_TRUE(s.app.notices.empty());
}

}  // namespace
