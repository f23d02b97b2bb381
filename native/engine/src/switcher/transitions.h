#pragma once
// Transitions and stingers: what a move under way does to the Program draw list on each tick.
//
// A move is stateless between ticks: every tick recomputes its parts from the move, the time elapsed
// (or the T-bar position) and the current parts of the outgoing picture A (Program) and the incoming B
// (the target), so a change of either picture shows at once.
//
//   transition_progress(tr, now)    linear progress t, 0..1 (the T-bar position for a held move)
//   ease(t)                         s = t^2 (3 - 2t)
//   move_part / scale_part / transform_part    the part operations the kinds are made of
//   transition_parts(kind, A, B, t, W, H)    the parts that show one drawn kind at progress t
//   apply_transition(list, at, B, stinger, tr, now, W, H)  rewrites the Program part of a draw list
#include <cstdint>
#include <optional>
#include <vector>

#include "compositor/compositor.h"
#include "switcher/shared.h"
#include "sys/clock.h"

namespace engine::switcher {

using compositor::DrawPart;

float transition_progress(const Transition& tr, sys::Instant now);
float ease(float t);

// Whether the part is placed by its look (centre and half extents in output pixels, a rotation).
bool is_placed(const DrawPart& p);
// Adds (dx, dy) output units to the rect, or (dx W, dy H) pixels to the placement's centre.
void move_part(DrawPart& p, float dx, float dy, uint32_t W, uint32_t H);
// Scales by k about the centre of the output.
void scale_part(DrawPart& p, float k, uint32_t W, uint32_t H);
// Turns a rect into a placement (with the neutral look) and adds `radians` to its rotation.
void transform_part(DrawPart& p, float radians, uint32_t W, uint32_t H);

// The parts of one drawn kind at linear progress t, in drawing order. A absent: Program had no picture.
std::vector<DrawPart> transition_parts(TransitionKind kind, const std::optional<DrawPart>& a, const DrawPart& b,
                                       float t, uint32_t W, uint32_t H);

// Rewrites `list` for the move under way: `at` is the index of the Program part (none when Program had
// no picture), `target` the target's part, `stinger` the stinger source's part. Parts after the
// Program part keep their place on top.
void apply_transition(std::vector<DrawPart>& list, std::optional<size_t> at, const std::optional<DrawPart>& target,
                      const std::optional<DrawPart>& stinger, const Transition& tr, sys::Instant now, uint32_t W,
                      uint32_t H);

}  // namespace engine::switcher
