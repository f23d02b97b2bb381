// The MIDI control step over the fake backend: the test aid, actions (the switcher's and the mixer's
// rows of the action table at once, the rest when the next interface frame begins), faders and the
// T-bar, Learn with its save, lamps once per change and again after a device change, and a flood of
// messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/control/midi_control.h"
#include "app/host/tests/view_rig.h"
#include "app/mainwindow/switcher_actions.h"
#include "app/mixer/actions.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"

using namespace tavonel;
using namespace tavonel::control;
using nlohmann::json;

namespace {

struct Rig {
  // Points into the backend that control owns. It must stay declared before control: members are
  // initialised in order, so placed after it the nullptr here would wipe out the address
  // makeBackend had stored.
  platform::FakeMidiBackend* fake = nullptr;
  MidiControl control;
  AppState app;
  Settings settings;
  tvtest::ViewRig rig{app, settings};
  std::vector<std::string> queued;  // the actions posted for the next interface frame, oldest first

  Rig() : control(makeBackend(fake)) {
    mainwindow::addSwitcherActions(rig.host.actions());
    mixer::addActions(rig.host.actions());
    // A text that is set, whatever it holds, keeps the first frame from reading TAVONEL_MIDI_TEST,
    // so the environment of the test run can't add messages.
    control.testText = "";
    for (int i = 1; i <= 3; ++i) {
      Input in;
      in.id = "in" + std::to_string(i);
      in.num = i;
      app.inputs.push_back(in);
    }
    app.programIndex = 0;
    app.previewIndex = 1;
    settings.document = json::object();
  }
  static std::unique_ptr<platform::MidiBackend> makeBackend(platform::FakeMidiBackend*& out) {
    auto b = std::make_unique<platform::FakeMidiBackend>();
    out = b.get();
    return b;
  }
  void mappings(json list) { settings.document["midi"] = {{"mappings", std::move(list)}}; }
  void frame(double t, bool pageOpen = false) {
    // The runner calls the table's real rows, so the tests below check what a mapping does to app
    // and not just which id was asked for.
    runMidiStep(control, app, settings, t, pageOpen, [this](const std::string& id, const host::ActionCall& call) {
      host::FrameView v = rig.view();
      return rig.host.actions().run(id, call, v);
    });
  }
  const std::vector<std::string>& posted() {
    // Takes the requests off the queue and adds them to queued, so a second call still returns
    // what the first one saw; the tests compare everything posted since the Rig was made.
    for (const RequestQueue::Typed& t : app.requests.takeTyped(
             [](std::type_index type) { return type == std::type_index(typeid(host::ActionRequest)); })) {
      const auto& r = std::any_cast<const host::ActionRequest&>(t.value);
      EXPECT_EQ(r.from, host::kFromMidi);
      queued.push_back(r.id);
    }
    return queued;
  }
};

json note(const char* id, int number, const char* action, const char* value = "", const char* device = "") {
  return {{"id", id}, {"kind", "note"}, {"channel", 1}, {"number", number}, {"action", action}, {"value", value},
          {"device", device}};
}

}  // namespace

TEST(MidiStep, TheTestAidPressesItsNotesOnTime) {
  Rig r;
  // Status 90 presses and 80 releases note 36 (hexadecimal 24), at 2 s and 3 s; the malformed part
  // between them must not cost the other two.
  r.control.testText = "2:90:24:7f;bad;3:80:24:0";
  r.mappings(json::array({note("m", 36, "take")}));
  r.frame(1.9);
  EXPECT_TRUE(r.posted().empty());
  r.frame(2.0);
  EXPECT_EQ(r.posted(), std::vector<std::string>{"take"});
  r.frame(3.0);
  r.frame(4.0);
  EXPECT_EQ(r.posted().size(), 1u);  // the release fires nothing, and nothing twice
  // Digits without a colon, far too many for a number, must give an empty list and not an
  // exception.
  EXPECT_EQ(parseMidiTest(std::string(512, '1')).size(), 0u);
  const auto parsed = parseMidiTest("0.5:b0:7:40");
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].second.device, "Test controller");
  EXPECT_EQ(parsed[0].second.status, 0xB0);
}

TEST(MidiStep, ButtonsFadersAndTheLeverDriveTheSwitcher) {
  Rig r;
  r.fake->inputs = {"Pad"};
  r.app.previewGfx = "g1";
  r.mappings(json::array({note("cut2", 60, "cutDirect", "2"), note("pv9", 61, "preview", "9"),
                          {{"kind", "cc"}, {"number", 7}, {"action", "masterFader"}},
                          {{"kind", "cc"}, {"number", 8}, {"action", "tbar"}},
                          {{"kind", "cc"}, {"number", 9}, {"action", "transition"}, {"value", "wipe"}}}));
  r.frame(0);
  EXPECT_EQ(r.app.midiInputNames, std::vector<std::string>{"Pad"});
  r.fake->emit("Pad", 0x90, 60, 127);
  r.fake->emit("Pad", 0x90, 61, 127);  // input 9 does not exist: nothing
  r.fake->emit("Pad", 0xB0, 7, 0);
  r.frame(0.1);
  // Index 1 is input 2, where Preview stood already: what this line proves is that the press
  // asking for input 9 did not move it.
  EXPECT_EQ(r.app.previewIndex, 1);
  EXPECT_TRUE(r.app.previewGfx.empty());
  EXPECT_TRUE(r.app.cutRequested);
  EXPECT_FLOAT_EQ(r.app.masterFader, 0);
  r.fake->emit("Pad", 0xB0, 9, 100);
  r.frame(0.2);
  EXPECT_EQ(r.app.fx, "Wipe");

  // The lever rests at the bottom, then is pushed up through the middle to the top.
  for (int v : {0, 40, 127}) r.fake->emit("Pad", 0xB0, 8, static_cast<uint8_t>(v));
  // One frame receives the whole travel and must report both the move and its end; the topmost
  // value 127 gives position 1.
  r.frame(0.3);
  EXPECT_TRUE(r.app.tbarMoved);
  EXPECT_TRUE(r.app.tbarReleased);
  EXPECT_DOUBLE_EQ(r.app.tbarPosition, 1.0);
}

TEST(MidiStep, LearnIgnoresAReleaseAndSavesTheControlItTakes) {
  Rig r;
  const auto dir = std::filesystem::temp_directory_path() / ("tv-midi-learn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  r.settings.path = dir / "settings.json";
  r.fake->inputs = {"Pad"};
  r.mappings(json::array({{{"id", "a"}, {"action", "take"}}, {{"id", "b"}, {"action", "cut"}}}));
  r.app.midiLearnTarget = "b";
  r.frame(0);
  // The low four bits of a status count channels from 0 and the settings from 1, so 0x82 and 0x92
  // belong to channel 3.
  r.fake->emit("Pad", 0x82, 40, 0);
  r.fake->emit("Pad", 0x92, 40, 100);
  r.fake->emit("Pad", 0x92, 40, 100);  // the learned control acts from the next frame
  r.frame(0.1);
  EXPECT_TRUE(r.app.midiLearnTarget.empty());
  const json& b = r.settings.document["midi"]["mappings"][1];
  EXPECT_EQ(b["kind"], "note");
  EXPECT_EQ(b["channel"], 3);
  EXPECT_EQ(b["number"], 40);
  EXPECT_EQ(b["device"], "Pad");
  EXPECT_TRUE(r.posted().empty());
  r.fake->emit("Pad", 0x92, 40, 100);
  r.frame(0.15);
  EXPECT_EQ(r.posted(), std::vector<std::string>{"cut"});
  std::ifstream saved(r.settings.path);
  // Parsed without exceptions: a missing or damaged file gives a value that is no object, and the
  // next line stops the test.
  const json onDisk = json::parse(saved, nullptr, false);
  ASSERT_TRUE(onDisk.is_object());
  EXPECT_EQ(onDisk["midi"]["mappings"][1]["number"], 40);

  // A pitch lever learned for a button action becomes the T-bar.
  r.app.midiLearnTarget = "a";
  // Pitch bend carries 14 bits, the low seven first: 0 and 0x40 make 64 * 128 = 8192, the middle
  // of the range.
  r.fake->emit("Pad", 0xE0, 0, 0x40);
  r.frame(0.2);
  EXPECT_EQ(r.settings.document["midi"]["mappings"][0]["action"], "tbar");
  std::filesystem::remove_all(dir);
}

TEST(MidiStep, LampsAreSentOncePerChangeAndAllAgainForANewDeviceList) {
  Rig r;
  r.fake->inputs = {"Pad"};
  r.fake->outputList = {{"Pad", false}};
  r.mappings(json::array({note("p1", 36, "preview", "1", "Pad"), note("p2", 37, "preview", "2", "Pad"),
                          note("any", 38, "preview", "2")}));  // no device: no lamp
  // What went out from message `from` on, as "device status:note:velocity".
  const auto sent = [&](size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < r.fake->sent.size(); ++i) {
      const auto& m = r.fake->sent[i];
      out.push_back(m.device + " " + std::to_string(m.status) + ":" + std::to_string(m.data1) + ":" +
                    std::to_string(m.data2));
    }
    return out;
  };
  r.app.previewIndex = 0;
  r.frame(0);
  // 144 is 0x90, note on for channel 1, and 128 is 0x80, note off. The first frame sends the dark
  // lamp as well as the lit one, because no state has been sent before.
  EXPECT_EQ(sent(0), (std::vector<std::string>{"Pad 144:36:127", "Pad 128:37:0"}));
  r.frame(0.1);
  EXPECT_EQ(r.fake->sent.size(), 2u);
  r.app.previewIndex = 1;
  r.frame(0.2);
  EXPECT_EQ(sent(2), (std::vector<std::string>{"Pad 128:36:0", "Pad 144:37:127"}));
  r.frame(1.0);
  EXPECT_EQ(r.fake->sent.size(), 4u);
  // Pad and the lit states stay as they were and only the list of inputs grows, so a step that
  // compared lamps alone would send nothing here.
  r.fake->inputs = {"Pad", "Faders"};
  r.frame(2.5);  // the rescan sees a second controller: every lamp again
  EXPECT_EQ(sent(4), (std::vector<std::string>{"Pad 128:36:0", "Pad 144:37:127"}));
}

TEST(MidiStep, DevicesStayClosedWithoutMappingsUnlessTheSettingsPageIsOpen) {
  Rig r;
  r.fake->inputs = {"Pad"};
  // Text in place of the object must be replaced, and with no mappings in it nothing may be
  // opened.
  r.settings.document["midi"] = "broken";
  r.frame(0);
  EXPECT_TRUE(r.settings.document["midi"].is_object());
  EXPECT_TRUE(r.app.midiInputNames.empty());
  EXPECT_EQ(r.fake->inputOpens, 0);
  r.frame(0.5, true);  // the page where mappings are learned
  EXPECT_EQ(r.app.midiInputNames, std::vector<std::string>{"Pad"});
  // Switching MIDI off outweighs the open page: the names are emptied although pageOpen is still
  // true.
  r.settings.document["midi"]["enabled"] = false;
  r.frame(1.0, true);
  EXPECT_TRUE(r.app.midiInputNames.empty());
}

TEST(MidiStep, AFloodOfMessagesIsCutAtTheQueueAndTheLastKeptValueWins) {
  Rig r;
  r.fake->inputs = {"Faders"};
  r.mappings(json::array({{{"kind", "cc"}, {"number", 7}, {"action", "masterFader"}}}));
  r.frame(0);
  // The first 4096 messages carry 127 and the other 5904 carry 0. A fader at 1 therefore shows
  // that a full queue keeps the oldest and refuses the newest.
  for (int i = 0; i < 10000; ++i) r.fake->emit("Faders", 0xB0, 7, static_cast<uint8_t>(i < 4096 ? 127 : 0));
  r.frame(0.02);
  EXPECT_FLOAT_EQ(r.app.masterFader, 1.0f);  // the 5,904 newest were dropped
  // Once a frame has emptied the queue, new messages get through again.
  r.fake->emit("Faders", 0xB0, 7, 0);
  r.frame(0.04);
  EXPECT_FLOAT_EQ(r.app.masterFader, 0.0f);
}
