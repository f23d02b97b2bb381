#pragma once
// The layer programs of the composite pass as kernels of the software device: the vertex program that
// places a layer's quad (a rectangle, or a rotated frame), the rasteriser that turns it into row spans
// (pixel centres, top-left rule), the pixel programs ps_layer and ps_look with their bilinear clamp
// sampling, and premultiplied "over" blending into an RGBA target.
//
// Axis-aligned quads from RGBA, BGRA and NV12 layers take a separable path: each source row pair is
// blended once per output row and the horizontal taps come from per-column tables. Everything else
// (rotated frames, P010 layers) samples per pixel.
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/device.h"

namespace compositor {

enum class PixelProgram { Layer, Look };

// One draw of the layer programs: the bound views and the two constant blocks.
struct LayerDraw {
  raster::Plane tex;     // RGBA/BGRA picture, or the Y plane
  raster::Plane tex_uv;  // the CbCr plane of a two-plane layer (else the same as tex)
  PixelProgram program = PixelProgram::Layer;
  // cbuffer D
  float dst[4] = {0, 0, 1, 1};
  float params[4] = {1, 0, 0, 0};  // opacity, two-plane, premultiplied, mode (0 rect, 1 placed, 3 black)
  float wipe[4] = {0, 0, -1, 0};
  // feed effects (keyp.w > 0.5 switches them on): key, keyp, lift, gammaV, gain, tt
  float fx[6][4] = {};
  // cbuffer LK
  float L[15][4] = {};
  float place[4] = {};
  float rotv[4] = {};
};

// Draws the layers in order into an RGBA8 target plane. scissor: left, top, right, bottom or null.
// clear: an RGBA colour the whole plane is cleared to first, or null. after_band: called with each band
// of finished rows [y0, y1) (y0 even), from the worker that drew it.
void draw_layers(raster::Pool& pool, const raster::Plane& target, const std::vector<LayerDraw>& draws,
                 const int32_t* scissor, const float* clear = nullptr,
                 const std::function<void(int32_t, int32_t)>& after_band = {});

// The neutral look constants (the picture passes unchanged): L[1] = (1, 1, 1, 0), L[2].y = 1, ...
void neutral_look(float L[15][4]);

}  // namespace compositor
