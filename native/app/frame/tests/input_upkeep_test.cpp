// Phase 10's own steps: Mix takes, input tabs, capture events and the sweep of removed captures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/frame/input_upkeep.h"
#include "app/session/app_state.h"

using nlohmann::json;
using tavonel::Input;

namespace {

Input input(const std::string& id, const std::string& kind, json settings = json::object()) {
  Input in;
  in.id = id;
  in.name = "Cam " + id;
  in.kind = kind;
  in.sourceId = "s-" + id;
  in.settings = std::move(settings);
  return in;
}

struct FakeCapture final : tavonel::CaptureController {
  std::vector<std::pair<std::string, json>> queued;
  std::set<std::string> running, stopped;
  std::vector<std::pair<std::string, json>> takeEvents() override { return std::exchange(queued, {}); }
  bool runsCaptureFor(const std::string& id) const override { return running.count(id) > 0; }
  void stop(const std::string& id) override {
    stopped.insert(id);
    running.erase(id);
  }
};

// Two camera inputs, A and B, swept with every capture route a fake the test says is running.
struct CaptureSweep {
  tavonel::AppState app;
  FakeCapture cards, cameras, receivers;
  tavonel::InputUpkeep u;
  tavonel::CaptureRoutes routes;
  CaptureSweep() {
    app.inputs.push_back(input("A", "camera"));
    app.inputs.push_back(input("B", "camera"));
    routes.cards = &cards;
    routes.cameras = &cameras;
    routes.receivers = &receivers;
  }
  void at(double now) { tavonel::sweepCaptures(app, u, routes, now); }
};

}  // namespace

TEST(InputUpkeep, MixTakesSwapWhenTheirTimeHasRun) {
  tavonel::AppState app;
  app.inputs.push_back(input("M", "mix", {{"mix", {{"program", "A"}, {"preview", "B"}}}}));
  std::map<std::string, tavonel::MixTake> takes{{"M", {10, 1, "C"}}, {"gone", {10, 0, "X"}}};
  tavonel::completeMixTakes(app, takes, 10.5);
  EXPECT_EQ(takes.size(), 1u);  // the removed input's entry is dropped
  EXPECT_EQ(app.inputs[0].settings["mix"]["program"], "A");
  tavonel::completeMixTakes(app, takes, 11);
  EXPECT_TRUE(takes.empty());
  EXPECT_EQ(app.inputs[0].settings["mix"]["program"], "C");
  EXPECT_EQ(app.inputs[0].settings["mix"]["preview"], "A");
}

TEST(InputUpkeep, TabsLoadOnceAndSaveWhenChanged) {
  tavonel::AppState app;
  const std::string longName(60, 'x');
  json settings = {{"inputTabs",
                    {{{"id", "t1"}, {"name", longName}, {"items", {"i:A", 3, "i:B"}}},
                     {{"name", "no id"}},
                     {{"id", "t2"}, {"name", std::string(39, 'a') + "\xc3\xa9"}, {"color", "#ff0000"}}}},
                   {"inputTabActive", "deleted"}};
  tavonel::loadInputTabs(app, settings);
  ASSERT_EQ(app.inputTabs.size(), 2u);
  EXPECT_EQ(app.inputTabs[0].name, std::string(40, 'x'));
  EXPECT_EQ(app.inputTabs[0].color, "#14b8a6");
  EXPECT_EQ(app.inputTabs[0].items, (std::vector<std::string>{"i:A", "i:B"}));
  EXPECT_EQ(app.inputTabs[1].name, std::string(39, 'a'));  // never half a character
  EXPECT_EQ(app.activeTab, "all");

  json out = json::object();
  EXPECT_FALSE(tavonel::saveInputTabs(app, out));
  app.inputTabsChanged = true;
  app.activeTab = "t2";
  EXPECT_TRUE(tavonel::saveInputTabs(app, out));
  EXPECT_FALSE(app.inputTabsChanged);
  EXPECT_EQ(out["inputTabActive"], "t2");
  EXPECT_EQ(out["inputTabs"][0].dump(), R"({"color":"#14b8a6","id":"t1","items":["i:A","i:B"],"name":")" +
                                            std::string(40, 'x') + "\"}");
}

TEST(InputUpkeep, CaptureEventsMoveInputsAlongTheirRoutes) {
  tavonel::AppState app;
  app.inputs.push_back(input("D", "camera"));
  app.inputs.push_back(input("E", "camera"));
  app.inputs[1].audioDevice = "mic";
  app.inputs[1].hasAudio = true;
  app.inputs.push_back(input("N", "camera", {{"ndi", true}}));
  app.inputs.push_back(input("F", "camera"));
  const json format = {{"event", "format"}, {"width", 1920}, {"height", 1080}, {"fpsN", 30000}, {"fpsD", 1001},
                       {"pixelFormat", "uyvy422"}, {"videoPipe", "/run/v"}, {"audioPipe", "/run/a"}};

  FakeCapture cards;
  cards.queued = {{"D", format}, {"E", format}, {"nobody", format}};
  tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Card, cards);
  EXPECT_TRUE(app.inputs[0].captureFormat.is_object());
  EXPECT_TRUE(app.inputs[0].hasAudio);
  EXPECT_NE(app.inputs[0].sourceId, "s-D");
  EXPECT_TRUE(app.inputs[1].hasAudio);  // its own sound device: left as it was
  cards.queued = {{"D", {{"event", "exit"}}}, {"E", {{"event", "signal"}, {"present", true}}}};
  const std::string before = app.inputs[0].sourceId;
  tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Card, cards);
  EXPECT_TRUE(app.inputs[0].captureFailed);
  EXPECT_TRUE(app.inputs[0].captureFormat.is_null());
  EXPECT_FALSE(app.inputs[0].hasAudio);
  EXPECT_NE(app.inputs[0].sourceId, before);  // reopened through the other route in this frame
  EXPECT_EQ(cards.stopped, std::set<std::string>{"D"});

  FakeCapture receivers;
  receivers.queued = {{"N", {{"event", "error"}, {"error", "source went away"}}},
                      {"N", {{"event", "error"}, {"error", "receiver failed"}, {"fatal", true}}}};
  tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Network, receivers);
  EXPECT_TRUE(app.inputs[2].captureFailed);
  ASSERT_EQ(app.notices.size(), 1u);  // only the fatal one is told
  EXPECT_EQ(app.notices[0].title, "receiver failed");

  FakeCapture cameras;
  cameras.queued = {{"F", format}, {"F", {{"event", "error"}, {"error", "unplugged"}, {"fatal", true}}}};
  tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Camera, cameras);
  EXPECT_TRUE(app.inputs[3].ownCaptureFailed);
  EXPECT_TRUE(app.inputs[3].captureFormat.is_null());
  EXPECT_EQ(app.notices.size(), 2u);
}

TEST(InputUpkeep, ACardCaptureThatCannotFollowItsSignalStartsAfresh) {
  tavonel::AppState app;
  app.inputs.push_back(input("D", "camera"));
  const json format = {{"event", "format"}, {"gen", 1}, {"width", 1920}, {"height", 1080}, {"fpsN", 25000},
                       {"fpsD", 1000}, {"videoPipe", "/run/v1"}, {"audioPipe", "/run/a1"}};
  struct Row {
    json error;
    bool restarts;
  } rows[] = {
      {{{"event", "error"}, {"code", "E_MODE"}, {"error", "Sim could not switch to the new signal format."}}, true},
      {{{"event", "error"}, {"code", "E_PIPE"}, {"error", "Could not create the pipes to the engine (File exists (os error 17))."}}, true},
      {{{"event", "error"}, {"code", "E_OTHER"}, {"error", "something passing"}}, false},
      {{{"event", "warning"}, {"code", "E_MODE"}, {"message", "only a warning"}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error.dump());
    FakeCapture cards;
    cards.running = {"D"};
    cards.queued = {{"D", format}};
    tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Card, cards);
    const std::string opened = app.inputs[0].sourceId;
    cards.queued = {{"D", r.error}};
    tavonel::applyCaptureEvents(app, tavonel::CaptureKind::Card, cards);
    Input& in = app.inputs[0];
    EXPECT_FALSE(in.captureFailed);  // still the card's own way, not the fall-back
    EXPECT_EQ(cards.stopped.count("D") == 1, r.restarts);
    EXPECT_EQ(in.captureFormat.is_null(), r.restarts);
    EXPECT_EQ(in.sourceId != opened, r.restarts);
  }
}

TEST(InputUpkeep, RemovedInputsLoseTheirCapturesWithinASecond) {
  CaptureSweep s;
  s.cards.running = {"A", "B"};
  s.cameras.running = {"B"};
  s.at(2);
  EXPECT_EQ(s.u.capturedInputs, (std::set<std::string>{"A", "B"}));
  s.app.inputs.pop_back();
  s.at(2.5);  // not a second yet
  EXPECT_TRUE(s.cards.stopped.empty());
  s.at(3.1);
  EXPECT_EQ(s.cards.stopped, std::set<std::string>{"B"});
  EXPECT_EQ(s.cameras.stopped, std::set<std::string>{"B"});
  EXPECT_EQ(s.u.capturedInputs, std::set<std::string>{"A"});
}

// Opening a project reads every input afresh, without the format its running capture sent long ago:
// the capture is stopped so that it starts again and says its format to the new record. A record that
// simply waits for its first format, or one whose failure stopped its capture, is left alone.
TEST(InputUpkeep, ACaptureWhoseInputWasReadAfreshStartsOver) {
  CaptureSweep s;
  s.app.inputs[0].captureFormat = {{"event", "format"}, {"videoPipe", "/run/a"}};
  s.cards.running = {"A", "B"};
  s.receivers.running = {"A"};
  s.at(2);
  EXPECT_TRUE(s.cards.stopped.empty());
  // The project opens: the same inputs, read from the file.
  s.app.inputs[0] = input("A", "camera");
  s.at(2.1);
  EXPECT_EQ(s.cards.stopped, std::set<std::string>{"A"});
  EXPECT_EQ(s.receivers.stopped, std::set<std::string>{"A"});
  // Started again, it waits for its format and is not stopped for that.
  s.cards.running.insert("A");
  s.cards.stopped.clear();
  s.at(2.2);
  s.at(3.5);
  EXPECT_TRUE(s.cards.stopped.empty());
}

TEST(InputUpkeep, CaptureFormatArgumentsForTheLog) {
  EXPECT_EQ(tavonel::captureFormatArgs({{"width", 1280}, {"height", 720}, {"fpsN", 50}, {"fpsD", 1},
                                        {"pixelFormat", "yuyv422"}, {"videoPipe", "/run/v"}}),
            "-f rawvideo -pixel_format yuyv422 -video_size 1280x720 -framerate 50/1 -i /run/v");
}

// The input on Program lost its source: one lasting notice while it stays so, gone when it plays again
// or Program shows another input, and given afresh for another failure.
TEST(InputUpkeep, AProgramSourceThatIsLostKeepsANoticeUntilItPlaysOrIsTakenAway) {
  tavonel::AppState app;
  app.inputs.push_back(input("A", "file"));
  app.inputs.push_back(input("B", "file"));
  std::string shown;
  constexpr const char* kNoVideo = "Could not open: no video (could not open the source)";
  constexpr const char* kRefused = "Could not open: connection refused";
  struct Step {
    const char* what;
    int32_t program;
    const char* statusA;
    const char* title;  // the notice on screen after the step; "" none
    bool fresh;         // posted (again) by this step
  };
  const Step steps[] = {
      {"playing", 0, "", "", false},
      {"failed on Program", 0, kNoVideo, "\"Cam A\" could not play on Program", true},
      {"the same, frame after frame", 0, kNoVideo, "\"Cam A\" could not play on Program", false},
      {"another failure", 0, kRefused, "\"Cam A\" could not play on Program", true},
      {"taken away", 1, kRefused, "", false},
      {"back on Program, still failed", 0, kRefused, "\"Cam A\" could not play on Program", true},
      {"opened again", 0, "", "", false},
      {"a live source that stopped", 0, tavonel::kSourceStopped, "\"Cam A\" stopped on Program", true},
      {"Program on no input", -1, tavonel::kSourceStopped, "", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    app.programIndex = s.program;
    app.inputs[0].statusText = s.statusA;
    tavonel::watchProgramSource(app, shown);
    tavonel::Notice* n = nullptr;
    for (auto& x : app.notices)
      if (x.id == tavonel::kProgramLostNotice) n = &x;
    if (!*s.title) {
      EXPECT_EQ(n, nullptr);
      continue;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->title, s.title);
    EXPECT_EQ(n->level, 3);
    EXPECT_LE(n->seconds, 0);  // stays while it is true
    EXPECT_EQ(n->shownAt < 0, s.fresh);
    if (s.statusA == kRefused) { EXPECT_EQ(n->body.rfind("connection refused\n", 0), 0u) << n->body; }
    n->shownAt = 1;  // drawn: a notice posted again would start over
  }
  EXPECT_FALSE(app.dismissedNotices.empty());
}
