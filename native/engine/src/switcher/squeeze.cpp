/*
 * Works out the rectangle Program is squeezed into at a given moment and maps drawing parts into
 * it. squeeze_now takes its two locks one after the other, never together, and falls back to the
 * fixed rectangle when the animated one gives none.
 */
#include "switcher/squeeze.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace engine::switcher {

std::optional<std::array<float, 4>> animated_rect(const SqueezeAnim& a, double now_ms) {
  if (!a.on) return std::nullopt;
  const double ms = std::max(a.ms, 1.0);
  // A positive out runs the move backwards from that time. With out 0, ms 400, start 1000 and now
  // 1100, t is 0.25, e is 0.15625 and a target width of 0.5 gives 0.921875.
  double t = a.out > 0 ? 1 - (now_ms - a.out) / ms : (now_ms - a.start) / ms;
  // The negated test also turns NaN into 0.
  if (!(t >= 0)) t = 0;
  t = std::min(t, 1.0);
  const double e = t * t * (3 - 2 * t);
  if (!(e > std::ldexp(1.0, -150))) return std::nullopt;
  return std::array<float, 4>{float(a.target[0] * e), float(a.target[1] * e), float(1 + (a.target[2] - 1) * e),
                              float(1 + (a.target[3] - 1) * e)};
}

std::optional<std::array<float, 4>> squeeze_now(SwitcherShared& s, double now_ms) {
  {
    std::lock_guard lk(s.squeeze_anim_mu);
    if (s.squeeze_anim.on) {
      auto r = animated_rect(s.squeeze_anim, now_ms);
      if (r) return r;
    }
  }
  std::lock_guard lk(s.squeeze_rect_mu);
  if (s.squeeze_rect.on) return s.squeeze_rect.rect;
  return std::nullopt;
}

void squeeze_parts(std::vector<compositor::DrawPart>& list, const std::array<float, 4>& S) {
  for (auto& p : list) {
    // With S = {0.5, 0, 0.5, 0.5}, a part at x 0.5 and 0.5 wide lands at x 0.75, 0.25 wide.
    p.dst[0] = S[0] + S[2] * p.dst[0];
    p.dst[1] = S[1] + S[3] * p.dst[1];
    p.dst[2] = S[2] * p.dst[2];
    p.dst[3] = S[3] * p.dst[3];
  }
}

double wall_ms() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ns > 0 ? double(ns) / 1e6 : 0.0;
}

}  // namespace engine::switcher
