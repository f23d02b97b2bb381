#pragma once
// The layer kernels of the composite pass: each layer is a quad (a rectangle, or a frame placed by
// centre, size and rotation) rasterised into row spans at pixel centres with the top-left rule, its
// picture read through a bilinear clamp sampler, shaded by the layer program (opacity and the feed's key
// and grade) or by the look program (crop, mirror, keys and colour correction), cut by a wipe, and
// blended premultiplied "over" into an RGBA8 target.
//
// Axis-aligned quads from RGBA, BGRA and NV12 layers take a separable path: each source row pair is
// blended once per output row and the horizontal taps come from per-column tables. Everything else
// (placed frames, P010 layers, smoothed keys) samples per pixel.
//
//   draw_layers(pool, target, draws, ...)    draws the layers in order, in bands of rows on the pool
//   draw_layers_in_bands(pool, w, h, ...)    the same bands, each handed on instead of kept in a target
//
// The kernels live apart by job: scale.cpp (taps and row scaling, with their AVX2 forms), grade.cpp (the
// feed's key and grade), look.cpp (the look program), blend.cpp (shading, wipes and blending into the
// target) and rasterise.cpp (preparing a draw, its rows and the bands).
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "raster/coverage.h"
#include "raster/device.h"

namespace raster {

// The feed's chroma key and grade (the layer program's feed effects), on straight colour.
struct FeedEffects {
  bool key_on = false;
  float key[3] = {};  // the key colour, RGB 0..1
  float similarity = 0, smoothness = 0, spill = 0;
  float lift[3] = {}, gamma[3] = {1, 1, 1}, gain[3] = {1, 1, 1};
  float contrast = 1, pivot = 0.5f, saturation = 1, temp = 0, tint = 0;
  bool operator==(const FeedEffects&) const = default;
};

// The look program's settings. The defaults leave the picture as it is.
struct LookParams {
  // Switches of the colour correction, added together.
  static constexpr int kChannelGain = 1;      // channel multipliers first
  static constexpr int kBoost = 2;            // boost of weakly coloured pixels
  static constexpr int kShadowsHighlights = 4;  // offsets added in the shadows and the highlights
  static constexpr int kSecondWheels = 8;     // luma from the second wheel set

  // Adjustment, always applied.
  float offset[3] = {};  // per channel, added to the colour
  float offset_all = 0;  // added to every channel
  float contrast = 1;    // around 0.5
  float saturation = 1;
  float black = 0, white = 1;  // input levels
  float alpha = 1;             // multiplier of the alpha

  // Chroma key.
  bool chroma_key = false;
  float key_colour[3] = {};
  float similarity = 0, smoothness = 0, spill = 0;
  int key_smoothing = 0;  // 0 off, 1 four neighbours, 2 and more eight neighbours
  float texel[2] = {};    // the source texel size in uv, the neighbours' distance

  // Luma key.
  bool luma_key = false, luma_key_inverted = false;
  float luma_threshold = 0, luma_softness = 0;

  // Colour correction.
  bool correct = false;
  int switches = 0;
  float channel_gain[3] = {1, 1, 1};
  float lift[3] = {}, gamma[3] = {1, 1, 1}, gain[3] = {1, 1, 1}, wheel_offset[3] = {};  // colour wheels
  float second_lift = 0, second_gamma = 1, second_gain = 1, second_offset = 0;         // one value each
  float luma_mix = 1;  // between the second wheels' luma (0) and the corrected luma (1)
  float boost = 0;
  float chroma = 1;  // saturation of the correction
  float correct_contrast = 1, correct_pivot = 0.5f;
  float hue_cos = 1, hue_sin = 0;  // hue rotation
  float shadows = 0, highlights = 0;

  // Where the picture is read: the crop in source uv (x0, y0, x1, y1), mirrored left to right or not.
  float crop[4] = {0, 0, 1, 1};
  bool mirror = false;
  // Straight (not premultiplied) output at full opacity: the preparation pass of a picture.
  bool straight = false;
  bool operator==(const LookParams&) const = default;
};

// A frame placed by its centre and half extents in output pixels and turned about its centre.
struct Placement {
  float x = 0, y = 0;            // centre
  float half_w = 0, half_h = 0;  // half extents
  float cos = 0, sin = 0;        // rotation
  float out_w = 0, out_h = 0;    // the output size the numbers are given in
};

// A soft edge that keeps the part of the layer below it: the pixel's offset from the centre of the
// target, projected on (dx, dy), is compared with `edge`; `softness` widens the cut. Off when `edge` is
// below 0.
struct Wipe {
  float dx = 0, dy = 0, edge = -1, softness = 0;
};

enum class PixelProgram { Layer, Look };
enum class LayerMode { Rect, Placed, Black };  // Black: letterbox black over the whole target

// One layer draw: the bound planes and the program's settings.
struct LayerDraw {
  raster::Plane tex;     // RGBA/BGRA picture, or the Y plane
  raster::Plane tex_uv;  // the CbCr plane of a two-plane layer (else the same as tex)
  PixelProgram program = PixelProgram::Layer;
  LayerMode mode = LayerMode::Rect;
  float dst[4] = {0, 0, 1, 1};  // Rect: x, y, w, h in target space 0..1, y down
  float opacity = 1;
  // The pixels the draw may touch, left, top, right, bottom (exclusive), within the target and any
  // scissor of the pass: a part cut to its own rectangle among parts that are not.
  int32_t clip[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  bool two_plane = false;      // NV12 or P010, converted with limited-range BT.709
  bool premultiplied = false;  // a one-plane picture whose colour is already multiplied by its alpha
  // A one-plane picture whose alpha is 1 at every texel: at full opacity it is stored, not blended, and
  // what lies below it is not drawn.
  bool opaque = false;
  // A picture for the interface, not for Program: an opaque NV12 layer may then be drawn in fixed point,
  // each level within one of the exact draw's.
  bool approximate = false;
  // Where an RGBA picture holds anything (the same size as tex), when known: a draw of the layer program
  // without feed effects reads and blends only the tiles that are not clear, and stores the opaque ones
  // at full opacity, with the levels of the blend of every texel.
  const Coverage* coverage = nullptr;
  Wipe wipe;
  std::optional<FeedEffects> effects;  // the layer program's key and grade
  LookParams look;                     // the look program's settings
  Placement place;                     // Placed
};

// An NV12 picture (planes y and uv) at the target's own size drawn opaque into the RGBA8 target in one pass
// a row. Its colour is the layer draw's within a level (float rounding at halves). False, drawing nothing,
// when the sizes differ or are odd.
bool own_size_nv12(raster::Pool& pool, const raster::Plane& y, const raster::Plane& uv, const raster::Plane& target);
// own_size_nv12() followed by opaque_blur() of `radius`, the same picture, with the rows of the picture
// handed straight to the blur instead of written into the target first.
bool own_size_nv12_blurred(raster::Pool& pool, const raster::Plane& y, const raster::Plane& uv, const raster::Plane& target,
                           float radius);

// Two such pictures, each blurred as by own_size_nv12_blurred() (a radius of 0 leaves it sharp), `over`
// drawn at `opacity` over `under` as draw_layers() draws an opaque picture: the frame those two draws
// give, with neither blurred picture written out on its own. after_rows: as draw_layers()'s after_band.
// False, drawing nothing, where own_size_nv12() would refuse either picture.
bool own_size_nv12_blurred_mix(raster::Pool& pool, const raster::Plane& under_y, const raster::Plane& under_uv,
                               float under_radius, const raster::Plane& over_y, const raster::Plane& over_uv,
                               float over_radius, float opacity, const raster::Plane& target,
                               const std::function<void(int32_t, int32_t)>& after_rows = {});

// Draws the layers in order into an RGBA8 target plane. scissor: left, top, right, bottom or null.
// clear: an RGBA colour the whole plane (the scissor's part of it, given one) is cleared to first, or null. after_band: called with each band
// of finished rows [y0, y1) (y0 even), from the worker that drew it. bands_per_task: how many bands
// of rows a worker takes at a time (more: fewer workers for a small picture).
void draw_layers(raster::Pool& pool, const raster::Plane& target, const std::vector<LayerDraw>& draws,
                 const int32_t* scissor, const float* clear = nullptr,
                 const std::function<void(int32_t, int32_t)>& after_band = {}, int64_t bands_per_task = 1);
// The same frame of width x height over `clear` (an RGBA colour), drawn into rows of each worker's own a
// band at a time instead of into a target: each band of rows [y0, y1) (y0 even) goes to band_done as a
// plane of its rows (its first row is row y0 of the frame) on the worker that drew it, while in cache, and
// is gone after. For a frame only its conversion reads: no whole frame is written out and read back.
void draw_layers_in_bands(raster::Pool& pool, uint32_t width, uint32_t height, const std::vector<LayerDraw>& draws,
                          const float clear[4],
                          const std::function<void(const raster::Plane& rows, int32_t y0, int32_t y1)>& band_done);

}  // namespace raster
