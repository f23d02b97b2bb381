// The playlists page's texts and typed-value readers: trim times, counts and lengths, the run-state
// lines of breaks and squeezebacks against a pinned time zone, the two-click delete and the clamps.
#include "app/playlists_page/page_texts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/services/playout/tests/tz.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::ui::playlists;
using playout_test::local;

// The value is rounded to tenths of a second before it is split into minutes, so 59.96 becomes
// 60.0 and then "1:00". A tenth that rounds to zero is left out (3.04 gives "0:03"), minutes run
// on past 59 with no hour part, and zero or less gives an empty text.
TEST(TrimTime, WritesMinutesAndSecondsAndCarriesARoundingIntoTheMinute) {
  const std::pair<double, const char*> cases[] = {
      {65, "1:05"},     {65.5, "1:05.5"}, {0, ""},       {-3, ""},       {59.96, "1:00"},
      {119.97, "2:00"},  // not "1:60"
      {3.04, "0:03"},   {600.25, "10:00.3"}, {7.5, "0:07.5"}, {3599.99, "60:00"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(formatTrimTime(in), out) << in;
}

// Each colon part multiplies what came before by 60, so "1:2:3" is 1*3600 + 2*60 + 3 = 3723. The
// result -1 means refused, which keeps bad text apart from an empty field, read as 0. Spaces
// before a part are let through, but one after the last part is refused, as are empty and negative
// parts.
TEST(TrimTime, ReadsColonPartsAndRefusesWhatIsNotOne) {
  const std::pair<const char*, double> cases[] = {
      {"1:30", 90}, {"1:2:3", 3723}, {"45.5", 45.5}, {"", 0},   {" 2:05", 125}, {"1: 05", 65},
      {"1:", -1},   {":30", -1},     {"1:-5", -1},   {"1:05 ", -1}, {"12a", -1},  {"1::2", -1}, {"abc", -1}};
  for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(parseTrimTime(in), out) << in;
}

TEST(ClipTexts, CountAndLengthWithAPlusForUnknownEnabledClips) {
  EXPECT_EQ(clipCountText(0), "0 clips");
  EXPECT_EQ(clipCountText(1), "1 clip");
  EXPECT_EQ(clipCountText(2), "2 clips");
  // A clip counts for its duration less what is trimmed off its start: 65 + (30 - 10) = 85
  // seconds.
  EXPECT_EQ(clipsLengthText(json::array({{{"duration", 65}}, {{"duration", 30}, {"trimIn", 10}}})), "1:25");
  // A duration of 0 stands for an unknown length, so the sum is only a lower bound and gets the
  // plus. The next case switches that clip off, and it then affects neither the sum nor the plus.
  EXPECT_EQ(clipsLengthText(json::array({{{"duration", 65}}, {{"duration", 0}}})), "1:05+");
  EXPECT_EQ(clipsLengthText(json::array({{{"duration", 65}}, {{"duration", 0}, {"enabled", false}}})), "1:05");
  EXPECT_EQ(clipsLengthText(json("words")), "0:00");
}

namespace {

// The single 30-second clip matters: a break without enabled clips is never given a next time, and
// the repeat-mode test below adds these 30 seconds to its interval.
json breakAt(const char* time) {
  json b = playout::newBreakRecord("Ads");
  b["schedule"]["times"] = json::array({time});
  b["clips"] = json::array({{{"id", "c1"}, {"path", "/a.mp4"}, {"duration", 30}}});
  return b;
}

}  // namespace

TEST(BreakStatus, NextWithTimeLeftUnderAnHourNotScheduledAndDisabled) {
  const int64_t now = local(2025, 6, 2, 14, 0);  // a Monday
  AppState app;
  // One second short of an hour shows the countdown; 15:00, exactly 3600 seconds away, does not.
  json b = breakAt("14:59:59");
  EXPECT_EQ(breakStatusLine(&app, b, now), "Next today 14:59:59 (in 59:59)");
  b = breakAt("15:00");
  EXPECT_EQ(breakStatusLine(&app, b, now), "Next today 15:00");
  // The 15:00 entry is still in the schedule, but with nothing to play the break counts as not
  // scheduled. Disabling it next, with the clips still missing, shows that "Disabled" takes
  // precedence.
  b["clips"] = json::array();
  EXPECT_EQ(breakStatusLine(&app, b, now), "Not scheduled");
  b["enabled"] = false;
  EXPECT_EQ(breakStatusLine(&app, b, now), "Disabled");
  // The runtime's table answers while it is current; a stale entry is computed afresh.
  b = breakAt("15:00");
  // Tomorrow 09:00 is deliberately not a time in the break's own schedule, so the expected text
  // can only come from this table, which is keyed by the record's id.
  app.dueTimes[b["id"].get<std::string>()] = local(2025, 6, 3, 9, 0);
  EXPECT_EQ(breakStatusLine(&app, b, now), "Next tomorrow 09:00");
  // A due time one minute in the past is stale, and the answer falls back to the schedule's 15:00.
  app.dueTimes[b["id"].get<std::string>()] = now - 60;
  EXPECT_EQ(breakStatusLine(&app, b, now), "Next today 15:00");
}

TEST(BreakComingUp, FourEntriesFromTheDueClockOrTheSentenceInstead) {
  const int64_t now = local(2025, 6, 2, 8, 0);
  json b = breakAt("09:00");
  // The times are stored out of order on purpose. The entries must come back in time order, and
  // with three times a day the fourth one wraps round to the first time of the next day.
  b["schedule"]["times"] = json::array({"18:00", "09:00", "12:30"});
  std::string note;
  const std::vector<int64_t> next = comingUpBreaks(nullptr, b, now, &note);
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(note, "");
  EXPECT_EQ(next[0], local(2025, 6, 2, 9, 0));
  EXPECT_EQ(next[1], local(2025, 6, 2, 12, 30));
  EXPECT_EQ(next[2], local(2025, 6, 2, 18, 0));
  EXPECT_EQ(next[3], local(2025, 6, 3, 9, 0));
  // Repeat mode counts each later entry from the end of the one before.
  json every = breakAt("09:00");
  // Now and the window's start are both 08:00, so the first entry is 08:30. The second is 08:30
  // plus 30 seconds of clips plus 30 minutes, which is 09:00:30.
  every["schedule"] = {{"mode", "every"}, {"every", 30}, {"from", "08:00"}, {"to", ""}};
  const std::vector<int64_t> reps = comingUpBreaks(nullptr, every, now, &note);
  ASSERT_EQ(reps.size(), 4u);
  EXPECT_EQ(reps[0], local(2025, 6, 2, 8, 30));
  EXPECT_EQ(reps[1], local(2025, 6, 2, 9, 0, 30));  // 30 s of clips, then 30 minutes
  // A record without the "enabled" key counts as disabled, not as enabled by default. Each empty
  // result below leaves its own reason in the note, which the page can show in place of the list.
  json noEnabled = b;
  noEnabled.erase("enabled");
  EXPECT_TRUE(comingUpBreaks(nullptr, noEnabled, now, &note).empty());
  EXPECT_EQ(note, "Disabled — enable it to schedule.");
  // A break whose only clip is switched off is treated like one with no clips at all.
  json off = b;
  off["clips"][0]["enabled"] = false;
  EXPECT_TRUE(comingUpBreaks(nullptr, off, now, &note).empty());
  EXPECT_EQ(note, "Add clips to schedule this break.");
  json none = b;
  none["schedule"]["times"] = json::array();
  EXPECT_TRUE(comingUpBreaks(nullptr, none, now, &note).empty());
  EXPECT_EQ(note, "Nothing scheduled.");
}

TEST(SqueezeRunState, NextStartsFinishedAndDisabled) {
  const int64_t now = local(2025, 6, 2, 14, 0);
  json sq = playout::newSqueezebackRecord("S");
  sq["schedule"] = {{"mode", "times"}, {"times", {"14:30"}}, {"days", json::array()}};
  // The optional last argument receives the instant behind the text; the later calls leave it out.
  int64_t next = 0;
  EXPECT_EQ(squeezeNextRunText(nullptr, sq, now, &next), "Next today 14:30 (in 30:00)");
  EXPECT_EQ(next, local(2025, 6, 2, 14, 30));
  // A start date still ahead replaces the next run time, although 14:30 today is in the schedule.
  sq["startDate"] = "2025-06-10";
  EXPECT_EQ(squeezeNextRunText(nullptr, sq, now), "Starts 2025-06-10");
  // Three days from 1 May end on 3 May, well before the 2 June used as now.
  sq["startDate"] = "2025-05-01";
  sq["runDays"] = 3;
  EXPECT_EQ(squeezeNextRunText(nullptr, sq, now), "Run finished");
  // The run length of 3 is still set, but without a start date it cannot finish the run, so the
  // empty list of times decides the text.
  sq["startDate"] = "";
  sq["schedule"]["times"] = json::array();
  EXPECT_EQ(squeezeNextRunText(nullptr, sq, now), "Not scheduled");
  sq.erase("enabled");  // the runtime does not run it
  EXPECT_EQ(squeezeNextRunText(nullptr, sq, now), "Disabled");
}

TEST(SqueezeTexts, RunWindowVideoWindowAndSubtitle) {
  json sq = playout::newSqueezebackRecord("S");
  EXPECT_EQ(squeezeRunsText(sq), "Runs every day it is scheduled, with no end date.");
  EXPECT_EQ(squeezeRunText(sq), "always");
  sq["startDate"] = "2025-06-01";
  // The start day counts as the first day of the run, so a run of 1 day ends on the day it starts.
  // A run length of 0 means no end date.
  sq["runDays"] = 1;
  EXPECT_EQ(squeezeRunsText(sq), "Runs from 2025-06-01 for 1 day: last day Sun, Jun 1, 2025.");
  EXPECT_EQ(squeezeRunText(sq), "until Sun, Jun 1, 2025");
  sq["runDays"] = 0;
  EXPECT_EQ(squeezeRunsText(sq), "Runs from 2025-06-01, with no end date.");
  EXPECT_EQ(squeezeRunText(sq), "from 2025-06-01");
  // The flag starts as the opposite of the expected result, so the check fails if the call does
  // not write it.
  bool not169 = true;
  EXPECT_EQ(videoWindowText(sq, &not169), "75 × 75 % · 16:9");
  EXPECT_FALSE(not169);
  // The rectangle's sizes are fractions of the 16:9 picture, so the window keeps that shape only
  // when width and height are equal fractions. Here 0.5 and 0.75 differ.
  sq["rect"] = json::array({0, 0, 0.5, 0.75});
  EXPECT_EQ(videoWindowText(sq, &not169), "50 × 75 % · not 16:9");
  EXPECT_TRUE(not169);
  sq["rect"] = json::array({0, 0, 0.3333, 0.3333});
  EXPECT_EQ(videoWindowText(sq), "33.3 × 33.3 % · 16:9");
  sq["rect"] = json::array({0, 0, 0.5});  // not four numbers: the default window
  EXPECT_EQ(videoWindowText(sq), "75 × 75 % · 16:9");
  EXPECT_EQ(squeezeSubtitle(sq), "30 s on air");
  sq["runDays"] = 1;
  EXPECT_EQ(squeezeSubtitle(sq), "30 s on air · 1 day");
  sq["runDays"] = 5;
  // A fractional duration is cut, not rounded: 12.9 shows as 12.
  sq["duration"] = 12.9;
  EXPECT_EQ(squeezeSubtitle(sq), "12 s on air · 5 days");
}

TEST(SideSubtitles, PlaylistsCountEnabledClipsBreaksCountAll) {
  // The playlist leaves out the disabled clip but counts the string, giving 2; the break counts
  // all 3 entries. Both lengths skip the disabled 20 seconds, and the string, having no known
  // length, adds the plus to 0:10.
  const json clips = json::array({{{"duration", 10}}, {{"duration", 20}, {"enabled", false}}, "not a clip"});
  EXPECT_EQ(playlistSubtitle({{"items", clips}, {"order", "shuffle"}}), "2 clips · 0:10+ · shuffle");
  EXPECT_EQ(breakSubtitle({{"clips", clips}}), "3 clips · 0:10+");
  EXPECT_EQ(breakSubtitle({{"clips", "words"}}), "0 clips · 0:00");
}

TEST(DeleteConfirm, ASecondClickOnTheSameKeyWithinThreeSeconds) {
  // The armed key and its time are kept between calls, so the order of calls matters here. Arming
  // at 100 holds up to but not including 103.
  armDeleteConfirm("br:a", 100);
  EXPECT_TRUE(deleteConfirmArmed("br:a", 102.9));
  EXPECT_FALSE(deleteConfirmArmed("br:a", 103));
  EXPECT_FALSE(deleteConfirmArmed("br:b", 101));
  armDeleteConfirm("br:a", 200);
  // Only one key is armed at a time: arming the squeezeback disarms the break, although its three
  // seconds are not over.
  armDeleteConfirm("sq:x", 200.5);
  EXPECT_FALSE(deleteConfirmArmed("br:a", 201));
  EXPECT_TRUE(deleteConfirmArmed("sq:x", 201));
}

TEST(TypedNumbers, AreHeldToTheirRangesAndWordsCountAsZero) {
  struct Case {
    const char* text;
    int every, maxWait, duration, anim, runDays;
  };
  // Zero and unreadable text take the field's default where zero makes no sense (30 for the
  // interval and the duration), while other values are clamped: "1" becomes a duration of 3, and
  // "-5" an interval of 1. Leading digits are enough, so " 12abc" reads as 12, and a number too
  // big for an integer ends at the upper limit instead of wrapping round.
  const Case cases[] = {{"0", 30, 0, 30, 0, 0},         {"word", 30, 0, 30, 0, 0},
                        {"1", 1, 1, 3, 1, 1},           {"90", 90, 60, 90, 90, 90},
                        {"-5", 1, 0, 3, 0, 0},          {"5000", 1440, 60, 3600, 3000, 3650},
                        {"99999", 1440, 60, 3600, 3000, 3650}, {" 12abc", 12, 12, 12, 12, 12},
                        {"99999999999999999999", 1440, 60, 3600, 3000, 3650}};
  for (const Case& c : cases) {
    EXPECT_EQ(heldEvery(c.text), c.every) << c.text;
    EXPECT_EQ(heldMaxWait(c.text), c.maxWait) << c.text;
    EXPECT_EQ(heldDuration(c.text), c.duration) << c.text;
    EXPECT_EQ(heldAnimMs(c.text), c.anim) << c.text;
    EXPECT_EQ(heldRunDays(c.text), c.runDays) << c.text;
  }
  EXPECT_TRUE(startDateAccepted("2025-06-01"));
  // An empty date is valid because it means the run has no start date.
  EXPECT_TRUE(startDateAccepted(""));
  EXPECT_FALSE(startDateAccepted("2025-6-1"));
  EXPECT_FALSE(startDateAccepted("01/06/2025"));
}

// Texts are compared whole, so a change of wording has to be made here too. The page test also
// measures the wrapped height of the first one to find where the automation switch is.
TEST(StripTexts, FollowTheSwitchesInTheirOrder) {
  EXPECT_EQ(automationText(false, true), "Off — adverts, idents and squeezebacks only play when you press Run now");
  EXPECT_EQ(automationText(true, true),
            "On — adverts, idents and squeezebacks play at their times while you are live or recording");
  EXPECT_EQ(automationText(true, false), "On — adverts, idents and squeezebacks play at their times");
  EXPECT_EQ(breakStripText(false, true, true), "Switched off — it does not play (switch it on here or in the list).");
  EXPECT_EQ(breakStripText(true, true, false), "Plays by itself at the times below.");
  EXPECT_EQ(squeezeStripText(true, false, false, true), "On Program now — press End to take it off.");
  EXPECT_EQ(squeezeStripText(false, false, true, true), "Switched off — it does not play (switch it on here).");
}

// The transport panel follows the input's run: the clip it plays (not the list's first) and the one its
// run takes next, with the badge telling playing from paused.
TEST(TransportLine, ShowsTheClipTheRunPlaysAndTheOneUpNext) {
  // The second clip has no name, so its full path is what the panel shows.
  const json items = json::parse(R"([{"id":"a","name":"clip1"},{"id":"b","path":"/m/clip2.mp4"},{"id":"c","name":"clip3"}])");
  Input in;
  struct Row {
    const char* current;
    bool playing;
    const char* nextName;
    const char *badge, *now, *next;
  };
  const char* dash = "\xe2\x80\x94";
  // Before the run starts, with no current clip, both names come from the top of the list. After
  // that the next name is taken from the input, not worked out from the list, which is why it is
  // still shown when the current clip is gone.
  const Row rows[] = {
      {"", false, "", "PAUSED", "clip1", "/m/clip2.mp4"},      // not started: from the top
      {"b", true, "clip3", "PLAYING", "/m/clip2.mp4", "clip3"},
      {"b", false, "clip3", "PAUSED", "/m/clip2.mp4", "clip3"},
      {"c", true, "", "PLAYING", "clip3", dash},                // the last clip, no repeat
      {"gone", true, "clip1", "PLAYING", dash, "clip1"},        // a clip taken out of the list meanwhile
  };
  for (const Row& r : rows) {
    in.currentItemId = r.current;
    in.playing = r.playing;
    in.nextItemName = r.nextName;
    const TransportLine t = transportLine(items, &in);
    EXPECT_EQ(t.badge, r.badge) << r.current;
    EXPECT_EQ(t.now, r.now) << r.current;
    EXPECT_EQ(t.next, r.next) << r.current;
  }
  // Without an input nothing is running, so both names are dashes even though the list has clips.
  const TransportLine none = transportLine(items, nullptr);
  EXPECT_EQ(none.badge, "NOT IN SWITCHER");
  EXPECT_EQ(none.now, dash);
  EXPECT_EQ(none.next, dash);
}
