// The punch-in start: off unless tried, extended without a jump while it runs, new once it ended.
#include <gtest/gtest.h>

#include "app/control/punch_in.h"

using namespace tavonel::control;

TEST(PunchIn, ExtendsARunningZoomAndStartsANewOneAfterItEnds) {
  PunchInSettings s;
  EXPECT_EQ(s.holdMs, 1500);
  EXPECT_EQ(s.easeMs, 300);
  PunchIn p;
  EXPECT_FALSE(startPunchIn(p, s, 1000, false));  // off
  EXPECT_EQ(p.startMs, -1);
  EXPECT_TRUE(startPunchIn(p, s, 1000, true));  // "Try it" works while off
  s.enabled = true;
  struct Case {
    double after, start;
  } cases[] = {{200, 200}, {1000, 300}, {2200, 0}};
  for (const Case& c : cases) {
    p.startMs = 10000;
    const double now = 10000 + c.after;
    ASSERT_TRUE(startPunchIn(p, s, now, false));
    EXPECT_DOUBLE_EQ(p.startMs, now - c.start) << c.after;
  }
  p.startMs = 10000;
  p.upkeep(s, 12099);
  EXPECT_EQ(p.startMs, 10000);
  p.upkeep(s, 12100);
  EXPECT_EQ(p.startMs, -1);
}

TEST(PunchIn, SettingsAreHeldInTheirRanges) {
  const auto s = readPunchInSettings({{"punch", {{"enabled", true}, {"amount", 80}, {"holdMs", 10}, {"easeMs", "x"}}}});
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.amount, 35);
  EXPECT_EQ(s.holdMs, 300);
  EXPECT_EQ(s.easeMs, 300);
  EXPECT_FALSE(readPunchInSettings(nlohmann::json::array()).enabled);
}
