/*
 * Grants at most one ask per numbered tick of the output rate.
 */
#include "app/services/output_readback/output_readback.h"

#include <algorithm>
#include <cmath>

namespace tavonel::outputs {

bool FrameClock::due(double t, int32_t num, int32_t den) {
  const double period = static_cast<double>(std::max(1, den)) / std::max(1, num);
  if (period != period_) {  // ticks of another rate are counted afresh
    period_ = period;
    lastTick_ = -1;
  }
  const auto tick = static_cast<int64_t>(std::floor(t / period));
  // At 30 a second, t = 0.040 is tick 1 and needs the last ask by 0.0233.
  if (tick <= lastTick_ || t - lastAsk_ < 0.5 * period) return false;
  lastTick_ = tick;
  lastAsk_ = t;
  return true;
}

}  // namespace tavonel::outputs
