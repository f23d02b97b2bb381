#pragma once
// A media length as read from outside (a media file's header, a probe, the engine's "source_opened",
// a video-site page, a playlist or project file): seconds, or 0 for "no length" (a live source, or a
// length not known). A text such as "1e999" reads as infinity and a file header can claim billions
// of years; neither is a length anything can play, wait for or add up, so both read as 0.
//
//   mediaLength (seconds)   the length, or 0 when it is not a number above 0 and at most kMaxMediaSeconds
#include <cmath>

namespace tavonel {

// 31 days: longer than any clip a show plays out, short enough that every sum of clips stays exact.
inline constexpr double kMaxMediaSeconds = 31.0 * 24 * 3600;

inline double mediaLength(double seconds) {
  return std::isfinite(seconds) && seconds > 0 && seconds <= kMaxMediaSeconds ? seconds : 0;
}

}  // namespace tavonel
