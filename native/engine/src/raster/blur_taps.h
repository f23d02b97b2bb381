#pragma once
// The one blur kernel behind every blur the engine draws (regions, looks, transitions, background):
// 13 taps i = -6..6 weighted exp(-i^2 / 18), `step` pixels apart, so a Gaussian of standard deviation
// 3 steps that reaches 6 steps; each tap is read bilinearly (edges clamped) from straight colour, and
// its colour is weighted by its alpha, so transparent pixels do not darken the edges of a keyed picture.
// One pass across, rounded to levels, then one pass down, always at the picture's own size: the taps of a
// wide blur lie pixels apart, so what they pick up of fine detail shows in the picture, and neither a
// blur at half size nor a run of box blurs gives that picture within 2 levels (the golden test's pictures
// with hard edges and one-pixel detail are 14 to 30 levels off either way).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace raster {

class Pool;
struct PictureRef;

// How far (pixels) the blur reads around a pixel in each direction, the bilinear neighbour included.
int32_t tap_reach(float step);

// Blurs box [x0, x1) x [y0, y1) of the picture, read with its edges clamped to the box, into `out`:
// straight RGBA8 rows of `out_pitch` bytes. `out` may be the box itself. `known_opaque` spares the look
// for a pixel that is not opaque when the caller knows there is none.
void tap_blur_box(PictureRef img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float step, uint8_t* out,
                  size_t out_pitch, Pool* pool, bool known_opaque = false);

// An opaque picture handed over a row at a time: writes row y as packed colour (R, G, B bytes a pixel)
// into `out`, which has room for 32 bytes past the row.
using RowSource = std::function<void(int32_t y, uint8_t* out)>;

// `px` RGBA pixels as packed colour (R, G, B bytes a pixel), as a RowSource over an RGBA picture gives
// its rows; writes up to 8 bytes past the packed row.
void pack_rgb_row(const uint8_t* rgba, uint32_t px, uint8_t* out);

// tap_blur_box() of a w x h picture, opaque everywhere, that is made a row at a time: no copy of the whole
// picture is written before the blur reads it. Rows are asked for in rising order within each band of
// the pool's workers, from those workers at once; a row next to a band's edge is asked for by both bands.
void tap_blur_opaque_rows(const RowSource& rows, uint32_t w, uint32_t h, float step, uint8_t* out, size_t out_pitch,
                          Pool* pool);

// tap_blur_opaque_rows() with the rows written as packed colour (R, G, B bytes a pixel), as the rows
// handed in are: what a second blur of the picture reads without unpacking and packing it again. `out`
// has room for 32 bytes past its last row.
void tap_blur_opaque_packed(const RowSource& rows, uint32_t w, uint32_t h, float step, uint8_t* out, size_t out_pitch,
                            Pool* pool);

// Two pictures w x h, opaque everywhere and made a row at a time as for tap_blur_opaque_rows(), each
// blurred with its own step (0 leaves it as it is), `over` drawn at `opacity` over `under` as the layer
// blend draws an opaque picture, into `out` (straight RGBA8, opaque): neither blur is written out on its
// own. after_rows(y0, y1) is called with each group of finished rows (y0 even), from the worker that made
// them.
void tap_blur_opaque_mix(const RowSource& under, float under_step, const RowSource& over, float over_step, float opacity,
                         uint32_t w, uint32_t h, uint8_t* out, size_t out_pitch, Pool* pool,
                         const std::function<void(int32_t, int32_t)>& after_rows = {});

}  // namespace raster
