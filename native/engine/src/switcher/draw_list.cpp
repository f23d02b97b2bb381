/*
 * Builds the lists of parts that a tick draws for Program and Preview, and brings graphics frames
 * from a shared memory section into their layer slot. draw_program_list edits the caller's list in
 * place, and its steps depend on their order: each works on what the earlier ones left. The
 * graphics path keeps its state in GraphicsFrames: read_graphics_frame copies and checks a frame,
 * and graphics_from_section hands it to the compositor.
 */
#include "switcher/draw_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "compositor/layers.h"
#include "core/sections.h"
#include "switcher/squeeze.h"
#include "switcher/transitions.h"
#include "raster/gpu_lock.h"

namespace engine::switcher {

namespace {

// A `since` later than `now` counts as a fade not yet begun.
float fade_fraction(const sources::OverlayEntry& e, sys::Instant now) {
  double secs = std::chrono::duration<double>(now - e.since).count();
  if (!(secs > 0)) return 0;
  return float(std::min(secs / sources::kOverlayFadeSeconds, 1.0));
}

}  // namespace

// A quarter of the way through, an entry switched on is at 0.25 and one switched off at 0.75.
float overlay_level(const sources::OverlayEntry& e, sys::Instant now) {
  float u = fade_fraction(e, now);
  return e.on ? u : 1 - u;
}

std::vector<compositor::DrawPart> overlay_parts(sources::SourceSettings& settings, sys::Instant now,
                                                      const PartFor& part_for) {
  std::vector<compositor::DrawPart> out;
  std::lock_guard lk(settings.overlays_mu);
  auto& list = settings.overlays;
  // An entry goes only when it is off and its fade has run out; one that merely has no part this
  // tick stays listed and is asked for again on the next.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const sources::OverlayEntry& e) { return !e.on && fade_fraction(e, now) >= 1; }),
             list.end());
  for (const auto& e : list) {
    auto p = part_for ? part_for(e.id, true) : std::nullopt;
    if (!p) continue;
    // Multiplied rather than set, so the opacity the part came with still counts.
    p->opacity *= overlay_level(e, now);
    out.push_back(std::move(*p));
  }
  return out;
}

void draw_program_list(std::vector<compositor::DrawPart>& list, std::optional<size_t> program_at,
                       const ProgramListInputs& in) {
  if (in.state && in.state->transition) {
    const Transition& tr = *in.state->transition;
    std::optional<compositor::DrawPart> target, stinger;
    if (in.part_for) {
      target = in.part_for(tr.to, false);
      if (tr.stinger) stinger = in.part_for(tr.stinger->source, false);
    }
    apply_transition(list, program_at, target, stinger, tr, in.now, in.width, in.height);
  }
  // Copied after the transition, so the clean feed shows the move under way.
  if (in.clean) *in.clean = list;
  if (in.settings) {
    auto overlays = overlay_parts(*in.settings, in.now, in.part_for);
    list.insert(list.end(), overlays.begin(), overlays.end());
  }
  if (in.shared && !list.empty()) {
    if (auto S = squeeze_now(*in.shared, in.wall_ms)) squeeze_parts(list, *S);
  }
}

std::vector<compositor::DrawPart> preview_parts(const std::vector<compositor::DrawPart>& program,
                                                      bool overlay_id,
                                                      const std::optional<compositor::DrawPart>& preview,
                                                      const std::optional<compositor::DrawPart>& overlay) {
  std::vector<compositor::DrawPart> out;
  if (!overlay_id) {
    if (preview) out.push_back(*preview);
    return out;
  }
  // `preview` is not used here; the overlay's part goes last, on top of Program as already
  // squeezed and faded.
  out = program;
  if (overlay) out.push_back(*overlay);
  return out;
}

compositor::DrawPart graphics_part() {
  compositor::DrawPart p;
  p.slot = compositor::layers::kGraphics;
  return p;
}

// Frames take turns in the section's slots: with 3 slots, frame 7 lies in slot 1 and its sequence
// must read 14. `buf` may already be overwritten when the result is none, so it must not be a
// picture still on show.
std::optional<uint32_t> read_graphics_frame(const sys::Section& s, uint32_t W, uint32_t H, uint32_t last,
                                            std::vector<uint8_t>& buf) {
  if (s.size() < 256) return std::nullopt;
  const uint32_t n = s.load32(24);
  if (n == 0 || n == last) return std::nullopt;
  if (s.load32(8) != W || s.load32(12) != H) return std::nullopt;
  const uint32_t slots = s.load32(16);
  if (slots == 0) return std::nullopt;
  const uint64_t stride = slot_stride(W, H);
  const uint64_t off = sizeof(protocol::EngineHead) + uint64_t(n % slots) * stride;
  // Widened before multiplying, so the product is not cut to 32 bits.
  const size_t bytes = size_t(W) * H * 4;
  if (off + sizeof(protocol::SlotHead) + bytes > s.size()) return std::nullopt;
  const uint32_t want = n * 2;  // wraps with the frame number, as the writer's does
  if (s.load32(off) != want) return std::nullopt;
  buf.resize(bytes);
  std::memcpy(buf.data(), s.data() + off + sizeof(protocol::SlotHead), bytes);
  if (s.load32(off) != want) return std::nullopt;  // torn: the writer came round again during the copy
  return n;
}

bool graphics_from_section(const sys::Section& s, compositor::CompositorSlot& comp, uint32_t W, uint32_t H,
                           GraphicsFrames& g) {
  // The frame the slot holds is never written again: the next one goes into a buffer held by nothing else.
  auto& buf = g.bufs[0].use_count() > 1 ? g.bufs[1] : g.bufs[0];
  // When both buffers are still held elsewhere, a fresh one takes this place and the old bytes
  // live on with their holder.
  if (!buf || buf.use_count() > 1) buf = std::make_shared<std::vector<uint8_t>>();
  // The copy out of the section runs before the locks are taken, so they are held only for the
  // upload.
  if (auto n = read_graphics_frame(s, W, H, g.last, *buf)) {
    std::lock_guard lk(comp.mu);
    if (comp.compositor) {
      ENGINE_GPU_GUARD();
      comp.compositor->set_layer_video(compositor::layers::kGraphics,
                                       compositor::LayerPicture{buf->data(), buf->size(), nullptr, W, H, true, buf});
      // Set only after an upload: without a compositor the same frame still counts as new on the
      // next tick.
      g.last = *n;
    }
  }
  return g.last != 0;
}

}  // namespace engine::switcher
