#pragma once
// A work picture made pixel by pixel from a rule of x and y: the test cards the blur, effect and contact
// sheet tests draw on.
#include <cstdint>

#include "raster/effect_passes.h"

namespace raster {

// A w x h picture, all zero, each of whose pixels `paint(x, y, rgba)` then sets.
template <class Paint>
WorkPicture painted(uint32_t w, uint32_t h, Paint paint) {
  WorkPicture p;
  p.resize(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) paint(x, y, p.at(x, y));
  return p;
}

}  // namespace raster
