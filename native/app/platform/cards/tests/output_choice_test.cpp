// The card output's settings as the page and the player read them: card and format choice, the option
// list, the errors a restart cannot cure and the status line, as tables of cases.
#include <gtest/gtest.h>

#include "app/platform/cards/output_choice.h"

using namespace tavonel::platform;
using nlohmann::json;

namespace {

// Ids, indexes and list order all differ in form, so a case shows which of them made the choice.
// The ids are text, as the settings usually hold them.
json cards() {
  return json::parse(R"({"devices":[
    {"index":0,"id":"111","name":"A","modes":[]},
    {"index":1,"id":"222","name":"B"},
    {"index":2,"id":"333","name":"C"}]})");
}

// The rate is the fraction n/d, so 30000 and 1001 mean about 29.97 frames a second.
json mode(int id, int w, int h, int n, int d, bool interlaced = false) {
  return {{"id", id}, {"name", "m" + std::to_string(id)}, {"width", w}, {"height", h}, {"fpsN", n}, {"fpsD", d},
          {"interlaced", interlaced}};
}

}  // namespace

// Each step is tried only when the one before finds nothing. Id "999" matches no card, so device 1
// gives B; device 7 matches no index either, so the first card, A, is taken.
TEST(OutputChoice, CardByIdThenIndexThenFirst) {
  struct Case {
    const char* settings;
    const char* name;  // "" for none
  } cases[] = {
      {R"({"deviceId":"333","device":1})", "C"},
      {R"({"deviceId":333})", "C"},  // a number is compared as its decimal text
      {R"({"deviceId":"999","device":1})", "B"},
      {R"({"device":2})", "C"},
      {R"({"device":"1"})", "B"},
      {R"({"device":7})", "A"},
      {R"({})", "A"},
  };
  for (const Case& c : cases) {
    json card = selectDeckLinkCard(cards(), json::parse(c.settings));
    EXPECT_EQ(card.value("name", ""), c.name) << c.settings;
  }
  // An empty list, a missing list and an answer that is not an object all give null, not an
  // exception.
  EXPECT_TRUE(selectDeckLinkCard(json::parse(R"({"devices":[]})"), json::object()).is_null());
  EXPECT_TRUE(selectDeckLinkCard(json::parse(R"({"ok":true})"), json::object()).is_null());
  EXPECT_TRUE(selectDeckLinkCard(json::array(), json::object()).is_null());
}

TEST(OutputChoice, BestModeInFivePasses) {
  json progressive = mode(1, 1920, 1080, 30000, 1001);
  json interlaced = mode(2, 1920, 1080, 30000, 1001, true);
  json other1080 = mode(3, 1440, 1080, 30000, 1001);
  // Stands before `other1080` in the third case and has the wanted width, yet loses there: the
  // right rate counts for more than width or list order.
  json any1080 = mode(4, 1920, 1080, 50, 1);
  // Listed first in each case, so it would win wherever list order alone decided. It is chosen
  // only when no mode has 1080 lines, as beside the 1280 by 720 one.
  json first = mode(5, 720, 576, 25, 1);
  struct Case {
    std::vector<json> modes;
    int expected;
  } cases[] = {
      {{first, interlaced, progressive}, 1},  // exact and progressive wins over an earlier interlaced one
      {{first, interlaced}, 2},               // an interlaced exact format is still taken in the second pass
      {{first, any1080, other1080}, 3},       // 1080 lines at the rate
      {{first, any1080}, 4},                  // 1080 lines at any rate
      {{first, mode(6, 1280, 720, 60, 1)}, 5},
  };
  for (const Case& c : cases) {
    json card = {{"modes", c.modes}};
    EXPECT_EQ(bestDeckLinkMode(card, 1920, 1080, 30000, 1001).value("id", 0), c.expected);
  }
  EXPECT_TRUE(bestDeckLinkMode(json::parse(R"({"modes":[]})"), 1920, 1080, 25, 1).is_null());
  EXPECT_TRUE(bestDeckLinkMode(json("x"), 1920, 1080, 25, 1).is_null());
}

TEST(OutputChoice, LabelsAndRates) {
  EXPECT_EQ(fpsText(30000, 1001), "29.97");
  EXPECT_EQ(fpsText(25, 1), "25");
  // A zero denominator must give "0" and not a division by zero.
  EXPECT_EQ(fpsText(0, 0), "0");
  EXPECT_EQ(fpsText(60000, 1001), "59.94");
  json m = {{"name", "1080p59.94"}, {"width", 1920}, {"height", 1080}, {"fpsN", 60000}, {"fpsD", 1001}};
  EXPECT_EQ(deckLinkModeLabel(m, false), "1080p59.94 (1920\u00d71080, 59.94 fps)");
  json unnamed = {{"width", 1920}, {"height", 1080}, {"fpsN", 25}, {"fpsD", 1}, {"interlaced", true}};
  // Without a name the size takes its place, which is why it appears twice. The closing words come
  // from the second argument.
  EXPECT_EQ(deckLinkModeLabel(unnamed, true), "1920\u00d71080 (1920\u00d71080 interlaced, 25 fps) \u00b7 closest to Program");
  EXPECT_EQ(avSyncText(0), "In sync");
  EXPECT_EQ(avSyncText(30), "Sound 30 ms later");
  // The sign picks which of the two is late, and the number is shown without it.
  EXPECT_EQ(avSyncText(-40), "Picture 40 ms later");
}

TEST(OutputChoice, PlayoutOptions) {
  using V = std::vector<std::string>;
  // These eleven entries are present for any settings; the offset and the id are appended after
  // them only when they are set.
  const V base = {"run", "--device", "0", "--mode", "0", "--audio", "1", "--audio-channels", "2", "--key", "off"};
  EXPECT_EQ(decklinkPlayoutArgs(json::object()), base);
  // 8 channels become 16, and an offset of 1500 is cut to 1000. A negative one stops at -500, as
  // -800 shows below.
  EXPECT_EQ(decklinkPlayoutArgs(json::parse(R"({"device":1,"mode":1215313977,"audio":false,"audioChannels":8,
                                               "audioOffsetMs":1500,"deviceId":"42"})")),
            (V{"run", "--device", "1", "--mode", "1215313977", "--audio", "0", "--audio-channels", "16", "--key", "off",
               "--audio-offset", "1000", "--id", "42"}));
  // A mode id past the signed range (a four-character code) stays its unsigned value.
  EXPECT_EQ(decklinkPlayoutArgs(json::parse(R"({"mode":4294967295})"))[4], "4294967295");
  V low = decklinkPlayoutArgs(json::parse(R"({"audioOffsetMs":-800,"deviceId":"0"})"));
  // Entry 11 is the first after the fixed ones. Comparing up to the end also proves that no "--id"
  // follows.
  EXPECT_EQ(V(low.begin() + 11, low.end()), (V{"--audio-offset", "-500"}));  // "0" counts as no id
  // An id stored as a number is passed on as its decimal text.
  EXPECT_EQ(decklinkPlayoutArgs(json::parse(R"({"deviceId":777})")).back(), "777");
}

TEST(OutputChoice, PermanentErrors) {
  for (const char* code : {"E_NO_DRIVER", "E_NO_DEVICE", "E_NO_OUTPUT", "E_MODE", "E_ARGS", "E_SPAWN", "E_VERSION",
                           "E_BLOCKED", "E_KEY", "E_DRIVER_OLD", "E_SHM"})
    EXPECT_TRUE(isPermanentDeckLinkError(code)) << code;
  // The comparison is exact: lower case or a trailing space makes a code unknown, and an unknown
  // code counts as one a restart may cure.
  for (const char* code : {"E_BUSY", "E_EXIT", "", "e_shm", "E_SHM "}) EXPECT_FALSE(isPermanentDeckLinkError(code)) << code;
}

TEST(OutputChoice, StatusLines) {
  // Both keys are needed: with "enabled" alone the text asks for a card and format, even while the
  // player says it is playing.
  json on = {{"enabled", true}, {"mode", 7}};
  // The counts are sums: skipped 2 and repeated 1 read as 3 frames, late 1 and dropped 1 as 2 late
  // frames. The temperature is cut to whole degrees, 80.6 to 80, and 79.9 is not mentioned. A
  // missing "reference" adds nothing, while false says the card runs free.
  struct Case {
    json settings;
    const char* status;
    const char* text;
    const char* state;
  } cases[] = {
      {json::object(), R"({"state":"playing"})", "Off", ""},
      {{{"enabled", true}}, R"({"state":"playing"})", "Pick a card and a video format", ""},
      {on, R"({"state":"starting"})", "Starting the card\u2026", ""},
      {on, R"({"state":"restarting"})", "Restarting: the output stopped", "error"},
      {on, R"({"state":"restarting","error":"The card is busy."})", "Restarting: The card is busy.", "error"},
      {on, R"({"state":"error"})", "The card could not start", "error"},
      {on, R"({"state":"off"})", "Off", ""},
      {on, R"({"state":"playing","receiving":false,"device":"Duo","mode":"1080i50"})",
       "On air on Duo (1080i50): waiting for Program, sending black", "playing"},
      {on, R"({"state":"playing","mode":"1080i50","audio":true,"channels":2})",
       "On air: 1080i50 on the card \u00b7 audio stereo \u00b7 every frame in step", "playing"},
      {on,
       R"({"state":"playing","device":"Duo","mode":"1080p25","audio":true,"channels":16,"late":1,"dropped":0,
           "skipped":2,"repeated":1,"reference":true,"referenceMode":"1080i50","temperature":80.6})",
       "On air: 1080p25 on Duo \u00b7 audio 16 ch \u00b7 1 late frame \u00b7 3 frames repeated or skipped \u00b7 "
       "locked to reference (1080i50) \u00b7 card at 80 \u00b0C",
       "playing"},
      {on, R"({"state":"playing","mode":"m","late":1,"dropped":1,"reference":false,"temperature":79.9})",
       "On air: m on the card \u00b7 video only \u00b7 2 late frames \u00b7 every frame in step \u00b7 no reference "
       "(free-running)",
       "playing"},
  };
  for (const Case& c : cases) {
    // The settings are weighed before the player's state, so switched-off settings read "Off"
    // whatever the status says.
    DeckLinkStatus s = decklinkOutputStatus(c.settings, json::parse(c.status));
    EXPECT_EQ(s.text, c.text) << c.status;
    EXPECT_EQ(s.state, c.state) << c.status;
  }
}
