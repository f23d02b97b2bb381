#pragma once
// A work picture made pixel by pixel from a rule of x and y: the test cards the blur, effect and contact
// sheet tests draw on.
#include <algorithm>
#include <cmath>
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

// A keyed card: an opaque disc with a soft rim a little left of the middle, `radius` a share of the
// height, on green pixels keyed out to alpha 0; `blue(x)` is the disc's blue at column x.
template <class Blue>
WorkPicture keyedDisc(uint32_t w, uint32_t h, float radius, Blue blue) {
  return painted(w, h, [&](uint32_t x, uint32_t y, uint8_t* o) {
    const float d = std::hypot(float(x) - w * 0.45f, float(y) - h * 0.5f) / (h * radius);
    const float a = std::clamp((1.1f - d) * 4, 0.f, 1.f);
    if (a <= 0) o[0] = 0, o[1] = 255, o[2] = 0, o[3] = 0;
    else o[0] = 240, o[1] = uint8_t(120 + (x * 13) % 100), o[2] = blue(x), o[3] = uint8_t(std::lround(a * 255));
  });
}

}  // namespace raster
