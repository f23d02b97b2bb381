// When an output asks for its next picture, over frame loops of several paces: never more often than
// its rate, and at its rate whenever the loop runs at least that fast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/output_readback/output_readback.h"

using tavonel::outputs::FrameClock;

namespace {

// Asks counted over `seconds` of a loop whose frames come `gaps` apart in turn.
int asks(const std::vector<double>& gaps, double seconds, int num, int den) {
  FrameClock clock;
  int n = 0;
  size_t i = 0;
  for (double t = 0.001; t < seconds; t += gaps[i++ % gaps.size()]) n += clock.due(t, num, den);
  return n;
}

}  // namespace

TEST(FrameClock, AsksAtTheOutputRateWhateverThePaceOfTheLoop) {
  struct Case {
    const char* loop;
    std::vector<double> gaps;
    int num, den, least, most;
  } cases[] = {
      // Faster than the rate, by less than twice: every tick is asked once.
      {"41 Hz", {1.0 / 41}, 30, 1, 89, 90},
      {"60 Hz", {1.0 / 60}, 30, 1, 89, 90},
      {"144 Hz", {1.0 / 144}, 30, 1, 89, 90},
      // Uneven frames, a quick one after a slow one: never two asks within half an interval.
      {"5 ms then 40 ms", {0.005, 0.040}, 30, 1, 60, 90},
      {"59.94 at 75 Hz", {1.0 / 75}, 60000, 1001, 178, 180},
      // Slower than the rate: every frame asks.
      {"20 Hz", {0.05}, 30, 1, 59, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    const int n = asks(c.gaps, 3.0, c.num, c.den);
    EXPECT_GE(n, c.least);
    EXPECT_LE(n, c.most);
  }
}

TEST(FrameClock, ANewRateIsFollowedAtOnce) {
  FrameClock clock;
  double t = 0.001;
  int before = 0, after = 0;
  for (; t < 1; t += 1.0 / 120) before += clock.due(t, 60, 1);
  for (; t < 2; t += 1.0 / 120) after += clock.due(t, 25, 1);
  EXPECT_GE(before, 59);
  EXPECT_GE(after, 24);
  EXPECT_LE(after, 25);
}
