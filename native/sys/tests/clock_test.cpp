/*
 * Checks the real clock on short waits, the fake clock on exact jumps, and the text made from
 * system error numbers.
 */
#include <gtest/gtest.h>

#include "sys/clock.h"
#include "sys/os_error.h"

namespace {

using namespace std::chrono;

TEST(Clock, RealSleepUntilMeetsDeadlines) {
  auto& c = sys::realClock();
  auto past = c.now() - milliseconds(5);
  auto t0 = c.now();
  EXPECT_GE(c.sleepUntil(past), t0);  // a deadline in the past returns at once
  EXPECT_LT(c.now() - t0, milliseconds(5));
  for (auto ahead : {microseconds(1200), microseconds(10000)}) {
    auto deadline = c.now() + ahead;
    auto woke = c.sleepUntil(deadline);
    EXPECT_GE(woke, deadline);
  }
}

TEST(Clock, FakeClockJumpsToDeadlines) {
  sys::FakeClock c;
  auto t0 = c.now();
  c.advance(milliseconds(3));
  EXPECT_EQ(c.now() - t0, milliseconds(3));
  // The clock stands at t0 + 3 ms here and lands exactly on the deadline, so equality can be
  // asked; a real sleep is only checked not to wake early.
  EXPECT_EQ(c.sleepUntil(t0 + seconds(1)), t0 + seconds(1));
  EXPECT_EQ(c.sleepUntil(t0), t0 + seconds(1));  // never goes back
}

TEST(OsError, TextHasCode) {
  EXPECT_EQ(sys::osErrorText(2), "No such file or directory (os error 2)");
  EXPECT_EQ(sys::osErrorText(13), "Permission denied (os error 13)");
}

}  // namespace
