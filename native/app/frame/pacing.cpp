#include "app/frame/pacing.h"

#include <algorithm>

namespace tavonel {

namespace {

using std::chrono::milliseconds;

constexpr auto kLongestPeriod = milliseconds(50);
// While Program's ticks run late the window draws ten frames a second: on a machine that is short of
// processors a frame of a maximised window costs a software rasteriser as much as several of Program's
// ticks, and the operator's clicks and keys still wake it at once.
constexpr auto kGivingWayPeriod = milliseconds(100);
constexpr auto kStrainHold = std::chrono::seconds(5);

}  // namespace

sys::Nanos framePeriod(sys::Nanos enginePeriod, sys::Nanos sinceInput, bool moving, bool strained) {
  if (sinceInput < kInputHold) return kFramePeriod;
  const sys::Nanos engine = std::clamp<sys::Nanos>(enginePeriod, kFramePeriod, kLongestPeriod);
  if (strained) return std::max<sys::Nanos>(engine, kGivingWayPeriod);
  return moving ? sys::Nanos(kFramePeriod) : engine;
}

void ProgramStrain::note(double second, int64_t late, sys::Instant now) {
  if (second == lastSecond_) return;
  lastSecond_ = second;
  if (late > 0) lastLate_ = now, seenLate_ = true;
}

bool ProgramStrain::strained(sys::Instant now) const { return seenLate_ && now - lastLate_ < kStrainHold; }

}  // namespace tavonel
