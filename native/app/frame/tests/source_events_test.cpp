// The source-event pass: fall-backs of windows and cameras, clip players, and the operator told of a
// failure once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/source_events/source_events.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"

using nlohmann::json;
using tavonel::Input;

namespace {

struct FakePlayer final : tavonel::player::PlayerIO {
  std::vector<std::string> halted;
  void open(const Input&, const std::vector<std::string>&) override {}
  void halt(const Input& in) override { halted.push_back(in.sourceId); }
  bool hasPicture(const Input&) override { return true; }
};

Input eventsInput(const std::string& id, const std::string& kind, json settings = json::object()) {
  Input in;
  in.id = id;
  in.name = id;
  in.kind = kind;
  in.sourceId = "s-" + id;
  in.settings = std::move(settings);
  return in;
}

constexpr const char* kCouldNotOpen = "no video (could not open the source)";

}  // namespace

TEST(SourceEvents, WindowsAndCamerasFallBackOnceWhenTheFirstWayCannotOpen) {
  tavonel::AppState app;
  app.inputs.push_back(eventsInput("W", "window"));
  app.inputs.push_back(eventsInput("C", "camera", {{"device", "Desk Cam"}}));
  app.inputs.push_back(eventsInput("N", "camera", {{"device", "Desk Cam"}, {"ndi", true}}));
  app.inputs.push_back(eventsInput("K", "camera", {{"device", "Desk Cam"}}));
  app.inputs[3].captureFormat = {{"videoPipe", "/run/v"}};
  app.inputs.push_back(eventsInput("G", "camera", {{"device", "Gone Cam"}}));
  app.programIndex = -1;  // none on Program, where input upkeep's lasting notice would speak instead
  FakePlayer io;
  std::set<std::string> notified;
  tavonel::SourceEventPass pass{io, [] { return std::vector<std::string>{"Desk Cam", "Other"}; }, {}, notified};

  std::vector<tavonel::SourceEvent> events;
  for (const Input& in : app.inputs) events.push_back({in.sourceId, kCouldNotOpen});
  tavonel::applySourceEvents(app, events, 1, pass);
  EXPECT_TRUE(app.inputs[0].useWindowGrabFallback);
  EXPECT_NE(app.inputs[0].sourceId, "s-W");
  EXPECT_TRUE(app.inputs[0].statusText.empty());  // it is opened again, not failed
  EXPECT_TRUE(app.inputs[1].useOwnCapture);
  EXPECT_NE(app.inputs[1].sourceId, "s-C");
  for (size_t i : {2u, 3u, 4u}) {
    SCOPED_TRACE(app.inputs[i].id);
    EXPECT_FALSE(app.inputs[i].useOwnCapture);
    EXPECT_EQ(app.inputs[i].sourceId, "s-" + app.inputs[i].id);
    EXPECT_EQ(app.inputs[i].statusText, std::string("Could not open: ") + kCouldNotOpen);
  }
  EXPECT_EQ(app.notices.size(), 3u);

  // The second way fails too: no third switch, and now the operator hears of it, once.
  const std::string window = app.inputs[0].sourceId;
  tavonel::applySourceEvents(app, {{window, kCouldNotOpen}, {window, kCouldNotOpen}}, 2, pass);
  EXPECT_EQ(app.inputs[0].sourceId, window);
  EXPECT_EQ(app.notices.size(), 4u);
  EXPECT_EQ(app.notices.back().id, "source-W");
  EXPECT_EQ(app.notices.back().title, "\"W\" could not be opened");
}

TEST(SourceEvents, ClipPlayersHearOpensEndsAndSecretsStayHidden) {
  tavonel::AppState app;
  app.inputs.push_back(eventsInput("F", "file"));
  app.inputs[0].loop = false;
  app.inputs[0].playing = true;
  app.inputs.push_back(eventsInput("S", "stream"));
  FakePlayer io;
  std::set<std::string> notified;
  tavonel::SourceEventPass pass{io, {}, [](const std::string&) { return 12.5; }, notified};
  tavonel::applySourceEvents(app,
                             {{"s-F", "opened"},
                              {"s-F", "source ended"},
                              {"s-S", "connection refused: rtmp://user:hunter2@example.test/live"},
                              {"s-unknown", kCouldNotOpen}},
                             1, pass);
  EXPECT_EQ(app.inputs[0].duration, 12.5);
  EXPECT_FALSE(app.inputs[0].playing);  // ended at the end of its media
  EXPECT_TRUE(app.inputs[0].restartFromStart);
  EXPECT_TRUE(app.inputs[0].statusText.empty());
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].body.find("hunter2"), std::string::npos) << app.notices[0].body;
  EXPECT_EQ(app.inputs[1].statusText.find("hunter2"), std::string::npos);
  // A live source that stops by itself says so, once.
  tavonel::applySourceEvents(app, {{"s-S", "source ended"}, {"s-S", "source ended"}}, 2, pass);
  EXPECT_EQ(app.inputs[1].statusText, tavonel::kSourceStopped);
  // Opening again clears the failure.
  tavonel::applySourceEvents(app, {{"s-S", "opened"}}, 2, pass);
  EXPECT_TRUE(app.inputs[1].statusText.empty());
}
