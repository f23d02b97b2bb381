// The page's pure readers and texts: caption settings, the countdown, byte caps, the fitted status
// lines, the meters and the status sentences of each tab.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "app/portrait/page/page.h"
#include "app/services/playout/tests/tz.h"
#include "app/session/app_state.h"

namespace {

using namespace tavonel::ui;
using nlohmann::json;
using tavonel::AppState;

// The reader turns any input into a complete object: a null gives the full set of defaults,
// numbers are held to their ranges, unusable text falls back to the default and unknown keys are
// dropped. Callers can thus read its keys without checking them.
TEST(CaptionSettings, DefaultsAndNormalisedValues) {
  const json d = readCaptionSettings(json());
  EXPECT_EQ(d.size(), 17u);
  EXPECT_EQ(d, (json{{"enabled", false}, {"source", "master"}, {"style", "bold"}, {"font", "heavy"}, {"size", 7.0},
                     {"color", "#ffffff"}, {"highlight", "#facc15"}, {"position", "lower"}, {"platform", "tiktok"},
                     {"lines", 2}, {"caps", true}, {"portrait", true}, {"landscape", false}, {"delayMs", 0},
                     {"holdMs", 2500}, {"srt", true}, {"filter", true}}));

  // The style decides the defaults of other keys: with "clean" the absent font and capitals read
  // as "sans" and false, where "bold" gives "heavy" and true. Size 20 is held to 14 and a hold of
  // 99999 to 8000. Colours are lowercased, but the short form "#abc" is not accepted and reads as
  // the default. An empty source means the master.
  const json c = readCaptionSettings({{"style", "clean"}, {"size", 20}, {"color", "#ABCDEF"}, {"highlight", "#abc"},
                                      {"lines", 1.0}, {"delayMs", 1234.5}, {"holdMs", 99999}, {"source", ""},
                                      {"extra", 1}});
  EXPECT_EQ(c["font"], "sans");
  EXPECT_EQ(c["caps"], false);
  EXPECT_EQ(c["size"], 14.0);
  EXPECT_EQ(c["color"], "#abcdef");
  EXPECT_EQ(c["highlight"], "#facc15");
  EXPECT_EQ(c["lines"], 1);
  EXPECT_EQ(c["delayMs"], 1235);  // halves away from zero
  EXPECT_EQ(c["holdMs"], 8000);
  EXPECT_EQ(c["source"], "master");
  EXPECT_FALSE(c.contains("extra"));
  // The lower end of the size range, where 2.3 becomes 3.
  EXPECT_EQ(readCaptionSettings({{"size", 2.3}})["size"], 3.0);
  EXPECT_EQ(readCaptionSettings({{"lines", 3}})["lines"], 2);
  EXPECT_EQ(readCaptionSettings({{"style", "neon"}})["style"], "bold");
}

// Puts the same wrong value under every key at once, so a default has to come from the key itself
// and not from a healthy neighbour.
TEST(CaptionSettings, EveryKeyOfTheWrongTypeReadsAsItsDefault) {
  const json defaults = readCaptionSettings(json::object());
  for (const json& wrong : {json("text"), json(42), json(true), json::array({1}), json::object(), json(nullptr)}) {
    json member = json::object();
    for (auto it = defaults.begin(); it != defaults.end(); ++it) member[it.key()] = wrong;
    const json read = readCaptionSettings(member);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
      const json& got = read[it.key()];
      // A value of the key's own type is a real value, not a wrong one.
      if (got.type() == wrong.type() || (got.is_number() && wrong.is_number())) continue;
      EXPECT_EQ(got, it.value()) << it.key() << " as " << wrong.dump();
    }
  }
}

// Two booleans map to three choices, so the pair with both off has none of its own and reads as
// "portrait", the same as when the keys are absent.
TEST(ShowOn, MapsTheTwoKeys) {
  EXPECT_EQ(showOnValue(json{{"landscape", true}, {"portrait", true}}), "both");
  EXPECT_EQ(showOnValue(json{{"landscape", true}, {"portrait", false}}), "landscape");
  EXPECT_EQ(showOnValue(json{{"landscape", false}, {"portrait", false}}), "portrait");
  EXPECT_EQ(showOnValue(json::object()), "portrait");
}

// The columns are landscape, portrait, output on, then the expected warning and whether there is a
// note at all. Only portrait alone with the output off warns. Landscape gives a plain note, and
// with both off there is no text.
TEST(ShowOn, NoteWarnsOnlyWhenNothingShowsTheCaptions) {
  struct Case {
    bool landscape, portrait, outputOn, warn, note;
  } cases[] = {{true, false, false, false, true},  {true, true, false, false, true}, {false, true, false, true, true},
               {false, true, true, false, false}, {false, false, false, false, false}};
  for (const Case& c : cases) {
    const auto [text, warn] = showOnNote(json{{"landscape", c.landscape}, {"portrait", c.portrait}}, c.outputOn);
    EXPECT_EQ(warn, c.warn) << c.landscape << c.portrait << c.outputOn;
    EXPECT_EQ(!text.empty(), c.note) << c.landscape << c.portrait << c.outputOn;
  }
  // The warning points at the choice that exists on the tab.
  const std::string warning = showOnNote(json{{"portrait", true}}, false).first;
  EXPECT_NE(warning.find("set \"Show on\" to \"Both\""), std::string::npos) << warning;
  EXPECT_EQ(warning.find("On landscape Program too"), std::string::npos);
}

TEST(Texts, FitWithEllipsisDropsWholeCharacters) {
  // Continuation bytes in UTF-8 have the form 10xxxxxx, so counting the other bytes counts
  // characters.
  auto width = [](const std::string& t) {  // one unit per character, "…" counts one
    float n = 0;
    for (unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1.f : 0.f;
    return n;
  };
  EXPECT_EQ(fitWithEllipsis("short", 10, width), "short");
  // The ellipsis takes part of the room: at 5 units, four letters and the ellipsis remain.
  EXPECT_EQ(fitWithEllipsis("abcdefgh", 5, width), "abcd\xE2\x80\xA6");
  // Each letter is two bytes. A cut by bytes could leave half of one, so whole characters are
  // removed until the text fits.
  EXPECT_EQ(fitWithEllipsis("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, width), "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
  // Even when the ellipsis itself is too wide it is still returned, so cut text never comes back
  // empty.
  EXPECT_EQ(fitWithEllipsis("abc", 0.5f, width), "\xE2\x80\xA6");
}

// The fraction is (20 * log10(level) + 60) / 60, held to 0 to 1. A level of 0.01 is -40 dB, so 20
// / 60 = 1/3; 2 is above full scale and stays at 1. Zero and negative levels have no logarithm and
// read as 0.
TEST(Texts, MeterSpansMinusSixtyToZeroDecibels) {
  struct Case {
    double level, fraction;
  } cases[] = {{0, 0}, {-1, 0}, {0.001, 0}, {0.01, 1.0 / 3}, {0.1, 2.0 / 3}, {1, 1}, {2, 1}};
  for (const Case& c : cases) EXPECT_NEAR(meterFraction(c.level), c.fraction, 1e-9) << c.level;
}

TEST(PortraitTexts, StatusLinesAndValueTexts) {
  // rfind(text, 0) can only match at position 0, so this tests how the line begins and leaves the
  // rest of its wording free.
  EXPECT_EQ(portraitStatusLine(false, "1080", true, true).rfind("Off. ", 0), 0u);
  // The literal is split after \x97 because a hex escape takes in every hex digit that follows,
  // and the 1 of 1280 would become part of it.
  EXPECT_EQ(portraitStatusLine(true, "720", false, false), "On: 720\xC3\x97" "1280 beside Program");
  EXPECT_EQ(portraitStatusLine(true, "1080", true, false), "On: 1080\xC3\x97" "1920 \xC2\xB7 streaming in portrait");
  EXPECT_EQ(portraitStatusLine(true, "1080", false, true), "On: 1080\xC3\x97" "1920 \xC2\xB7 recording in portrait");
  EXPECT_EQ(portraitStatusLine(true, "1080", true, true),
            "On: 1080\xC3\x97" "1920 \xC2\xB7 streaming and recording in portrait");
  EXPECT_EQ(positionText(-0.3, "left", "right"), "left 30%");
  // 0.004 rounds to 0 percent, which reads as "centre" and not as a direction with 0%.
  EXPECT_EQ(positionText(0.004, "left", "right"), "centre");
  EXPECT_EQ(positionText(-0.3, "up", "down"), "up 30%");
  // Rounds to the nearest 500: 6240 is 240 above 6000 and goes down, 6260 is 240 below 6500 and
  // goes up.
  EXPECT_EQ(bitrateStep(6240), 6000);
  EXPECT_EQ(bitrateStep(6260), 6500);
}

// Three starting points for one write: no settings at all, a split object that exists in part, and
// a portrait member that isn't an object.
TEST(PortraitTexts, WheelWritesTwoDecimalsAndWholeObjects) {
  json s = json::object();
  // The path names the place under "portrait". As there is no pip yet, its defaults are stored
  // first and then the zoom is replaced, with 3.14159 cut to 3.14.
  portraitWheelWrite(s, {"pip", "zoom"}, 3.14159);
  EXPECT_EQ(s["portrait"]["pip"],
            (json{{"x", 0.7}, {"y", -0.3}, {"zoom", 3.14}, {"corner", "br"}, {"size", 0.38}}));
  json t = {{"portrait", {{"split", {{"a", {{"x", -0.5}}}}}}}};
  // In binary, 2.005 * 100 comes out just under 200.5 and plain rounding would give 2.00, so the
  // expected 2.01 pins down the treatment of halves.
  portraitWheelWrite(t, {"split", "b", "zoom"}, 2.005);
  EXPECT_EQ(t["portrait"]["split"]["a"], (json{{"x", -0.5}}));  // an existing object is walked into
  // The split object was already there, so b gets only the value written; the defaults are filled
  // in only when the whole object is missing.
  EXPECT_EQ(t["portrait"]["split"]["b"], (json{{"zoom", 2.01}}));
  // Text in place of the object is replaced, after which the write goes on as with empty settings.
  json u = {{"portrait", "broken"}};
  portraitWheelWrite(u, {"split", "a", "x"}, -0.333);
  EXPECT_EQ(u["portrait"]["split"]["a"], (json{{"x", -0.33}, {"y", 0.0}, {"zoom", 1.27}}));
  EXPECT_EQ(u["portrait"]["split"]["divider"], true);
}

// The first state that applies wins: off, then a zoom in progress, then hotkey only, then the
// sound that is listened to.
TEST(PunchTexts, StatusLineAndHotkeyNote) {
  const Choices sources = {{"master", "Master"}, {"mic", "2. Mic"}};
  EXPECT_EQ(punchStatusLine(json::object(), false, sources).rfind("Off. ", 0), 0u);
  EXPECT_EQ(punchStatusLine({{"enabled", true}}, true, sources), "Zooming in now");
  EXPECT_EQ(punchStatusLine({{"enabled", true}, {"auto", false}}, true, sources), "Zooming in now");
  EXPECT_EQ(punchStatusLine({{"enabled", true}, {"auto", false}}, false, sources), "On: only from the hotkey");
  EXPECT_EQ(punchStatusLine({{"enabled", true}, {"source", "mic"}}, false, sources), "On: zooms in when it gets loud on 2. Mic");
  // A source that is no longer in the list is named by its id, so the line still says what was
  // chosen.
  EXPECT_EQ(punchStatusLine({{"enabled", true}, {"source", "gone"}}, false, sources), "On: zooms in when it gets loud on gone");

  // A missing entry means the default hotkey, while an explicit null means that the user has none.
  EXPECT_EQ(punchHotkeyNote(json::object()), "Also from the hotkey Ctrl+Shift+J.");
  EXPECT_EQ(punchHotkeyNote({{"punchIn", {{"code", "KeyP"}, {"alt", true}}}}), "Also from the hotkey Alt+P.");
  EXPECT_EQ(punchHotkeyNote({{"punchIn", nullptr}}).rfind("No hotkey is set", 0), 0u);
}

TEST(CaptionStatus, LinesByState) {
  AppState app;
  // With captions off, the line is "Off" whatever the engine reports.
  EXPECT_EQ(captionStatusLine(app, false).first, "Off");
  // A total of 0 must not be divided by and shows 0%. A stop with no reason shows "?", and for a
  // failed download the detail after the colon is left out of the line.
  struct Case {
    int state;
    std::string status, heard, error;
    uint64_t done, total;
    std::string line;
  } cases[] = {
      {2, "", "", "", 500, 1000, "Downloading the speech model\xE2\x80\xA6 50%"},
      {2, "", "", "", 500, 0, "Downloading the speech model\xE2\x80\xA6 0%"},
      {1, "", "", "", 0, 0, "The speech model is not downloaded yet"},
      {5, "", "", "", 0, 0, "Stopped: ?"},
      {5, "no microphone", "", "", 0, 0, "Stopped: no microphone"},
      {5, "the speech model could not be downloaded: the server answered 503", "", "", 0, 0,
       "Stopped: the speech model could not be downloaded"},
      {4, "", "hello there", "", 0, 0, "Listening \xC2\xB7 heard \xE2\x80\x9Chello there\xE2\x80\x9D"},
      {4, "", "", "", 0, 0, "Listening"},
      {3, "", "", "", 0, 0, "Starting the speech engine\xE2\x80\xA6"},
  };
  // Every field is set again for each row, so nothing carries over from the row before.
  for (const Case& c : cases) {
    app.speechStatus.state = c.state;
    app.speechStatus.status = c.status;
    app.speechStatus.heard = c.heard;
    app.speechStatus.captionError = c.error;
    app.speechStatus.bytesDone = c.done;
    app.speechStatus.bytesTotal = c.total;
    EXPECT_EQ(captionStatusLine(app, true).first, c.line) << c.state;
  }
}

// The list runs in a fixed order: master, the four buses, inputs, then mixer channels. Its ids are
// what the settings store, and positions in it are what the combo rows follow.
TEST(CaptionSoundList, MasterBusesInputsAndMixerChannels) {
  AppState app;
  tavonel::Input a;
  a.id = "cam1";
  a.name = "Camera";
  tavonel::Input b;
  b.id = "clip";
  // The last input has no id, so it couldn't be stored as a choice and is left out. The second has
  // no name and is shown by its id.
  app.inputs = {a, b, tavonel::Input{}};
  // Channels without a name get one from their kind. The channel of kind "input" is skipped, as
  // inputs are listed from the app's own inputs.
  app.setup = {{"mixer",
                {{"channels",
                  {{{"id", "m1"}, {"kind", "device"}, {"name", ""}},
                   {{"id", "d1"}, {"kind", "desktop"}},
                   {{"id", "x"}, {"kind", "input"}, {"name", "Skipped"}},
                   {{"id", "e1"}, {"kind", "exclusive"}, {"name", "Lapel"}}}}}}};
  const Choices want = {{"master", "Master"}, {"bus:A", "Bus A"},       {"bus:B", "Bus B"}, {"bus:C", "Bus C"},
                        {"bus:D", "Bus D"},   {"cam1", "Camera"},       {"clip", "clip"},   {"m1", "Microphone"},
                        {"d1", "Desktop Audio"}, {"e1", "Lapel"}};
  EXPECT_EQ(captionSoundList(app), want);
}

// The four lamps follow the stored tab indices: captions, portrait, punch-in, templates.
TEST(Lamps, ReadOnlyBooleansOfObjects) {
  EXPECT_EQ(tabLamps(json()), (std::array<bool, 4>{false, false, false, false}));
  // An enabled of 1 is a number and not a boolean, so that lamp stays dark. A card that is plain
  // text is passed over, and one card that is on is enough to light the last lamp.
  EXPECT_EQ(tabLamps({{"captions", {{"enabled", true}}}, {"portrait", {{"enabled", 1}}}, {"punch", {{"enabled", true}}},
                      {"portraitGfx", {{"follow", {{"on", false}}}, {"goal", "on"}, {"countdown", {{"on", true}}}}}}),
            (std::array<bool, 4>{true, false, true, true}));
  EXPECT_EQ(tabLamps({{"portraitGfx", {{"follow", {{"on", false}}}, {"goal", true}}}})[3], false);
}

// Only cards that are on are named, and a card with no entry counts as off.
TEST(Templates, StatusLine) {
  EXPECT_EQ(templatesStatusLine(json::object()).rfind("Nothing on.", 0), 0u);
  EXPECT_EQ(templatesStatusLine({{"goal", {{"on", true}}}, {"countdown", {{"on", true}}}}),
            "On: Goal bar, \"Live starts in\" countdown");
}

// Local midnight-crossing times are worked out in the playout tests' pinned zone, whatever the
// machine's own zone is and however the test program is started; these times are built in that zone.
double localMs(int year, int month, int day, int h, int m, int s) {
  // The helper gives seconds, and the countdown works in milliseconds.
  return static_cast<double>(playout_test::local(year, month, day, h, m, s)) * 1000;
}

TEST(Countdown, RemainingTimeOnAFixedClock) {
  // Checked before any row, because the clock times below would stand for other moments in another
  // zone.
  ASSERT_TRUE(playout_test::kZonePinned);
  const double start = localMs(2026, 6, 1, 12, 0, 0);
  // Minutes are held to a range: 0.1 gives 15000 ms and 9999 gives 36000000 ms, which is 600
  // minutes. A clock time stays in the past for five seconds, so 19:00:05 gives -5000, and from
  // 19:00:06 it means the next day: 86400000 - 6000. Unreadable times fall back to 19:00, an hour
  // after 18:00, and "7" is read as 07:00.
  struct Case {
    json cd;
    double now, left;
  } cases[] = {
      {{{"mode", "minutes"}, {"minutes", 5}, {"startedAt", start}}, start, 300000},
      {{{"minutes", 5}, {"startedAt", start}}, start + 61000, 239000},
      {{{"minutes", 5}}, start + 999999, 300000},  // never started: the full length
      {{{"minutes", 300}, {"startedAt", start}}, start, 18000000},
      {{{"minutes", 0.1}, {"startedAt", start}}, start, 15000},
      {{{"minutes", 9999}, {"startedAt", start}}, start, 36000000},
      {{{"mode", 7}, {"minutes", 1}}, start, 60000},  // a mode of another type counts minutes
      {{{"mode", "until"}, {"until", "19:00"}}, localMs(2026, 6, 1, 18, 59, 0), 60000},
      {{{"mode", "until"}, {"until", "19:00"}}, localMs(2026, 6, 1, 19, 0, 3), -3000},
      {{{"mode", "until"}, {"until", "19:00"}}, localMs(2026, 6, 1, 19, 0, 5), -5000},
      {{{"mode", "until"}, {"until", "19:00"}}, localMs(2026, 6, 1, 19, 0, 6), 86400000 - 6000},
      {{{"mode", "until"}, {"until", "00:10"}}, localMs(2026, 6, 1, 23, 55, 0), 15 * 60000},
      {{{"mode", "until"}, {"until", "junk"}}, localMs(2026, 6, 1, 18, 0, 0), 3600000},
      {{{"mode", "until"}, {"until", 1900}}, localMs(2026, 6, 1, 18, 0, 0), 3600000},
      {{{"mode", "until"}, {"until", "7"}}, localMs(2026, 6, 1, 6, 30, 0), 1800000},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(countdownRemainingMs(c.cd, c.now), c.left) << c.cd.dump();
}

// Part of a second still counts as time left: 1.5 s into five minutes leaves 298.5 s, shown as
// 4:59. Hours appear once there are any, so 90 minutes reads 1:30:00. At exactly zero the text is
// "Finished", and a card that is off has no text.
TEST(Countdown, TextShowsHoursMinutesSecondsAndFinished) {
  const double start = 1.7e12;
  struct Case {
    json cd;
    double now;
    std::string text;
  } cases[] = {
      {{{"on", true}, {"minutes", 5}, {"startedAt", start}}, start, "5:00 left"},
      {{{"on", true}, {"minutes", 5}, {"startedAt", start}}, start + 1500, "4:59 left"},
      {{{"on", true}, {"minutes", 90}, {"startedAt", start}}, start, "1:30:00 left"},
      {{{"on", true}, {"minutes", 5}, {"startedAt", start}}, start + 300000, "Finished"},
      {{{"on", false}, {"minutes", 5}, {"startedAt", start}}, start, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(countdownText(c.cd, c.now), c.text) << c.cd.dump();
}

}  // namespace
