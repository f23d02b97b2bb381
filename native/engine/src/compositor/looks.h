#pragma once
// A source's picture effects as the composite pass draws them: the feed's key and grade become the layer
// program's settings, and a look (its 52 numbers, crop, aspect rule and placement) becomes the look
// program's settings with the frame's rectangle or placement on the output.
//
//   feed_effects(fx)                          the layer program's key and grade
//   look_constants(look, sw, sh, ow, oh, fit)  the look program's settings and where the frame goes
#include <cstdint>
#include <optional>

#include "compositor/compositor.h"
#include "core/command.h"

namespace compositor {

raster::FeedEffects feed_effects(const protocol::Fx& fx);

struct LookConstants {
  PartLook look;
  float dst[4] = {0, 0, 1, 1};  // the frame's rectangle in output space 0..1 when not positioned
};

// fit_mode: the engine-wide fit mode (0 fit, 1 fill, 2 stretch), followed by a look that is not
// positioned; none: the frame fits inside the output.
LookConstants look_constants(const protocol::Look& look, uint32_t src_w, uint32_t src_h, uint32_t out_w,
                             uint32_t out_h, std::optional<uint8_t> fit_mode);

}  // namespace compositor
