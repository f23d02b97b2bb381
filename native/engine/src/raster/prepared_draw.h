#pragma once
// A draw made ready for its rows, as the rasteriser's files share it: rasterise_prepare.cpp makes it
// ready, rasterise.cpp draws its rows (alone, or with the wiped copies of its picture), and
// rasterise_bands.cpp hands the bands of rows to the pool. Not for use outside raster/.
#include <algorithm>
#include <utility>
#include <vector>

#include "raster/layer_rows.h"

namespace raster::kernels {

// The plane drawn into: the target's size, and where its rows are. The rows of a band drawn into a
// worker's own rows start at `first`.
struct Target : Plane {
  int32_t first = 0;
  uint8_t* row(int32_t y) const { return data + static_cast<uint64_t>(y - first) * pitch; }
};

enum class Kind { Rgba, Bgra, Nv12, P010, Generic };

// A draw made ready for the rows: its kind, its pixel range and its tables.
struct Prepared {
  const LayerDraw* d = nullptr;
  bool solid = false;   // letterbox black
  bool placed = false;  // per-pixel path through the inverse of the quad's mapping
  Kind kind = Kind::Generic;
  bool opaque = false;  // every covered pixel ends up with alpha 1: no need to read the target
  bool identity = false;  // one source texel per pixel across the span (graphics at their own size)
  bool unit = false;  // an RGBA look layer about one texel a pixel: its columns need no scaled rows
  bool blend_rgba = false;  // a scaled RGBA layer blended straight from the scaled rows
  bool blend_nv12 = false;  // an NV12 layer below full opacity blended straight from the scaled rows
  bool fixed = false;  // an opaque NV12 interface picture drawn from 16-bit rows (fixed_nv12.cpp)
  bool own_rows = false;  // such a picture placed over exactly the whole target at its own size: own_size_row()
  bool covers = false;  // every pixel it draws ends up with exactly its own colour, whatever was below
  // An opaque picture at full opacity under a wipe: where its mask is whole it covers like `covers`.
  bool wipe_covers = false;
  // The first draw of a band over its clear, blended over the clear's colour (`clear_px`) straight from
  // its rows: the pixels it draws are not cleared first.
  bool over_clear = false;
  uint32_t clear_px = 0;
  // A keyed picture at its own size, its key edges smoothed: drawn row by row from source rows' colours
  // and key alphas (key_rows_piece), each texel keyed once, instead of sampling the neighbours per pixel.
  bool key_rows = false;
  int32_t kox = 0, koy = 0;  // source texel = pixel - (kox, koy)
  // An RGBA layer-program draw without feed effects whose picture's tiles are known (LayerDraw::coverage):
  // where every texel a pixel reads is in a clear tile, the pixel is left as it is.
  const Coverage* coverage = nullptr;
  // A blend_nv12 picture at its own size: each pixel's luma is the texel at pixel - (lox, loy), read from
  // the plane as it is instead of from scaled rows.
  bool luma_texels = false;
  int32_t lox = 0, loy = 0;
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // covered pixels (x1, y1 exclusive) after clipping
  // axis-aligned: pixel rectangle and source mapping
  float X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  float cx0 = 0, cy0 = 0, cx1 = 1, cy1 = 1;  // source uv window (crop)
  bool mirror = false;
  Taps cols, ccols;  // columns of tex and of tex_uv
  // The next graphic at its own size drawn after this draw (`identity`), whose rows this draw's rows ask
  // for while they are worked out: a graphic is read cold from memory and blended fast, so its reading
  // would otherwise leave the processor waiting.
  const Prepared* later_graphic = nullptr;
  // The key of the draw's scaled rows in a worker's scratch (Scratch::rows_for), the same for every draw
  // of a group.
  uint64_t rows_key = 0;
  // placed: pixel = M * c + t; c = Minv * (pixel - t)
  float m00 = 0, m01 = 0, m10 = 0, m11 = 0, tx = 0, ty = 0;
  float i00 = 0, i01 = 0, i10 = 0, i11 = 0;
};

// Pixel positions far outside any target are pulled in before they become integers.
inline int32_t to_px(float v) {
  v = v > -1e7f ? v : -1e7f;  // not-a-number lands here too
  return static_cast<int32_t>(v < 1e7f ? v : 1e7f);
}

// A group keeps one bit a copy (draw_group_rows()); a longer run of copies makes several groups, each
// drawn over the one before as the copies one by one would be.
inline constexpr size_t kMostInGroup = 64;

// Makes draw `d` ready for the rows of `target` under scissor `sc`: false when it draws nothing.
// `head`: the first draw of the group of wiped draws of one picture that the draw before this one is in,
// if any (prepare() builds no tables for a draw that joins it).
bool prepare(const LayerDraw& d, const Plane& target, const int32_t* sc, Prepared& p, const Prepared* head = nullptr);

// Whether b draws the same picture in the same place as a, so the rows of one serve the other.
bool same_picture(const Prepared& a, const Prepared& b);
// A draw the group path takes: an axis-aligned layer-program draw under a wipe with a forward soft edge.
bool groupable(const Prepared& p);

// The covered span of a placed quad on row y. Returns false when empty.
bool placed_span(const Prepared& p, int32_t y, int32_t& xa, int32_t& xb);
// The pixels of row y a draw fills with full opacity, whatever lies below: [xa, xb), or false.
bool covered_span(const Prepared& p, int32_t y, float W, float H, int32_t& xa, int32_t& xb);

// The runs of row y within [xa, xb) that no part in `over` covers, left to right, each handed to `gap`;
// `cover` is the caller's scratch list, kept so a row costs no allocation.
template <class Gap>
void uncovered_runs(const std::vector<const Prepared*>& over, int32_t y, float W, float H, int32_t xa, int32_t xb,
                    std::vector<std::pair<int32_t, int32_t>>& cover, Gap&& gap) {
  cover.clear();
  for (const Prepared* q : over) {
    int32_t ca, cb;
    if (covered_span(*q, y, W, H, ca, cb) && ca < xb && cb > xa) cover.emplace_back(ca, cb);
  }
  std::sort(cover.begin(), cover.end());
  int32_t x = xa;
  for (auto [ca, cb] : cover) {
    if (ca > x) gap(x, std::min(ca, xb));
    x = std::max(x, cb);
    if (x >= xb) return;
  }
  if (x < xb) gap(x, xb);
}

// Draws rows [ya, yb) of a draw, leaving out the pixels a later draw in `above` covers fully.
void draw_rows(const Prepared& p, const Target& target, int32_t ya, int32_t yb, const std::vector<const Prepared*>& above);
// Draws rows [ya, yb) of a group of wiped copies of one picture (same_picture(), groupable()).
void draw_group_rows(const std::vector<const Prepared*>& group, const Target& target, int32_t ya, int32_t yb,
                     const std::vector<const Prepared*>& above);

}  // namespace raster::kernels
