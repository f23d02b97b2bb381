// The session document read into the application state and written back: a project round trip,
// the default document, the mixer and switcher blocks, mistyped documents and undo snapshots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/session/app_state.h"
#include "app/session/project.h"
#include "app/session/session_defaults.h"
#include "app/session/session_doc.h"
#include "fake_builders.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using tavonel::AppState;

namespace {

// Declared ahead of the states in each test that uses it: prepare() hands the builders the address
// of log, so log has to outlive the AppState that holds them.
struct Fixture {
  systest::TempFolder tmp;
  std::vector<std::string> log;

  // Both files hold a single byte, so a test can rely on the paths being there but not on media
  // that decodes.
  Fixture() {
    systest::writeFile(tmp / "clip.mp4", "x");
    systest::writeFile(tmp / "logo.png", "x");
  }

  // Called before loadSession, so that the recording builders are already in place when the
  // document's inputs are read.
  void prepare(AppState& st) { st.builders = tvtest::recordingBuilders(&log); }

  // A show as a project stores it (the saved form: channels by "inputIndex", graphics on air in "session").
  json richSetup() const {
    const std::string dir = tmp.path.string();
    // The raw string is closed and reopened around dir, which makes the clip and the logo absolute
    // paths inside the temporary folder. Several entries are odd on purpose: a negative cutMs, a
    // break channel whose input is "gone", a desktop channel tied to no input, a graphic without a
    // slot and an overlay of inB.
    return json::parse(R"({
      "inputs": [
        {"id": "inA", "kind": "url", "file": true, "url": ")" + dir + R"(/clip.mp4", "name": "Opener", "loop": false},
        {"id": "inB", "kind": "camera", "device": "/dev/video0", "audio": "mic", "name": "Cam 1"},
        {"id": "inC", "kind": "url", "url": "rtmp://live.example/app/feed", "name": "Feed"},
        {"id": "inD", "kind": "image", "path": ")" + dir + R"(/logo.png", "name": "Logo"},
        {"id": "inE", "kind": "test", "graph": "testsrc2=size=1280x720:rate=30", "name": "Bars"}
      ],
      "programIndex": 1, "previewIndex": 2,
      "switcher": {"fx": "slideReverse", "fxMs": 900, "fxQuick": ["cube", "dip"],
                   "stingers": {"2": {"file": "/s/sting.mov", "cutMs": 700}, "5": {"file": "/s/b.mov", "cutMs": -5}}},
      "mixer": {"master": {"pos": 0.25, "mute": true, "monitor": false},
                "channels": [
                  {"id": "ainA", "kind": "input", "name": "Opener", "inputIndex": 0, "pos": 0.5, "buses": []},
                  {"id": "ainB", "kind": "input", "name": "Cam 1", "inputIndex": 1, "pos": 0.1, "mute": true,
                   "afv": false, "buses": ["A"]},
                  {"id": "brk", "kind": "input", "breakAudio": true, "inputUid": "gone", "pos": 0.3},
                  {"id": "a1", "kind": "desktop", "name": "Desktop Audio", "device": "", "pos": 0.3}]},
      "graphics": [{"id": "g1", "name": "Lower third", "slot": 3}, {"id": "g2", "name": "Bug", "slot": 5},
                   {"id": "g3", "name": "Unslotted"},
                   {"id": "gOv", "name": "Cam 1", "slot": 2, "overlayOf": "inB"}],
      "playlists": [{"id": "pl1", "items": []}],
      "breaks": {"armed": true, "list": [], "onlyLive": true},
      "outputs": [{"kind": "record"}],
      "inputTabs": [{"id": "t1", "items": ["i:inA"]}],
      "session": {"gfx": ["g1", "gOv"], "previewGfx": "g2"}
    })");
  }
};

// What a reload must bring back: everything but the engine source ids, which are new on every read.
void expectSameShow(const AppState& a, const AppState& b) {
  // The loop below indexes both lists by the same i, so a length mismatch has to stop here. ASSERT
  // leaves only this helper; the calling test carries on after it.
  ASSERT_EQ(a.inputs.size(), b.inputs.size());
  for (size_t i = 0; i < a.inputs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.inputs[i].id, b.inputs[i].id);
    EXPECT_EQ(a.inputs[i].kind, b.inputs[i].kind);
    EXPECT_EQ(a.inputs[i].name, b.inputs[i].name);
    EXPECT_EQ(a.inputs[i].settings, b.inputs[i].settings);
    EXPECT_EQ(a.inputs[i].loop, b.inputs[i].loop);
    EXPECT_FLOAT_EQ(a.inputs[i].fader, b.inputs[i].fader);
    EXPECT_EQ(a.inputs[i].mute, b.inputs[i].mute);
    EXPECT_EQ(a.inputs[i].afv, b.inputs[i].afv);
    // The one field that must differ. Equal ids would mean the second state did not get sources of
    // its own.
    EXPECT_NE(a.inputs[i].sourceId, b.inputs[i].sourceId);
  }
  EXPECT_EQ(a.programIndex, b.programIndex);
  EXPECT_EQ(a.previewIndex, b.previewIndex);
  EXPECT_EQ(a.fx, b.fx);
  EXPECT_EQ(a.fxMs, b.fxMs);
  EXPECT_EQ(a.fxQuick, b.fxQuick);
  // The eight positions match the ids "stinger1" to "stinger8" in the transition table.
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(a.stingers[n].file, b.stingers[n].file);
    EXPECT_EQ(a.stingers[n].cutMs, b.stingers[n].cutMs);
  }
  EXPECT_FLOAT_EQ(a.masterFader, b.masterFader);
  EXPECT_EQ(a.masterMute, b.masterMute);
  EXPECT_EQ(a.masterMonitor, b.masterMonitor);
  ASSERT_EQ(a.gfxSlots.size(), b.gfxSlots.size());
  for (size_t n = 0; n < a.gfxSlots.size(); ++n) {
    EXPECT_EQ(a.gfxSlots[n].name, b.gfxSlots[n].name);
    EXPECT_EQ(a.gfxSlots[n].graphicId, b.gfxSlots[n].graphicId);
    // Positions count from 0 and slots from 1, so the message adds 1 to name the slot.
    EXPECT_EQ(a.gfxSlots[n].onAir, b.gfxSlots[n].onAir) << "slot " << n + 1;
  }
  EXPECT_EQ(a.previewGfx, b.previewGfx);
}

TEST(SessionDocument, AProjectLoadsIntoTheStateAndSavesBackTheSame) {
  Fixture f;
  const auto file = f.tmp / "show.tvn";
  tavonel::writeProjectFile(file, f.richSetup(), "3.0.2");

  AppState st;
  f.prepare(st);
  // A leftover T-bar target, set so that the check for -1 further down proves the load cleared it.
  st.tbarTarget = 3;
  st.loadSession(tavonel::loadProject(file));

  ASSERT_EQ(st.inputs.size(), 5u);
  // An "s" followed by a positive number without leading zeros. The loop relies on this form when
  // it cuts off the first letter and converts the rest.
  const std::regex sourceForm("s[1-9][0-9]*");
  for (size_t i = 0; i < st.inputs.size(); ++i) {
    EXPECT_EQ(st.inputs[i].num, static_cast<int>(i + 1));
    EXPECT_TRUE(std::regex_match(st.inputs[i].sourceId, sourceForm)) << st.inputs[i].sourceId;
    if (i > 0) {
      // Source numbers rise by one in document order: if the first input got s7, the second must
      // be s8. The starting number is left open, because ids are not reused between loads.
      EXPECT_EQ(std::stoi(st.inputs[i].sourceId.substr(1)), std::stoi(st.inputs[i - 1].sourceId.substr(1)) + 1);
    }
  }
  // The record's kind is worked out, not copied: inA is stored as "url" with "file": true and
  // becomes "file", while inC is a "url" without that flag and becomes "stream".
  EXPECT_EQ(st.inputs[0].kind, "file");
  EXPECT_FALSE(st.inputs[0].loop);
  EXPECT_EQ(st.inputs[1].kind, "camera");
  EXPECT_EQ(st.inputs[2].kind, "stream");
  EXPECT_EQ(st.inputs[3].kind, "image");
  // The stored graph must arrive unaltered as the last ffmpeg argument.
  EXPECT_EQ(st.inputs[4].ffmpegArgs.back(), "testsrc2=size=1280x720:rate=30");
  EXPECT_EQ(st.programIndex, 1);
  EXPECT_EQ(st.previewIndex, 2);
  // The document stores the id "slideReverse" but the state holds the label "SlideReverse", and it
  // is the label that transitionEngineKind takes.
  EXPECT_EQ(st.fx, "SlideReverse");
  EXPECT_EQ(tavonel::transitionEngineKind(st.fx), "push_right");
  EXPECT_EQ(st.fxMs, 900);
  EXPECT_EQ(st.fxQuick[0], "Cube");
  EXPECT_EQ(st.fxQuick[1], "Dip");
  // Stinger keys count from 1, so key "2" lands at position 1. For key "5" the cutMs of -5 is
  // raised to 0, and slots the document does not mention keep an empty file and 500 ms.
  EXPECT_EQ(st.stingers[1].file, "/s/sting.mov");
  EXPECT_EQ(st.stingers[1].cutMs, 700);
  EXPECT_EQ(st.stingers[4].cutMs, 0);
  EXPECT_EQ(st.stingers[0].file, "");
  EXPECT_EQ(st.stingers[0].cutMs, 500);
  // A stored pos runs opposite to the fader: fader = 1 - pos. Master 0.25 gives 0.75, inA 0.5
  // gives 0.5 and inB 0.1 gives 0.9. inC has no channel and stays at the default 0.7.
  EXPECT_FLOAT_EQ(st.masterFader, 0.75f);
  EXPECT_TRUE(st.masterMute);
  EXPECT_FLOAT_EQ(st.inputs[0].fader, 0.5f);
  EXPECT_FLOAT_EQ(st.inputs[1].fader, 0.9f);
  EXPECT_TRUE(st.inputs[1].mute);
  EXPECT_FALSE(st.inputs[1].afv);
  EXPECT_FLOAT_EQ(st.inputs[2].fader, 0.7f);
  // The list has 21 entries however few graphics are stored, and slot n sits at position n - 1.
  // "Lower third" in slot 3 is therefore at position 2, and the overlay in slot 2 at position 1.
  ASSERT_EQ(st.gfxSlots.size(), 21u);
  EXPECT_TRUE(st.gfxSlots[2].onAir);
  EXPECT_EQ(st.gfxSlots[2].name, "Lower third");
  EXPECT_TRUE(st.gfxSlots[1].onAir);
  EXPECT_EQ(st.gfxSlots[1].overlayOf, "inB");
  // g2 is in Preview without being listed in "gfx", so being previewed must not put it on air.
  EXPECT_FALSE(st.gfxSlots[4].onAir);
  EXPECT_EQ(st.previewGfx, "g2");
  EXPECT_EQ(st.tbarTarget, -1);

  // The live form names channels by input id; the saved form by position, with graphics on air.
  const json live = st.toSessionJson();
  EXPECT_EQ(live["mixer"]["channels"][1]["inputUid"], "inB");
  EXPECT_FALSE(live["mixer"]["channels"][1].contains("inputIndex"));
  const json saved = tavonel::sessionToJson(st);
  // The position is worked out again from the input's id on saving, and inputUid is dropped for
  // channels whose input is in the list.
  EXPECT_EQ(saved["mixer"]["channels"][0]["inputIndex"], 0);
  EXPECT_EQ(saved["mixer"]["channels"][1]["inputIndex"], 1);
  EXPECT_FALSE(saved["mixer"]["channels"][1].contains("inputUid"));
  EXPECT_EQ(saved["mixer"]["channels"][2]["inputUid"], "gone");  // break sound is never renumbered
  // On-air ids come out in slot order, gOv in slot 2 before g1 in slot 3, although the project
  // listed g1 first.
  EXPECT_EQ(saved["session"]["gfx"], json::array({"gOv", "g1"}));
  EXPECT_EQ(saved["session"]["previewGfx"], "g2");
  // A block this test never changes must pass through the state as it was read.
  EXPECT_EQ(saved["playlists"], f.richSetup()["playlists"]);
  // The derived kind "stream" stays in the record; the description keeps the stored "url", which
  // the next load needs to derive it again.
  EXPECT_EQ(saved["inputs"][2]["kind"], "url");

  const auto again = f.tmp / "again.tvn";
  tavonel::writeProjectFile(again, saved, "3.0.2");
  // A second state reads the saved file, so nothing can be carried over from the first one in
  // memory.
  AppState reloaded;
  f.prepare(reloaded);
  reloaded.loadSession(tavonel::loadProject(again));
  expectSameShow(st, reloaded);
  // Saving what was reloaded must give the same document, which also covers blocks that
  // expectSameShow does not compare.
  EXPECT_EQ(tavonel::sessionToJson(reloaded), saved);

  // A file input's loop switch is written back into its description; other kinds keep theirs.
  reloaded.inputs[0].loop = true;
  // The camera's record is changed as well, to show that its flag does not reach a description
  // that had no "loop".
  reloaded.inputs[1].loop = false;
  const json inputs = reloaded.toSessionJson()["inputs"];
  EXPECT_EQ(inputs[0]["loop"], true);
  EXPECT_FALSE(inputs[1].contains("loop"));
}

TEST(SessionDocument, TheDefaultDocumentReadsAndWritesBackUnchanged) {
  AppState st;
  // No recording builders are needed here, as the default document has no inputs to read.
  st.loadSession(tavonel::defaultSessionJson());
  EXPECT_TRUE(st.inputs.empty());
  EXPECT_EQ(st.programIndex, 0);
  EXPECT_EQ(st.previewIndex, 1);
  EXPECT_EQ(st.fx, "Fade");
  EXPECT_EQ(st.fxMs, 600);
  EXPECT_EQ(st.fxQuick[1], "Wipe");
  for (const auto& s : st.stingers) EXPECT_EQ(s.cutMs, 500);
  EXPECT_FLOAT_EQ(st.masterFader, 0.7f);
  EXPECT_EQ(st.toSessionJson(), tavonel::defaultSessionJson());

  AppState fromJunk;
  // An array is no session document, so the default one takes its place as a whole.
  fromJunk.loadSession(json::array({1, 2}));
  EXPECT_EQ(fromJunk.setup, tavonel::defaultSessionJson());
}

TEST(SessionDocument, MixerLevelsAreHeldAndWrittenWithFourDecimals) {
  Fixture f;
  AppState st;
  f.prepare(st);
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "i1", "kind": "call"}, {"id": "i2", "kind": "call"}, {"id": "i3", "kind": "call"},
               {"id": "i4", "kind": "call"}, {"id": "i5", "kind": "mix"}],
    "mixer": {"master": {"pos": -3}, "channels": [
      {"kind": "input", "inputUid": "i1", "pos": 1.5},
      {"kind": "input", "inputUid": "i2", "pos": -0.2},
      {"kind": "input", "inputUid": "i3", "pos": "0.5", "mute": 1, "afv": "no"},
      {"kind": "input", "inputUid": "nobody", "pos": 0.9}]}})"));
  // Out-of-range positions are held to 0..1 before they are turned round: 1.5 becomes 1 and gives
  // fader 0, -0.2 becomes 0 and gives fader 1. The text "0.5" is not converted, so i3 keeps 0.7,
  // and its mute of 1 and afv of "no" are ignored because they are not booleans.
  EXPECT_FLOAT_EQ(st.inputs[0].fader, 0.0f);
  EXPECT_FLOAT_EQ(st.inputs[1].fader, 1.0f);
  EXPECT_FLOAT_EQ(st.inputs[2].fader, 0.7f);
  EXPECT_FALSE(st.inputs[2].mute);
  EXPECT_TRUE(st.inputs[2].afv);
  // The master follows the same rule: -3 is held to 0, which is a full fader.
  EXPECT_FLOAT_EQ(st.masterFader, 1.0f);

  // An input at its defaults gets no channel; moving its fader makes one.
  json d = st.toSessionJson();
  // Returns a copy, or null when no channel names the input, so "no channel" can be checked
  // without a separate flag.
  auto channelOf = [](const json& doc, const std::string& uid) {
    for (const json& c : doc["mixer"]["channels"])
      if (c.value("inputUid", "") == uid) return c;
    return json();
  };
  EXPECT_TRUE(channelOf(d, "i4").is_null());
  st.inputs[3].fader = 0.5f;
  st.inputs[0].fader = 0.12345f;
  d = st.toSessionJson();
  // The new channel's id is "a" plus the input's id, and its name is the input's name. Mute and
  // afv are still at their defaults and are not written.
  EXPECT_EQ(channelOf(d, "i4"), json::parse(R"({"id": "ai4", "kind": "input", "name": "call",
                                               "inputUid": "i4", "buses": [], "pos": 0.5})"));
  // 1 - 0.12345 is 0.87655, which is written as 0.8765.
  EXPECT_DOUBLE_EQ(channelOf(d, "i1")["pos"].get<double>(), 0.8765);
  EXPECT_TRUE(channelOf(d, "i5").is_null());  // no sound, no channel
  EXPECT_DOUBLE_EQ(d["mixer"]["master"]["pos"].get<double>(), 0.0);

  // A stored value within 1e-4 is left as written.
  st.setup["mixer"]["master"]["pos"] = 0.30004;
  // This fader stands for pos 0.3, only 0.00004 away from the stored 0.30004. Leaving the stored
  // number alone keeps float rounding from changing a document nobody edited.
  st.masterFader = 0.7f;
  EXPECT_DOUBLE_EQ(st.toSessionJson()["mixer"]["master"]["pos"].get<double>(), 0.30004);
}

TEST(SessionDocument, SwitcherBlockDefaultsAndQuickTransitions) {
  struct Case {
    const char* switcher;
    const char* quick0;
    const char* quick1;
  };
  // Each quick position is judged by itself and falls back to its own default, "Fade" for the
  // first and "Wipe" for the second. [3, "dip"] thus gives Fade and Dip. Entries after the second
  // are ignored, as "zoom" shows.
  const Case cases[] = {
      {R"({"fxQuick": ["cube"]})", "Cube", "Wipe"},
      {R"({"fxQuick": [3, "dip"]})", "Fade", "Dip"},
      {R"({"fxQuick": "cube"})", "Fade", "Wipe"},
      {R"({"fxQuick": ["nope", "blur", "zoom"]})", "Fade", "Blur"},
  };
  for (const Case& c : cases) {
    AppState st;
    st.loadSession({{"switcher", json::parse(c.switcher)}});
    EXPECT_EQ(st.fxQuick[0], c.quick0) << c.switcher;
    EXPECT_EQ(st.fxQuick[1], c.quick1) << c.switcher;
    EXPECT_EQ(st.fx, "Fade");
    EXPECT_EQ(st.fxMs, 600);
  }

  // A switcher that is not an object leaves the transition as it was; its stingers are all empty.
  AppState st;
  // These values differ from the defaults, so a load that reset the transition would be noticed.
  st.fx = "Dip";
  st.fxMs = 250;
  st.stingers[0].file = "/s/x.mov";
  st.loadSession({{"switcher", "oops"}});
  EXPECT_EQ(st.fx, "Dip");
  EXPECT_EQ(st.fxMs, 250);
  EXPECT_EQ(st.stingers[0].file, "");

  // Stinger slots are looked up by their text keys, as in the project above, and a list has no
  // such keys.
  st.loadSession({{"switcher", {{"stingers", json::array({{{"file", "/s/a.mov"}}})}}}});
  EXPECT_EQ(st.stingers[0].file, "");  // stingers given as an array are passed over

  // Writing: "Fade" with no stored "fx" writes nothing; a stored id with the same label stays.
  AppState w;
  w.loadSession({{"switcher", json::object()}});
  EXPECT_FALSE(w.toSessionJson()["switcher"].contains("fx"));
  EXPECT_FALSE(w.toSessionJson()["switcher"].contains("fxQuick"));
  // The label "Stinger 3" is saved as "stinger3", and position 2 is saved under key "3". The empty
  // slots are not written, so the block holds one entry.
  w.fx = "Stinger 3";
  w.stingers[2] = {"/s/c.mov", 900};
  const json s = w.toSessionJson()["switcher"];
  EXPECT_EQ(s["fx"], "stinger3");
  EXPECT_EQ(s["stingers"], json::parse(R"({"3": {"file": "/s/c.mov", "cutMs": 900}})"));
  // currentStingerSlot answers with a position counted from 0, so "Stinger 3" gives 2.
  EXPECT_EQ(w.currentStingerSlot(), 2);
}

TEST(SessionDocument, MistypedDocumentsReadAsDefaultsAndNeverThrow) {
  Fixture f;
  // Each text is valid JSON with wrong types at different depths: whole blocks, list entries,
  // single fields, and finally a document that is not an object at all.
  const char* documents[] = {
      R"({"inputs": {"a": 1}, "programIndex": "2", "previewIndex": 2.7, "switcher": [], "mixer": "loud",
          "graphics": "none", "session": {"gfx": "g1", "previewGfx": 5}})",
      R"({"inputs": [5, null, "x", {"kind": ["url"]}], "mixer": {"master": "x", "channels": {"k": 1}},
          "graphics": [1, {"slot": "3"}, {"id": 4, "slot": 4}], "session": {"gfx": [1, null], "previewGfx": {}}})",
      R"({"mixer": {"channels": [1, "a", {"kind": "input", "inputIndex": "0"}, {"kind": "input", "inputIndex": 99}]},
          "switcher": {"fx": 3, "fxMs": "fast", "stingers": {"1": "a", "2": {"file": 7, "cutMs": "x"}}}})",
      R"(null)",
      R"("text")",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    // A new state for each document, so defaults left by one cannot hide a failure in the next.
    AppState st;
    f.prepare(st);
    ASSERT_NO_THROW(st.loadSession(json::parse(text)));
    EXPECT_EQ(st.gfxSlots.size(), 21u);
    EXPECT_FLOAT_EQ(st.masterFader, 0.7f);
    EXPECT_EQ(st.fx, "Fade");
    EXPECT_EQ(st.fxMs, 600);
    for (const auto& s : st.stingers) EXPECT_EQ(s.file, "");
    EXPECT_TRUE(st.previewGfx.empty());
    for (const auto& in : st.inputs) {
      EXPECT_FALSE(in.hasSource);
      EXPECT_EQ(in.name, "Input");
    }
    // Reading is only half of it: the odd values stay around in the state's document, and saving
    // and snapshots have to cope with them too.
    ASSERT_NO_THROW(tavonel::sessionToJson(st));
    ASSERT_NO_THROW(st.undoSnapshot());
    const json saved = tavonel::sessionToJson(st);
    // "mixer": "loud" and "channels": {"k": 1} must both be replaced by a real list when saving.
    EXPECT_TRUE(saved["mixer"]["channels"].is_array());
  }

  AppState st;
  st.loadSession(json::parse(R"({"programIndex": "2", "previewIndex": 2.7})"));
  // A number given as text is not converted and reads as 0, while 2.7 loses its fraction and reads
  // as 2.
  EXPECT_EQ(st.programIndex, 0);
  EXPECT_EQ(st.previewIndex, 2);
  st.loadSession(json::parse(R"({"programIndex": 7, "inputs": [{"kind": "mix"}]})"));
  EXPECT_EQ(st.programIndex, 7);  // kept as stored: outside the list means no Program input
}

TEST(SessionDocument, UndoRestoresInputsAndLeavesCutsAndUntouchedInputsAlone) {
  Fixture f;
  AppState st;
  f.prepare(st);
  st.loadSession(f.richSetup());
  // The snapshot is text, so two of them can be compared directly to see whether there is anything
  // to undo.
  const std::string before = st.undoSnapshot();

  st.swapProgramPreview();  // a cut
  st.setGraphicOn(4, true);
  st.inputs[0].fader = 0.2f;
  // The cut, the graphic put on air in slot 5 and the moved fader all leave the text unchanged, so
  // none of them counts as an undo step.
  EXPECT_EQ(st.undoSnapshot(), before);

  // After the cut Program is at position 2, which is inC. Its id is kept because a position alone
  // would not show that the same input is still on Program.
  const std::string programId = st.inputs[static_cast<size_t>(st.programIndex)].id;
  std::vector<std::string> sources;
  for (const auto& in : st.inputs) sources.push_back(in.sourceId);
  // The name lives both in the record and in its stored description, so the rename changes both.
  st.inputs[1].settings["name"] = "Renamed";
  st.inputs[1].name = "Renamed";
  // Without a difference here the undo would have nothing to restore and the checks after it would
  // pass for nothing.
  ASSERT_NE(st.undoSnapshot(), before);

  tavonel::applySessionInputs(st, before);
  ASSERT_EQ(st.inputs.size(), 5u);
  EXPECT_EQ(st.inputs[1].name, "Cam 1");
  EXPECT_NE(st.inputs[1].sourceId, sources[1]);  // read again
  // Inputs whose description did not change keep their source, so undoing a rename does not
  // restart the others.
  for (size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(st.inputs[i].sourceId, sources[i]);
  EXPECT_EQ(st.inputs[static_cast<size_t>(st.programIndex)].id, programId);
  EXPECT_FLOAT_EQ(st.inputs[0].fader, 0.2f);  // the mixer is not part of undo
  EXPECT_TRUE(st.gfxSlots[4].onAir);

  // Undo of a removal brings the input back with a new engine source, in its place.
  const std::string full = st.undoSnapshot();
  // Position 3 is inD. Removing it moves inE from number 5 to 4, and the undo has to move it back,
  // which the num check at the end covers.
  st.removeInput(3);
  ASSERT_EQ(st.inputs.size(), 4u);
  tavonel::applySessionInputs(st, full);
  ASSERT_EQ(st.inputs.size(), 5u);
  EXPECT_EQ(st.inputs[3].id, "inD");
  EXPECT_EQ(st.inputs[4].num, 5);

  // A text that is not a JSON object changes nothing.
  tavonel::applySessionInputs(st, "{broken");
  // The first text fails to parse; this one parses but is an array. Both have to be turned away
  // before any input is touched.
  tavonel::applySessionInputs(st, "[1]");
  EXPECT_EQ(st.inputs.size(), 5u);
}

TEST(SessionDocument, TransitionTableAndIds) {
  // Every transition in its order: the id the session stores, the label shown, the engine's kind.
  const tavonel::TransitionRow rows[] = {
      {"fade", "Fade", "fade"},
      {"zoom", "Zoom", "zoom"},
      {"wipe", "Wipe", "wipe_left"},
      {"slide", "Slide", "push_left"},
      {"fly", "Fly", "fly"},
      {"crossZoom", "CrossZoom", "cross_zoom"},
      {"flyRotate", "FlyRotate", "fly_rotate"},
      {"cube", "Cube", "cube"},
      {"cubeZoom", "CubeZoom", "cube_zoom"},
      {"verticalWipe", "VerticalWipe", "wipe_up"},
      {"verticalSlide", "VerticalSlide", "push_up"},
      {"merge", "Merge", "merge"},
      {"wipeReverse", "WipeReverse", "wipe_right"},
      {"slideReverse", "SlideReverse", "push_right"},
      {"verticalWipeReverse", "VerticalWipeReverse", "wipe_down"},
      {"verticalSlideReverse", "VerticalSlideReverse", "push_down"},
      {"barnDoor", "BarnDoor", "barn_door"},
      {"rollerDoor", "RollerDoor", "roller_door"},
      {"alphaFade", "AlphaFade", "alpha_fade"},
      {"stinger1", "Stinger 1", "stinger1"},
      {"stinger2", "Stinger 2", "stinger2"},
      {"stinger3", "Stinger 3", "stinger3"},
      {"stinger4", "Stinger 4", "stinger4"},
      {"stinger5", "Stinger 5", "stinger5"},
      {"stinger6", "Stinger 6", "stinger6"},
      {"stinger7", "Stinger 7", "stinger7"},
      {"stinger8", "Stinger 8", "stinger8"},
      {"dip", "Dip", "dip"},
      {"blur", "Blur", "blur"}};
  const auto& table = tavonel::transitionTable();
  // Stops the test before the loop could index past the end of a shorter table.
  ASSERT_EQ(table.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The columns are C strings, so STREQ compares their text; EXPECT_EQ would compare addresses.
    EXPECT_STREQ(table[i].id, rows[i].id);
    EXPECT_STREQ(table[i].label, rows[i].label) << rows[i].id;
    EXPECT_STREQ(table[i].engineKind, rows[i].engineKind) << rows[i].id;
    EXPECT_EQ(tavonel::transitionIdFromLabel(rows[i].label), rows[i].id);
  }
  EXPECT_EQ(tavonel::transitionLabel("Fade"), "Fade");  // unknown id falls back to "Fade"
  EXPECT_EQ(tavonel::transitionLabel("slideReverse"), "SlideReverse");
  EXPECT_EQ(tavonel::transitionEngineKind("Slide"), "push_left");
  // Labels are matched exactly. The lower-case "stinger 2" is no label and falls back to "fade",
  // while "Stinger 2" on the next line is found.
  EXPECT_EQ(tavonel::transitionIdFromLabel("stinger 2"), "fade");
  EXPECT_EQ(tavonel::transitionIdFromLabel("Stinger 2"), "stinger2");
  EXPECT_EQ(tavonel::transitionEngineKind("nothing"), "fade");

  const std::string a = tavonel::newInputId(), b = tavonel::newInputId();
  EXPECT_NE(a, b);
  // The prefix, then base-36 characters, then at least one closing digit.
  EXPECT_TRUE(std::regex_match(a, std::regex("in[0-9a-z]+[0-9]+"))) << a;
  EXPECT_TRUE(std::regex_match(tavonel::newGraphicId(), std::regex("g[0-9a-z]+[0-9]+")));
  EXPECT_EQ(tavonel::base36(0), "0");
  // 36 * 36 + 35 is 1 * 1296 + 0 * 36 + 35, so the digits are 1, 0 and z.
  EXPECT_EQ(tavonel::base36(36 * 36 + 35), "10z");
}

}  // namespace
