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
  unsigned __int128 n = static_cast<unsigned __int128>(r.fps_den) * 1000000000u / (2u * static_cast<uint64_t>(r.fps_num));
  return sys::Nanos(static_cast<int64_t>(std::min(n, kNsCap)));
}

uint32_t monitor_period_ms(const ClockRate& r) { return 1000u / r.monitor_fps; }

}  // namespace engine::switcher
