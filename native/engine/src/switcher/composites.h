#pragma once
// Composites: pictures made of other sources, each drawn every tick into its own layer slot so that a
// source id equal to the composite's id shows that layer wherever it is used.
//
//   render_passes     up to three passes in id order; a composite waits while one of its parts names
//                     another composite not drawn yet, so nesting works three deep and composites that
//                     name each other (or chains deeper than three) are never drawn
//   place_part        one part's destination and scissor: contained, covering (cropped to its box) or
//                     stretched into its box, clipped to the box, the clip and the frame
//   draw_composite    clears the composite's target to its premultiplied background and draws the parts
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compositor/compositor.h"
#include "switcher/shared.h"

namespace engine::switcher {

// Visits the composites of the snapshot in passes; `render` says whether one was drawn. Returns the ids
// drawn this tick.
std::map<std::string, uint64_t> render_passes(
    const std::map<std::string, Composite>& snapshot,
    const std::function<bool(const std::string& id, const Composite& c)>& render);

enum class PartFit { contain, cover, stretch };

struct PartPlacement {
  float dst[4] = {};        // x, y, w, h in the composite's frame, 0..1
  int32_t scissor[4] = {};  // left, top, right, bottom in whole pixels
};

// Where a pw x ph picture goes in a W x H composite; none when the part has no area or its scissor is empty.
std::optional<PartPlacement> place_part(const std::array<float, 4>& rect, const std::array<float, 4>& clip,
                                        PartFit fit, uint32_t pw, uint32_t ph, uint32_t W, uint32_t H);

// One part ready to draw: the layer it shows and how. `effects` carries the source's own treatment
// (background, regions and look chain, feed effects, look), as it has on Program; when its look places
// the picture, `effects.dst` is that place as fractions of the part's box.
struct BuiltPart {
  uint64_t layer = 0;
  float opacity = 1;
  PartFit fit = PartFit::contain;
  std::array<float, 4> rect{}, clip{};
  compositor::DrawPart effects;
};

// Draws the composite into its slot at W x H (the slot's picture becomes that target). Call with the
// compositor lock and the GPU lock held. The error text, or none.
std::optional<std::string> draw_composite(compositor::Compositor& comp, uint64_t slot, uint32_t W, uint32_t H,
                                          const std::array<float, 4>& bg, const std::vector<BuiltPart>& parts);

}  // namespace engine::switcher
