/*
 * Checks the JSON a remote page is sent and the path back from a page's command to a row of the
 * action table. One small fixed show feeds the state builder, the id lookup and the command
 * mapping, so expected values trace back to it. The remote object is driven directly with times
 * passed in as numbers, so pending changes lapse without waiting. Comparisons of dumped text rely
 * on nlohmann's default objects listing their keys in alphabetical order.
 */
#include "app/web/remote_state.h"

#include <gtest/gtest.h>

#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/web/remote.h"

using Json = nlohmann::json;
using tavonel::AppState;

namespace {

// Input 2 has no audio and input 3 no name: the first must drop out of the audio channels, the
// second stay listed with an empty name.
AppState show() {
  AppState app;
  for (int i = 0; i < 3; ++i) {
    tavonel::Input in;
    in.num = i + 1;
    in.id = "in" + std::to_string(i + 1);
    in.name = i == 2 ? "" : "Cam " + std::to_string(i + 1);
    in.kind = "camera";
    in.hasAudio = i != 1;
    in.fader = 0.5f;
    app.inputs.push_back(in);
  }
  app.programIndex = 0;
  app.previewIndex = 5;  // names no input
  app.fx = "CubeZoom";
  app.fxMs = 900;
  app.masterFader = 0.7f;
  app.tbarPosition = 0.25;
  // Four keys are expected from these slots: the later entry for slot 2 wins, slot 7 falls
  // outside, and the nameless slot 4 counts as empty.
  for (auto [slot, name, on] : std::vector<std::tuple<int, std::string, bool>>{
           {2, "Logo", true}, {2, "Later logo", false}, {7, "Far", true}, {4, "", false}})
    app.gfxSlots.push_back({.slot = slot, .name = name, .onAir = on});
  return app;
}

}  // namespace

TEST(RemoteState, DescribesTheSwitcher) {
  AppState app = show();
  app.onAir = true;
  app.recording = true;
  // The tiktok destination is a landscape one, so it must not choose the safe zone; of the
  // portrait ones instagram gives reels, though twitch stands first.
  Json settings = {{"portrait", {{"enabled", true}, {"size", "720"}}},
                   {"destinations", Json::array({{{"picture", "landscape"}, {"platform", "tiktok"}},
                                                 {{"picture", "portrait"}, {"platform", "twitch"}},
                                                 {{"picture", "portrait"}, {"platform", "instagram"}}})},
                   {"language", "de"}};
  tavonel::RemoteStateContext c;
  // 400000.5 - 40000 is 360000.5 s: the half second is dropped and the hours may take three
  // digits.
  c.frameTime = 400000.5;
  c.streamStartedAt = 40000.0;  // 100 hours ago
  c.streamSinceMs = 1.7e12;
  c.highlightMarks = 3;
  c.settings = &settings;
  Json s = tavonel::buildRemoteState(app, c);
  EXPECT_EQ(s["config"], true);
  EXPECT_EQ(s["inputs"][2].dump(), R"({"kind":"camera","name":"","num":3,"uid":"in3"})");
  EXPECT_EQ(s["programUid"], "in1");
  EXPECT_TRUE(s["previewUid"].is_null());
  EXPECT_EQ(s["fx"], "cubeZoom");
  EXPECT_EQ(s["fxMs"], 900);
  // Every transition of the table by its id, with its label.
  ASSERT_EQ(s["fxLabels"].size(), tavonel::transitionTable().size());
  for (const tavonel::TransitionRow& t : tavonel::transitionTable()) EXPECT_EQ(s["fxLabels"][t.id], t.label) << t.id;
  EXPECT_EQ(s["keys"].dump(),
            R"([{"empty":true,"n":1,"name":"","on":false},{"empty":false,"n":2,"name":"Later logo","on":false},)"
            R"({"empty":true,"n":3,"name":"","on":false},{"empty":true,"n":4,"name":"","on":false}])");
  EXPECT_EQ(s["clock"], "100:00:00");
  EXPECT_EQ(s["live"], true);
  EXPECT_EQ(s["streaming"], true);
  EXPECT_EQ(s["recording"], true);
  EXPECT_EQ(s["transP"], 0.25);
  // Positions run against the faders: 0.7 becomes 0.3, without the tail that 1 - 0.7f leaves in
  // floating point.
  EXPECT_EQ(s["audio"].dump(),
            R"({"channels":[{"afv":true,"id":"in1","mute":false,"name":"Cam 1","pos":0.5},)"
            R"({"afv":true,"id":"in3","mute":false,"name":"","pos":0.5}],"master":{"mute":false,"pos":0.3}})");
  const Json& cr = s["creator"];
  EXPECT_EQ(cr["on"], true);
  EXPECT_EQ(cr["size"].dump(), "[720,1280]");
  EXPECT_EQ(cr["safe"], "reels");
  EXPECT_EQ(cr["streamSince"], 1700000000000LL);
  EXPECT_TRUE(cr["recordSince"].is_null());
  EXPECT_EQ(cr["marks"], 3);
  EXPECT_EQ(cr["lang"], "de");
  EXPECT_EQ(cr["zones"]["shorts"][2][4], "mon.zoneCaption");
  // The expected value is widened from float, because plain 0.79 as a double lies further away
  // than EXPECT_DOUBLE_EQ tolerates.
  EXPECT_DOUBLE_EQ(cr["zones"]["shorts"][2][1].get<double>(), static_cast<double>(0.79f));
  EXPECT_EQ(cr["zones"]["tiktok"][3][4], "");
  EXPECT_EQ(cr["zones"]["reels"][2][4], "mon.zoneCaption");
  EXPECT_DOUBLE_EQ(cr["zones"]["tiktok"][1][0].get<double>(), static_cast<double>(0.84f));

  // Not streaming: the clock rests and the stream start is gone; defaults without settings.
  app.onAir = false;
  c.settings = nullptr;
  // The context keeps both start times, so onAir alone decides that the clock reads zero and
  // streamSince is null.
  s = tavonel::buildRemoteState(app, c);
  EXPECT_EQ(s["clock"], "00:00:00");
  EXPECT_TRUE(s["creator"]["streamSince"].is_null());
  EXPECT_EQ(s["creator"]["safe"], "tiktok");
  EXPECT_EQ(s["creator"]["size"].dump(), "[1080,1920]");
  EXPECT_EQ(s["creator"]["lang"], "en");
  EXPECT_EQ(tavonel::clockText(3725), "01:02:05");
}

TEST(RemoteState, EventsCarryTheStateAndEndPendingChanges) {
  tavonel::web::Remote remote;
  // Each entry holds the awaited value and the time at which it lapses.
  remote.pending["recording"] = {true, 2000};
  remote.pending["streaming"] = {true, 500};
  // nlohmann's parser rejects the lone surrogate, yet the call must return and still drop what
  // lapsed before 1000.
  remote.setState(R"({"recording":false,"name":"bad \ud800"})", 1000);
  EXPECT_EQ(remote.pending.count("recording"), 1u);
  EXPECT_EQ(remote.pending.count("streaming"), 0u);  // its time ran out
  // Time 1001 is short of 2000, so the entry goes because the state now has the awaited value.
  remote.setState(R"({"recording":true})", 1001);
  EXPECT_TRUE(remote.pending.empty());
  EXPECT_EQ(remote.remoteStateEvent(7), "data: {\"now\":7,\"state\":{\"recording\":true},\"type\":\"state\"}\n\n");
  // A lone 0xFF is not UTF-8 and a strict dump would throw; the event carries U+FFFD (EF BF BD) in
  // its place.
  remote.state = Json{{"text", std::string("a\xff")}};
  remote.stateText.clear();
  EXPECT_EQ(remote.remoteStateEvent(1234), "data: {\"now\":1234,\"state\":{\"text\":\"a\xEF\xBF\xBD\"},\"type\":\"state\"}\n\n");
}

TEST(RemoteClock, TimeStampsAndInputLookups) {
  // 2026-03-01T09:05:07.900Z: whole seconds only.
  EXPECT_EQ(tavonel::web::utcTimestamp(1772355907), "2026-03-01T09:05:07Z");
  AppState app = show();
  EXPECT_EQ(tavonel::inputRecordById(app, ""), nullptr);
  EXPECT_EQ(tavonel::inputRecordById(app, "nobody"), nullptr);
  ASSERT_NE(tavonel::inputRecordById(app, "in2"), nullptr);
  EXPECT_EQ(tavonel::inputRecordById(app, "in2")->num, 2);
}

// A page's button runs the row of the action table the switcher's own button or key runs, so the step
// that serves the button serves the remote too (the rows' requests: main/tests/actions/table_test.cpp).
TEST(RemoteActions, RunTheRowsOfTheButtons) {
  struct Case {
    const char* command;
    const char* action;
  } cases[] = {{"punchIn", "punchIn"},          {"markHighlight", "markHighlight"}, {"toggleStream", "stream"},
               {"manualEnd", "tbarRelease"},    {"cut", "cut"},                     {"take", "take"},
               {"toggleRecord", "startRecording"}};
  for (const Case& c : cases) {
    AppState app = show();
    const tavonel::RemoteActions a = tavonel::remoteActionCalls(app, {Json{{"action", c.command}}});
    // The size must hold before calls[0] is read, hence the ASSERT.
    ASSERT_EQ(a.calls.size(), 1u) << c.command;
    EXPECT_EQ(a.calls[0].action, c.action) << c.command;
    EXPECT_EQ(a.calls[0].call.from, "web remote");
  }
  // The record toggle asks what the state needs now: a page cannot answer the Record button's question.
  AppState recording = show();
  recording.recording = true;
  EXPECT_EQ(tavonel::remoteActionCalls(recording, {Json{{"action", "toggleRecord"}}}).calls[0].action, "stopRecording");
  // Nothing the pages may not ask: no row, one line in the log, nothing run.
  EXPECT_TRUE(tavonel::remoteActionCalls(show(), {Json{{"action", "replayAngle"}}, Json{{"action", "manualStart"}},
                                                  Json::array(), Json{{"action", "cue"}, {"uid", "nobody"}}})
                  .calls.empty());
}
