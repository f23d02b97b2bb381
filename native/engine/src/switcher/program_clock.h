#pragma once
// The program clock's arithmetic: the rate as the switcher keeps it, the deadline of each tick on an
// absolute grid from t0, half a period (the lateness bound), the tick that comes next and the monitor
// period.
//
// Deadlines come from t0 and the tick number, never by adding periods, so the grid does not drift:
// at 30000/1001 tick 30,000 lands exactly 1001 s after t0. A tick whose deadline passed more than half a
// period ago is left out rather than run late: after a stall the clock goes on with the first tick still
// due, on the same grid, instead of running the ticks it missed back to back (a burst of hundreds of
// ticks a second that no output wants and that hides the stall from the figures).
#include <cstdint>

#include "sys/clock.h"

namespace engine::switcher {

struct ClockRate {
  uint32_t fps_num = 1;
  uint32_t fps_den = 1;
  uint32_t monitor_fps = 1;
};

// 0 counts as 1 for every value; the monitor rate is held to at most 30.
ClockRate normalise_rate(uint32_t fps_num, uint32_t fps_den, uint32_t monitor_fps);

// floor(k x den x 1e9 / num) nanoseconds, in 128-bit arithmetic; held below 2^62 so instants stay valid.
int64_t tick_offset_ns(uint64_t k, uint32_t fps_num, uint32_t fps_den);
sys::Instant tick_deadline(sys::Instant t0, uint64_t k, const ClockRate& r);
// Half of one frame period, rounded down to the nanosecond.
sys::Nanos half_period(const ClockRate& r);
// The tick after tick k (0 before the first) with the clock at `now`: k + 1, unless `now` is more than
// half a period past its deadline; then the first tick that is not, and how many were left out.
struct NextTick {
  uint64_t k = 0;
  uint64_t skipped = 0;
};
NextTick next_tick(sys::Instant t0, uint64_t k, sys::Instant now, const ClockRate& r);

// 1000 / monitor_fps milliseconds, in integer division.
uint32_t monitor_period_ms(const ClockRate& r);

}  // namespace engine::switcher
