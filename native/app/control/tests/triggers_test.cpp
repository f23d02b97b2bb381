// Input triggers: reading the rules, queuing and releasing them, the loop guard, the Program,
// Preview and end edges, and what the due rules do to the switcher.
#include <gtest/gtest.h>

#include "app/control/triggers.h"
#include "app/session/app_state.h"

using namespace tavonel;
using namespace tavonel::control;
using nlohmann::json;

namespace {

Input input(const std::string& id, int num, json triggers = json::array(), const std::string& name = "") {
  Input in;
  in.id = id;
  in.num = num;
  in.name = name.empty() ? "Cam " + std::to_string(num) : name;
  in.kind = "camera";
  in.settings = {{"kind", "camera"}, {"triggers", std::move(triggers)}};
  return in;
}

json rule(const char* event, const char* action, json target = nullptr, json delay = nullptr) {
  json t = {{"event", event}, {"action", action}};
  if (!target.is_null()) t["target"] = target;
  if (!delay.is_null()) t["delayMs"] = delay;
  return t;
}

std::vector<std::string> actions(const std::vector<FiredTrigger>& fired) {
  std::vector<std::string> out;
  for (const auto& f : fired) out.push_back(f.inputId + ":" + f.trigger.event + ":" + f.trigger.id);
  return out;
}

}  // namespace

TEST(TriggerReader, KeepsGoodRulesAndSkipsBadOnesWithoutThrowing) {
  const json list = json::array({
      rule("program", "cutTo", 3),
      7,
      {{"event", 5}, {"action", "cutTo"}},         // a non-text event from a foreign project
      {{"event", "program"}, {"action", true}},
      rule("program", "fade"),
      rule("later", "cutTo"),
      rule("end", "takeTo", 3.9, 1500.5),
      {{"id", 12}, {"event", "preview"}, {"action", "clearGfx"}, {"target", "5"}, {"delayMs", -20}},
      rule("offProgram", "gfxOn", std::string(50, '9'), 900000),
      rule("end", "cutTo", "2", "500"),
  });
  const auto t = readTriggers(list);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].id, "t0");
  EXPECT_EQ(t[0].target, "3");
  EXPECT_EQ(t[1].id, "t1");
  EXPECT_EQ(t[1].target, "3");  // a float target is cut toward zero
  EXPECT_EQ(t[1].delayMs, 1501);
  EXPECT_EQ(t[2].id, "12");
  EXPECT_EQ(t[2].target, "");  // clearGfx takes no target
  EXPECT_EQ(t[2].delayMs, 0);
  EXPECT_EQ(t[3].id, "t3");
  EXPECT_EQ(t[3].target.size(), 40u);
  EXPECT_EQ(t[3].delayMs, 600000);
  EXPECT_EQ(t[4].delayMs, 0);  // a delay written as text counts as none
  EXPECT_TRUE(readTriggers(json::object()).empty());

  json many = json::array();
  for (int i = 0; i < 40; ++i) many.push_back(rule("program", "clearGfx"));
  TriggerRuntime rt;
  EXPECT_EQ(runTriggers(rt, {{"triggers", many}}, "in1", "Cam", "program", 0), 32);
  EXPECT_EQ(rt.pending.back().fired.trigger.id, "t31");
  EXPECT_EQ(runTriggers(rt, json::array(), "in1", "Cam", "program", 0), 0);
  EXPECT_EQ(scalarText(json(-4)), "-4");
  EXPECT_EQ(scalarText(json(-2.7)), "-2");
  EXPECT_EQ(scalarText(json(true)), "");
}

TEST(TriggerRuntime, ReleasesInDueOrderAfterTheirDelay) {
  TriggerRuntime rt;
  const json s = {{"triggers", json::array({rule("program", "clearGfx", nullptr, 1000), rule("program", "punchIn"),
                                            rule("program", "markHighlight"), rule("preview", "clearGfx")})}};
  EXPECT_EQ(runTriggers(rt, s, "a", "A", "program", 10000), 3);
  EXPECT_EQ(actions(takeDueTriggers(rt, 10000, nullptr)), (std::vector<std::string>{"a:program:t1", "a:program:t2"}));
  EXPECT_TRUE(takeDueTriggers(rt, 10999, nullptr).empty());
  EXPECT_EQ(actions(takeDueTriggers(rt, 11000, nullptr)), std::vector<std::string>{"a:program:t0"});
  EXPECT_TRUE(rt.pending.empty());
}

TEST(TriggerRuntime, TheLoopGuardStopsTheNinthInASecondAndSaysSoOncePerFiveSeconds) {
  TriggerRuntime rt;
  json nine = json::array();
  for (int i = 0; i < 9; ++i) nine.push_back(rule("program", "clearGfx"));
  runTriggers(rt, {{"triggers", nine}}, "a", "A", "program", 100000);
  std::string msg;
  EXPECT_EQ(takeDueTriggers(rt, 100000, &msg).size(), 8u);
  EXPECT_EQ(msg, kTriggerLoopMessage);

  const auto burst = [&](double at) {
    // Eight that run and one more, all at the same moment.
    std::string m;
    for (int i = 0; i < 9; ++i) runTriggers(rt, {{"triggers", json::array({rule("program", "clearGfx")})}}, "a", "A",
                                            "program", at);
    const size_t ran = takeDueTriggers(rt, at, &m).size();
    EXPECT_EQ(ran, 8u) << at;
    return m;
  };
  EXPECT_EQ(burst(102000), "");                   // a drop 2 s after the last: no second message
  EXPECT_EQ(burst(108000), kTriggerLoopMessage);  // 6 s after the last drop: told again
}

// The guard's second: a rule 999 ms after eight others is the ninth in it, 1000 ms after them it is not.
TEST(TriggerRuntime, TheLoopGuardsSecondEndsAfter1000Ms) {
  for (const auto& [after, runs] : {std::pair{999.0, false}, std::pair{1000.0, true}}) {
    TriggerRuntime rt;
    const json one = {{"triggers", json::array({rule("program", "clearGfx")})}};
    for (int i = 0; i < 8; ++i) runTriggers(rt, one, "a", "A", "program", 50000);
    EXPECT_EQ(takeDueTriggers(rt, 50000, nullptr).size(), 8u);
    runTriggers(rt, one, "a", "A", "program", 50000 + after);
    EXPECT_EQ(takeDueTriggers(rt, 50000 + after, nullptr).size(), runs ? 1u : 0u) << after;
  }
}

TEST(TriggerEvents, FollowProgramPreviewAndEnds) {
  AppState app;
  const json all = json::array({rule("program", "clearGfx"), rule("offProgram", "clearGfx"),
                                rule("preview", "clearGfx"), rule("end", "clearGfx")});
  for (int i = 1; i <= 4; ++i) app.inputs.push_back(input("in" + std::to_string(i), i, all));
  TriggerRuntime rt;
  TriggerWatch w;
  std::map<std::string, int> changes;
  const auto frame = [&](double at) {
    fireTriggerEvents(w, rt, app, changes, at);
    std::vector<std::string> out;
    for (const auto& f : takeDueTriggers(rt, at, nullptr)) out.push_back(f.inputId + ":" + f.trigger.event);
    rt.recentRuns.clear();  // the guard is tested on its own
    return out;
  };
  app.programIndex = 0;
  app.previewIndex = 1;
  EXPECT_TRUE(frame(0).empty());  // the first frame only looks
  app.programIndex = 2;
  EXPECT_EQ(frame(1), (std::vector<std::string>{"in1:offProgram", "in3:program"}));
  app.previewIndex = -1;
  EXPECT_TRUE(frame(2).empty());
  app.previewIndex = 3;
  EXPECT_EQ(frame(3), std::vector<std::string>{"in4:preview"});  // Preview was empty
  app.programIndex = 7;  // Program shows no input
  EXPECT_EQ(frame(4), std::vector<std::string>{"in3:offProgram"});
  app.programIndex = 0;  // the first take onto an empty Program fires nothing
  EXPECT_TRUE(frame(5).empty());
  app.programIndex = 1;  // and from there on, changes between inputs fire both sides
  EXPECT_EQ(frame(6), (std::vector<std::string>{"in1:offProgram", "in2:program"}));
  app.programIndex = 0;
  EXPECT_EQ(frame(6.5), (std::vector<std::string>{"in2:offProgram", "in1:program"}));
  app.inputs.erase(app.inputs.begin());  // the Program input goes: Program is now another input
  EXPECT_TRUE(frame(6.8).empty());

  app.inputs[1].restartFromStart = true;  // in3 played to its end
  EXPECT_EQ(frame(7), std::vector<std::string>{"in3:end"});
  EXPECT_TRUE(frame(8).empty());
  app.inputs[1].restartFromStart = false;
  EXPECT_TRUE(frame(9).empty());
  changes["in2"] = 4;
  EXPECT_TRUE(frame(10).empty());  // first sight of the playlist's count
  changes["in2"] = 6;
  EXPECT_EQ(frame(11), (std::vector<std::string>{"in2:end", "in2:end"}));
}

// A rule's text runs its row of the action table, an input target as the input's id; what the rows
// then do to the switcher is run in main/tests/actions_test.cpp.
TEST(TriggerActions, RunTheirActionsAndSayWhenTheirInputIsGone) {
  AppState app;
  app.inputs.push_back(input("in1", 1, json::array({rule("program", "takeTo", "2"), rule("program", "cutTo", 7),
                                                    rule("program", "playInput", 3), rule("program", "gfxOn", 4),
                                                    rule("program", "startRecording")})));
  app.inputs.push_back(input("in2", 2));
  Input list = input("in3", 3);
  list.kind = "playlist";
  list.settings["kind"] = "playlist";
  app.inputs.push_back(list);
  Input unnamed = input("in4", 4, json::array({rule("program", "previewInput", "9")}));
  unnamed.name = "";
  app.inputs.push_back(unnamed);
  TriggerRuntime rt;
  std::vector<std::string> calls;
  const host::ActionRunner run = [&](const std::string& id, const host::ActionCall& c) {
    calls.push_back(id + " [" + c.target + "] from " + c.from);
    return true;
  };
  fireInputTriggers(rt, app, 0, "in1", "program");
  fireInputTriggers(rt, app, 0, "in4", "program");
  fireInputTriggers(rt, app, 0, "", "program");
  runDueTriggers(rt, app, 0, run);
  EXPECT_EQ(calls, (std::vector<std::string>{"takeTo [in2] from trigger", "playInput [in3] from trigger",
                                             "gfxOn [4] from trigger", "startRecording [] from trigger"}))
      << "input 7 and input 9 do not exist: their rules run nothing";
  ASSERT_EQ(app.notices.size(), 2u);
  EXPECT_EQ(app.notices[0].title, "Cam 1 trigger: input 7 no longer exists.");
  EXPECT_EQ(app.notices[0].level, 2);
  EXPECT_EQ(app.notices[0].seconds, 5);
  EXPECT_EQ(app.notices[1].title, "Input trigger: input 9 no longer exists.");

  // The loop guard lets 8 of 10 run and says so once.
  calls.clear();
  json many = json::array();
  for (int i = 0; i < 10; ++i) many.push_back(rule("end", "startRecording"));
  app.inputs[1].settings["triggers"] = many;
  fireInputTriggers(rt, app, 5000, "in2", "end");
  runDueTriggers(rt, app, 5000, run);
  EXPECT_EQ(calls.size(), 8u);
  ASSERT_EQ(app.notices.size(), 3u);
  EXPECT_EQ(app.notices[2].title, kTriggerLoopMessage);
  EXPECT_EQ(app.notices[2].seconds, 8);
}
