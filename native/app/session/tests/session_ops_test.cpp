// One-step session operations: adding and removing inputs, the graphics list and its on-air state
// through advert breaks, and the small lookups every page uses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "app/session/app_state.h"
#include "app/session/session_defaults.h"
#include "app/session/session_doc.h"
#include "fake_builders.h"

using nlohmann::json;
using tavonel::AppState;

namespace {

// Builds a list of "mix" inputs with the ids in0, in1 and so on. With count 0 it is an empty
// array, not null.
json mixes(int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"id", "in" + std::to_string(i)}, {"kind", "mix"}, {"name", "M" + std::to_string(i)}});
  return list;
}

TEST(Defaults, FreshRecordsHoldTheirDefaults) {
  const tavonel::Input in;
  EXPECT_TRUE(in.hasSource);
  EXPECT_TRUE(in.loop);
  EXPECT_TRUE(in.afv);
  EXPECT_DOUBLE_EQ(in.speed, 1.0);
  EXPECT_FLOAT_EQ(in.fader, 0.7f);
  EXPECT_DOUBLE_EQ(in.haltAt, -1.0);
  // A state that has loaded nothing already has Program at 0 and Preview at 1, even though its
  // input list is empty.
  const AppState st;
  EXPECT_EQ(st.programWidth, 1920);
  EXPECT_EQ(st.programFpsNum, 30);
  EXPECT_EQ(st.previewIndex, 1);
  EXPECT_EQ(st.programIndex, 0);
  EXPECT_EQ(st.tbarTarget, -1);
  EXPECT_EQ(st.activeTab, "all");
  EXPECT_EQ(st.findInput(""), -1);
}

TEST(RemoveInput, RenumbersProgramPreviewAndTheTbarTarget) {
  // The four starting values, then what is expected once the input at position remove is gone. The
  // T-bar position starts at 0.4 in each case.
  struct Case {
    int count, program, preview, tbar, remove;
    int wantProgram, wantPreview, wantTbar;
    double wantTbarPos;
  };
  // In the first row removing 1 shifts Program 3 to 2, Preview 2 to 1 and the T-bar target 3 to 2.
  // In the fourth row the target itself is removed, so it becomes -1 and the T-bar returns to 0;
  // in the third there was no target, so 0.4 stays.
  const Case cases[] = {
      {4, 3, 2, 3, 1, 2, 1, 2, 0.4},     // everything above the removed input moves down
      {4, 1, 2, 1, 1, 0, 1, -1, 0.0},    // Program removed: position 0; the T-bar move is dropped
      {4, 0, 2, -1, 2, 0, 1, -1, 0.4},   // Preview removed: first position that is not Program
      {3, 2, 0, 0, 0, 1, 0, -1, 0.0},    // Preview removed while Program is above it
      {1, 0, 1, -1, 0, -1, -1, -1, 0.4}, // the only input: nothing is left on Program or Preview
      {3, 0, 1, 2, 5, 0, 1, 2, 0.4},     // a position outside the list changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "remove " << c.remove << " of " << c.count);
    AppState st;
    st.loadSession({{"inputs", mixes(c.count)}, {"programIndex", c.program}, {"previewIndex", c.preview}});
    // Set after loadSession, because loading resets the target to -1.
    st.tbarTarget = c.tbar;
    st.tbarPosition = 0.4;
    std::vector<std::string> sources;
    for (const auto& in : st.inputs) sources.push_back(in.sourceId);
    st.removeInput(c.remove);
    EXPECT_EQ(st.programIndex, c.wantProgram);
    EXPECT_EQ(st.previewIndex, c.wantPreview);
    EXPECT_EQ(st.tbarTarget, c.wantTbar);
    EXPECT_DOUBLE_EQ(st.tbarPosition, c.wantTbarPos);
    for (size_t i = 0; i < st.inputs.size(); ++i) {
      EXPECT_EQ(st.inputs[i].num, static_cast<int>(i + 1));
      // Maps a position after the removal to the one before it. With 1 removed from 4, position 0
      // stays 0 and position 1 was 2. An index outside the list leaves the mapping unchanged.
      const size_t old = c.remove >= 0 && c.remove < c.count && static_cast<int>(i) >= c.remove ? i + 1 : i;
      EXPECT_EQ(st.inputs[i].sourceId, sources[old]);  // the others are not read again
    }
    // The stored document has to shrink together with the records.
    EXPECT_EQ(st.setup["inputs"].size(), st.inputs.size());
  }
}

TEST(RemoveInput, DropsItsOverlaysAndTabItemsButKeepsOtherMixerSettings) {
  AppState st;
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "a", "kind": "call"}, {"id": "b", "kind": "call"}, {"id": "c", "kind": "call"}],
    "mixer": {"channels": [{"kind": "input", "inputUid": "c", "pos": 0.6}]},
    "graphics": [{"id": "ov", "name": "B", "slot": 2, "overlayOf": "b"}, {"id": "g", "name": "G", "slot": 3}],
    "inputTabs": [{"id": "t", "items": ["i:b", "i:c"]}],
    "session": {"gfx": ["ov", "g"]}})"));
  // The overlay must be on air first, or its disappearance below would prove nothing.
  ASSERT_TRUE(st.gfxSlots[1].onAir);
  st.removeInput(1);
  // The overlay of b goes with its input, while the ordinary graphic in slot 3 stays on air.
  EXPECT_EQ(st.gfxSlots[1].name, "");
  EXPECT_TRUE(st.gfxSlots[2].onAir);
  EXPECT_EQ(st.setup["inputTabs"][0]["items"], json::array({"i:c"}));
  // Input c has moved to position 1 and keeps its own level: pos 0.6 is fader 0.4. Its saved
  // channel follows, with inputIndex 1 where it would have been 2.
  EXPECT_FLOAT_EQ(st.inputs[1].fader, 0.4f);
  EXPECT_EQ(tavonel::sessionToJson(st)["mixer"]["channels"][0]["inputIndex"], 1);
  EXPECT_EQ(st.gfxSlots.size(), 21u);
}

TEST(GraphicsList, OnlyIntegerSlotsOneToTwentyOneCount) {
  AppState st;
  // The document is set directly, so rebuildGraphics is tested without the rest of loadSession.
  // 2.0 is a floating-point number and true is a boolean, so neither counts as slot 2 or slot 1.
  st.setup = json::parse(R"({"graphics": [
    {"id": "a", "name": "Two point oh", "slot": 2.0}, {"id": "b", "name": "Bool", "slot": true},
    {"id": "c", "name": "Zero", "slot": 0}, {"id": "d", "name": "Too far", "slot": 22},
    {"id": "e", "name": "Text", "slot": "3"}, {"id": "f", "name": "First four", "slot": 4},
    {"id": "g", "name": "Later four", "slot": 4}, {"id": "h", "name": "Twenty-one", "slot": 21}, "junk"]})");
  st.rebuildGraphics();
  ASSERT_EQ(st.gfxSlots.size(), 21u);
  for (int n = 1; n <= 21; ++n) EXPECT_EQ(st.gfxSlots[static_cast<size_t>(n - 1)].slot, n);
  // Two graphics claim slot 4 and the later one in the list takes it.
  EXPECT_EQ(st.gfxSlots[3].name, "Later four");
  EXPECT_EQ(st.gfxSlots[20].graphicId, "h");
  int named = 0;
  for (const auto& item : st.gfxSlots) named += item.name.empty() ? 0 : 1;
  EXPECT_EQ(named, 2);
  // 0 means that a graphic has no usable slot, which works because slots start at 1.
  for (const char* id : {"a", "b", "c", "d", "e"}) EXPECT_EQ(st.gfxSlotOf(id), 0) << id;
  // The lookup goes by the graphic's own stored number, so "f" still answers 4 although "g" holds
  // that slot.
  EXPECT_EQ(st.gfxSlotOf("f"), 4);

  // On air survives a rebuild by id, also when the slot number changes.
  st.setGraphicOn(3, true);
  // Entry 6 is "g". Moving it from slot 4 to 9 puts it at position 8, and its on-air state has to
  // follow the id there.
  st.setup["graphics"][6]["slot"] = 9;
  st.rebuildGraphics();
  EXPECT_TRUE(st.gfxSlots[8].onAir);
  EXPECT_TRUE(st.isGraphicOnAir("g"));
  st.setGraphicOn(0, true);  // a free slot: nothing happens
  EXPECT_FALSE(st.gfxSlots[0].onAir);
  // A position past the 21 slots must be ignored, not used as an index.
  st.setGraphicOn(40, true);
}

TEST(GraphicsList, AdvertBreakHoldsRequestsWithItsNotices) {
  AppState st;
  st.loadSession(json::parse(R"({"graphics": [{"id": "g1", "name": "Score", "slot": 1},
                                              {"id": "g2", "name": "Logo", "slot": 2}],
                                 "session": {"gfx": ["g2"]}})"));
  // Stands in for a running break: while it is set, a request to go on air is remembered and
  // announced but not carried out.
  st.graphicsHeld = true;
  st.setGraphicOn(0, true);
  EXPECT_FALSE(st.gfxSlots[0].onAir);
  // Both notices are about the same hold, so the count stays at 1 when the second takes the place
  // of the first.
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].id, "gfx-held");
  EXPECT_EQ(st.notices[0].title, "\"Score\" comes on after the break");
  EXPECT_EQ(st.notices[0].body, "Graphics and overlays stay off while an advert or ident plays.");
  EXPECT_FLOAT_EQ(st.notices[0].seconds, 4.0f);

  st.setGraphicOn(0, true);  // asked again: let go
  ASSERT_EQ(st.notices.size(), 1u);
  EXPECT_EQ(st.notices[0].title, "\"Score\" will stay off after the break");
  EXPECT_EQ(st.notices[0].body, "");
  EXPECT_FLOAT_EQ(st.notices[0].seconds, 3.0f);
  EXPECT_TRUE(st.heldGraphics.empty());

  // The third request holds g1 again, so it is waiting when the break ends.
  st.setGraphicOn(0, true);  // and held once more
  st.setGraphicOn(1, false);  // off for one that is not held: quietly off
  EXPECT_FALSE(st.gfxSlots[1].onAir);
  EXPECT_EQ(st.notices.size(), 1u);

  // The argument lists positions counted from 0, so 1 is slot 2. 30 is outside the list and must
  // be skipped. g2 returns from this list and g1 from the held requests.
  st.restoreGraphicsAfterBreak({1, 30});  // slot 2 was on air when the break began
  EXPECT_FALSE(st.graphicsHeld);
  EXPECT_TRUE(st.heldGraphics.empty());
  EXPECT_TRUE(st.gfxSlots[0].onAir);
  EXPECT_TRUE(st.gfxSlots[1].onAir);
}

TEST(GraphicsList, ToggleRemoveAndOverlaySources) {
  AppState st;
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "cam", "kind": "mix"}, {"id": "pic", "kind": "image", "path": "/nowhere/x.png"}],
    "graphics": [{"id": "a", "name": "A", "slot": 1}, {"id": "b", "name": "B", "slot": 2},
                 {"id": "c", "name": "C", "slot": 3}, {"id": "d", "name": "D", "slot": 4},
                 {"id": "new", "name": "New"},
                 {"id": "ov1", "name": "Cam", "slot": 6, "overlayOf": "cam"},
                 {"id": "ov2", "name": "Pic", "slot": 7, "overlayOf": "pic"}],
    "session": {"gfx": ["ov1", "ov2"], "previewGfx": "b"}})"));
  // A graphic without a slot gets the first free one before it goes on air. Slots 1 to 4, 6 and 7
  // are taken, which leaves 5.
  EXPECT_EQ(st.toggleGraphic("new"), "\"New\" \u2192 GFX slot 5 (F5)");
  EXPECT_TRUE(st.gfxSlots[4].onAir);
  // Switching it off needs no message, as the slot was already given.
  EXPECT_EQ(st.toggleGraphic("new"), "");
  EXPECT_FALSE(st.gfxSlots[4].onAir);
  EXPECT_EQ(st.onAirOverlaySources(), std::vector<std::string>{st.inputs[0].sourceId});  // the missing picture is left out

  // b was the graphic in Preview, so removing it also has to clear previewGfx, which would
  // otherwise name a graphic that no longer exists.
  st.removeGraphic("b");
  EXPECT_EQ(st.previewGfx, "");
  EXPECT_EQ(st.gfxSlots[1].name, "");
  EXPECT_EQ(st.setup["graphics"].size(), 6u);

  json all = json::array();
  for (int n = 1; n <= 21; ++n) all.push_back({{"id", "s" + std::to_string(n)}, {"name", "N"}, {"slot", n}});
  all.push_back({{"id", "late"}, {"name", "Late"}});
  st.setup["graphics"] = all;
  st.rebuildGraphics();
  // A copy of the whole document, to show that a refused request changes nothing in it.
  const json before = st.setup;
  EXPECT_EQ(st.toggleGraphic("late"),
            "Every GFX slot is taken: give this graphic a slot first (the numbers beside its card)");
  EXPECT_EQ(st.setup, before);
}

TEST(AddInputs, DescriptionsIdsNamesAndTabs) {
  std::vector<std::string> log;
  AppState st;
  st.builders = tvtest::recordingBuilders(&log);
  st.loadSession({{"inputs", mixes(4)}});
  // The tab id begins with "all" on purpose: a check by prefix would mistake it for the tab that
  // shows every input.
  st.inputTabs = {{"all-but", "Mine", "#fff", {}}};

  // Backslashes count as separators too, so the name is "intro.mp4". Each returned pointer is read
  // before the next input is added, so the checks do not rely on a record keeping its address.
  tavonel::Input* file = st.addFileInput("C:\\media\\intro.mp4");
  EXPECT_EQ(file->kind, "file");
  EXPECT_EQ(file->name, "intro.mp4");
  EXPECT_EQ(file->mediaPath, "C:\\media\\intro.mp4");
  EXPECT_TRUE(file->loop);
  EXPECT_FALSE(file->playing);
  EXPECT_EQ(file->num, 5);
  EXPECT_EQ(file->settings["num"], 5);
  EXPECT_EQ(file->settings["kind"], "url");
  EXPECT_EQ(file->settings["file"], true);
  EXPECT_TRUE(std::regex_match(file->id, std::regex("in[0-9a-z]+[0-9]+")));
  EXPECT_FALSE(st.inputTabsChanged);  // the "all" tab is active

  st.activeTab = "all-but";
  // A web address that ends in a media file name is treated as a file, and its last path part
  // becomes the name.
  tavonel::Input* web = st.addFileInput("https://cdn.example/media/show.mp4");
  EXPECT_EQ(web->name, "show.mp4");
  EXPECT_EQ(web->kind, "file");
  const std::string webId = web->id;
  EXPECT_TRUE(st.inputTabsChanged);
  EXPECT_EQ(st.inputTabs[0].items, std::vector<std::string>{"i:" + webId});
  st.inputTabsChanged = false;
  // The item is already in the tab, so neither the list nor the changed flag may move.
  st.addToActiveTab("i:" + webId);
  EXPECT_FALSE(st.inputTabsChanged);
  EXPECT_EQ(st.inputTabs[0].items.size(), 1u);

  EXPECT_EQ(st.addFileInput("plain")->name, "plain");

  // addMediaFile chooses the kind by extension, whatever its case, and drops the extension from
  // the name; addFileInput above kept it.
  tavonel::Input* photo = st.addMediaFile("/pics/photo.JPG");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->kind, "image");
  EXPECT_EQ(photo->name, "photo");
  const size_t count = st.inputs.size();
  // An extension it does not know gives null and adds no record.
  EXPECT_EQ(st.addMediaFile("/docs/notes.txt"), nullptr);
  EXPECT_EQ(st.inputs.size(), count);
  tavonel::Input* song = st.addMediaFile("/music/song.mp3");
  EXPECT_EQ(song->name, "song");
  EXPECT_EQ(song->settings["name"], "song");
  // Only the last extension is cut off, so the inner dot stays.
  EXPECT_EQ(st.addMediaFile("/clips/clip.final.mov")->name, "clip.final");

  tavonel::Input* layers = st.addLayersInput();
  EXPECT_EQ(layers->name, "Layers");
  EXPECT_EQ(layers->settings["layers"], json::array());
  EXPECT_TRUE(layers->playing);
  tavonel::Input* playlist = st.addPlaylistInput("pl9", "Pre-show");
  EXPECT_EQ(playlist->settings["playlistId"], "pl9");
  EXPECT_TRUE(playlist->hasAudio);

  // An id and a number in the description are replaced. Copying "mine" could create a duplicate,
  // and 99 would not match the input's place in the list.
  tavonel::Input* given = st.addInput({{"kind", "call"}, {"id", "mine"}, {"num", 99}});
  EXPECT_NE(given->id, "mine");
  EXPECT_EQ(given->num, static_cast<int>(st.inputs.size()));
  EXPECT_EQ(st.addInput(json::array({1}))->name, "Input");

  // A set drops duplicates, so equal sizes mean that no two inputs share an id.
  std::set<std::string> ids;
  for (const auto& in : st.inputs) ids.insert(in.id);
  EXPECT_EQ(ids.size(), st.inputs.size());
  // The document is rebuilt from the records when it is written.
  EXPECT_EQ(st.toSessionJson()["inputs"].size(), st.inputs.size());
}

TEST(MixerObjects, ChannelsAndBusesAreMadeOnDemand) {
  AppState st;
  // "channels" is text here and has to be replaced by a list before a channel can be added.
  st.setup = json::parse(R"({"mixer": {"buses": [{"id": "B"}], "channels": "x"}})");
  tavonel::Input in;
  in.id = "inX";
  in.name = "Guest";
  // The result is a reference into the document, which is why the pos written through it shows up
  // in setup below.
  json& ch = st.ensureMixerChannel(in);
  ch["pos"] = 0.1;
  EXPECT_EQ(st.setup["mixer"]["channels"][0],
            json::parse(R"({"id": "ainX", "kind": "input", "name": "Guest", "inputUid": "inX", "buses": [], "pos": 0.1})"));
  // A second call finds the channel by inputUid and must not add another.
  st.ensureMixerChannel(in);
  EXPECT_EQ(st.setup["mixer"]["channels"].size(), 1u);

  json& buses = st.ensureMixerBuses();
  // B keeps its first place and gets no defaults filled in; the missing A, C and D are appended
  // after it in that order.
  ASSERT_EQ(buses.size(), 4u);
  EXPECT_EQ(buses[0], json::parse(R"({"id": "B"})"));
  EXPECT_EQ(buses[1], json::parse(R"({"id": "A", "pos": 0.3, "mute": false, "gain": 1})"));
  EXPECT_EQ(buses[2]["id"], "C");
  EXPECT_EQ(buses[3]["id"], "D");
  // Checked apart from the comparison above, because this JSON library treats 1 and 1.0 as equal
  // while they are written differently.
  EXPECT_TRUE(buses[1]["gain"].is_number_integer());

  AppState fresh;
  fresh.ensureMixerBuses();
  EXPECT_EQ(fresh.setup["inputs"], json::array());  // a missing document becomes the default one
}

TEST(Switcher, StingerSlotAndSwap) {
  AppState st;
  st.fx = "Stinger 2";
  // The label names slot 2, but no file is set there yet, so there is no stinger to play. Once the
  // file is set the answer is position 1.
  EXPECT_EQ(st.currentStingerSlot(), -1);
  st.stingers[1].file = "/s/b.mov";
  EXPECT_EQ(st.currentStingerSlot(), 1);
  // The label has to match exactly; in lower case it names no stinger even though the file is
  // there.
  st.fx = "stinger 2";
  EXPECT_EQ(st.currentStingerSlot(), -1);

  st.loadSession({{"inputs", mixes(2)}, {"programIndex", 0}, {"previewIndex", 1}});
  st.swapProgramPreview();
  EXPECT_EQ(st.programIndex, 1);
  EXPECT_EQ(st.previewIndex, 0);
  // Preview 5 is outside the two inputs, so the swap is refused and Program stays where it was.
  st.previewIndex = 5;
  st.swapProgramPreview();
  EXPECT_EQ(st.programIndex, 1);
}

}  // namespace
