#include "switcher/draw_list.h"

#include <algorithm>
#include <chrono>

#include "switcher/squeeze.h"
#include "switcher/transitions.h"

namespace engine::switcher {

namespace {

float fade_fraction(const sources::OverlayEntry& e, sys::Instant now) {
  double secs = std::chrono::duration<double>(now - e.since).count();
  if (!(secs > 0)) return 0;
  return float(std::min(secs / sources::kOverlayFadeSeconds, 1.0));
}

}  // namespace

float overlay_level(const sources::OverlayEntry& e, sys::Instant now) {
  float u = fade_fraction(e, now);
  return e.on ? u : 1 - u;
}

std::vector<d3d11_compositor::DrawPart> overlay_parts(sources::SourceSettings& settings, sys::Instant now,
                                                      const PartFor& part_for) {
  std::vector<d3d11_compositor::DrawPart> out;
  std::lock_guard lk(settings.overlays_mu);
  auto& list = settings.overlays;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const sources::OverlayEntry& e) { return !e.on && fade_fraction(e, now) >= 1; }),
             list.end());
  for (const auto& e : list) {
    auto p = part_for ? part_for(e.id, true) : std::nullopt;
    if (!p) continue;
    p->opacity *= overlay_level(e, now);
    out.push_back(std::move(*p));
  }
  return out;
}

void draw_program_list(std::vector<d3d11_compositor::DrawPart>& list, std::optional<size_t> program_at,
                       const ProgramListInputs& in) {
  if (in.state && in.state->transition) {
    const Transition& tr = *in.state->transition;
    std::optional<d3d11_compositor::DrawPart> target, stinger;
    if (in.part_for) {
      target = in.part_for(tr.to, false);
      if (tr.stinger) stinger = in.part_for(tr.stinger->source, false);
    }
    apply_transition(list, program_at, target, stinger, tr, in.now, in.width, in.height);
  }
  if (in.settings) {
    auto overlays = overlay_parts(*in.settings, in.now, in.part_for);
    list.insert(list.end(), overlays.begin(), overlays.end());
  }
  if (in.shared && !list.empty()) {
    if (auto S = squeeze_now(*in.shared, in.wall_ms)) squeeze_parts(list, *S);
  }
}

}  // namespace engine::switcher
