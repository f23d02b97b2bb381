// Durations and times of day as the operator reads and types them, schedules expanded into start
// times (also on the days the clocks change), and clip play lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "tz.h"

using nlohmann::json;
using namespace tavonel::playout;
using playout_test::local;

namespace {

TEST(TimeTexts, DurationsAndTimesOfDay) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    // Fractions are cut off, so 59.9 stays 0:59, and hours appear from 3600 on. Negative and
    // non-finite values give dashes. Huge values are capped at 1e12 seconds, which is 277777777 h
    // 46 min 40 s.
    double seconds;
    const char* text;
  } durations[] = {{0, "0:00"},          {59.9, "0:59"},   {61, "1:01"},        {754, "12:34"},
                   {3599.99, "59:59"},   {3600, "1:00:00"}, {90061, "25:01:01"}, {-1, "--:--"},
                   {inf, "--:--"},       {std::nan(""), "--:--"}, {1e300, "277777777:46:40"}};
  for (const auto& c : durations) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;

  // Unlike durations, times of day are rounded (59.5 becomes 60, or 00:01) and wrapped into one
  // day, so -60 is 23:59. Seconds show when they are not zero or when the flag asks for them.
  const struct {
    double seconds;
    bool withSeconds;
    const char* text;
  } times[] = {{45000, false, "12:30"}, {45005, false, "12:30:05"}, {45000, true, "12:30:00"},
               {-60, false, "23:59"},   {86400, false, "00:00"},    {59.5, false, "00:01"},
               {86399, false, "23:59:59"}, {-1, false, "23:59:59"}, {inf, false, "00:00"}};
  for (const auto& c : times) EXPECT_EQ(formatTimeOfDay(c.seconds, c.withSeconds), c.text) << c.seconds;
}

TEST(TimeTexts, TypedTimesOfDayAndDates) {
  // Minutes and seconds need two digits here, while parseItemTime takes "9:5". With am or pm the
  // hour must be 1 to 12. Refusal is -1, since 0 is midnight.
  const struct {
    const char* text;
    int seconds;
  } cases[] = {{"9:30", 34200},      {"09:30", 34200},     {" 9:30:15", 34215},  {"9:30 PM", 77400},
               {"9:30pm", 77400},    {"9:30 p.m.", 77400}, {"9:30 P. M.", 77400}, {"12:00 am", 0},
               {"12:00 pm", 43200},  {"23:59:59", 86399},  {"0:30 am", -1},       {"13:00 pm", -1},
               {"9:5", -1},          {"123:00", -1},       {"24:00", -1},         {"9:30 z", -1},
               {"9:30 amx", -1},     {"", -1},             {"9:60", -1},          {"9:30:5", -1}};
  for (const auto& c : cases) EXPECT_EQ(parseTimeOfDay(c.text), c.seconds) << c.text;

  int y = 0, m = 0, d = 0;
  // Only the form and the ranges 1-12 and 1-31 are checked, not the length of the month, so 30
  // February is read as typed.
  EXPECT_TRUE(parseDate("2025-02-30", y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20250230);
  for (const char* bad : {"2025-2-3", "2025/02/03", "2025-13-01", "2025-00-10", "2025-01-32", "2025-01-0x"})
    EXPECT_FALSE(parseDate(bad, y, m, d)) << bad;
}

TEST(LocalDays, StartTimesRunWindowsAndChosenDays) {
  const int64_t lateMonday = local(2025, 3, 10, 23, 58);
  // The wording follows calendar days, not elapsed hours: 00:05 is seven minutes away and already
  // "tomorrow". Other days, past ones included, get their weekday.
  EXPECT_EQ(formatStartTime(local(2025, 3, 11, 0, 5), lateMonday), "tomorrow 00:05");
  EXPECT_EQ(formatStartTime(local(2025, 3, 10, 23, 59, 30), lateMonday), "today 23:59:30");
  EXPECT_EQ(formatStartTime(local(2025, 3, 12, 9, 0), lateMonday), "Wed 09:00");
  EXPECT_EQ(formatStartTime(local(2025, 3, 9, 9, 0), lateMonday), "Sun 09:00");

  const json oneDay = {{"startDate", "2025-03-10"}, {"runDays", 1}};
  EXPECT_FALSE(inRunWindow(oneDay, local(2025, 3, 9, 23, 59, 59)));
  EXPECT_TRUE(inRunWindow(oneDay, local(2025, 3, 10, 23, 59, 59)));
  // The window ends at local midnight after its last day; that instant is already outside.
  EXPECT_FALSE(inRunWindow(oneDay, local(2025, 3, 11)));
  EXPECT_TRUE(inRunWindow({{"startDate", "2025-03-10"}, {"runDays", 0}}, local(2030, 1, 1)));
  // A start date that can't be read sets no window, so even 2001 is inside despite runDays 1.
  EXPECT_TRUE(inRunWindow({{"startDate", "10/03/2025"}, {"runDays", 1}}, local(2001, 1, 1)));
  // The start day counts as the first: 10 March plus 5 days ends on the 14th. The count may be
  // text.
  EXPECT_EQ(runWindowEndText({{"startDate", "2025-03-10"}, {"runDays", "5"}}), "Fri, Mar 14, 2025");
  EXPECT_EQ(runWindowEndText({{"startDate", "2025-03-10"}, {"runDays", 0}}), "");
  EXPECT_EQ(runWindowEndText({{"runDays", 3}}), "");

  const int64_t monday = local(2025, 3, 10, 12);
  EXPECT_TRUE(onChosenDay(json::object(), monday));
  EXPECT_TRUE(onChosenDay({{"schedule", {{"days", json::array()}}}}, monday));
  // Day 1 is Monday and fractions are cut, so 1.7 matches; the next line shows that booleans and
  // text don't count as days.
  EXPECT_TRUE(onChosenDay({{"schedule", {{"days", {0, 1.7}}}}}, monday));
  EXPECT_FALSE(onChosenDay({{"schedule", {{"days", {true, "1", 2}}}}}, monday));
}

TEST(LocalDays, DaylightSavingDaysAreShorterAndLonger) {
  // Sunday 2025-03-30 has 23 hours in Berlin, Sunday 2025-10-26 has 25.
  EXPECT_EQ(localDayStart(local(2025, 3, 30, 12), 1) - localDayStart(local(2025, 3, 30, 12), 0), 23 * 3600);
  EXPECT_EQ(localDayStart(local(2025, 10, 26, 12), 1) - localDayStart(local(2025, 10, 26, 12), 0), 25 * 3600);
  // The wall clock decides, not the time since midnight, which is only two and a half hours here.
  EXPECT_EQ(secondOfDay(local(2025, 3, 30, 3, 30)), 3 * 3600 + 1800);
  // A set time on the short day is that wall-clock time: 09:00 summer time is 07:00 UTC.
  const json brk = {{"enabled", true}, {"clips", {{{"path", "a.mp4"}}}},
                    {"schedule", {{"mode", "times"}, {"times", {"09:00"}}}}};
  EXPECT_EQ(nextBreakDue(brk, local(2025, 3, 29, 10), 0), 1743318000);  // 2025-03-30T07:00:00Z
  // Every 30 minutes counts real time: 01:50 winter time + 30 min is 03:20 summer time.
  const json every = {{"enabled", true}, {"clips", {{{"path", "a.mp4"}}}},
                      {"schedule", {{"mode", "every"}, {"every", 30}}}};
  const int64_t before = local(2025, 3, 30, 1, 50);
  EXPECT_EQ(nextBreakDue(every, before, before), before + 1800);
  EXPECT_EQ(secondOfDay(before + 1800), 3 * 3600 + 20 * 60);
  // The long day still has its 24 hourly slots, and walking from start to start meets each once.
  const json hourly = {{"enabled", true}, {"schedule", {{"mode", "every"}, {"every", 60}}}};
  EXPECT_EQ(daySlots(hourly).size(), 24u);
  const int64_t dayStart = local(2025, 10, 26), dayEnd = local(2025, 10, 27);
  int starts = 0;
  // The search returns starts strictly after its argument, so it begins one second early to
  // include the slot at 00:00.
  for (int64_t t = nextScheduledStart(hourly, dayStart - 1); t < dayEnd; t = nextScheduledStart(hourly, t)) {
    // A result of 0 means no start and would keep the loop running, as would a time that never
    // advances; the two asserts stop both.
    ASSERT_GT(t, dayStart - 1);
    ++starts;
    ASSERT_LT(starts, 30);
  }
  EXPECT_EQ(starts, 24);
}

TEST(Schedules, DaySlots) {
  auto every = [](json s) { return json{{"schedule", s}}; };
  // Both ends of the range are included when a step lands on them.
  EXPECT_EQ(daySlots(every({{"mode", "every"}, {"every", 30}, {"from", "09:00"}, {"to", "10:00"}})),
            (std::vector<int>{32400, 34200, 36000}));
  const auto all = daySlots(every({{"mode", "every"}, {"every", 1}}));
  ASSERT_EQ(all.size(), 1440u);
  EXPECT_EQ(all.front(), 0);
  EXPECT_EQ(all.back(), 86340);
  // An interval of 0 falls back to 30 minutes (1440 / 30 = 48 slots), while a negative one is
  // raised to 1 minute.
  EXPECT_EQ(daySlots(every({{"mode", "every"}, {"every", 0}})).size(), 48u);
  EXPECT_EQ(daySlots(every({{"mode", "every"}, {"every", -5}})).size(), 1440u);
  EXPECT_EQ(daySlots(every({{"mode", "every"}, {"every", "15"}})).size(), 96u);
  EXPECT_EQ(daySlots(every({{"mode", "every"}, {"every", 1e300}})), std::vector<int>{0});
  const auto late = daySlots(every({{"mode", "every"}, {"every", 60}, {"from", "22:30"}, {"to", "08:00"}}));
  // Slots don't run over midnight: with "to" before "from" they go from 22:30 to the end of the
  // day.
  EXPECT_EQ(late, (std::vector<int>{81000, 84600}));
  // Without a mode the set times are used, sorted, with duplicates and unreadable entries dropped.
  EXPECT_EQ(daySlots(every({{"times", {"18:00", "09:00", "18:00", "nine", 7}}})), (std::vector<int>{32400, 64800}));
  EXPECT_TRUE(daySlots(json::object()).empty());
}

TEST(Schedules, NextSqueezebackStart) {
  const json sq = {{"enabled", true}, {"schedule", {{"times", {"09:00"}}}}};
  const int64_t tuesday9 = local(2025, 3, 11, 9);
  // A start at exactly the given time is not returned again, so the next is a day later.
  EXPECT_EQ(nextScheduledStart(sq, tuesday9), local(2025, 3, 12, 9));
  json mondays = sq;
  mondays["schedule"]["days"] = {1};
  EXPECT_EQ(nextScheduledStart(mondays, tuesday9), local(2025, 3, 17, 9));
  json never = sq;
  // No weekday has the number 7, so the search ends with 0.
  never["schedule"]["days"] = {7};
  EXPECT_EQ(nextScheduledStart(never, tuesday9), 0);
  json off = sq;
  // Only a boolean true switches a record on; the number 1 leaves it off.
  off["enabled"] = 1;
  EXPECT_EQ(nextScheduledStart(off, tuesday9), 0);
  json window = sq;
  window["startDate"] = "2025-03-14";
  window["runDays"] = 2;
  EXPECT_EQ(nextScheduledStart(window, tuesday9), local(2025, 3, 14, 9));
  EXPECT_EQ(nextScheduledStart(window, local(2025, 3, 15, 9)), 0);
}

TEST(Schedules, NextBreakDue) {
  const json clips = {{{"path", "a.mp4"}}};
  const json every = {{"enabled", true},
                      {"clips", clips},
                      {"schedule", {{"mode", "every"}, {"every", 30}, {"from", "09:00"}, {"to", "17:00"}}}};
  // The interval counts from the last break, not from the grid: 10:10 + 30 min is 10:40.
  EXPECT_EQ(nextBreakDue(every, local(2025, 3, 10, 10, 12), local(2025, 3, 10, 10, 10)), local(2025, 3, 10, 10, 40));
  // 16:50 + 30 min is 17:20, past the end of the range, so the next day's first slot is due.
  EXPECT_EQ(nextBreakDue(every, local(2025, 3, 10, 16, 52), local(2025, 3, 10, 16, 50)), local(2025, 3, 11, 9));
  // With 0 for no earlier break, the grid counted from 09:00 applies, and 10:00 is the next slot
  // after 09:45.
  EXPECT_EQ(nextBreakDue(every, local(2025, 3, 10, 9, 45), 0), local(2025, 3, 10, 10));
  json tuesdays = every;
  tuesdays["schedule"]["days"] = {2};
  EXPECT_EQ(nextBreakDue(tuesdays, local(2025, 3, 10, 16, 52), local(2025, 3, 10, 16, 50)), local(2025, 3, 11, 9));

  for (json off : {json{{"enabled", true}, {"clips", {{{"path", "a"}, {"enabled", false}}}}},
                   json{{"enabled", true}, {"clips", json::array()}}, json{{"enabled", true}},
                   json{{"enabled", 1}, {"clips", clips}}, json{{"clips", clips}}}) {
    // Each record gets a working schedule, so the 0 can only come from its enabled value or its
    // clips.
    off["schedule"] = every["schedule"];
    EXPECT_EQ(nextBreakDue(off, local(2025, 3, 10, 9, 45), 0), 0) << off.dump();
  }
}

TEST(ClipLengths, PlayLengthsAndTotals) {
  EXPECT_EQ(clipPlayLength({{"duration", 120}, {"trimIn", 10}, {"trimOut", 100}}), 90);
  // A Mark Out before the Mark In is ignored, so the clip runs to its end: 120 - 10 = 110.
  EXPECT_EQ(clipPlayLength({{"duration", 120}, {"trimIn", 10}, {"trimOut", 5}}), 110);
  EXPECT_EQ(clipPlayLength({{"duration", "120"}, {"trimIn", -4}}), 120);
  // An unknown duration gives 0 even though the marks alone would give 90.
  EXPECT_EQ(clipPlayLength({{"duration", 0}, {"trimIn", 10}, {"trimOut", 100}}), 0);
  EXPECT_EQ(clipPlayLength({{"duration", -30}}), 0);
  EXPECT_EQ(clipPlayLength({{"duration", 20}, {"trimIn", 30}}), 0);
  // A playlist file's text that reads as infinity, or a length of centuries, is no length.
  EXPECT_EQ(clipPlayLength({{"duration", "1e999"}}), 0);
  EXPECT_EQ(clipPlayLength({{"duration", 1e300}}), 0);
  EXPECT_EQ(clipPlayLength({{"duration", 120}, {"trimIn", "1e999"}}), 120);

  const json three = {{{"duration", 60}}, {{"duration", 60}, {"enabled", false}}, {{"duration", 60}}};
  // The flag starts as true so that the check proves the call clears it.
  bool unknown = true;
  EXPECT_EQ(clipsTotalLength(three, &unknown), 120);
  EXPECT_FALSE(unknown);
  json four = three;
  four.push_back({{"path", "x.mp4"}});
  // A clip without a length adds nothing to the total but sets the flag; the disabled clip is left
  // out.
  EXPECT_EQ(clipsTotalLength(four, &unknown), 120);
  EXPECT_TRUE(unknown);
  EXPECT_EQ(clipsTotalLength("nope", &unknown), 0);
  EXPECT_FALSE(unknown);

  EXPECT_EQ(jsonNumOrText({{"a", "12.5s"}}, "a", 7), 12.5);
  // Text without a leading number reads as 0; the fallback 7 is for a missing key or a value that
  // is neither number nor text.
  EXPECT_EQ(jsonNumOrText({{"a", "x"}}, "a", 7), 0);
  EXPECT_EQ(jsonNumOrText({{"a", true}}, "a", 7), 7);
  EXPECT_EQ(jsonNumOrText({{"a", nullptr}}, "a", 7), 7);
  EXPECT_EQ(jsonNumOrText(json::array(), "a", 7), 7);
}

}  // namespace
