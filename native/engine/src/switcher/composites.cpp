/*
 * Orders and draws composites through the compositor backend's layer slots. render_passes visits
 * the snapshot so that a composite follows the ones it shows, and leaves the drawing to its
 * callback. draw_composite fills one slot's target: it takes each part from another slot, has
 * place_part compute the box and scissor, and draws the parts in list order. The slots are the
 * shared state, so a part shows whatever its slot holds at that moment.
 */
#include "switcher/composites.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine::switcher {

namespace {

// min and max in double precision that ignore a value that is not a number.
double min_num_d(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double max_num_d(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// Casting a double outside the int32 range is undefined, so the value is clamped first.
int32_t held(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  if (v <= double(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// Ids come in map order and a drawn id counts at once: with a inside b inside c one pass draws all
// three, while c inside b inside a takes three. When `render` returns false, the composite is
// tried again in the next pass and those that show it keep waiting.
std::map<std::string, uint64_t> render_passes(
    const std::map<std::string, Composite>& snapshot,
    const std::function<bool(const std::string& id, const Composite& c)>& render) {
  std::map<std::string, uint64_t> rendered;
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& [id, c] : snapshot) {
      if (rendered.count(id)) continue;
      // A part that names the composite itself, or a source outside the snapshot, does not hold it
      // back.
      bool waits = false;
      for (const CompPart& p : c.parts)
        if (p.src != id && snapshot.count(p.src) && !rendered.count(p.src)) waits = true;
      if (waits) continue;
      if (render(id, c)) rendered[id] = c.slot;
    }
  }
  return rendered;
}

std::optional<PartPlacement> place_part(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                                        PartFit fit, uint32_t pw, uint32_t ph, uint32_t W, uint32_t H) {
  // Single precision, as the part's numbers come: 0.6 x 1920 is then 1152, not a hair above it.
  const float Rx = rect[0] * float(W), Ry = rect[1] * float(H), Rw = rect[2] * float(W), Rh = rect[3] * float(H);
  // Negated comparisons also refuse a box size that is not a number.
  if (!(Rw >= 1) || !(Rh >= 1) || pw == 0 || ph == 0) return std::nullopt;
  float Dw = Rw, Dh = Rh;
  if (fit != PartFit::stretch) {
    const float sx = Rw / float(pw), sy = Rh / float(ph);
    // A 1920x1080 picture in a 960x1080 box has sx 0.5 and sy 1: contain gives 960x540, 270 pixels
    // down the box; cover gives 1920x1080 starting 480 pixels left of it, which the scissor crops.
    const float scale = fit == PartFit::contain ? std::min(sx, sy) : std::max(sx, sy);
    Dw = float(pw) * scale, Dh = float(ph) * scale;
  }
  PartPlacement p;
  p.dst[0] = (Rx + (Rw - Dw) / 2) / float(W);
  p.dst[1] = (Ry + (Rh - Dh) / 2) / float(H);
  p.dst[2] = Dw / float(W);
  p.dst[3] = Dh / float(H);
  // Edges round outward, so a pixel the box covers only partly is still drawn.
  const double left = std::floor(max_num_d(max_num_d(clip[0] * float(W), Rx), 0));
  const double top = std::floor(max_num_d(max_num_d(clip[1] * float(H), Ry), 0));
  const double right = std::ceil(min_num_d(min_num_d((clip[0] + clip[2]) * float(W), Rx + Rw), W));
  const double bottom = std::ceil(min_num_d(min_num_d((clip[1] + clip[3]) * float(H), Ry + Rh), H));
  if (!(left < right) || !(top < bottom)) return std::nullopt;
  p.scissor[0] = held(left), p.scissor[1] = held(top), p.scissor[2] = held(right), p.scissor[3] = held(bottom);
  return p;
}

std::optional<std::string> draw_composite(compositor::Compositor& comp, uint64_t slot, uint32_t W, uint32_t H,
                                          const std::array<float, 4>& bg, const std::vector<BuiltPart>& parts) {
  compositor::RasterBackend& b = comp.backend();
  auto t = b.layer_targets.find(slot);
  if (t == b.layer_targets.end() || t->second.width != W || t->second.height != H) {
    auto made = compositor::make_target(*b.device, W, H);
    if (!made) return made.error;
    t = b.layer_targets.insert_or_assign(slot, *made).first;
  }
  const compositor::WorkTarget target = t->second;
  // Resizing can move the slots, so references into the vector are taken only after it.
  if (slot >= b.slots.size()) b.slots.resize(slot + 1);
  compositor::LayerSlot& own = b.slots[slot];
  own = compositor::LayerSlot{};
  own.texture = target.texture;
  own.view = target.view;
  own.width = W, own.height = H;
  own.kind = compositor::SlotKind::Picture;
  own.premultiplied = true;  // cleared and blended premultiplied
  const float clear[4] = {bg[0] * bg[3], bg[1] * bg[3], bg[2] * bg[3], bg[3]};
  b.device->clear(target.view, clear);
  for (const BuiltPart& p : parts) {
    // A part showing this very slot would read the target being drawn into.
    if (p.layer == slot || p.layer >= b.slots.size()) continue;
    const compositor::LayerSlot& src = b.slots[p.layer];
    if (src.kind == compositor::SlotKind::Empty || src.width == 0 || src.height == 0) continue;
    auto placed = place_part(p.rect, p.clip, p.fit, src.width, src.height, W, H);
    if (!placed) continue;
    compositor::DrawPart d = p.effects;
    if (d.look) {
      // The look's place is a fraction of the box, mapped here to the frame: box x 0.5, width 0.5
      // with look x 0.5 gives 0.75. The scissor still comes from place_part.
      for (int k = 0; k < 2; ++k) {
        d.dst[k] = p.rect[k] + p.effects.dst[k] * p.rect[k + 2];
        d.dst[k + 2] = p.effects.dst[k + 2] * p.rect[k + 2];
      }
    } else {
      std::copy(std::begin(placed->dst), std::end(placed->dst), d.dst);
    }
    d.slot = p.layer;
    d.opacity = p.opacity;
    comp.draw_parts(target.view, W, H, {d}, nullptr, placed->scissor);
  }
  return std::nullopt;
}

}  // namespace engine::switcher
