#include "app/frame/pacing.h"

#include <algorithm>

namespace tavonel {

namespace {

using std::chrono::milliseconds;

constexpr auto kLongestPeriod = milliseconds(50);
// While Program's ticks run late the window draws ten frames a second at most: on a machine that is
// short of processors a frame of a maximised window costs a software rasteriser as much as several of
// Program's ticks, and the operator's clicks and keys still wake it at once.
constexpr auto kGivingWayPeriod = milliseconds(100);
// ... and waits at least as long as its last frame took (up to this long): where frames take as long
// as the period, the window would never be found waiting, and a click would first wait for the rest
// of the frame it came in, whose picture is about to show without it.
constexpr auto kLongestGivingWayWait = milliseconds(200);
constexpr auto kStrainHold = std::chrono::seconds(5);

}  // namespace

sys::Nanos framePeriod(sys::Nanos enginePeriod, sys::Nanos sinceInput, bool moving, bool strained, sys::Nanos busy) {
  if (sinceInput < kInputHold) return kFramePeriod;
  const sys::Nanos engine = std::clamp<sys::Nanos>(enginePeriod, kFramePeriod, kLongestPeriod);
  if (strained) {
    const sys::Nanos drawn = std::max<sys::Nanos>(busy, sys::Nanos(0));
    return std::max({engine, sys::Nanos(kGivingWayPeriod), drawn + std::min<sys::Nanos>(drawn, kLongestGivingWayWait)});
  }
  return moving ? sys::Nanos(kFramePeriod) : engine;
}

void ProgramStrain::note(double second, int64_t late, sys::Instant now) {
  if (second == lastSecond_) return;
  lastSecond_ = second;
  if (late > 0) lastLate_ = now, seenLate_ = true;
}

bool ProgramStrain::strained(sys::Instant now) const { return seenLate_ && now - lastLate_ < kStrainHold; }

}  // namespace tavonel
