/*
 * Checks the calendar arithmetic behind a weekly programme grid, in which a block holds a weekday
 * and two minutes of the day, and a moment is a count of seconds. Dated cases create a Zone first
 * and then build their moments with local, so inputs and expected values come from the same wall
 * clock. Lookups answer with an index into the block array, with -1 for no match, so array order
 * decides ties. The later cases need no clock: they cover writing and reading times of day, the
 * choice of ident and sorting by start.
 */
#include "app/scheduler/schedule_week.h"

#include <gtest/gtest.h>

#include "app/scheduler/tests/zone.h"

using nlohmann::json;
using namespace tavonel::scheduler;
using scheduler_test::local;
using scheduler_test::Zone;

namespace {

// Days count from Sunday as 0, and 600 means 10:00. Blocks may share the default id because the
// functions tested here identify them by array index.
json block(int day, int start, int end, const char* id = "b") {
  return json{{"id", id}, {"day", day}, {"start", start}, {"end", end}};
}

// In June these stand at UTC+1, UTC-4 and UTC, so a mix-up of local and UTC time shifts the answer
// in at least one of them.
const char* const kZones[] = {"Europe/London", "America/New_York", "UTC"};

}  // namespace

// 2025-06-03 is a Tuesday (weekday 2).
TEST(ScheduleWeek, TheProgrammeOnAtAMomentAndHowFarIn) {
  for (const char* tz : kZones) {
    Zone zone(tz);
    const json blocks = json::array({block(3, 600, 660, "wed"), block(2, 600, 660, "tue"), block(2, 630, 700, "late")});
    // A block includes its start and excludes its end: 10:00:00 is inside 600-660, while 11:00:00
    // belongs only to the block that runs to 700 (11:40).
    EXPECT_EQ(scheduleBlockAt(blocks, local(2025, 6, 3, 10, 0, 0)), 1) << tz;
    EXPECT_EQ(scheduleBlockAt(blocks, local(2025, 6, 3, 9, 59, 59)), -1) << tz;
    EXPECT_EQ(scheduleBlockAt(blocks, local(2025, 6, 3, 10, 40)), 1) << tz;  // first in the array wins
    EXPECT_EQ(scheduleBlockAt(blocks, local(2025, 6, 3, 11, 0, 0)), 2) << tz;
    EXPECT_EQ(scheduleBlockAt(blocks, local(2025, 6, 3, 11, 40, 0)), -1) << tz;
    EXPECT_EQ(scheduleBlockAt(json(), local(2025, 6, 3, 10, 0)), -1);
    // An end of 1440 is the midnight that closes the day, so the last second still counts.
    EXPECT_EQ(scheduleBlockAt(json::array({block(2, 0, 1440)}), local(2025, 6, 3, 23, 59, 59)), 0) << tz;
    // 10:02:30 is 150 seconds after 10:00. A moment before the start gives 0, as does an index of
    // -1 or one equal to the array size.
    EXPECT_EQ(scheduleSecondsIntoBlock(blocks, 1, local(2025, 6, 3, 10, 2, 30)), 150) << tz;
    EXPECT_EQ(scheduleSecondsIntoBlock(blocks, 1, local(2025, 6, 3, 9, 59)), 0) << tz;
    EXPECT_EQ(scheduleSecondsIntoBlock(blocks, -1, local(2025, 6, 3, 10, 2)), 0);
    EXPECT_EQ(scheduleSecondsIntoBlock(blocks, 3, local(2025, 6, 3, 10, 2)), 0);
  }
}

TEST(ScheduleWeek, StartsBetweenTwoMomentsAreReportedOnceEachAcrossMidnight) {
  for (const char* tz : kZones) {
    Zone zone(tz);
    const json blocks = json::array({block(2, 600, 660), block(3, 0, 30), block(2, 1439, 1440), block(2, 600, 620)});
    const int64_t ten = local(2025, 6, 3, 10, 0, 0);
    // The span leaves out its first moment and includes its last. A caller that passes the
    // previous end as the next beginning therefore neither misses nor repeats a start.
    EXPECT_EQ(scheduleStartsBetween(blocks, ten - 1, ten),
              (std::vector<ScheduledStart>{{0, ten}, {3, ten}}))
        << tz;
    EXPECT_TRUE(scheduleStartsBetween(blocks, ten, ten + 1).empty()) << tz;
    EXPECT_TRUE(scheduleStartsBetween(blocks, ten, ten).empty());
    EXPECT_TRUE(scheduleStartsBetween(blocks, ten + 1, ten).empty());
    // 21600 seconds is six hours, the longest span that still reports starts; one second more
    // yields nothing.
    EXPECT_TRUE(scheduleStartsBetween(blocks, ten - 21601, ten).empty());
    EXPECT_EQ(scheduleStartsBetween(blocks, ten - 21600, ten).size(), 2u);
    EXPECT_TRUE(scheduleStartsBetween(json::object(), ten - 1, ten).empty());
    // Tuesday 23:59:50 to Wednesday 00:00:10: Wednesday's midnight programme, not Tuesday's 23:59.
    const int64_t wed = local(2025, 6, 4, 0, 0, 0);
    EXPECT_EQ(scheduleStartsBetween(blocks, wed - 10, wed + 10), (std::vector<ScheduledStart>{{1, wed}})) << tz;
  }
}

// Stepping through two nights of clock changes a frame second at a time finds every programme once.
TEST(ScheduleWeek, ClockChangeNightsStartEachProgrammeOnce) {
  Zone zone("Europe/London");
  // Sundays: 2025-03-30 (01:00 GMT becomes 02:00 BST) and 2025-10-26 (02:00 BST becomes 01:00 GMT).
  const json blocks = json::array({block(0, 60, 120, "gap"), block(0, 90, 120, "twice"), block(0, 600, 660, "ten")});
  for (const auto& [month, day] : {std::pair{3, 30}, std::pair{10, 26}}) {
    std::map<int, int> starts;
    const int64_t from = local(2025, month, day, 0, 0, 0), to = local(2025, month, day, 12, 0, 0);
    // Neighbouring steps share an endpoint. In March the local times 01:00 and 01:30 do not exist,
    // and in October they occur twice, yet each block must be counted once.
    for (int64_t t = from; t < to; t += 7)
      for (const ScheduledStart& s : scheduleStartsBetween(blocks, t, t + 7)) ++starts[s.index];
    EXPECT_EQ(starts, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}})) << month;
  }
  // Ten o'clock is ten o'clock by the local clock, not ten hours after midnight.
  const int64_t ten = local(2025, 3, 30, 10, 0, 0);
  // Only nine hours have passed since midnight here, so adding 600 minutes to midnight would land
  // on 11:00.
  EXPECT_EQ(scheduleStartsBetween(blocks, ten - 1, ten), (std::vector<ScheduledStart>{{2, ten}}));
  EXPECT_EQ(scheduleBlockAt(blocks, ten), 2);
  EXPECT_EQ(nextScheduleBlock(blocks, ten - 60).at, ten);
}

TEST(ScheduleWeek, NextProgrammeLooksUpToAWeekAhead) {
  for (const char* tz : kZones) {
    Zone zone(tz);
    const int64_t t = local(2025, 6, 3, 10, 30);
    // Tuesday's block began at 10:00 and it is now 10:30, so its next start is seven days later.
    EXPECT_EQ(nextScheduleBlock(json::array({block(2, 600, 660)}), t),
              (ScheduledStart{0, local(2025, 6, 10, 10, 0)}))
        << tz;
    EXPECT_EQ(nextScheduleBlock(json::array({block(2, 600, 660), block(3, 540, 600)}), t),
              (ScheduledStart{1, local(2025, 6, 4, 9, 0)}))
        << tz;
    EXPECT_EQ(nextScheduleBlock(json::array({block(2, 630, 660)}), t),
              (ScheduledStart{0, local(2025, 6, 10, 10, 30)}))
        << tz;  // strictly after
    EXPECT_EQ(nextScheduleBlock(json::array(), t), (ScheduledStart{-1, 0}));
    // Weekdays run from 0 to 6, so day 9 never comes round and the result equals that of an empty
    // list.
    EXPECT_EQ(nextScheduleBlock(json::array({block(9, 0, 60)}), t), (ScheduledStart{-1, 0}));
    // Two at the same moment: the earlier one in the array.
    EXPECT_EQ(nextScheduleBlock(json::array({block(4, 60, 90), block(4, 60, 120)}), t).index, 0);
  }
}

TEST(ScheduleWeek, WeekStartsOnSundayMidnight) {
  for (const char* tz : kZones) {
    Zone zone(tz);
    const int64_t sunday = local(2025, 6, 1);
    // The second argument moves the result by whole weeks.
    EXPECT_EQ(scheduleWeekStart(sunday, 0), sunday) << tz;
    EXPECT_EQ(scheduleWeekStart(sunday, -1), local(2025, 5, 25)) << tz;
    EXPECT_EQ(scheduleWeekStart(local(2025, 6, 7, 23, 59), 0), sunday) << tz;
    EXPECT_EQ(scheduleWeekStart(local(2025, 6, 7, 23, 59), 1), local(2025, 6, 8)) << tz;
    EXPECT_EQ(formatScheduleDate(local(2025, 6, 3, 23, 59)), "2025-06-03") << tz;
    EXPECT_EQ(formatMonthDay(local(2025, 6, 3)), "Jun 3") << tz;
  }
  Zone zone("Europe/London");
  // Sunday 30 March lasts 23 hours, so going back 72 hours from Wednesday's midnight would give
  // Saturday 23:00.
  EXPECT_EQ(scheduleWeekStart(local(2025, 4, 2, 12), 0), local(2025, 3, 30));  // across the change to summer time
}

TEST(ScheduleWeek, TimesAreWrittenInTwentyFourOrTwelveHours) {
  // 1440 stays distinct from 0 as "24:00", whereas the 12-hour form writes both as "12 AM" and
  // drops the minutes on full hours.
  const std::pair<int, const char*> h24[] = {{0, "00:00"}, {75, "01:15"}, {540, "09:00"}, {1439, "23:59"}, {1440, "24:00"}};
  for (auto [m, text] : h24) EXPECT_EQ(formatMinutesOfDay(m), text);
  const std::pair<int, const char*> h12[] = {{0, "12 AM"},    {75, "1:15 AM"},  {570, "9:30 AM"},
                                             {720, "12 PM"},  {780, "1 PM"},    {1290, "9:30 PM"},
                                             {1440, "12 AM"}};
  for (auto [m, text] : h12) EXPECT_EQ(formatMinutesOfDay12h(m), text);
  const json twelve{{"timeFormat", "12h"}}, other{{"timeFormat", "24h"}};
  EXPECT_EQ(formatScheduleTime(&twelve, 630), "10:30 AM");
  EXPECT_EQ(formatScheduleTime(&other, 630), "10:30");
  EXPECT_EQ(formatScheduleTime(nullptr, 630), "10:30");
}

TEST(ScheduleWeek, TypedTimesAreRead) {
  // -1 marks unreadable text, since 0 is midnight. Three or four digits end in minutes: "930" is 9
  // * 60 + 30 = 570, while "960" fails on its 60 minutes.
  const std::pair<const char*, int> cases[] = {
      {"9", 540},      {"9pm", 1260},   {"9 p.m.", 1260}, {"12am", 0},   {"12pm", 720},   {"930", 570},
      {"0930", 570},   {"2400", 1440},  {"24:00", 1440},  {"24:30", -1}, {"9:5", -1},     {"9:60", -1},
      {"25", -1},      {"930pm", -1},   {"7.45", 465},    {"7h45", 465}, {"13pm", 780},   {"", -1},
      {"   ", -1},     {"abc", -1},     {" 09:30 ", 570}, {"9:30 AM", 570}, {"12:15 A.M.", 15}, {"123456", -1},
      {"9:30:00", -1}, {"960", -1}};
  for (auto [text, minutes] : cases) EXPECT_EQ(parseScheduleTime(text), minutes) << '"' << text << '"';
}

TEST(ScheduleWeek, IdentsAndOrder) {
  const json schedule{{"identId", "brk1"}};
  // "default", an empty string, a missing key and a non-string all fall back to the schedule's
  // identId; "none" switches the ident off.
  EXPECT_EQ(scheduleIdentFor(schedule, json{{"ident", "default"}}), "brk1");
  EXPECT_EQ(scheduleIdentFor(schedule, json{{"ident", ""}}), "brk1");
  EXPECT_EQ(scheduleIdentFor(schedule, json::object()), "brk1");
  EXPECT_EQ(scheduleIdentFor(schedule, json{{"ident", 5}}), "brk1");
  EXPECT_EQ(scheduleIdentFor(schedule, json{{"ident", "none"}}), "");
  EXPECT_EQ(scheduleIdentFor(schedule, json{{"ident", "own"}}), "own");
  EXPECT_EQ(scheduleIdentFor(json{{"identId", 3}}, json::object()), "");
  EXPECT_EQ(scheduleIdentFor(json::array(), json::object()), "");
  const json blocks = json::array({block(1, 600, 660), block(1, 0, 60), block(1, 300, 360)});
  // The result lists indices, not blocks: starts 600, 0 and 300 give 1, 2, 0.
  EXPECT_EQ(sortBlocksByStart({0, 1, 2}, blocks), (std::vector<int>{1, 2, 0}));
}
