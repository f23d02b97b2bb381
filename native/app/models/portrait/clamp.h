#pragma once
// The portrait model's clamp of a number into [lo, hi]; unlike std::clamp it is defined for lo > hi
// (hi wins), which a framing's limits can be for a tiny source.
#include <algorithm>

namespace tavonel::portrait {

inline double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace tavonel::portrait
