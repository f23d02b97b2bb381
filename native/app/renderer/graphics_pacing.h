#pragma once
// How the engine paced the graphics overlay: the switcher's statistics (new, repeated and dropped
// overlay pictures over the Program frames) summed over windows of at least 10 s of the interface
// clock, said in one log line per window in which a new overlay picture arrived.
//
//   notePacing (pacing, serial, counts, now)   once a frame with the statistics' serial (the number of
//                                              records received) and the newest record's counts; returns
//                                              the line to log when a window closes with new pictures,
//                                              else empty
#include <cstdint>
#include <string>

namespace tavonel::renderer {

struct PacingCounts {
  int64_t frames = 0, fresh = 0, repeats = 0, dropped = 0;
};

struct GraphicsPacing {
  int64_t serial = 0;          // the statistics' serial last added
  double windowStart = -1;     // interface seconds; -1: no record yet
  PacingCounts sums;
};

std::string notePacing(GraphicsPacing& pacing, int64_t serial, const PacingCounts& counts, double now);

}  // namespace tavonel::renderer
