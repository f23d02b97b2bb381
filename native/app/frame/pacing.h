#pragma once
// How fast the operator's window draws: the full rate just after the operator acted or while its
// picture moves by itself, else no faster than the engine's pictures come, and fewer frames while
// Program's ticks run late (present.h paces by it).
#include <chrono>
#include <cstdint>

#include "sys/clock.h"

namespace tavonel {

// The window's full rate.
inline constexpr auto kFramePeriod = std::chrono::microseconds(16600);
// After an event the interface keeps the full rate a little: what the operator did often settles over
// the next frames (a popup placed, a window fitted to its contents).
inline constexpr auto kInputHold = std::chrono::milliseconds(250);

// The window's frame period: `enginePeriod` is the engine's (clamped to 16.6 .. 50 ms), `sinceInput`
// the time since the operator's last event, `moving` whether the picture moves by itself (an animation,
// a lost picture), `strained` whether Program's ticks run late, `busy` how long the frame just run
// took (from the end of the last frame's pacing). The operator's moment keeps the full rate even then;
// an animation gives way to Program with the rest.
sys::Nanos framePeriod(sys::Nanos enginePeriod, sys::Nanos sinceInput, bool moving, bool strained,
                       sys::Nanos busy = sys::Nanos(0));

// Whether Program's ticks run late, from the engine's once-a-second figures: from a second with a late
// tick until five seconds have passed with none.
class ProgramStrain {
 public:
  // One second's figures: `second` tells them from the next second's (its arrival time), `late` its late
  // ticks; `now` the window's clock.
  void note(double second, int64_t late, sys::Instant now);
  bool strained(sys::Instant now) const;

 private:
  double lastSecond_ = -1;
  sys::Instant lastLate_{};
  bool seenLate_ = false;
};

}  // namespace tavonel
