// Device channels of the mixer with their refusals, the clean-up of input channels, and the GFX slot
// operations: giving a graphic a slot, input overlays, squeezeback graphics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/session/app_state.h"
#include "app/session/session_defaults.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"

using nlohmann::json;
using tavonel::AppState;

namespace {

// Indexing a const json with a missing key is not allowed, so call this only once the mixer and
// its channel list exist. The reference leads into the live document and shows later changes.
const json& channels(const AppState& st) { return st.setup["mixer"]["channels"]; }

// addMixerChannel returns an empty string on success and a sentence on refusal. What counts as a
// duplicate depends on the kind: one desktop channel in all, one shared channel per device, and
// one exclusive channel per device and pair.
TEST(MixerChannels, DeviceChannelsWithoutDuplicates) {
  AppState st;
  EXPECT_EQ(st.addMixerChannel("desktop", "", 0, ""), "");
  EXPECT_EQ(st.setup["inputs"], json::array());  // the missing document became the default one
  // This is a copy, since channels added later may move the elements of the list.
  const json first = channels(st)[0];
  EXPECT_EQ(first["name"], "Desktop Audio");
  EXPECT_EQ(first["device"], "");
  // The exact 0.3 matters: one minus the float 0.7 would be about 0.30000001, which this
  // comparison rejects.
  EXPECT_DOUBLE_EQ(first["pos"].get<double>(), 0.3);
  EXPECT_EQ(first["afv"], false);
  EXPECT_TRUE(first["fx"].is_null());
  EXPECT_FALSE(first.contains("pair"));
  EXPECT_EQ(st.addMixerChannel("desktop", "", 0, "Other"), "Desktop Audio is already in the mixer.");

  EXPECT_EQ(st.addMixerChannel("device", "usb-mic", 0, ""), "");
  EXPECT_EQ(channels(st)[1]["name"], "usb-mic");
  // The different pair number 3 does not help, because pairs are ignored for the shared kind. The
  // sentence names the device here, although "Mic" was passed.
  EXPECT_EQ(st.addMixerChannel("device", "usb-mic", 3, "Mic"), "\"usb-mic\" is already in the mixer.");

  EXPECT_EQ(st.addMixerChannel("exclusive", "usb-mic", 0, "Mic 1/2"), "");  // beside the shared channel
  EXPECT_EQ(channels(st)[2]["pair"], 0);
  EXPECT_EQ(st.addMixerChannel("exclusive", "usb-mic", 1, "Mic 3/4"), "");
  // The same device and pair as the channel before. The sentence uses the name passed in, and the
  // next call shows it falling back to the device when that name is empty.
  EXPECT_EQ(st.addMixerChannel("exclusive", "usb-mic", 1, "Again"), "\"Again\" is already in the mixer.");
  EXPECT_EQ(st.addMixerChannel("exclusive", "usb-mic", 1, ""), "\"usb-mic\" is already in the mixer.");
  EXPECT_EQ(channels(st).size(), 4u);

  // Ids: "a", the hexadecimal seconds, then a counter that goes up by one per channel.
  const std::string ida = channels(st)[2]["id"], idb = channels(st)[3]["id"];
  // Decimal digits are hexadecimal digits too, so the two groups have no fixed border and the
  // pattern proves only the overall shape. That the ids differ is checked separately.
  const std::regex form("a([0-9a-f]{8,})([0-9]+)");
  ASSERT_TRUE(std::regex_match(ida, form)) << ida;
  ASSERT_TRUE(std::regex_match(idb, form)) << idb;
  EXPECT_NE(ida, idb);

  // Malformed members never stop it: a channel that is not an object is skipped by the scan.
  AppState odd;
  // The scan must get past the 7 and still recognise the desktop channel behind it, even though
  // its pair is a string.
  odd.setup = json::parse(R"({"mixer": {"channels": [7, {"kind": "desktop", "pair": "x"}]}})");
  EXPECT_EQ(odd.addMixerChannel("desktop", "", 0, ""), "Desktop Audio is already in the mixer.");
  // A mixer that is no object is replaced, so the new channel is the only one afterwards.
  odd.setup["mixer"] = "gone";
  EXPECT_EQ(odd.addMixerChannel("device", "d", 0, "D"), "");
  EXPECT_EQ(odd.setup["mixer"]["channels"].size(), 1u);
}

// loadSession does the clean-up itself. Of the nine entries four go: the second channel for "a",
// the one for a removed input, index 9, which is out of range, and index 1.0, which is not an
// integer. The channel marked breakAudio stays although its input is unknown, and so do the stray
// string and the device channel.
TEST(MixerChannels, NormalizeTurnsTheSavedFormLiveAndMergesDuplicates) {
  AppState st;
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "a", "kind": "call"}, {"id": "b", "kind": "call"}, {"id": "c", "kind": "call"}],
    "mixer": {"channels": [
      {"kind": "input", "inputIndex": 2, "pos": 0.25},
      {"kind": "input", "inputUid": "a", "fx": {"eq": 1}, "plugins": [], "buses": []},
      {"kind": "input", "inputUid": "a", "fx": {"eq": 2}, "plugins": [{"p": 1}], "buses": ["B"]},
      {"kind": "input", "inputUid": "removed"},
      {"kind": "input", "inputIndex": 9},
      {"kind": "input", "inputIndex": 1.0},
      {"kind": "input", "inputUid": "elsewhere", "breakAudio": true},
      "stray",
      {"kind": "device", "device": "d"}]}})"));
  const json& ch = channels(st);
  ASSERT_EQ(ch.size(), 5u);
  EXPECT_EQ(ch[0]["inputUid"], "c");
  EXPECT_FALSE(ch[0].contains("inputIndex"));
  // The saved position 0.25 becomes the level 1 - 0.25 = 0.75 on the input at index 2.
  EXPECT_FLOAT_EQ(st.inputs[2].fader, 0.75f);
  EXPECT_EQ(ch[1]["fx"], json::parse(R"({"eq": 1})"));  // its own non-empty value stays
  // The first channel's plugins and buses were empty, so they are filled from the duplicate that
  // was dropped.
  EXPECT_EQ(ch[1]["plugins"], json::parse(R"([{"p": 1}])"));
  EXPECT_EQ(ch[1]["buses"], json::array({"B"}));
  EXPECT_EQ(ch[2]["inputUid"], "elsewhere");
  EXPECT_EQ(ch[3], "stray");
  EXPECT_EQ(ch[4]["kind"], "device");
}

// Level 0.7 has to be stored as a clean 0.3. A stored position that already matches closely, here
// 0.00004 away, is kept, so setting the same level again does not alter the document. A position
// that is not a number is overwritten.
TEST(MixerChannels, FaderPositionsAreStoredAsOneMinusTheLevel) {
  json o = json::object();
  tavonel::setFaderPos(o, 0.7f);
  EXPECT_DOUBLE_EQ(o["pos"].get<double>(), 0.3);
  o["pos"] = 0.30004;
  tavonel::setFaderPos(o, 0.7f);
  EXPECT_DOUBLE_EQ(o["pos"].get<double>(), 0.30004);
  o["pos"] = "0.3";
  tavonel::setFaderPos(o, 0.25f);
  EXPECT_DOUBLE_EQ(o["pos"].get<double>(), 0.75);
}

// Inputs 0 and 2 can be used as overlays, while input 1 points to a picture that does not exist.
// Graphics take slots 3, 5 and 9; one has an empty name, one has no slot, and the trailing 7
// checks that stray entries survive.
AppState showWithGraphics() {
  AppState st;
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "cam", "kind": "mix", "name": "Cam 1"}, {"id": "pic", "kind": "image", "path": "/nowhere/x.png"},
               {"id": "other", "kind": "mix", "name": "Cam 2"}],
    "graphics": [{"id": "A", "name": "Score", "slot": 3}, {"id": "B", "name": "Bug", "slot": 5},
                 {"id": "C", "name": "", "slot": 9}, {"id": "D", "name": "Spare"}, 7]})"));
  return st;
}

// Slots are numbered from 1 but gfxSlots from 0, so slot 3 is gfxSlots[2]. Toggling changes only
// the live state, which is why the graphics in the document must stay equal.
TEST(GfxSlots, GivingAGraphicASlotFreesItAndTheSameSlotToggles) {
  AppState st = showWithGraphics();
  const json before = st.setup["graphics"];
  EXPECT_EQ(st.setGraphicSlot("A", 3), "");
  EXPECT_TRUE(st.gfxSlots[2].onAir);
  EXPECT_EQ(st.setGraphicSlot("A", 3), "");
  EXPECT_FALSE(st.gfxSlots[2].onAir);
  EXPECT_EQ(st.setup["graphics"], before);

  EXPECT_EQ(st.setGraphicSlot("D", 12), "\"Spare\" \u2192 GFX slot 12 (F12)");
  // The key hint ends at F12, so slot 13 is named without one.
  EXPECT_EQ(st.setGraphicSlot("D", 13), "\"Spare\" \u2192 GFX slot 13");
  EXPECT_EQ(st.setGraphicSlot("C", 4), "\"Graphic\" \u2192 GFX slot 4 (F4)");

  EXPECT_EQ(st.setGraphicSlot("D", 5), "\"Spare\" \u2192 GFX slot 5 (F5)");
  EXPECT_TRUE(st.setup["graphics"][1]["slot"].is_null());  // the Bug keeps its place without a slot
  EXPECT_EQ(st.setup["graphics"][1]["id"], "B");
  EXPECT_EQ(st.gfxSlots[4].graphicId, "D");
  // The stray entry keeps its index, so giving out slots neither reorders nor filters the list.
  EXPECT_EQ(st.setup["graphics"][4], 7);

  // Slots 0 and 22 lie just outside the range 1 to 21, and the last two ids match no graphic. An
  // empty result also stands for a toggle, so the text alone does not prove a refusal.
  for (auto [id, slot] : {std::pair<const char*, int>{"A", 0}, {"A", 22}, {"", 3}, {"nobody", 3}}) {
    const json g = st.setup;
    EXPECT_EQ(st.setGraphicSlot(id, slot), "");
    EXPECT_EQ(st.setup, g);
  }
  AppState none;
  EXPECT_EQ(none.setGraphicSlot("A", 1), "");
}

TEST(GfxSlots, InputOverlaysGoOnAirAtOnceMoveAndComeOff) {
  AppState st = showWithGraphics();
  EXPECT_EQ(st.putInputOnGfxSlot(0, 2), "\"Cam 1\" \u2192 GFX slot 2 (silent overlay)");
  ASSERT_EQ(st.setup["graphics"].size(), 6u);
  // Copied by value, so the id can still be compared after the overlay has moved and the list has
  // changed.
  const json overlay = st.setup["graphics"][5];
  EXPECT_EQ(overlay["overlayOf"], "cam");
  EXPECT_EQ(overlay["silent"], true);
  EXPECT_EQ(overlay["type"], "workspace");
  EXPECT_EQ(overlay["layers"][0]["type"], "pip");
  EXPECT_EQ(overlay["layers"][0]["inputId"], "cam");
  EXPECT_EQ(overlay["layers"][0]["corner"], "br");
  EXPECT_NE(overlay["layers"][0]["id"], overlay["id"]);
  EXPECT_TRUE(st.gfxSlots[1].onAir);

  // Again on the same slot toggles; on another slot the same overlay moves and goes on air there.
  EXPECT_EQ(st.putInputOnGfxSlot(0, 2), "");
  EXPECT_FALSE(st.gfxSlots[1].onAir);
  EXPECT_EQ(st.putInputOnGfxSlot(0, 4), "\"Cam 1\" \u2192 GFX slot 4 (silent overlay)");
  // The count stays at 6, which proves that the overlay was moved and not made a second time.
  EXPECT_EQ(st.setup["graphics"].size(), 6u);
  EXPECT_EQ(st.gfxSlots[3].graphicId, overlay["id"]);
  EXPECT_TRUE(st.gfxSlots[3].onAir);
  EXPECT_EQ(st.gfxSlots[1].name, "");

  // A graphic on the overlay's new slot loses it; another input's overlay there is removed.
  EXPECT_EQ(st.putInputOnGfxSlot(2, 3), "\"Cam 2\" \u2192 GFX slot 3 (silent overlay)");
  // An ordinary graphic pushed off its slot stays in the list with a null slot, whereas a
  // displaced overlay is deleted. The list therefore grows to 7 with Cam 2's overlay and is back
  // at 6 once Cam 1 takes slot 3.
  EXPECT_TRUE(st.setup["graphics"][0]["slot"].is_null());
  EXPECT_EQ(st.putInputOnGfxSlot(0, 3), "\"Cam 1\" \u2192 GFX slot 3 (silent overlay)");
  for (const json& g : st.setup["graphics"]) EXPECT_NE(tavonel::jsonStr(g, "overlayOf"), "other");
  EXPECT_EQ(st.setup["graphics"].size(), 6u);

  // Refused: slot 11, a missing picture, an index outside the list.
  const json g = st.setup;
  // Overlays have a lower limit than graphics, since setGraphicSlot accepts slots 12 and 13.
  EXPECT_EQ(st.putInputOnGfxSlot(2, 11), "");
  EXPECT_EQ(st.putInputOnGfxSlot(1, 2), "");
  EXPECT_EQ(st.putInputOnGfxSlot(3, 2), "");
  EXPECT_EQ(st.putInputOnGfxSlot(-1, 2), "");
  EXPECT_EQ(st.setup, g);

  EXPECT_EQ(st.takeInputOffGfx(0), "\"Cam 1\" taken off GFX slot 3");
  EXPECT_FALSE(st.gfxSlots[2].onAir);
  EXPECT_EQ(st.gfxSlots[2].name, "");
  // Taking an input off deletes its overlay graphic from the document. The second call then finds
  // nothing and returns an empty string, as does an index outside the list.
  for (const json& e : st.setup["graphics"]) EXPECT_NE(tavonel::jsonStr(e, "overlayOf"), "cam");
  EXPECT_EQ(st.takeInputOffGfx(0), "");
  EXPECT_EQ(st.takeInputOffGfx(9), "");
}

TEST(GfxSlots, SqueezebackGraphicsAreMadeOnceOnTheLowestFreeSlot) {
  AppState st;
  st.setup = json::parse(R"({"graphics": [{"id": "x", "slot": 1}, {"id": "y", "slot": 2}, {"id": "z", "slot": 4.0}]})");
  // It starts as true so that the check after the call proves the function wrote false, even for
  // an empty id.
  bool existed = true;
  EXPECT_EQ(st.squeezebackGraphic("", "Wide", &existed), "");
  EXPECT_FALSE(existed);
  const std::string id = st.squeezebackGraphic("sq1", "Wide", &existed);
  EXPECT_FALSE(existed);
  // This reference points into the list and must not be used after another graphic is appended.
  // The repeated call for "sq1" adds none.
  const json& g = st.setup["graphics"].back();
  EXPECT_EQ(g["id"], id);
  EXPECT_EQ(g["name"], "Squeezeback \u00b7 Wide");
  // Slots 1 and 2 are taken, so 3 is the lowest free one.
  EXPECT_EQ(g["slot"], 3);
  EXPECT_EQ(g["layers"][0]["type"], "squeeze");
  EXPECT_EQ(g["layers"][0]["sqId"], "sq1");
  EXPECT_TRUE(g["layers"][0]["slot"].is_null());
  EXPECT_EQ(st.gfxSlots[2].graphicId, id);
  EXPECT_EQ(tavonel::squeezeIdOf(g), "sq1");

  EXPECT_EQ(st.squeezebackGraphic("sq1", "Other", &existed), id);
  EXPECT_TRUE(existed);
  EXPECT_EQ(st.setup["graphics"].size(), 4u);

  // A slot stored as 4.0 does not block slot 4; with every slot taken the new graphic has none.
  EXPECT_EQ(st.setup["graphics"][st.setup["graphics"].size() - 1]["slot"], 3);
  st.squeezebackGraphic("sq2", "");
  // Slots 1, 2 and 3 are taken by integers and the stored 4.0 does not count, so 4 is given out.
  // The call also shows that the last argument may be left out and that an empty name gets a
  // default.
  EXPECT_EQ(st.setup["graphics"].back()["slot"], 4);
  EXPECT_EQ(st.setup["graphics"].back()["name"], "Squeezeback \u00b7 Squeezeback");

  json all = json::array();
  for (int n = 1; n <= 21; ++n) all.push_back({{"id", "s" + std::to_string(n)}, {"slot", n}});
  // The list is replaced without rebuilding gfxSlots, so a null slot also shows that free slots
  // are worked out from the document.
  st.setup["graphics"] = all;
  st.squeezebackGraphic("sq3", "Full");
  EXPECT_TRUE(st.setup["graphics"].back()["slot"].is_null());

  // The id is found on an object that is itself a squeeze as well as in a layer. Stray layers and
  // values that are no object give an empty string.
  EXPECT_EQ(tavonel::squeezeIdOf(json::parse(R"({"type": "squeeze", "sqId": "q"})")), "q");
  EXPECT_EQ(tavonel::squeezeIdOf(json::parse(R"({"type": "workspace", "layers": [{"type": "pip"}, 3]})")), "");
  EXPECT_EQ(tavonel::squeezeIdOf(json::parse(R"([1])")), "");
}

}  // namespace

namespace {

// Every editing operation on documents whose members have the wrong types: no throw, nothing
// invented beyond the containers the operation needs, and 21 slots whenever the list was rebuilt.
TEST(MistypedSetups, EveryOperationKeepsGoing) {
  // The first three are no objects at all, the fourth has members of the wrong type, and the last
  // has proper lists with mistyped entries.
  const char* setups[] = {
      R"(null)",
      R"("text")",
      R"([1, 2])",
      R"({"graphics": {"a": 1}, "mixer": [], "inputs": 3, "inputTabs": "x", "session": 4})",
      R"({"graphics": [1, "x", null, {"slot": "a", "id": 5, "overlayOf": 3, "name": 7, "type": 2, "layers": 9}],
          "mixer": {"channels": [null, {"kind": 1, "inputUid": []}], "buses": {"A": 1}, "master": 2}})",
  };
  for (const char* text : setups) {
    SCOPED_TRACE(text);
    AppState st;
    // A valid session is loaded first, so the live inputs 0 and 1 exist. Only the document is then
    // swapped for the broken one, which leaves the two out of step on purpose.
    st.loadSession(json::parse(R"({"inputs": [{"id": "a", "kind": "mix", "name": "A"}, {"id": "b", "kind": "call"}]})"));
    st.setup = json::parse(text);
    // The operations run on one state, so later ones see what earlier ones repaired.
    // removeInput(0) must stay behind the use of inputs[1], which would be out of range once an
    // input is gone. A comma outside parentheses in this block would split the macro's argument.
    EXPECT_NO_THROW({
      st.rebuildGraphics();
      EXPECT_EQ(st.gfxSlots.size(), 21u);
      st.setGraphicSlot("5", 2);
      st.putInputOnGfxSlot(0, 1);
      st.takeInputOffGfx(0);
      st.squeezebackGraphic("sq", "S");
      st.toggleGraphic("x");
      st.removeGraphic("x");
      st.gfxSlotOf("x");
      st.addMixerChannel("device", "d", 0, "");
      st.normalizeMixerChannels();
      st.ensureMixerChannel(st.inputs[1]);
      st.ensureMixerBuses();
      st.readMixer();
      tavonel::sessionToJson(st);
      st.undoSnapshot();
      st.addInput(json::parse(text));
      st.removeInput(0);
      st.onAirOverlaySources();
    });
    EXPECT_EQ(st.gfxSlots.size(), 21u);
    // Even a document that began as null, text or an array must have become an object by now.
    EXPECT_TRUE(st.setup.is_object());
  }
}

}  // namespace
