// The control feature in a feature host, frame after frame through every phase: what its triggers ask
// reaches the step that serves it once, and a programme the schedule put on Program before start-up
// finished names the triggers start-up kept from running.
#include "app/control/feature.h"

#include <gtest/gtest.h>

#include "app/frame/interface_requests.h"
#include "app/host/tests/view_rig.h"
#include "app/services/highlights/highlights.h"
#include "app/services/playout/playout.h"
#include "app/services/recording/recording_control.h"

using nlohmann::json;
using namespace tavonel;

namespace {

struct Rig {
  tvtest::ViewRig rig;
  playout::Playout playout;
  int marks = 0, recordings = 0;

  Rig() {
    rig.host.provide(playout);
    control::install(rig.host);
    // Stand-ins for the recordings' and the highlights' rows of the action table, and for the
    // recording step and the highlights at their places in the frame: each serves and clears its
    // request, as the real ones do.
    rig.host.actions().add({"startRecording", "", false, [](host::FrameView& f, const host::ActionCall&) {
                              if (!f.app.recording) f.app.requests.post(RecordToggle{});
                            }});
    rig.host.actions().add({"markHighlight", "", false, [](host::FrameView& f, const host::ActionCall&) {
                              f.app.requests.post(HighlightMark{});
                            }});
    auto& toggles = rig.host.held<RecordToggle>(host::Phase::Recording);
    auto& asks = rig.host.held<HighlightMark>(host::Phase::LiveServices);
    rig.host.step(host::Phase::Recording,
                  [this, &toggles](host::FrameView& f) { recordings += int(toggles.take(f.app.requests).size()); });
    rig.host.step(host::Phase::LiveServices,
                  [this, &asks](host::FrameView& f) { marks += int(asks.take(f.app.requests).size()); });
  }
  void frame(bool splashDone = true) {
    rig.t += 0.05;
    host::FrameView v = rig.view();
    v.splashDone = splashDone;
    for (int p = 0; p < static_cast<int>(host::Phase::Count); ++p) rig.host.run(static_cast<host::Phase>(p), v);
    clearInterfaceRequests(rig.app);  // the frame's end
    rig.host.endFrame(v);
  }
  Input& add(const std::string& name, json triggers) {
    Input* in = rig.app.addInput({{"kind", "test"}, {"name", name}});
    in->settings["triggers"] = std::move(triggers);
    return *in;
  }
};

json onProgram(const char* action, json target = nullptr) {
  json t = {{"event", "program"}, {"action", action}};
  if (!target.is_null()) t["target"] = target;
  return t;
}

}  // namespace

TEST(ControlFeature, OneTriggerIsServedOnce) {
  Rig r;
  r.add("Bars", json::array());
  r.add("Cam", json::array({onProgram("markHighlight"), onProgram("startRecording")}));
  r.rig.app.programIndex = 0;
  r.frame();
  r.rig.app.programIndex = 1;
  for (int i = 0; i < 10; ++i) r.frame();
  EXPECT_EQ(r.marks, 1);
  EXPECT_EQ(r.recordings, 1);
}

TEST(ControlFeature, AProgrammeOnAirSinceStartUpNamesTheTriggersThatDidNotRun) {
  Rig r;
  r.add("Bars", json::array());
  const std::string cam = r.add("Cam", json::array({onProgram("startRecording"), onProgram("cutTo", 1),
                                                    {{"event", "end"}, {"action", "clearGfx"}}}))
                              .id;
  r.playout.startUpProgramme = {cam, "Morning show"};
  r.rig.app.programIndex = 1;  // the schedule's join took it while the splash still showed
  r.frame(false);
  for (int i = 0; i < 5; ++i) r.frame();
  EXPECT_EQ(r.recordings, 0);
  ASSERT_EQ(r.rig.app.notices.size(), 1u);
  EXPECT_EQ(r.rig.app.notices[0].title,
            "\"Morning show\" went on air while Tavonel was starting: its triggers did not run");
  EXPECT_EQ(r.rig.app.notices[0].body, "Not run: startRecording, cutTo 1. Do by hand what the show needs of them.");
  EXPECT_EQ(r.rig.app.notices[0].level, 2);

  // Taken after start-up, the programme's triggers run and nothing is said.
  Rig later;
  later.add("Bars", json::array());
  const std::string cam2 = later.add("Cam", json::array({onProgram("startRecording")})).id;
  later.playout.startUpProgramme = {cam2, "Morning show"};
  later.rig.app.programIndex = 0;
  later.frame();
  later.rig.app.programIndex = 1;
  for (int i = 0; i < 5; ++i) later.frame();
  EXPECT_EQ(later.recordings, 1);
  EXPECT_TRUE(later.rig.app.notices.empty());
}
