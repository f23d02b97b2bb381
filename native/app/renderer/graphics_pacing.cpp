#include "app/renderer/graphics_pacing.h"

namespace tavonel::renderer {

std::string notePacing(GraphicsPacing& p, int64_t serial, const PacingCounts& c, double now) {
  // A serial that differs (also one that went back, after an engine restart) is a new record.
  if (serial > 0 && serial != p.serial) {
    p.serial = serial;
    if (p.windowStart < 0) p.windowStart = now;
    p.sums.frames += c.frames;
    p.sums.fresh += c.fresh;
    p.sums.repeats += c.repeats;
    p.sums.dropped += c.dropped;
  }
  if (p.windowStart < 0 || now - p.windowStart < 10.0) return {};
  std::string line;
  if (p.sums.fresh > 0)
    line = "graphics pacing (10 s): " + std::to_string(p.sums.fresh) + " new, " + std::to_string(p.sums.repeats) +
           " repeated, " + std::to_string(p.sums.dropped) + " dropped, of " + std::to_string(p.sums.frames) +
           " Program frames";
  p.sums = PacingCounts{};
  p.windowStart = now;
  return line;
}

}  // namespace tavonel::renderer
