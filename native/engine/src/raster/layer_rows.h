#pragma once
// What the layer kernels share among their files (layer_draw.h says what they do): the sampler, the tap
// tables of the separable path, the per-thread rows of work, a prepared draw, and the row operations
// each file offers the rasteriser. Not for use outside raster/.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/kernel_math.h"
#include "raster/layer_draw.h"

namespace raster::kernels {

inline constexpr int kBandRows = 32;  // even, so a band holds whole CbCr rows

inline float sat(float v) { return clamp01(v); }
inline float smoothstep(float e0, float e1, float x) {
  float t = sat((x - e0) / (e1 - e0));
  return t * t * (3.f - 2.f * t);
}

// Whether the CPU runs the AVX2 forms of the scaling and blending loops. Some of them fuse multiplies and
// adds as well; every processor with AVX2 has those, and one that lacked them takes the plain loops.
extern const bool kAvx2;

// ---- sampling ---------------------------------------------------------------------------------------

// The two texels a bilinear tap at texel coordinate t reads along an axis of `size` texels, clamped to
// the edge, and the weight of the second.
inline void taps_at(float t, int32_t size, int32_t& i0, int32_t& i1, float& f) {
  t = t > -1e7f ? t : -1e7f;  // far outside (or not a number) clamps to the edge texel all the same
  t = t < 1e7f ? t : 1e7f;
  float fl = std::floor(t);
  f = t - fl;
  int32_t a = static_cast<int32_t>(fl);
  i0 = std::clamp(a, 0, size - 1);
  i1 = std::clamp(a + 1, 0, size - 1);
}

// Generic bilinear clamp sample of a plane at uv: up to 4 channels as 0..1 floats.
inline void sample(const Plane& p, float u, float v, float out[4]) {
  int32_t w = static_cast<int32_t>(p.width), h = static_cast<int32_t>(p.height);
  int32_t x0, x1, y0, y1;
  float fx, fy;
  taps_at(u * w - 0.5f, w, x0, x1, fx);
  taps_at(v * h - 0.5f, h, y0, y1, fy);
  auto fetch = [&](int32_t x, int32_t y, float c[4]) {
    const uint8_t* row = p.data + static_cast<uint64_t>(y) * p.pitch;
    switch (p.format) {
      case Format::RGBA8: for (int k = 0; k < 4; ++k) c[k] = row[x * 4 + k] / 255.f; break;
      case Format::BGRA8:
        c[0] = row[x * 4 + 2] / 255.f, c[1] = row[x * 4 + 1] / 255.f, c[2] = row[x * 4] / 255.f, c[3] = row[x * 4 + 3] / 255.f;
        break;
      case Format::R8: c[0] = row[x] / 255.f, c[1] = c[2] = 0, c[3] = 1; break;
      case Format::RG8: c[0] = row[x * 2] / 255.f, c[1] = row[x * 2 + 1] / 255.f, c[2] = 0, c[3] = 1; break;
      case Format::R16: {
        uint16_t s;
        std::memcpy(&s, row + x * 2, 2);
        c[0] = s / 65535.f, c[1] = c[2] = 0, c[3] = 1;
        break;
      }
      case Format::RG16: {
        uint16_t s[2];
        std::memcpy(s, row + x * 4, 4);
        c[0] = s[0] / 65535.f, c[1] = s[1] / 65535.f, c[2] = 0, c[3] = 1;
        break;
      }
      case Format::UYVY: {
        // Read as its picture: the pair's chroma with this pixel's luma, limited-range BT.709.
        const uint8_t* q = row + (x / 2) * 4;
        float yy = q[1 + 2 * (x & 1)], cb = q[0], cr = q[2];
        float l = (yy - 16.f) / 219.f, bb = (cb - 128.f) / 224.f, rr = (cr - 128.f) / 224.f;
        c[0] = sat(l + 1.5748f * rr), c[1] = sat(l - 0.1873f * bb - 0.4681f * rr), c[2] = sat(l + 1.8556f * bb), c[3] = 1;
        break;
      }
      default: c[0] = c[1] = c[2] = 0, c[3] = 0; break;
    }
  };
  float a[4], b[4], c[4], d[4];
  fetch(x0, y0, a);
  fetch(x1, y0, b);
  fetch(x0, y1, c);
  fetch(x1, y1, d);
  for (int k = 0; k < 4; ++k) {
    float top = a[k] + (b[k] - a[k]) * fx, bot = c[k] + (d[k] - c[k]) * fx;
    out[k] = top + (bot - top) * fy;
  }
}

// The layer's colour at uv as the layer programs read it: two-plane layers converted with the
// limited-range BT.709 formula (alpha 1), one-plane layers as sampled.
inline void fetch_colour(const LayerDraw& d, float su, float sv, float out[4]) {
  sample(d.tex, su, sv, out);
  if (!d.two_plane) return;
  float uv[4];
  sample(d.tex_uv, su, sv, uv);
  float l = (255.f * out[0] - 16.f) / 219.f, cb = (255.f * uv[0] - 128.f) / 224.f, cr = (255.f * uv[1] - 128.f) / 224.f;
  out[0] = clamp01(l + 1.5748f * cr), out[1] = clamp01(l - 0.1873f * cb - 0.4681f * cr), out[2] = clamp01(l + 1.8556f * cb);
  out[3] = 1.f;
}

// ---- the separable path's tables and rows (scale.cpp) ------------------------------------------------

// One tap pair of the bilinear sampler along an axis: texel index i0, i1 and the weight of i1.
struct Taps {
  std::vector<int32_t> i0, i1;
  std::vector<float> f;
  // Groups of 8 outputs whose taps fall inside one 16-byte window of the row: the window's first texel
  // (-1 when the group does not fit, kGather when its texels are gathered one by one instead) and byte
  // shuffles that pick the i0 and i1 texels of each channel.
  std::vector<int32_t> gbase;
  std::vector<uint8_t> gmask;  // 16 bytes per channel per group: 8 at i0, then 8 at i1
  // Groups of 8 outputs whose first four taps lie within one 16-byte window of the row and whose last
  // four lie within another (the two may be the same): the windows' byte offsets, two a group (-1 first
  // where the group does not fit), loaded into the two halves of a register; and byte shuffles that put
  // each output's texel byte at the bottom of its 32-bit lane with zeros above it. Per group, per
  // channel, 32 shuffle bytes for the i0 texels and 32 for the i1 ones.
  std::vector<int32_t> zbase;
  std::vector<uint8_t> gzx;
  // Groups that reach across a 32-byte window (kWide - first texel in gbase): per channel per group, 16
  // shuffle bytes for each half of the window.
  std::vector<uint8_t> gwide;
  // The weights in Q15 for the fixed-point rows, padded past the end (build_fixed).
  std::vector<int16_t> f15;
  // Weights in whole eighths (the halving of a 2:1 or 4:1 decimation, the quarters of 3:2, the chroma of
  // 4:3): each run of 4 outputs reads one 16-byte window of the row (its byte offset in qbase), picked
  // into texel pairs by qmask and weighed by qw in 8ths, so a row costs a shuffle and a multiply-add per
  // 16 outputs. Empty when any tap's weight is no whole eighth or a run reaches past its window.
  std::vector<int32_t> qbase;
  std::vector<uint8_t> qmask;
  std::vector<int8_t> qw;
  // Groups of 8 outputs of an RGBA row whose texels all lie among the 8 texels from rbase (-1 where
  // they do not): one load of 32 bytes gives them all (build_rgba_windows). rbase16: the same for groups
  // of 16 outputs within 16 texels, for the wider registers.
  std::vector<int32_t> rbase, rbase16;
};

inline constexpr int32_t kGather = -2;
inline constexpr int32_t kWide = -3;  // gbase at or below: a 32-byte window at texel kWide - gbase

// The taps of output pixels [x0, x1) of a quad spanning pixels [X0, X1) that reads source uv [c0, c1)
// of a row `size` texels long.
void build_taps(Taps& t, int32_t x0, int32_t x1, float X0, float X1, float c0, float c1, bool mirror, int32_t size);
// Builds the 16-byte windows for planes of 1 (Y) or 2 (CbCr) bytes a texel.
void build_groups(Taps& t, int32_t texel_bytes, int32_t row_texels);
// Builds the 8-texel windows of RGBA rows of row_texels texels.
void build_rgba_windows(Taps& t, int32_t row_texels);
// True when every tap lands on one texel, in order: the span is a plain copy of source texels.
bool one_to_one(const Taps& t);
// The two source rows output row position sv (in uv) reads, and the weight of the second.
void row_taps(float sv, const Plane& pl, int32_t& r0, int32_t& r1, float& fy);

// Horizontal taps of one source row into channel rows (0..1); c3 null leaves the alpha out.
void hscale_rgba(const uint8_t* row, const Taps& t, int32_t n, float* c0, float* c1, float* c2, float* c3);
// The same for outputs [from, to) of the span only (from the group of sixteen `from` is in).
void hscale_rgba(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1, float* c2,
                 float* c3);
// The same for a video plane, outputs [from, to) of the span only (a few on either side may be written
// too): a piece of a row that later parts cover elsewhere is scaled for that piece alone.
void hscale_y(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0);
void hscale_uv(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1);
// 16-bit planes (P010: ten bits at the top of each word), read as unsigned normalised values.
void hscale_r16(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0);
void hscale_rg16(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1);
// Vertical blend of two scaled rows.
void vlerp(const float* a, const float* b, float fy, int32_t n, float* out);
// r, g, b hold Y, Cb, Cr (0..1 of 8-bit levels) in, limited-range BT.709 RGB out; alpha 1.
void yuv_to_rgb(float* r, float* g, float* b, float* a, int32_t n);

// ---- interface pictures in fixed point (fixed_nv12.cpp, AVX2 only) ------------------------------------

// Whether own_size_row() draws the NV12 planes y and uv into a w x h target (own_size_nv12.cpp): the
// planes are the target's size, even, and the CPU has AVX2.
bool own_size_fits(const Plane& y, const Plane& uv, int32_t w, int32_t h);
// Pixels [x0, x1) of row `row` of such a picture, opaque RGBA8 from `out` on, each level within one of
// the exact draw's and the same wherever the span starts and ends.
void own_size_row(const Plane& y, const Plane& uv, int32_t row, int32_t x0, int32_t x1, uint8_t* out);

// A weight 0..1 in Q15 (at most 32767).
int16_t q15(float f);
// Fills f15 from f, and the whole-eighth runs where every tap allows them, for planes of texel_bytes
// (1 or 2) a texel and row_texels a row.
void build_fixed(Taps& t, int32_t texel_bytes, int32_t row_texels);
// Horizontal taps of one source row into rows of levels in 128ths; the rows hold n + 16 values. With
// `ahead`, a later row of the same plane, the lines of that row which the same taps read are asked for
// into the cache a few at a time as this row is read, so they arrive while the arithmetic goes on.
void hscale_y16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0, const uint8_t* ahead = nullptr);
void hscale_uv16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0, int16_t* c1,
                 const uint8_t* ahead = nullptr);
// An opaque NV12 picture's row from its 16-bit rows (read up to 16 values past n): vertical taps fy and
// fc in Q15, the BT.709 conversion and the store, within one level of nv12_opaque_row.
void nv12_fixed_row(const int16_t* y0, const int16_t* y1, int16_t fy, const int16_t* b0, const int16_t* b1,
                    const int16_t* r0, const int16_t* r1, int16_t fc, int32_t n, uint8_t* dst);

// Source rows scaled horizontally to the span in 128ths of a level.
struct RowCache16 {
  int32_t id[2] = {-1, -1};
  std::vector<int16_t> ch[2][2];
  void reset() { id[0] = id[1] = -1; }
  void fit(size_t n, int channels) {
    for (auto& slot : ch)
      for (int c = 0; c < channels; ++c)
        if (slot[c].size() < n + 16) slot[c].assign(n + 16, 0);
  }
};

// Source rows scaled horizontally to the span, kept while the next output rows still need them.
struct RowCache {
  int32_t id[2] = {-1, -1};
  // For video planes, filled piece by piece: the outputs [lo, hi) of the span each slot holds. Rows
  // filled whole hold the span whatever these say; one draw's rows are only ever filled one way.
  int32_t lo[2] = {0, 0}, hi[2] = {0, 0};
  std::vector<float> ch[2][4];  // per slot, per channel (0..1)
  void reset() { id[0] = id[1] = -1; }
  void fit(size_t n, int channels) {
    for (auto& slot : ch)
      for (int c = 0; c < channels; ++c)
        if (slot[c].size() < n) slot[c].resize(n);
  }
};

// Per-thread rows of work, sized to the widest span.
struct Scratch {
  std::vector<float> r, g, b, a;  // the span's colour, one array per channel
  std::vector<float> su, sv;      // where each pixel sampled its layer (per-pixel path)
  std::vector<float> mr, mg, mb, ma;  // a masked copy of part of the span (wipe groups)
  RowCache tex, uv;
  RowCache16 tex16, uv16;
  // A keyed picture drawn at its own size with smoothed key edges: the colour and key alpha of source
  // rows (by row and half-texel offsets) across the draw's columns and two more on each side, when each
  // was last used, and the smoothed alpha of the piece being drawn.
  struct KeyRow {
    static constexpr int64_t kNone = INT64_MIN;  // row -1 is the top row's upper neighbour
    static int64_t key(int32_t row, int hx, int hy) { return int64_t(row) * 4 + hx * 2 + hy; }
    int64_t id = kNone;
    uint64_t used = 0;
    std::vector<float> r, g, b, a, k;
  };
  KeyRow key_rows[12];
  uint64_t key_clock = 0;
  std::vector<float> key;
  // Whose scaled rows tex, uv, tex16 and uv16 hold (0: no one's), and the rows of a few other draws: a
  // band's draws take turns on a worker, and each draw's next band starts where its last band's rows
  // are, so those rows are not scaled again.
  struct KeptRows {
    uint64_t owner = 0;
    RowCache tex, uv;
    RowCache16 tex16, uv16;
  };
  uint64_t rows_owner = 0;
  KeptRows kept[3];
  uint32_t next_kept = 0;
  // Makes the rows those of draw `owner` (a key no other draw has, 0 for none to keep): the ones kept for
  // it, else emptied for it, the rows they held kept for their own draw in place of those kept longest.
  void rows_for(uint64_t owner) {
    if (owner != 0 && owner == rows_owner) return;
    KeptRows* slot = nullptr;
    for (auto& k : kept)
      if (owner != 0 && k.owner == owner) slot = &k;
    const bool found = slot != nullptr;
    if (!found) slot = &kept[next_kept++ % 3];
    std::swap(rows_owner, slot->owner);
    std::swap(tex, slot->tex), std::swap(uv, slot->uv), std::swap(tex16, slot->tex16), std::swap(uv16, slot->uv16);
    if (!found) tex.reset(), uv.reset(), tex16.reset(), uv16.reset(), rows_owner = owner;
  }
  void fit(size_t span) {
    if (r.size() < span) {
      r.resize(span), g.resize(span), b.resize(span), a.resize(span), su.resize(span), sv.resize(span);
      mr.resize(span), mg.resize(span), mb.resize(span), ma.resize(span);
    }
  }
};

// ---- the placed path's vector forms (placed.cpp) ------------------------------------------------------

// One row of a placed NV12 frame: the inverse mapping c(X) = (au X + bu, av X + bv) at pixel centre X,
// the crop window, the mirror and the planes.
struct PlacedRow {
  float au = 0, bu = 0, av = 0, bv = 0;
  float cx0 = 0, cy0 = 0, cx1 = 1, cy1 = 1;
  bool mirror = false;
  Plane y, uv;
};
// The scalar path of one pixel x (fetch_colour at the mapped position).
inline void placed_nv12_pixel(const PlacedRow& q, int32_t x, float* r, float* g, float* b, float* a, float* su,
                              float* sv) {
  float X = x + 0.5f;
  float u = clamp01(q.au * X + q.bu), v = clamp01(q.av * X + q.bv);
  if (q.mirror) u = 1.f - u;
  float U = q.cx0 + (q.cx1 - q.cx0) * u, V = q.cy0 + (q.cy1 - q.cy0) * v;
  float c[4], uv[4];
  sample(q.y, U, V, c);
  sample(q.uv, U, V, uv);
  float l = (255.f * c[0] - 16.f) / 219.f, cb = (255.f * uv[0] - 128.f) / 224.f, cr = (255.f * uv[1] - 128.f) / 224.f;
  *r = clamp01(l + 1.5748f * cr), *g = clamp01(l - 0.1873f * cb - 0.4681f * cr), *b = clamp01(l + 1.8556f * cb);
  *a = 1.f, *su = U, *sv = V;
}
// Fills colour and sample positions of pixels xa .. xa + n - 1 eight at a time (AVX2 only); returns how
// many were done, the rest is left to the scalar path.
int32_t placed_nv12_avx2(const PlacedRow& q, int32_t xa, int32_t n, float* r, float* g, float* b, float* a,
                         float* su, float* sv);
// The same colour through the look program of a look that only adjusts at opacity `op`, blended "over"
// the RGBA8 pixels at dst (AVX2 only); returns how many were done. With `over_black` the pixels at dst
// hold nothing yet and are taken as opaque black: the ones not done are left black.
int32_t placed_nv12_look_over_avx2(const PlacedRow& q, const LookParams& L, float op, int32_t xa, int32_t n,
                                   uint8_t* dst, bool over_black = false);
// The look program of a look that only adjusts (no keys, no correction, not straight) on straight colour,
// eight pixels at a time (AVX2 only); returns how many were done.
int32_t look_adjust_avx2(const LookParams& L, float op, float* r, float* g, float* b, float* a, int32_t n);

// ---- shading (grade.cpp, look.cpp, blend.cpp) -------------------------------------------------------

// The feed's key and grade on a span: straight colour (a premultiplied span is divided by its alpha
// first and multiplied again after).
void feed_effects(const FeedEffects& fx, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied);

// The look program's colour work for a span (mirror and crop are in the sampling): straight colour in,
// premultiplied out. Key edge smoothing reads the layer again around each pixel, so it needs the sample
// positions (su, sv) of the per-pixel path; without them it is skipped.
// With `key`, the chroma key's alpha of each pixel is that (smoothed already) and su, sv are not read.
void shade_look(const LayerDraw& d, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied,
                const float* su, const float* sv, const float* key = nullptr);
// The chroma key's own alpha of n straight colours (AVX2).
void key_alphas(const LookParams& L, const float* r, const float* g, const float* b, int32_t n, float* out);

// A keyed RGBA picture near its own size (look program, chroma key only): n pixels through the column
// taps (i0, i1, f) of source rows row0 and row1 blended by fy, keyed and blended "over" dst in one pass
// (AVX2 only); false when the draw is not one of those, and nothing was drawn.
bool rgba_key_over(const LayerDraw& d, const uint8_t* row0, const uint8_t* row1, const int32_t* i0, const int32_t* i1,
                   const float* f, float fy, int32_t n, bool bgra, uint8_t* dst);

// The layer program's output for a span: premultiplied colour at the part's opacity.
void shade_layer(float* r, float* g, float* b, float* a, int32_t n, float op, bool premultiplied);
// Scales the span starting at pixel (x0, y) of a W x H target by the wipe's mask.
void apply_wipe(const Wipe& w, int32_t x0, int32_t y, int32_t n, float W, float H, float* r, float* g, float* b,
                float* a);
// Premultiplied over into RGBA8: out = src + dst * (1 - src alpha), rounded to the nearest level.
void blend_over(uint8_t* dst, const float* r, const float* g, const float* b, const float* a, int32_t n);
// Opaque colour stored into RGBA8.
void store_opaque(uint8_t* dst, const float* r, const float* g, const float* b, int32_t n);
// An opaque two-plane layer at full opacity without a wipe: vertical taps (fy for Y, fc for CbCr), the
// BT.709 conversion and the store in one pass over the cached rows.
// `ahead`, when given: `ahead_bytes` of another picture the band draws later, asked for into the
// second-level cache a line every sixteen pixels, so that memory is read while this row is worked out.
void nv12_opaque_row(const float* y0, const float* y1, float fy, const float* b0, const float* b1, const float* r0,
                     const float* r1, float fc, int32_t n, uint8_t* dst, const uint8_t* ahead = nullptr,
                     int32_t ahead_bytes = 0);
// The same for a layer at an opacity below 1, blended "over" the target (AVX2 only), each level within one
// of the step by step blend's. `fill`, when given: the target's pixels all hold that colour (the clear
// under the first layer), and need not have been written; the levels are those of the blend over it.
// `texels`, when given: the luma of a picture at its own size, the source row's levels from the first
// pixel's texel on, read in place of y0 and y1 (which may then be null).
void nv12_blend_row(const float* y0, const float* y1, float fy, const float* b0, const float* b1, const float* r0,
                    const float* r1, float fc, int32_t n, float op, uint8_t* dst, const uint32_t* fill = nullptr,
                    const uint8_t* texels = nullptr);
// A scaled RGBA layer without feed effects or wipe: vertical taps, opacity and "over" in one pass.
void rgba_blend_row(const float* r0, const float* r1, const float* g0, const float* g1, const float* b0,
                    const float* b1, const float* a0, const float* a1, float fy, int32_t n, float op,
                    bool premultiplied, uint8_t* dst);
// An opaque scaled RGBA layer at full opacity: vertical taps and the store, its alpha 1 whatever is below;
// the levels rgba_blend_row() gives it there (scale.cpp).
void rgba_opaque_row(const float* r0, const float* r1, const float* g0, const float* g1, const float* b0,
                     const float* b1, float fy, int32_t n, uint8_t* dst);
// A picture drawn at its own size: straight from the source texels into the target, skipping runs of
// fully transparent texels.
void blend_direct(uint8_t* dst, const uint8_t* src, int32_t n, float op, bool premultiplied, bool bgra);

}  // namespace raster::kernels
