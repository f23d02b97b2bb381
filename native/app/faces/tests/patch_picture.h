#pragma once
// A dark RGBA picture with one bright, shaded square patch that the tests move about: what the tracker
// locks onto and where the scripted face finder says a face is.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/faces/regions.h"

namespace tavonel::faces::testing {

struct PatchPicture {
  int width, height, side;
  double cx = -1, cy = -1;  // the patch's centre, fractions; negative: no patch
  std::vector<uint8_t> rgba;

  PatchPicture(int w, int h) : width(w), height(h), side(std::max(8, w / 16)), rgba(size_t(w) * h * 4) { draw(); }

  void move(double x, double y) {
    cx = x, cy = y;
    draw();
  }
  // The patch's square, grown by `scale` about its centre, in fractions.
  NormRect patchRect(double scale = 1) const {
    const double w = side * scale / width, h = side * scale / height;
    return {cx - w / 2, cy - h / 2, w, h};
  }

 private:
  void draw() {
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 30, rgba[i + 3] = 255;
    if (cx < 0) return;
    const int x0 = int(cx * width) - side / 2, y0 = int(cy * height) - side / 2;
    for (int y = std::max(0, y0); y < std::min(height, y0 + side); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x0 + side); ++x) {
        uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
        const uint8_t v = static_cast<uint8_t>(170 + ((x - x0) * 80) / side);  // shaded left to right
        p[0] = p[1] = p[2] = v;
      }
  }
};

}  // namespace tavonel::faces::testing
