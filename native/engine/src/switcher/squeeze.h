#pragma once
// Squeezebacks: the whole Program picture shrunk into a rectangle of the frame, fixed or animated in and
// out on the wall clock the main program shares with the engine.
//
//   animated_rect(anim, now_ms)    the rectangle of an animated squeezeback at that instant, or none
//   squeeze_now(shared, now_ms)    the rectangle of this tick (animated first, else fixed), or none
//   squeeze_parts(list, S)         maps the rect of every part into S
//   wall_ms()                      milliseconds since 1970 with sub-millisecond precision (0 before)
#include <array>
#include <optional>
#include <vector>

#include "compositor/compositor.h"
#include "switcher/shared.h"

namespace engine::switcher {

std::optional<std::array<float, 4>> animated_rect(const SqueezeAnim& a, double now_ms);
std::optional<std::array<float, 4>> squeeze_now(SwitcherShared& s, double now_ms);
// Parts placed by their look keep their own placement.
void squeeze_parts(std::vector<compositor::DrawPart>& list, const std::array<float, 4>& S);
double wall_ms();

}  // namespace engine::switcher
