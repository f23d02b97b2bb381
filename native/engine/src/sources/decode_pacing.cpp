/*
 * Turns picture times into instants on the steady clock: stream timestamps become a running media
 * time, live arrivals set the origin that media time counts from, and due instants move onto the
 * program clock's ticks. Media time is in seconds, instants are in nanoseconds. Both clock classes
 * carry state from one item to the next and take no lock, so sharing one between threads needs the
 * caller's.
 */
#include "sources/decode_pacing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace engine::sources {

std::atomic<uint64_t> give_way_until_ns{0};
std::atomic<uint64_t> gave_way_us{0};

// Saturates, since casting an out-of-range double to int32_t is undefined; NaN gives 0.
int32_t ceil_count(double v) {
  if (std::isnan(v)) return 0;
  double c = std::ceil(v);
  if (c >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (c <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(c);
}

PacingLimits PacingLimits::of(double stated) {
  PacingLimits l;
  // A NaN fails both comparisons and so falls back to 1/30 too. A period of 0.04 gives
  // max_read_ahead 38, backward_jump -0.1 and forward_jump 2.
  l.period = stated > 0.001 && stated < 1.0 ? stated : 1.0 / 30;
  l.max_read_ahead = std::clamp(ceil_count(1.5 / l.period), 8, 180);
  l.read_ahead = std::clamp(ceil_count(0.4 / l.period), 2, l.max_read_ahead);
  l.shortest = std::max(l.period, 0.02);
  l.backward_jump = -2.5 * l.shortest;
  l.forward_jump = std::max(30 * l.period, 2.0);
  l.late_drop = std::max(2 * l.period, 0.08);
  return l;
}

double MediaClock::place(double t, bool known, bool restart, bool ts_discont, const PacingLimits& l) {
  if (!started) {
    started = true;
    offset = known ? -t : 0;
    media = 0;
    previous = known ? t : 0;
    return media;
  }
  double expected = previous + l.period;
  double tt = known ? t : expected;
  double delta = tt - previous;
  // Rebases so that this picture lands one period after the last: with period 0.04, media 5 and a
  // timestamp falling from 10 to 0, offset becomes 5.04. A smaller step back keeps the offset, and
  // the max below holds media still.
  if (delta < l.backward_jump || restart || (ts_discont && delta > l.forward_jump)) offset = l.period + media - tt;
  media = std::max(media, tt + offset);
  previous = tt;
  return media;
}

bool LiveClock::note(double media, int64_t now_ns, int64_t margin_ns) {
  const bool first = !started_;
  if (first) {
    started_ = true;
    first_ns_ = now_ns;
    window_end_ = now_ns + kSettleNs + kWindowNs;
  }
  // Items that come while the clock settles count as if they came at its end, so an early burst
  // does not set the origin.
  const int64_t at = std::max(now_ns, first_ns_ + kSettleNs);
  const int64_t need = at + margin_ns - static_cast<int64_t>(media * 1e9);  // the origin this item needs
  bool moved = false;
  // A late item pushes the origin later, but one later than kMostLateNs is left late rather than
  // delaying all that follow.
  if (first || (need > origin_ && need - origin_ <= kMostLateNs)) {
    origin_ = need;
    moved = true;
  }
  window_spare_ = std::min(window_spare_, std::max<int64_t>(origin_ - need, 0));
  if (now_ns >= window_end_) {
    // Even the tightest item of the window had time to spare, so the origin comes earlier, by
    // kStepMostNs at most and leaving kSlackNs. One late item makes the spare 0 and prevents this.
    if (window_spare_ > 2 * kSlackNs && window_spare_ != INT64_MAX) {
      origin_ -= std::min(window_spare_ - kSlackNs, kStepMostNs);
      moved = true;
    }
    window_spare_ = INT64_MAX;
    window_end_ = now_ns + kWindowNs;
  }
  return moved;
}

uint64_t engine_now_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {
std::mutex g_reader_mu;
std::function<ProgramClockView()> g_reader;
}  // namespace

void set_program_clock_reader(std::function<ProgramClockView()> reader) {
  std::lock_guard lk(g_reader_mu);
  g_reader = std::move(reader);
}

ProgramClockView read_program_clock() {
  // The reader runs under this lock, so it must not call back into either function.
  std::lock_guard lk(g_reader_mu);
  return g_reader ? g_reader() : ProgramClockView{};
}

// Gives the instant half a frame before the first tick at or after due_ns, which can precede
// due_ns: at 50/1 with origin 0, 25 ms and 35 ms both give 30 ms, for the tick at 40.
uint64_t align_to_program(uint64_t due_ns, const ProgramClockView& c) {
  if (c.fps_num == 0 || c.fps_den == 0 || c.origin_plus_one == 0) return due_ns;
  uint64_t origin = c.origin_plus_one - 1;
  if (due_ns <= origin) return due_ns;
  using u128 = unsigned __int128;
  // With fps_num 60000 a 64-bit product would overflow after about 85 hours.
  u128 e = due_ns - origin;
  u128 b = static_cast<u128>(c.fps_den) * 1000000000u;
  u128 ne = static_cast<u128>(c.fps_num) * e;
  u128 nb = (ne + b - 1) / b * b;  // smallest multiple of B not below num x E
  u128 half = static_cast<u128>(c.fps_den) * 500000000u;
  if (nb < half) return origin;
  return origin + static_cast<uint64_t>((nb - half) / c.fps_num);
}

int64_t shown_after(int64_t due) {
  const ProgramClockView c = read_program_clock();
  if (!c.fps_num || !c.fps_den || !c.origin_plus_one || due <= static_cast<int64_t>(c.origin_plus_one - 1)) return 0;
  const int64_t half = static_cast<int64_t>(static_cast<unsigned __int128>(c.fps_den) * 500000000u / c.fps_num);
  const int64_t aligned = static_cast<int64_t>(align_to_program(static_cast<uint64_t>(due), c));
  // Adding the half frame back gives the tick itself: 25 ms in the example above gives 15.
  return std::max<int64_t>(aligned + half - due, 0);
}

uint64_t align_with_sound(uint64_t due_ns, int64_t heard_after_ns, const ProgramClockView& c) {
  if (c.fps_num == 0 || c.fps_den == 0 || c.origin_plus_one == 0) return due_ns;
  const int64_t half = static_cast<int64_t>(static_cast<unsigned __int128>(c.fps_den) * 500000000u / c.fps_num);
  const int64_t heard_less_half = static_cast<int64_t>(due_ns) + heard_after_ns - half;
  if (heard_less_half <= static_cast<int64_t>(c.origin_plus_one - 1)) return align_to_program(due_ns, c);
  // The first tick at or after half a frame before the sound is the tick nearest it.
  return align_to_program(static_cast<uint64_t>(heard_less_half), c);
}

uint64_t align_beside_mixer(uint64_t came_ns, const ProgramClockView& c) {
  return align_with_sound(came_ns, kMixerCaptureLagNs, c);
}

// Only ever moves the deadline later; a failed exchange reloads cur, so a later value from another
// thread ends the loop.
void raise_give_way(uint64_t until) {
  uint64_t cur = give_way_until_ns.load(std::memory_order_acquire);
  while (cur < until && !give_way_until_ns.compare_exchange_weak(cur, until, std::memory_order_acq_rel)) {
  }
}

}  // namespace engine::sources
