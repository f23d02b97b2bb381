// The break and squeezeback due clock: each slot falls due once, never at the first look, never twice
// and never caught up after the clock went back or the schedule was off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "tz.h"

using nlohmann::json;
using namespace tavonel::playout;
using playout_test::local;

namespace {

json atTen() {
  return json::array({{{"id", "b1"},
                       {"enabled", true},
                       {"clips", {{{"path", "a.mp4"}}}},
                       {"schedule", {{"mode", "times"}, {"times", {"10:00"}}}}}});
}

json everyThirty() {
  return json::array({{{"id", "e"},
                       {"enabled", true},
                       {"clips", {{{"path", "a.mp4"}}}},
                       {"schedule", {{"mode", "every"}, {"every", 30}, {"from", "09:00"}, {"to", "17:00"}}}}});
}

using Ids = std::vector<std::string>;

TEST(DueClock, SetTimesFallDueOnceBetweenChecks) {
  const int64_t ten = local(2025, 3, 10, 10);
  {
    BreakTimes clock;
    EXPECT_EQ(clock.dueBreaks(atTen(), ten), Ids{});  // the first look only records the time
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 1), Ids{});
  }
  {
    BreakTimes clock;
    clock.dueBreaks(atTen(), ten - 2);
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 3), Ids{"b1"});
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 4), Ids{});
  }
  {
    BreakTimes clock;
    clock.dueBreaks(atTen(), ten - 1);
    EXPECT_EQ(clock.dueBreaks(atTen(), ten), Ids{"b1"});
    EXPECT_EQ(clock.dueBreaks(atTen(), ten), Ids{});  // same second: nothing more
  }
  {
    // The clock set back an hour only records the new time; the same slot is not reported again.
    BreakTimes clock;
    clock.dueBreaks(atTen(), ten - 1);
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 1), Ids{"b1"});
    EXPECT_EQ(clock.dueBreaks(atTen(), ten - 3600), Ids{});
    EXPECT_EQ(clock.dueBreaks(atTen(), ten - 3599), Ids{});
  }
  {
    // Off for an hour, then on again: the slot in between is not caught up.
    BreakTimes clock;
    clock.dueBreaks(atTen(), ten - 1800);
    clock.reset();
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 1800), Ids{});
    EXPECT_EQ(clock.dueBreaks(atTen(), ten + 1801), Ids{});
  }
  BreakTimes clock;
  clock.dueBreaks("not a list", ten - 1);
  EXPECT_EQ(clock.dueBreaks("not a list", ten + 1), Ids{});
  EXPECT_EQ(clock.lastBreakCheck, ten + 1);
}

TEST(DueClock, EveryNCountsFromTheLastRun) {
  BreakTimes clock;
  const int64_t finished = local(2025, 3, 10, 10, 10);
  clock.lastRun["e"] = finished;
  clock.dueBreaks(everyThirty(), finished);
  EXPECT_EQ(clock.dueBreaks(everyThirty(), local(2025, 3, 10, 10, 39, 59)), Ids{});
  EXPECT_EQ(clock.dueBreaks(everyThirty(), local(2025, 3, 10, 10, 40, 2)), Ids{"e"});
  EXPECT_EQ(clock.lastRun.count("e"), 0u);  // consumed until the break finishes again
  EXPECT_EQ(clock.dueBreaks(everyThirty(), local(2025, 3, 10, 10, 40, 3)), Ids{});

  // nextDue: 45 minutes after the last run the candidate lies in the past, so it is due now.
  const int64_t now = local(2025, 3, 10, 11);
  clock.lastRun["e"] = now - 45 * 60;
  EXPECT_EQ(clock.nextDue(everyThirty()[0], now), now);
  clock.lastRun.clear();
  EXPECT_EQ(clock.nextDue(everyThirty()[0], now), local(2025, 3, 10, 11, 30));

  // A last run whose next due time lies more than eight days later is dropped without reporting.
  json never = everyThirty();
  never[0]["schedule"]["days"] = {9};
  BreakTimes stale;
  stale.lastRun["e"] = finished;
  stale.dueBreaks(never, finished);
  EXPECT_EQ(stale.dueBreaks(never, finished + 3600), Ids{});
  EXPECT_EQ(stale.lastRun.count("e"), 0u);
}

TEST(DueClock, Squeezebacks) {
  const json list = json::array({{{"id", "s1"}, {"enabled", true}, {"schedule", {{"times", {"10:00"}}}}},
                                 {{"id", ""}, {"enabled", true}, {"schedule", {{"times", {"10:00"}}}}},
                                 {{"id", "s3"}, {"enabled", false}, {"schedule", {{"times", {"10:00"}}}}}});
  const int64_t ten = local(2025, 3, 10, 10);
  BreakTimes clock;
  EXPECT_EQ(clock.dueSqueezebacks(list, ten - 5), Ids{});
  EXPECT_EQ(clock.dueSqueezebacks(list, ten), Ids{"s1"});
  EXPECT_EQ(clock.dueSqueezebacks(list, ten + 1), Ids{});
}

}  // namespace
