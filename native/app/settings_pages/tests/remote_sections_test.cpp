// Remote-control sections: tally box edits, web remote address rows (also from this machine's real
// interfaces), action parameter choices, MIDI mapping storage and Learn.
#include <gtest/gtest.h>

#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/settings_pages/remote_sections.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/net/server/http_server.h"

using namespace tavonel;
using namespace tavonel::ui;
using nlohmann::json;

namespace {

// Inputs are numbered by their position from 1, so the order of these calls decides the numbers
// the tests expect.
void addInput(AppState& app, const std::string& id, const std::string& name) {
  Input in;
  in.id = id;
  in.name = name;
  app.inputs.push_back(in);
}

}  // namespace

// The two fields treat excess differently: a port outside the range is refused and the old one
// kept, while an offset is limited to -1000 to 1000 and counts as stored, so "2000" gives 1000.
TEST(RemoteSections, TallyPortAndOffsetAreStoredOnlyWhenTheyAreNumbersInRange) {
  json box = {{"port", 40001}, {"offset", 0}};
  struct Case {
    const char* key;
    const char* typed;
    bool stored;
    long long value;
  };
  // The cases share one box and run in order, so a refused entry must show the value left by an
  // earlier one: "-" and the empty text still expect the -5 stored before them.
  const Case cases[] = {
      {"port", "70000", false, 40001}, {"port", "0", false, 40001}, {"port", "abc", false, 40001},
      {"port", "9910", true, 9910},    {"offset", "-5", true, -5},  {"offset", "-", false, -5},
      {"offset", "", false, -5},       {"offset", "2000", true, 1000}, {"offset", "-4000", true, -1000},
  };
  for (const Case& c : cases) {
    const bool stored = std::string(c.key) == "port" ? setTslPort(box, c.typed) : setTslOffset(box, c.typed);
    EXPECT_EQ(stored, c.stored) << c.key << " " << c.typed;
    EXPECT_EQ(box[c.key], c.value) << c.key << " " << c.typed;
  }
}

// The expected rows also fix the paths: "/creator" and "/api?Function=Cut" are added to an
// address, and tally pages end in the input's number.
TEST(RemoteSections, WebRemoteRowsUseEveryAddressAndTallyOnlyTheFirst) {
  AppState app;
  addInput(app, "in1", "Camera");
  addInput(app, "in2", "Slides");
  app.webRemoteAddresses = {"http://192.168.1.5:7788", "http://10.0.0.7:7788"};
  EXPECT_TRUE(webRemoteRows(app, "wrUrls").empty());  // not running: nothing to show
  app.webRemoteRunning = true;
  auto urls = webRemoteRows(app, "wrUrls");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[1].address, "http://10.0.0.7:7788");
  EXPECT_EQ(webRemoteRows(app, "wrCreator")[0].address, "http://192.168.1.5:7788/creator");
  EXPECT_EQ(webRemoteRows(app, "wrApi")[1].address, "http://10.0.0.7:7788/api?Function=Cut");
  // One row for each input instead of one for each address, so the count of 2 comes from Camera
  // and Slides, and both rows use the first address.
  auto tally = webRemoteRows(app, "wrTally");
  ASSERT_EQ(tally.size(), 2u);
  EXPECT_EQ(tally[1].label, "2. Slides");
  EXPECT_EQ(tally[1].address, "http://192.168.1.5:7788/tally/2");

  // The running program fills the addresses from this machine's interfaces.
  app.webRemoteAddresses = platform::lanUrls(7788);
  // The real interfaces differ between machines, so only the form of each address is checked. With
  // no address the loop does nothing and the count below still has to match.
  for (const AddressRow& r : webRemoteRows(app, "wrUrls")) {
    EXPECT_EQ(r.address.rfind("http://", 0), 0u) << r.address;
    EXPECT_NE(r.address.find(":7788"), std::string::npos) << r.address;
  }
  EXPECT_EQ(webRemoteRows(app, "wrUrls").size(), app.webRemoteAddresses.size());
}

TEST(RemoteSections, ActionParameterChoicesByKind) {
  AppState app;
  // With no inputs the list is not empty: it holds a single explanatory entry whose value is
  // empty.
  EXPECT_EQ(actionParamChoices(app, "input").size(), 1u);
  EXPECT_EQ(actionParamChoices(app, "input")[0].label, "No numbered inputs");
  EXPECT_EQ(actionParamChoices(app, "input")[0].value, "");
  addInput(app, "inA", "Camera");
  addInput(app, "inB", "");
  auto inputs = actionParamChoices(app, "input");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].value, "1");
  // An input without a name is labelled by its number and the word "Input".
  EXPECT_EQ(inputs[1].label, "2. Input");

  auto slots = actionParamChoices(app, "slot");
  ASSERT_EQ(slots.size(), 24u);
  EXPECT_EQ(slots[23].label, "Slot 24");
  EXPECT_EQ(actionParamChoices(app, "transition").size(), transitionTable().size());
  EXPECT_TRUE(actionParamChoices(app, "").empty());

  EXPECT_EQ(actionParamChoices(app, "channel")[0].label, "No mixer channels");
  // Six elements give four choices, because the one with an empty id and the one that is not an
  // object are dropped. The rest cover the order in which a label is chosen.
  app.setup = {{"mixer", {{"channels", json::array({
                                           {{"id", "c1"}, {"name", "Own name"}, {"inputUid", "inA"}},
                                           {{"id", "c2"}, {"breakAudio", true}, {"inputUid", "inA"}},
                                           {{"id", ""}, {"name", "No id"}},
                                           {{"id", "c3"}, {"name", "Lectern"}},
                                           {{"id", "c4"}},
                                           "not an object",
                                       })}}}};
  auto channels = actionParamChoices(app, "channel");
  ASSERT_EQ(channels.size(), 4u);
  // The linked input's name wins over the channel's own name. The break audio channel has its
  // fixed label although it links the same input, and a channel with neither link nor name reads
  // "Audio".
  EXPECT_EQ(channels[0].label, "Camera");
  EXPECT_EQ(channels[1].label, "Adverts & Idents");
  EXPECT_EQ(channels[2].label, "Lectern");
  EXPECT_EQ(channels[3].label, "Audio");
  EXPECT_EQ(channels[3].value, "c4");
}

TEST(RemoteSections, MappingsAreReadCleanAndStoredWhole) {
  // Two of the four elements are usable; the unknown action and the bare number are skipped.
  json midi = {{"enabled", false},
               {"mappings", json::array({
                                {{"action", "cut"}, {"kind", "cc"}, {"channel", 40}, {"number", 300}},
                                {{"id", "x"}, {"action", "no-such-action"}},
                                7,
                                {{"id", "p"}, {"action", "preview"}, {"kind", "sysex"}, {"value", "3"}},
                            })}};
  auto maps = platform::readMidiMappings(midi).mappings;
  ASSERT_EQ(maps.size(), 2u);
  // The first mapping had no id and is given one, its channel 40 is limited to 16 and its number
  // 300 to 127.
  EXPECT_EQ(maps[0].id, "m0");
  EXPECT_EQ(maps[0].channel, 16);
  EXPECT_EQ(maps[0].number, 127);
  // An unknown kind is emptied but the mapping is kept, so its action survives and it reads as not
  // set.
  EXPECT_EQ(maps[1].kind, "");
  EXPECT_EQ(platform::midiMappingLabel(maps[1]), "Not set");
  maps[1].kind = "note";
  maps[1].number = 60;
  // Note 60 is named C4, and the channel reads 1 because this mapping never gave one.
  EXPECT_EQ(platform::midiMappingLabel(maps[1]), "Note C4 (60) · ch 1");
  EXPECT_EQ(platform::midiMappingLabel(maps[0]), "CC 127 · ch 16");

  AppState app;
  int saves = 0;
  PageContext ctx{app};
  // Counts only announcements made as "settings"; any other word would leave the total short of
  // the two saves expected at the end.
  ctx.settingsChanged = [&](const std::string& w) { saves += w == "settings"; };
  storeMidiMappings(midi, maps, ctx);
  ASSERT_EQ(midi["mappings"].size(), 2u);  // the skipped elements do not survive a save
  EXPECT_EQ(midi["mappings"][1]["number"], 60);
  // Storing the mappings must leave the other keys of the MIDI object alone.
  EXPECT_EQ(midi["enabled"], false);
  storeMidiMappings(midi, {}, ctx);
  // Clearing every mapping must store an empty array, not null and not a missing key.
  EXPECT_TRUE(midi["mappings"].is_array());
  EXPECT_TRUE(midi["mappings"].empty());
  EXPECT_EQ(saves, 2);
}

TEST(RemoteSections, EscapeCancelsLearningWhileTheMappingsAreShown) {
  mwtest::Harness h{ImVec2(1200, 800)};
  AppState app;
  json settings = {{"midi", {{"mappings", json::array({{{"id", "m1"}, {"action", "cut"}}})}}}};
  HtmlPage page;
  QrCodes codes(8);
  // The context is built anew for each frame, so whatever must last between frames lives in the
  // application state, the page or the settings. Both sections are drawn because the learning and
  // the device status are checked together.
  auto draw = [&] {
    PageContext ctx{app};
    ctx.settings = &settings;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("maps", nullptr, ImGuiWindowFlags_NoDecoration);
    EXPECT_TRUE(drawRemoteSection(page, ctx, codes, "midiMaps", 900));
    EXPECT_TRUE(drawRemoteSection(page, ctx, codes, "midiDevices", 900));
    ImGui::End();
  };
  app.midiLearnTarget = "m1";
  h.frame(draw);
  // A frame without a key press must keep the learning target; this shows that the clearing below
  // comes from Escape and not from drawing.
  EXPECT_EQ(app.midiLearnTarget, "m1");
  EXPECT_EQ(page.midiStatusText, "No controller connected. Plug one in; it appears here straight away.");
  h.key(41);  // Escape
  h.frame(draw);
  EXPECT_TRUE(app.midiLearnTarget.empty());
  // Changing the names between frames checks that the status text is worked out again on drawing.
  app.midiInputNames = {"Pad"};
  h.frame(draw);
  EXPECT_EQ(page.midiStatusText, "1 controller connected.");
}

// "Reading" needs both state 2 and a reader on the typed channel. In state 2 on another channel
// the line still promises to read the typed one, and states 1 and 3 both read as reconnecting.
TEST(RemoteSections, TheTwitchLineFollowsTheTypedChannelAndTheReader) {
  AppState app;
  struct Case {
    const char* typed;
    const char* reading;
    int state;
    const char* line;
  };
  const Case cases[] = {
      {"", "", 0, ""},
      {"  ", "", 0, ""},
      {"ab", "", 0, "That does not look like a Twitch channel name (3\u201325 letters, numbers or _)."},
      {"HTTPS://www.Twitch.tv/Our_Church/videos", "", 0, "Will read #our_church while a Live comments graphic is on air."},
      {"#our_church", "our_church", 2, "Reading #our_church now."},
      {"our_church", "our_church", 1, "Reconnecting to #our_church\u2026"},
      {"our_church", "our_church", 3, "Reconnecting to #our_church\u2026"},
      {"our_church", "another", 2, "Will read #our_church while a Live comments graphic is on air."},
  };
  for (const Case& c : cases) {
    const json settings = {{"twitch", {{"channel", c.typed}}}};
    app.twitchChatChannel = c.reading;
    app.twitchChatState = c.state;
    EXPECT_EQ(twitchStatusLine(&settings, app), c.line) << c.typed;
  }
  // A channel that is not text, like absent settings, must give an empty line instead of an error.
  const json wrongType = {{"twitch", {{"channel", 7}}}};
  EXPECT_EQ(twitchStatusLine(&wrongType, app), "");
  EXPECT_EQ(twitchStatusLine(nullptr, app), "");
}
