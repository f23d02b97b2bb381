// What the Outputs page decides apart from drawing: records made sound, new records and their ids,
// the Screen and Shows choices, NDI status, the summary, the program rate, the card choices, the
// lip-sync save and the data-row steps.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/outputs_page/model.h"
#include "app/session/app_state.h"

namespace {

using nlohmann::json;
using namespace tavonel::outputs_page;
using tavonel::AppState;

// The first flag marks the display the switcher is on and the last number is what a record stores
// as "display". Display 1 has both tags; display 2 has neither, and its refresh rate is 0.
std::vector<DisplayChoice> twoDisplays() {
  return {{displayLabel(1, 1920, 1080, 60, true, true), true, true, 1},
          {displayLabel(2, 1280, 720, 0, false, false), false, false, 2}};
}

TEST(OutputRecords, RecordsOfTheWrongTypeAreReplacedAndGoodOnesKept) {
  // The second object has no "vcam" at all, so a missing record must be made just as a wrong one
  // is replaced. The last two cases are not objects: the whole value has to become one, since
  // looking up a text key in a json array or string throws.
  const json cases[] = {
      json{{"outputs", {{"a", 1}}}, {"ndiOutputs", "x"}, {"decklink", json::array()}, {"vcam", 3}},
      json{{"outputs", nullptr}, {"ndiOutputs", json::object()}, {"decklink", "card"}},
      json::array(),
      json("text"),
  };
  for (json s : cases) {
    // ensureOutputRecords changes its argument in place, so the copy is what the failure messages
    // can still print.
    const json before = s;
    ensureOutputRecords(s);
    EXPECT_TRUE(s["outputs"].is_array() && s["ndiOutputs"].is_array()) << before;
    EXPECT_TRUE(s["decklink"].is_object() && s["vcam"].is_object()) << before;
    if (before.is_object() && before["outputs"].is_array()) {
      EXPECT_EQ(s["outputs"], before["outputs"]);
    }
  }
}

// An id is "o" followed by ten characters, so 11 in all; tick 0 shows the padding with zeros.
TEST(OutputRecords, IdsKeepTheirFormAndStayUniqueWithinOneMillisecond) {
  EXPECT_EQ(outputIdFromTick(0), "o0000000000");
  const std::string id = outputIdFromTick(123456);
  EXPECT_EQ(id.size(), 11u);
  EXPECT_EQ(id[0], 'o');
  // Every add in the same millisecond, and one whose id a saved record already holds.
  json settings = {{"outputs", {{{"id", outputIdFromTick(5000)}}}}, {"ndiOutputs", {{{"id", outputIdFromTick(5001)}}}}};
  // settings is not updated between the adds, so it can rule out only the ids for ticks 5000 and
  // 5001. That the five new ids differ from one another has to come from what ids remembers.
  std::set<std::string> seen;
  OutputIds ids;
  for (int i = 0; i < 5; ++i) {
    // The clock stands still at 5000, whose id is already taken in "outputs"; the id for 5001 is
    // taken in "ndiOutputs". Both lists must therefore be searched, whichever kind of output is
    // being added.
    const std::string next = newOutputId(ids, settings, [] { return uint64_t{5000}; });
    EXPECT_TRUE(seen.insert(next).second) << next;
    EXPECT_NE(next, outputIdFromTick(5000));
    EXPECT_NE(next, outputIdFromTick(5001));
    EXPECT_EQ(next.size(), 11u);
  }
  EXPECT_TRUE(seen.insert(newOutputId(ids, settings)).second) << "the system's tick after the given ones";
}

// The display is picked in steps: the first one without the switcher, otherwise the one there is,
// otherwise the word "all" when the list is empty. In the last case display 1 wins although
// display 2 comes with the switcher flag.
TEST(OutputRecords, NewScreenOutputsGoToTheFirstDisplayWithoutTheSwitcherOrTheOnlyOne) {
  struct Case {
    std::vector<DisplayChoice> displays;
    json display;
  } cases[] = {
      {twoDisplays(), 2},
      {{{"Display 1", true, true, 1}}, 1},
      {{}, "all"},
      {{{"Display 1", false, true, 1}, {"Display 2", true, false, 2}}, 1},
  };
  for (const Case& c : cases) {
    // Names count from the length of the list: two records are there, so the new one is "Output
    // 3". Their content does not matter, as both are empty objects.
    const json r = newScreenOutput(json::array({json::object(), json::object()}), c.displays, "oX");
    EXPECT_EQ(r["display"], c.display);
    // The whole record is compared, so a key added to new outputs fails here until it is listed. A
    // new output starts switched off.
    EXPECT_EQ(r, (json{{"id", "oX"}, {"name", "Output 3"}, {"source", "program"}, {"display", c.display},
                       {"mode", "fullscreen"}, {"labels", false}, {"enabled", false}}));
  }
  // The first sender has a name of its own; later ones are numbered from the list, so one existing
  // record gives "Tavonel Output 2".
  EXPECT_EQ(newNdiOutput(json::array(), "o1")["name"], "Tavonel Program");
  const json second = newNdiOutput(json::array({json::object()}), "o2");
  EXPECT_EQ(second, (json{{"id", "o2"}, {"name", "Tavonel Output 2"}, {"source", "program"}, {"res", "720"},
                          {"audio", true}, {"enabled", false}}));
  // Ties the stored "720" to the words shown for it, which catches a size label moved without its
  // index.
  EXPECT_EQ(ndiSizeLabels()[static_cast<size_t>(ndiSizeIndex(second))], "720p (smooth)");
  EXPECT_EQ(ndiSizeIndex(json::object()), 0) << "no size: Match program";
}

// A rate of 1 is left out of the label, while 60 and 75 are shown. The tags share one pair of
// brackets, with the switcher's first, and the brackets go when there is no tag.
TEST(OutputRecords, DisplayLabelsNameSizeRateAndTags) {
  EXPECT_EQ(displayLabel(1, 1920, 1080, 60, true, true), "Display 1 \u2014 1920\u00d71080 @ 60 Hz (switcher screen, primary)");
  EXPECT_EQ(displayLabel(2, 1280, 720, 1, false, false), "Display 2 \u2014 1280\u00d7720");
  EXPECT_EQ(displayLabel(3, 800, 600, 75, false, true), "Display 3 \u2014 800\u00d7600 @ 75 Hz (primary)");
}

// Entry 0 is "All displays", and a string such as "2" reads as that because a display is stored as
// a number. The warning needs the switcher's own display, full screen and a source other than
// multiview; a missing mode or source does not stop it. With two displays, one of them the
// switcher's, the count in the label is 1.
TEST(ScreenRows, TheScreenChoiceKeepsAGoneDisplayAndWarnsOverTheSwitcher) {
  const auto displays = twoDisplays();
  struct Case {
    json record;
    int selected;
    std::string label;
    bool warns;
  } cases[] = {
      {{{"display", 2}}, 2, displays[1].label, false},
      {{{"display", 1}}, 1, displays[0].label, true},
      {{{"display", 1}, {"mode", "window"}}, 1, displays[0].label, false},
      {{{"display", 1}, {"source", "multiview"}}, 1, displays[0].label, false},
      {{{"display", 3}}, 1, "Disconnected display", false},
      {{{"display", "all"}}, 0, "All displays (1 screen)", false},
      {{{"display", "2"}}, 0, "All displays (1 screen)", false},
      {json::object(), 0, "All displays (1 screen)", false},
  };
  for (const Case& c : cases) {
    const ScreenChoice choice = screenChoice(c.record, displays);
    EXPECT_EQ(choice.selected, c.selected) << c.record;
    EXPECT_EQ(choice.labels[static_cast<size_t>(choice.selected)], c.label) << c.record;
    EXPECT_EQ(coversSwitcher(c.record, choice, displays), c.warns) << c.record;
  }
  // Picking: the gone display changes nothing, "All displays" writes "all", a display its number.
  json gone = {{"display", 3}};
  // With display 3 gone the entries are "All displays", "Disconnected display", display 1, display
  // 2. The extra entry shifts the real ones by one, so picking 3 writes display 2. pickScreen
  // needs the choice that was drawn to undo that shift.
  ScreenChoice c = screenChoice(gone, displays);
  pickScreen(gone, c, displays, 1);
  EXPECT_EQ(gone["display"], 3);
  pickScreen(gone, c, displays, 3);
  EXPECT_EQ(gone["display"], 2);
  pickScreen(gone, c, displays, 0);
  EXPECT_EQ(gone["display"], "all");
  EXPECT_EQ(screenChoice(json::object(), {}).labels[0], "All displays (0 screens)");
}

// The two kinds of row treat a lost input differently: a screen row gets an extra "Removed input"
// entry, while an NDI row has none and falls back to index 0.
TEST(ScreenRows, ARemovedInputIsKeptOnScreenRowsAndReadsAsProgramOnNdiRows) {
  AppState app;
  app.inputs.resize(2);
  app.inputs[0].id = "cam", app.inputs[0].name = "Camera";
  app.inputs[1].id = "clip", app.inputs[1].name = "Clip";
  const Sources s = pictureSources(app);
  EXPECT_EQ(s.values.back(), "input:clip");
  EXPECT_EQ(s.labels.back(), "Input 2 \u00b7 Clip");
  json gone = {{"source", "input:old"}};
  const ShowsChoice c = screenShowsChoice(gone, s);
  EXPECT_TRUE(c.removed);
  EXPECT_EQ(c.labels[static_cast<size_t>(c.selected)], "Removed input");
  // Picking the entry that is already selected must leave "input:old" in the record, so the saved
  // id is not lost by opening the list and choosing the same line.
  pickScreenShows(gone, c, s, c.selected);
  EXPECT_EQ(gone["source"], "input:old");
  pickScreenShows(gone, c, s, 3);
  EXPECT_EQ(gone["source"], "input:cam");
  // A record without a source is not a removed input; the extra entry is for an id that no longer
  // matches.
  EXPECT_FALSE(screenShowsChoice(json::object(), s).removed);
  EXPECT_EQ(ndiShowsIndex(json{{"source", "input:old"}}, s), 0);
  EXPECT_EQ(ndiShowsIndex(json{{"source", "preview"}}, s), 1);
}

// Statuses are looked up by the record's id. Where there is none yet, an enabled output reads as
// waiting and one without "enabled" reads as off. The pill turns to "warn" for "Not sending" even
// though the output is switched on.
TEST(NdiRows, StatusPillAndOnAirCount) {
  AppState app;
  app.ndiStatus = {{"a", "Waiting for a receiver"}, {"b", "Not sending"}, {"c", "On air \u00b7 2 receivers"}, {"d", "Off"}};
  struct Case {
    json record;
    std::string text, state;
  } cases[] = {
      {{{"id", "a"}, {"enabled", true}}, "Waiting for a receiver", "live"},
      {{{"id", "b"}, {"enabled", true}}, "Not sending", "warn"},
      {{{"id", "c"}, {"enabled", true}}, "On air \u00b7 2 receivers", "live"},
      {{{"id", "d"}, {"enabled", false}}, "Off", ""},
      {{{"id", "new"}, {"enabled", true}}, "Waiting for a receiver", "live"},
      {{{"id", "new"}}, "Off", ""},
  };
  json list = json::array();
  for (const Case& c : cases) {
    EXPECT_EQ(ndiStatusText(app, c.record), c.text) << c.record;
    EXPECT_EQ(ndiPillState(c.record, c.text), c.state) << c.record;
    list.push_back(c.record);
  }
  EXPECT_EQ(countNdiOutputsOnAir(app, list), 2) << "a and c; not the one without a status yet";
  // A list that is not an array counts as empty.
  EXPECT_EQ(countNdiOutputsOnAir(app, json::object()), 0);
}

// Parts with a count of zero are dropped together with their separator, and "screen" takes its
// plural from 3. The camera's number is not printed: 1 and 2 both give "video camera".
TEST(Summary, SendingTextAndTheCameraLine) {
  EXPECT_EQ(sendingText(0, 0, 0), "");
  EXPECT_EQ(sendingText(1, 2, 1), "1 screen \u00b7 2 NDI \u00b7 video camera");
  EXPECT_EQ(sendingText(3, 0, 0), "3 screens");
  EXPECT_EQ(sendingText(0, 0, 2), "video camera");
  // Being switched off wins over the state number: 2 means on air only when the first argument is
  // true.
  EXPECT_EQ(vcamStatusText(false, 2), "Off: camera apps show black");
  EXPECT_EQ(vcamStatusText(true, 2), "On air: a camera app is showing Program");
  // rfind with position 0 tests the beginning of the text, so the rest of the sentence may change
  // freely.
  EXPECT_EQ(vcamStatusText(true, 1).rfind("Pick ", 0), 0u);
}

// 29.97 lies next to 30000/1001 (29.97003) and becomes that fraction, while 29.5 is near no
// broadcast rate and stays 59/2 in lowest terms. 25.0004 is taken as 25, and a negative rate falls
// back to 30/1.
TEST(CardOutput, TheProgramRateTakesTheBroadcastFormOnlyNearIt) {
  struct Case {
    double fps;
    int64_t num, den;
  } cases[] = {
      {30, 30, 1},          {25.0004, 25, 1},      {29.97, 30000, 1001}, {59.94, 60000, 1001},
      {23.976, 24000, 1001}, {12.5, 25, 2},        {29.5, 59, 2},        {-3, 30, 1},
  };
  for (const Case& c : cases) {
    int64_t n = 0, d = 0;
    rateFraction(c.fps, n, d);
    EXPECT_EQ(n, c.num) << c.fps;
    EXPECT_EQ(d, c.den) << c.fps;
  }
  // Fields fall back one by one: the unreadable rate becomes 30 while the good width is kept. A
  // "video" that is not an object gives the defaults throughout.
  const ProgramFormat f = programFormat(json{{"video", {{"width", 1280}, {"height", 720}, {"fps", "fast"}}}});
  EXPECT_EQ(f.width, 1280);
  EXPECT_EQ(f.fpsNum, 30);
  EXPECT_EQ(programFormat(json{{"video", 5}}).height, 1080);
}

// The first card has no maker and the second no name and no formats, so the labels must fill in a
// default for either and the format code must cope with an empty list.
json testCards() {
  return json::parse(R"({"ok": true, "devices": [
    {"index": 0, "id": "A", "name": "Mini", "modes": [
      {"id": 10, "name": "1080p25", "width": 1920, "height": 1080, "fpsN": 25, "fpsD": 1, "interlaced": false},
      {"id": 11, "name": "1080p30", "width": 1920, "height": 1080, "fpsN": 30, "fpsD": 1, "interlaced": false}]},
    {"index": 1, "id": "B", "maker": "Other", "modes": []}]})");
}

TEST(CardOutput, CardAndFormatChoicesWriteTheRecord) {
  const json cards = testCards();
  const ProgramFormat f;  // 1080p30
  json rec = json::object();
  const CardChoice c = cardChoice(cards, cards["devices"][1]);
  EXPECT_EQ(c.labels, (std::vector<std::string>{"Blackmagic \u00b7 Mini", "Other \u00b7 Card"}));
  EXPECT_EQ(c.selected, 1);
  // Index and id are stored together, and a card without formats gets mode 0.
  pickCard(rec, cards["devices"][1], f);
  EXPECT_EQ(rec, (json{{"device", 1}, {"deviceId", "B"}, {"mode", 0}}));
  pickCard(rec, cards["devices"][0], f);
  EXPECT_EQ(rec["mode"], 11) << "the best format for the program";
  const json& card = cards["devices"][0];
  const json best = card["modes"][1];
  // A format the card has gives its own position. An unknown one, 99, shows the best format's
  // position, and a card without formats gives -1, which must not be used as an index.
  EXPECT_EQ(formatIndex(card, json{{"mode", 10}}, best), 0);
  EXPECT_EQ(formatIndex(card, json{{"mode", 99}}, best), 1);
  EXPECT_EQ(formatIndex(cards["devices"][1], rec, best), -1);
  pickFormat(rec, card, 10);
  EXPECT_EQ(rec["mode"], 10);
  // A 25 fps format under a 30 fps program is warned of; 29.97 is 0.03 off 30, more than 0.02.
  EXPECT_TRUE(rateMismatch(card, rec, f));
  EXPECT_FALSE(rateMismatch(card, json{{"mode", 11}}, f));
  ProgramFormat ntsc;
  rateFraction(29.97, ntsc.fpsNum, ntsc.fpsDen);
  EXPECT_TRUE(rateMismatch(card, json{{"mode", 11}}, ntsc));
  EXPECT_FALSE(rateMismatch(card, json{{"mode", 77}}, f)) << "a format the card lacks";

  // Switching on without a format takes the best one; with one, it stays.
  json off = json::object();
  // Switching on also stores the card that is shown, because the record had none.
  switchCardOutput(off, true, card, best);
  EXPECT_EQ(off, (json{{"enabled", true}, {"device", 0}, {"deviceId", "A"}, {"mode", 11}}));
  json chosen = {{"mode", 10}};
  switchCardOutput(chosen, true, card, best);
  EXPECT_EQ(chosen["mode"], 10);
  json none = json::object();
  // Without a card only the switch itself is written: no device and no mode keys appear.
  switchCardOutput(none, true, json(), json());
  EXPECT_EQ(none, (json{{"enabled", true}}));
}

TEST(CardOutput, WarningsOfAScanWithoutCards) {
  // No download is offered: the driver's cards cannot be used by this build whatever is installed.
  EXPECT_NE(cardListWarning(json{{"ok", false}, {"code", "E_NO_DRIVER"}}).find("cannot use cards"), std::string::npos);
  EXPECT_EQ(cardListWarning(json{{"ok", false}, {"code", "E_NO_DRIVER"}}).find("https://"), std::string::npos);
  EXPECT_EQ(cardListWarning(json{{"ok", true}, {"devices", json::array()}}).rfind("No output card was found.", 0), 0u);
  // The scan's own error text is shown when it has one; the general sentence is the last resort.
  EXPECT_EQ(cardListWarning(json{{"ok", false}, {"error", "Scan failed."}}), "Scan failed.");
  EXPECT_EQ(cardListWarning(json{{"ok", false}}), "The output cards could not be listed.");
}

// The saved offset is held between -500 and 1000 ms, so 5000 is shown as 1000. Presses change only
// the shown value until save finds that enough time has passed since the last one.
TEST(CardOutput, LipSyncIsSavedOnceAfterThePresses) {
  LipSync ls;
  json rec = {{"audioOffsetMs", 5000}};
  ls.follow(rec);
  EXPECT_EQ(ls.shown, 1000) << "held to the range";
  rec["audioOffsetMs"] = 0;
  ls.follow(rec);
  for (double t : {1.0, 1.2, 1.4}) ls.step(10, t);
  int writes = 0;
  // Follow runs before save on each pass, as when a page is redrawn. While the presses wait, the
  // record still holds 0, and follow must not put that back over the shown 30. Once saved, the
  // later passes must not write again.
  for (double t = 1.4; t < 3; t += 0.1) {
    ls.follow(rec);
    writes += ls.save(rec, t);
  }
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(rec["audioOffsetMs"], 30);
  ls.reset(5);
  // Half a second after the reset is too early and 0.8 seconds is enough, so the pause lies
  // between them.
  EXPECT_FALSE(ls.save(rec, 5.5));
  EXPECT_TRUE(ls.save(rec, 5.8));
  EXPECT_EQ(rec["audioOffsetMs"], 0);
  // 80 presses of -10 would give -800; the value stops at the lower end.
  for (int i = 0; i < 80; ++i) ls.step(-10, 6);
  EXPECT_EQ(ls.shown, -500);
}

// The row is stored from 0 and shown from 1, so row 0 reads "row 1 of 3". Steps beyond either end
// stay put: -1 at row 0 remains 0, and +1 at row 2 of 3 remains 2.
TEST(DataRows, OnlyOnAirGraphicsMoveAndRowsStayInTheTable) {
  const json data = {{"enabled", true}, {"kind", "url"}, {"url", "https://example.com/t.csv"}, {"row", 0}};
  json graphics = json::array({
      {{"id", "g1"}, {"type", "template"}, {"name", "Score"}, {"tpl", json::object()}, {"data", data}},
      {{"id", "g2"}, {"type", "template"}, {"tpl", json::object()}, {"data", data}},
      {{"id", "w1"}, {"type", "workspace"}, {"layers", {{{"id", "L1"}, {"name", "Lower"}, {"data", data}}}}},
  });
  // A count of 0 stands for a table whose length is not known, so there is no upper end to stop
  // at.
  const auto rows = [](const std::string& id) { return id == "g1" ? 3 : 0; };
  const auto onlyG1 = [](const std::string& id) { return id == "g1"; };
  struct Case {
    int step;
    int g1Row;
    std::string text;
  } cases[] = {{-1, 0, "Score: row 1 of 3"}, {1, 1, "Score: row 2 of 3"}, {1, 2, "Score: row 3 of 3"},
               {1, 2, "Score: row 3 of 3"}};
  for (const Case& c : cases) {
    const DataRowResult r = stepDataRows(graphics, onlyG1, rows, c.step);
    EXPECT_EQ(graphics[0]["data"]["row"], c.g1Row);
    EXPECT_EQ(r.text, c.text);
  }
  EXPECT_EQ(graphics[1]["data"]["row"], 0) << "off air";
  // Nothing on air: all three move; without a known row count only down to 0.
  DataRowResult all = stepDataRows(graphics, {}, rows, -1);
  EXPECT_EQ(all.text, "3 graphics: row 2 of 3");
  EXPECT_EQ(graphics[2]["layers"][0]["data"]["row"], 0);
  stepDataRows(graphics, {}, rows, 4);
  EXPECT_EQ(graphics[2]["layers"][0]["data"]["row"], 4);
  // A template without "data" has no row to move and does not count as a candidate.
  json plain = json::array({{{"id", "x"}, {"type", "template"}, {"tpl", json::object()}}});
  EXPECT_FALSE(stepDataRows(plain, {}, rows, 1).anyCandidate);
}

}  // namespace
