// The action table as the program fills it, run from each surface's own texts: a keyboard shortcut's
// id, an input trigger's action, a MIDI mapping's action and a web remote command end in the same row,
// which carries out the same thing; every text a surface may hold has its row, and an id one owner.
#include <gtest/gtest.h>

#include <set>

#include "app/control/midi_control.h"
#include "app/control/triggers.h"
#include "app/highlights/actions.h"
#include "app/host/tests/view_rig.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/switcher_actions.h"
#include "app/mixer/actions.h"
#include "app/models/actions/rows.h"
#include "app/outputs_page/actions.h"
#include "app/platform/midi/actions.h"
#include "app/playout/actions.h"
#include "app/portrait/output/actions.h"
#include "app/recording/actions.h"
#include "app/services/highlights/highlights.h"
#include "app/services/playout/playout.h"
#include "app/services/portrait/portrait.h"
#include "app/services/recording/recording_control.h"
#include "app/services/speech/speech.h"
#include "app/services/streaming/golive.h"
#include "app/speech/actions.h"
#include "app/streaming/actions.h"
#include "app/web/remote_state.h"

using namespace tavonel;
using nlohmann::json;

namespace {

// The typed requests of type R the rows asked, left waiting.
template <class R>
std::vector<R> asked(const AppState& a) {
  // The queue is copied because take would otherwise empty the state's own queue, which a const
  // state does not allow. A check can therefore read the same request twice, as the punchIn cases
  // do: once to count it and once for its test flag.
  RequestQueue q = a.requests;
  return q.take<R>();
}
template <class R>
bool askedOnce(const AppState& a) {
  // Exactly one: a row that asks nothing fails here, and so does one that asks twice for a single
  // press.
  return asked<R>(a).size() == 1;
}
bool askedRecord(const AppState& a, bool askGraphics) {
  // The size is compared before r[0] is read, so a state with no waiting request answers false
  // instead of indexing an empty vector.
  const std::vector<RecordToggle> r = asked<RecordToggle>(a);
  return r.size() == 1 && r[0].askGraphics == askGraphics;
}

// Each owner's rows, as the owners' installs add them (the Bible dock's row is added with the dock).
using AddRows = void (*)(host::ActionTable&);
// Both Show and the one-owner test go through this list. An owner left out of it has no rows in
// any table built here, and the lookups of its ids then fail; bibleDock is skipped by name below
// for that reason.
const AddRows kOwners[] = {mainwindow::addSwitcherActions, recording::addActions, streaming::addActions,
                           mixer::addActions,              playout::addActions,   portrait::addActions,
                           highlights::addActions,         speech::addActions,    outputs_page::addActions};

// A show of three inputs (the third a playlist) and two graphics slots, in a feature host holding
// every owner's rows.
struct Show {
  // Members are built in the order they are declared, so app and settings have to stay above rig,
  // which is constructed from both.
  AppState app;
  Settings settings;
  tvtest::ViewRig rig{app, settings};
  playout::Playout playout;

  // Ids and numbers count from 1 while the indexes count from 0: Program is in1, Preview is in3
  // with the graphic g9 over it. Slot 2 starts off air and slot 3 on air. The checks lean on this
  // start: cueing input 2 has to move previewIndex from 2 to 1 and empty previewGfx, and clearing
  // the graphics has to turn slot 3 off.
  Show() {
    for (AddRows add : kOwners) add(rig.host.actions());
    rig.host.provide(playout);
    for (int n = 1; n <= 3; ++n) {
      Input in;
      in.id = "in" + std::to_string(n);
      in.num = n;
      in.name = "Cam " + std::to_string(n);
      in.kind = n == 3 ? "playlist" : "camera";
      in.settings = {{"kind", in.kind}};
      app.inputs.push_back(in);
    }
    app.programIndex = 0;
    app.previewIndex = 2;
    app.previewGfx = "g9";
    app.gfxSlots.push_back({2, "Lower third", false, "g1", ""});
    app.gfxSlots.push_back({3, "Logo", true, "g2", ""});
  }
  // The function returned holds this Show by pointer, so it must not outlive it. Each call makes
  // its own frame view, which is gone when the action returns.
  host::ActionRunner runner() {
    return [this](const std::string& id, const host::ActionCall& call) {
      host::FrameView v = rig.view();
      return rig.host.actions().run(id, call, v);
    };
  }
  // What an action asked without a frame view waits for: the next interface frame.
  void nextInterfaceFrame() {
    // Only this one phase is run, and of the surface helpers only midi() ends with it; key,
    // trigger and web leave the state as the row itself made it.
    host::FrameView v = rig.view();
    rig.host.run(host::Phase::InterfacePictures, v);
  }

  void key(const std::string& id) { EXPECT_TRUE(runShortcutAction(runner(), id)) << id; }
  // Without a target the rule has no "target" member at all, rather than a null one. The rule
  // replaces whatever triggers in1 had and answers the same "program" event that is fired next.
  // Firing and running are two steps over one runtime, both at time 0. Nothing is expected here,
  // so the caller's check on the state decides.
  void trigger(const char* action, json target = nullptr) {
    json rule = {{"event", "program"}, {"action", action}};
    if (!target.is_null()) rule["target"] = target;
    app.inputs[0].settings["triggers"] = json::array({rule});
    control::TriggerRuntime rt;
    control::fireInputTriggers(rt, app, 0, "in1", "program");
    control::runDueTriggers(rt, app, 0, runner());
  }
  // One press of a note mapped to `action` (with its value), through the MIDI step.
  void midi(const char* action, const char* value = "", uint8_t velocity = 127, const char* kind = "note") {
    auto backend = std::make_unique<platform::FakeMidiBackend>();
    // The reference is taken before the move, since the move leaves backend null. It is needed
    // afterwards to list the port and to emit the message.
    platform::FakeMidiBackend& fake = *backend;
    control::MidiControl control(std::move(backend));
    control.testText = "";
    fake.inputs = {"Pad"};
    settings.document["midi"] = {
        {"mappings", json::array({{{"id", "m"}, {"kind", kind}, {"channel", 1}, {"number", 36}, {"action", action},
                                   {"value", value}}})}};
    // The step runs once with the port listed and the mapping in the settings but no message yet,
    // and again at 0.1 after the message was emitted, so the message meets a control that has
    // already been through a step.
    control::runMidiStep(control, app, settings, 0, false, runner());
    // 0x90 is note-on and 0xB0 control change, both with a low nibble of 0, which is the mapping's
    // channel 1; 36 is the mapping's number. The last byte is a velocity for a note but the
    // controller's value for a cc, so the masterFader case passes 0 to pull the fader down.
    fake.emit("Pad", std::string(kind) == "cc" ? 0xB0 : 0x90, 36, velocity);
    control::runMidiStep(control, app, settings, 0.1, false, runner());
    nextInterfaceFrame();
  }
  // The command is first turned into calls, and each of them has to return true from its row. A
  // command that gives no calls runs nothing and fails nothing, so what it did or left alone is
  // for the caller to check.
  void web(json command) {
    for (const RemoteCall& c : remoteActionCalls(app, {std::move(command)}).calls)
      EXPECT_TRUE(runner()(c.action, c.call)) << c.action;
  }
};

}  // namespace

TEST(ActionTable, AnIdHasOneOwner) {
  // Each owner fills a table of its own, so rows counts every row added while the set counts
  // distinct ids. If two owners both added "cut", rows would be one more than ids.
  std::set<std::string> ids;
  size_t rows = 0;
  for (AddRows add : kOwners) {
    host::ActionTable own;
    add(own);
    rows += own.all().size();
    for (const host::Action& a : own.all()) {
      ids.insert(a.id);
      EXPECT_FALSE(a.label.empty()) << a.id;
    }
  }
  EXPECT_EQ(ids.size(), rows) << "two owners add a row of one id";
  Show s;
  // The rig's table, filled by all owners together, has to hold the same number: no row lost in
  // the sharing and none added from elsewhere.
  EXPECT_EQ(s.rig.host.actions().all().size(), rows);
}

TEST(ActionTable, EveryTextASurfaceHoldsHasItsRow) {
  Show s;
  const host::ActionTable& table = s.rig.host.actions();
  for (const shortcuts::ShortcutAction& a : shortcuts::shortcutActions())
    if (a.id != "bibleDock") { EXPECT_NE(table.find(a.id), nullptr) << "shortcut " << a.id; }
  // The row is looked up by the trigger's action, not by its id; the id only names the trigger in
  // the message.
  for (const control::TriggerActionRow& r : control::triggerActions())
    EXPECT_NE(table.find(r.action), nullptr) << "trigger " << r.id;
  for (const platform::ActionInfo& a : platform::actionCatalogue()) {
    const host::Action* row = table.find(a.id);
    // ASSERT rather than EXPECT, since the next line reads through the pointer.
    ASSERT_NE(row, nullptr) << "MIDI " << a.id;
    EXPECT_EQ(row->continuous, a.continuous) << a.id;
  }
  // Every described action has its owner's row, which carries the description.
  for (const action_rows::ActionRow& d : action_rows::actionRows()) {
    if (std::string(d.id) == "bibleDock") continue;
    const host::Action* row = table.find(d.id);
    ASSERT_NE(row, nullptr) << "described " << d.id;
    EXPECT_EQ(row->label, d.label) << d.id;
    EXPECT_EQ(row->continuous, d.continuous) << d.id;
    EXPECT_EQ(row->parameter, d.parameter) << d.id;
  }
  for (const char* command : {"cue", "cutTo", "cut", "take", "fx", "fxMs", "toggleKey", "toggleRecord", "toggleStream",
                              "manualMove", "manualEnd", "setChannelPos", "toggleMute", "toggleAfv", "punchIn",
                              "markHighlight"}) {
    // Every command gets the same uid, id and n, whichever of them it reads. It has to give
    // exactly one call, and the ASSERT below guards calls[0].
    const RemoteActions a =
        remoteActionCalls(s.app, {json{{"action", command}, {"uid", "in1"}, {"id", "in1"}, {"n", 2}}});
    ASSERT_EQ(a.calls.size(), 1u) << command;
    EXPECT_NE(table.find(a.calls[0].action), nullptr) << "web remote " << command;
  }
}

// The MIDI chooser says an action as its row does; a MIDI mapping's value and a trigger's target are
// of the kind the row's parameter names.
TEST(ActionTable, TheSurfacesListsReadTheRows) {
  Show s;
  const host::ActionTable& table = s.rig.host.actions();
  for (const platform::ActionInfo& a : platform::actionCatalogue()) {
    const host::Action* row = table.find(a.id);
    ASSERT_NE(row, nullptr) << a.id;
    EXPECT_EQ(a.label, row->label) << "MIDI " << a.id;
    EXPECT_EQ(a.parameter, row->parameter) << "MIDI " << a.id;
  }
  for (const control::TriggerActionRow& r : control::triggerActions()) {
    const host::Action* row = table.find(r.action);
    ASSERT_NE(row, nullptr) << r.id;
    // The target kind is asked by the trigger's id and the row by its action: the two texts are
    // not interchangeable.
    EXPECT_EQ(control::triggerTargetKind(r.id), row->parameter) << "trigger " << r.id;
  }
}

// The same action from every surface that has it: the same change of the show.
TEST(ActionTable, EachSurfaceTextCarriesOutTheSameAction) {
  struct Case {
    const char* what;
    std::function<void(Show&)> surface;
    std::function<bool(const AppState&)> done;
  };
  // Input number 2 is index 1. The unset quickPlayRequested is what tells a cut from a take, and
  // the takeTo check below mirrors it. The number may arrive as 2, as "2" or as the uid "in2".
  const auto cutToInput2 = [](const AppState& a) {
    return a.previewIndex == 1 && a.previewGfx.empty() && a.cutRequested && !a.quickPlayRequested;
  };
  const auto takeToInput2 = [](const AppState& a) {
    return a.previewIndex == 1 && a.previewGfx.empty() && a.quickPlayRequested && !a.cutRequested;
  };
  const auto allGraphicsOff = [](const AppState& a) { return !a.gfxSlots[0].onAir && !a.gfxSlots[1].onAir; };
  const auto slot2On = [](const AppState& a) { return a.gfxSlots[0].onAir && a.gfxSlots[1].onAir; };
  // A plain cut leaves the cued input alone: previewIndex stays at the 2 that Show set.
  const auto cut = [](const AppState& a) { return a.cutRequested && a.previewIndex == 2; };
  const auto take = [](const AppState& a) { return a.quickPlayRequested && !a.cutRequested; };
  const auto quietRecord = [](const AppState& a) { return askedRecord(a, false); };
  // The two surfaces count in opposite directions: a controller value of 0 is the bottom for MIDI,
  // while the web's pos is 1 at the bottom and 0 at the top.
  const auto masterDown = [](const AppState& a) { return a.masterFader == 0.0f; };
  // The surfaces send "wipe" and the state holds "Wipe". Choosing a transition must not start one,
  // hence the second condition.
  const auto wipe = [](const AppState& a) { return a.fx == "Wipe" && !a.quickPlayRequested; };
  const Case cases[] = {
      {"key cut", [](Show& s) { s.key("cut"); }, cut},
      {"MIDI cut", [](Show& s) { s.midi("cut"); }, cut},
      {"web cut", [](Show& s) { s.web({{"action", "cut"}}); }, cut},
      {"key take", [](Show& s) { s.key("take"); }, take},
      {"MIDI take", [](Show& s) { s.midi("take"); }, take},
      {"web take", [](Show& s) { s.web({{"action", "take"}}); }, take},
      {"trigger cutTo 2", [](Show& s) { s.trigger("cutTo", 2); }, cutToInput2},
      {"MIDI cutDirect 2", [](Show& s) { s.midi("cutDirect", "2"); }, cutToInput2},
      {"web cutTo in2", [](Show& s) { s.web({{"action", "cutTo"}, {"uid", "in2"}}); }, cutToInput2},
      {"trigger takeTo 2", [](Show& s) { s.trigger("takeTo", "2"); }, takeToInput2},
      {"key clearGfx", [](Show& s) { s.key("clearGfx"); }, allGraphicsOff},
      {"trigger clearGfx", [](Show& s) { s.trigger("clearGfx"); }, allGraphicsOff},
      {"MIDI clearGfx", [](Show& s) { s.midi("clearGfx"); }, allGraphicsOff},
      {"trigger gfxOn 2", [](Show& s) { s.trigger("gfxOn", 2); }, slot2On},
      {"MIDI toggleKey 2", [](Show& s) { s.midi("toggleKey", "2"); }, slot2On},
      {"web toggleKey 2", [](Show& s) { s.web({{"action", "toggleKey"}, {"n", 2}}); }, slot2On},
      {"trigger startRecording", [](Show& s) { s.trigger("startRecording"); }, quietRecord},
      {"web toggleRecord", [](Show& s) { s.web({{"action", "toggleRecord"}}); }, quietRecord},
      {"MIDI masterFader", [](Show& s) { s.midi("masterFader", "", 0, "cc"); }, masterDown},
      {"web master at the bottom", [](Show& s) { s.web({{"action", "setChannelPos"}, {"id", "master"}, {"pos", 1}}); },
       masterDown},
      {"MIDI transition wipe", [](Show& s) { s.midi("transition", "wipe"); }, wipe},
      {"web fx wipe", [](Show& s) { s.web({{"action", "fx"}, {"fx", "wipe"}}); }, wipe},
  };
  for (const Case& c : cases) {
    // A fresh Show for each case: a cutRequested left over from the key's cut would let the MIDI
    // cut pass without doing anything.
    Show s;
    c.surface(s);
    EXPECT_TRUE(c.done(s.app)) << c.what;
  }
}

// What the rows ask of the steps that serve them, run as each surface asks it.
TEST(ActionTable, TheRowsRaiseTheRequestsTheirStepsServe) {
  struct Case {
    const char* what;
    std::function<void(Show&)> surface;
    // The whole Show is passed, not just its state, because the playInput case reads the playout's
    // commands.
    std::function<bool(const Show&)> done;
  };
  const Case cases[] = {
      {"key record asks the graphics question",
       [](Show& s) { s.key("record"); }, [](const Show& s) { return askedRecord(s.app, true); }},
      {"MIDI record", [](Show& s) { s.midi("record"); },
       [](const Show& s) { return askedRecord(s.app, true); }},
      {"key replayMarkOut", [](Show& s) { s.key("replayMarkOut"); }, [](const Show& s) { return s.app.replayMarkRequest == 2; }},
      {"key dataPrev", [](Show& s) { s.key("dataPrev"); }, [](const Show& s) { return s.app.dataRowStep == -1; }},
      {"key screenshot", [](Show& s) { s.key("screenshot"); }, [](const Show& s) { return askedOnce<ProgramScreenshot>(s.app); }},
      {"key captions", [](Show& s) { s.key("captions"); }, [](const Show& s) { return askedOnce<CaptionsToggle>(s.app); }},
      {"trigger punchIn", [](Show& s) { s.trigger("punchIn"); }, [](const Show& s) { return askedOnce<PunchIn>(s.app) && !asked<PunchIn>(s.app)[0].test; }},
      {"web punchIn", [](Show& s) { s.web({{"action", "punchIn"}}); }, [](const Show& s) { return askedOnce<PunchIn>(s.app) && !asked<PunchIn>(s.app)[0].test; }},
      {"trigger markHighlight", [](Show& s) { s.trigger("markHighlight"); },
       [](const Show& s) { return askedOnce<HighlightMark>(s.app); }},
      {"web markHighlight", [](Show& s) { s.web({{"action", "markHighlight"}}); },
       [](const Show& s) { return askedOnce<HighlightMark>(s.app); }},
      {"key stream", [](Show& s) { s.key("stream"); }, [](const Show& s) { return askedOnce<StreamToggle>(s.app); }},
      {"web toggleStream", [](Show& s) { s.web({{"action", "toggleStream"}}); },
       [](const Show& s) { return askedOnce<StreamToggle>(s.app); }},
      {"trigger startStreaming", [](Show& s) { s.trigger("startStreaming"); },
       [](const Show& s) { return askedOnce<StreamToggle>(s.app); }},
      {"trigger stopStreaming while off air asks nothing", [](Show& s) { s.trigger("stopStreaming"); },
       [](const Show& s) { return asked<StreamToggle>(s.app).empty(); }},
      {"trigger stopRecording while not recording asks nothing", [](Show& s) { s.trigger("stopRecording"); },
       [](const Show& s) { return asked<RecordToggle>(s.app).empty(); }},
      {"trigger playInput 3: the playlist runner's command", [](Show& s) { s.trigger("playInput", 3); },
       [](const Show& s) {
         // The whole list is compared, so a second command or another input fails too. Input
         // number 3 is the playlist, whose id is in3.
         return s.playout.commands == std::vector<std::pair<std::string, std::string>>{{"in3", "play"}};
       }},
      {"web manualEnd", [](Show& s) { s.web({{"action", "manualEnd"}}); }, [](const Show& s) { return s.app.tbarReleased; }},
      {"MIDI muteChannel in2", [](Show& s) { s.midi("muteChannel", "in2"); },
       [](const Show& s) { return s.app.inputs[1].mute && !s.app.inputs[0].mute; }},
      {"web toggleMute in2", [](Show& s) { s.web({{"action", "toggleMute"}, {"id", "in2"}}); },
       [](const Show& s) { return s.app.inputs[1].mute && !s.app.inputs[0].mute; }},
      {"key openAddInput", [](Show& s) { s.key("openAddInput"); },
       [](const Show& s) { return s.app.requests.waitingTexts() == std::vector<std::string>{"add-input"}; }},
  };
  for (const Case& c : cases) {
    Show s;
    c.surface(s);
    EXPECT_TRUE(c.done(s)) << c.what;
  }
  // Already recording, a rule's start asks nothing.
  Show recording;
  // startRecording raises the same RecordToggle as the web's toggleRecord, so the row has to look
  // at this flag before it asks.
  recording.app.recording = true;
  recording.trigger("startRecording");
  EXPECT_TRUE(asked<RecordToggle>(recording.app).empty());
}

// The web remote's commands on the application state, through the rows they run.
TEST(ActionTable, WebRemoteCommandsAreCarriedOutOnTheApplicationState) {
  // One Show serves the whole test and each command acts on what the earlier ones left, so the
  // order of the lines matters.
  Show s;
  AppState& app = s.app;
  app.gfxSlots.clear();
  app.inputs[2].kind = "camera";
  app.inputs[2].settings = json::object();
  // Set on every input, so that toggleAfv further down has a true to turn into false.
  for (Input& in : app.inputs) in.afv = true;
  app.gfxSlots.push_back({.slot = 2, .name = "Logo", .graphicId = "g2"});
  // This slot has no graphic, so toggling key 3 later must leave it off air.
  app.gfxSlots.push_back({.slot = 3});

  // Moved off 2, where Show put it, so that cueing in3 is a visible change.
  app.previewIndex = 1;
  const auto run = [&](const char* text) { s.web(json::parse(text)); };
  run(R"({"action":"cue","uid":"in3"})");
  EXPECT_EQ(app.previewIndex, 2);
  EXPECT_EQ(app.previewGfx, "");
  EXPECT_FALSE(app.cutRequested);
  // The unknown uid comes before the valid one, because nothing here clears cutRequested once it
  // is set.
  run(R"({"action":"cutTo","uid":"nobody"})");
  EXPECT_FALSE(app.cutRequested);
  run(R"({"action":"cutTo","uid":"in1"})");
  EXPECT_TRUE(app.cutRequested);
  EXPECT_EQ(app.previewIndex, 0);
  run(R"({"action":"fx","fx":"barnDoor"})");
  EXPECT_EQ(app.fx, "BarnDoor");
  // An unknown name falls back to Fade instead of keeping the BarnDoor chosen just before.
  run(R"({"action":"fx","fx":"nope"})");
  EXPECT_EQ(app.fx, "Fade");
  // A length of 20 is raised to 100, 750.9 is cut to 750 rather than rounded to 751, and a missing
  // one becomes 600.
  run(R"({"action":"fxMs","ms":20})");
  EXPECT_EQ(app.fxMs, 100);
  run(R"({"action":"fxMs","ms":750.9})");
  EXPECT_EQ(app.fxMs, 750);
  run(R"({"action":"fxMs"})");
  EXPECT_EQ(app.fxMs, 600);
  run(R"({"action":"toggleKey","n":2})");
  EXPECT_TRUE(app.gfxSlots[0].onAir);
  run(R"({"action":"toggleKey","n":3})");
  EXPECT_FALSE(app.gfxSlots[1].onAir);
  // A fraction names no slot: cut down to 2 it would have turned the first slot off again.
  run(R"({"action":"toggleKey","n":2.5})");
  EXPECT_TRUE(app.gfxSlots[0].onAir);
  run(R"({"action":"manualMove","p":1.5})");
  EXPECT_TRUE(app.tbarMoved);
  EXPECT_EQ(app.tbarPosition, 1.0);
  run(R"({"action":"setChannelPos","id":"master","pos":0})");
  EXPECT_FLOAT_EQ(app.masterFader, 1.0f);
  // A missing pos gives the fader 0.7, not an end of its travel.
  run(R"({"action":"setChannelPos","id":"in2"})");
  EXPECT_FLOAT_EQ(app.inputs[1].fader, 0.7f);
  run(R"({"action":"toggleMute","id":"in2"})");
  EXPECT_TRUE(app.inputs[1].mute);
  run(R"({"action":"toggleMute","id":"master"})");
  run(R"({"action":"toggleAfv","id":"in2"})");
  EXPECT_FALSE(app.inputs[1].afv);

  // The Mix functions act on the mix input: Cut and Take as its Input Settings buttons, Preview by number.
  run(R"({"action":"mix","uid":"in3","op":"take","value":0})");
  run(R"({"action":"mix","uid":"in3","op":"cut","value":0})");
  run(R"({"action":"mix","uid":"nobody","op":"cut","value":0})");
  // Three commands but two requests, as the unknown uid adds none. They stand in the order sent,
  // and index 2 is in3's place in the list.
  ASSERT_EQ(app.inputRequests.size(), 2u);
  EXPECT_EQ(app.inputRequests[0].index, 2);
  EXPECT_EQ(app.inputRequests[0].kind, "mixtake");
  EXPECT_EQ(app.inputRequests[1].kind, "mixcut");
  for (const char* bad : {R"({"action":"mix","uid":"in3","op":"preview","value":3})",
                          R"({"action":"mix","uid":"in3","op":"preview","value":1.5})",
                          R"({"action":"mix","uid":"in3","op":"preview","value":9})"})
    run(bad);
  // This has to come before the valid preview, which creates the "mix" object.
  EXPECT_FALSE(app.inputs[2].settings.contains("mix")) << "itself, a fraction or a missing input changes nothing";
  run(R"({"action":"mix","uid":"in3","op":"preview","value":1})");
  // The preview is sent as the number 1 but kept as the input's id, and the first change also
  // fills in the transition.
  EXPECT_EQ(app.inputs[2].settings["mix"]["preview"], "in1");
  EXPECT_EQ(app.inputs[2].settings["mix"]["fx"], "fade");
}
