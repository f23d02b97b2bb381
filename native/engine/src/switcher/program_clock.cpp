/*
 * Turns a frame rate into tick deadlines on a fixed grid and picks the tick to run next. next_tick
 * moves the clock reading back by half_period and looks for the first grid point at or after it,
 * on the same tick_offset_ns that tick_deadline uses.
 */
#include "switcher/program_clock.h"

#include <algorithm>

namespace engine::switcher {

namespace {
constexpr unsigned __int128 kNsCap = static_cast<unsigned __int128>(1) << 62;
}

ClockRate normalise_rate(uint32_t fps_num, uint32_t fps_den, uint32_t monitor_fps) {
  ClockRate r;
  r.fps_num = fps_num == 0 ? 1 : fps_num;
  r.fps_den = fps_den == 0 ? 1 : fps_den;
  r.monitor_fps = std::clamp<uint32_t>(monitor_fps, 1, 30);
  return r;
}

int64_t tick_offset_ns(uint64_t k, uint32_t fps_num, uint32_t fps_den) {
  unsigned __int128 n = static_cast<unsigned __int128>(k) * fps_den * 1000000000u / (fps_num == 0 ? 1 : fps_num);
  return static_cast<int64_t>(std::min(n, kNsCap));
}

sys::Instant tick_deadline(sys::Instant t0, uint64_t k, const ClockRate& r) {
  return t0 + sys::Nanos(tick_offset_ns(k, r.fps_num, r.fps_den));
}

sys::Nanos half_period(const ClockRate& r) {
  // Needs a non-zero fps_num, which normalise_rate ensures; at 30000/1001 the result is 16,683,333
  // ns.
  unsigned __int128 n = static_cast<unsigned __int128>(r.fps_den) * 1000000000u / (2u * static_cast<uint64_t>(r.fps_num));
  return sys::Nanos(static_cast<int64_t>(std::min(n, kNsCap)));
}

NextTick next_tick(sys::Instant t0, uint64_t k, sys::Instant now, const ClockRate& r) {
  // The first tick whose deadline is at least `since` after t0 is the first still due.
  const int64_t since = std::chrono::duration_cast<sys::Nanos>(now - t0).count() - half_period(r).count();
  const uint64_t first = k + 1;
  // A negative since also ends here, so the unsigned division below sees only positive values.
  if (since <= tick_offset_ns(first, r.fps_num, r.fps_den)) return {first, 0};
  // floor(since x num / (den x 1e9)) is that tick or the one before it.
  const unsigned __int128 q = static_cast<unsigned __int128>(since) * r.fps_num / (static_cast<uint64_t>(r.fps_den) * 1000000000u);
  // At 50/1 with k = 3 and now 135 ms after t0, since is 125 ms and q is 6; tick 6 is due at 120
  // ms, so the loop moves on to 7 and 3 ticks are skipped.
  uint64_t n = std::max<uint64_t>(first, static_cast<uint64_t>(q));
  while (tick_offset_ns(n, r.fps_num, r.fps_den) < since) ++n;
  return {n, n - first};
}

uint32_t monitor_period_ms(const ClockRate& r) { return 1000u / r.monitor_fps; }

}  // namespace engine::switcher
