// The per-pixel path of placed (turned or moved) video frames with the vector instructions spelled out:
// eight pixels at a time through the bilinear clamp sampler of both NV12 planes and the BT.709
// conversion, and the look program when it only adjusts. The look's operations and their order are those
// of shade_look(). The sampler reads both texels of a tap row at once and filters in 8-bit units, and its
// interpolations and the blend round once per fused multiply and add where the scalar path rounds twice,
// so a colour may land one level away from the scalar path's at a rounding edge; that is the price of
// drawing a turned 1080p frame within a frame's time. The inside of a turned row is drawn by
// placed_inside.cpp, sixteen pixels a step by placed_wide.cpp where the wider registers are.
#include <immintrin.h>

#include <algorithm>

#include "raster/placed_lanes.h"

namespace raster::kernels {

namespace {

struct Taps8 {
  __m256i i0, i1;
  __m256 f;
};

// taps_at() for eight texel coordinates.
__attribute__((target("avx2,fma"), always_inline)) inline Taps8 taps8(__m256 t, int32_t size) {
  t = _mm256_max_ps(t, _mm256_set1_ps(-1e7f));
  t = _mm256_min_ps(t, _mm256_set1_ps(1e7f));
  __m256 fl = _mm256_floor_ps(t);
  Taps8 r;
  r.f = _mm256_sub_ps(t, fl);
  __m256i a = _mm256_cvttps_epi32(fl);
  const __m256i zero = _mm256_setzero_si256(), last = _mm256_set1_epi32(size - 1);
  r.i0 = _mm256_min_epi32(_mm256_max_epi32(a, zero), last);
  r.i1 = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1)), zero), last);
  return r;
}

// Four bytes at each of eight byte offsets. Plain loads: the gather instruction is slower than these on
// the processors whose microcode guards it.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i gather8(const int* base, __m256i off) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(base);
  int32_t v[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&v[k], p + o[k], 4);
  return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// The byte `sh` bits up in each lane, as a float.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 at(__m256i v, __m256i sh, __m256i mask) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(v, sh), mask));
}

// (c + o + all - 0.5) * contrast + 0.5
__attribute__((target("avx2,fma"), always_inline)) inline __m256 adjust8(__m256 c, __m256 o, __m256 all, __m256 half, __m256 contrast) {
  return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(c, o), all), half), contrast), half);
}

// clamp01((y + (c - y) * sat - black) / span)
__attribute__((target("avx2,fma"), always_inline)) inline __m256 level8(__m256 c, __m256 y, __m256 sat, __m256 black, __m256 span) {
  return clamp01_8(_mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(c, y), sat)), black), span));
}


// What a row's sampling of both planes needs, set up once per row.
struct PlacedSetup {
  int32_t yw, yh, cw, ch;
  __m256i ylimit, climit, ypitch, cpitch;
  __m256 au, bu, av, bv, cx0, cxs, cy0, cys, fyw, fyh, fcw, fch;
};

__attribute__((target("avx2,fma"), always_inline)) inline PlacedSetup placed_setup(const PlacedRow& q) {
  const Plane &Y = q.y, &C = q.uv;
  PlacedSetup k;
  k.yw = static_cast<int32_t>(Y.width), k.yh = static_cast<int32_t>(Y.height);
  k.cw = static_cast<int32_t>(C.width), k.ch = static_cast<int32_t>(C.height);
  // Four bytes are read from each tap's first texel on: near the end of a plane that could pass it.
  k.ylimit = _mm256_set1_epi32(static_cast<int32_t>(Y.pitch) * (k.yh - 1) + k.yw - 4);
  k.climit = _mm256_set1_epi32(static_cast<int32_t>(C.pitch) * (k.ch - 1) + 2 * k.cw - 4);
  k.ypitch = _mm256_set1_epi32(static_cast<int32_t>(Y.pitch)), k.cpitch = _mm256_set1_epi32(static_cast<int32_t>(C.pitch));
  k.au = _mm256_set1_ps(q.au), k.bu = _mm256_set1_ps(q.bu), k.av = _mm256_set1_ps(q.av), k.bv = _mm256_set1_ps(q.bv);
  k.cx0 = _mm256_set1_ps(q.cx0), k.cxs = _mm256_set1_ps(q.cx1 - q.cx0);
  k.cy0 = _mm256_set1_ps(q.cy0), k.cys = _mm256_set1_ps(q.cy1 - q.cy0);
  k.fyw = _mm256_set1_ps(static_cast<float>(k.yw)), k.fyh = _mm256_set1_ps(static_cast<float>(k.yh));
  k.fcw = _mm256_set1_ps(static_cast<float>(k.cw)), k.fch = _mm256_set1_ps(static_cast<float>(k.ch));
  return k;
}

// The colour (R, G, B, 0..1) and sample position (U, V) of pixels x .. x + 7 of the row; false when a
// tap would read past the end of a plane, which the scalar path then draws.
__attribute__((target("avx2,fma"), always_inline)) inline bool placed8(const PlacedRow& q, const PlacedSetup& k, int32_t x, __m256& R,
                                                    __m256& G, __m256& B, __m256& U, __m256& V) {
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.f);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), byte = _mm256_set1_epi32(255);
  __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), lane)), half);
  __m256 u = clamp01_8(_mm256_add_ps(_mm256_mul_ps(k.au, X), k.bu));
  __m256 v = clamp01_8(_mm256_add_ps(_mm256_mul_ps(k.av, X), k.bv));
  if (q.mirror) u = _mm256_sub_ps(one, u);
  U = _mm256_add_ps(k.cx0, _mm256_mul_ps(k.cxs, u)), V = _mm256_add_ps(k.cy0, _mm256_mul_ps(k.cys, v));
  Taps8 tx = taps8(_mm256_sub_ps(_mm256_mul_ps(U, k.fyw), half), k.yw);
  Taps8 ty = taps8(_mm256_sub_ps(_mm256_mul_ps(V, k.fyh), half), k.yh);
  Taps8 ux = taps8(_mm256_sub_ps(_mm256_mul_ps(U, k.fcw), half), k.cw);
  Taps8 uy = taps8(_mm256_sub_ps(_mm256_mul_ps(V, k.fch), half), k.ch);
  // One read per tap row: the second texel is the next one, or the same one at the plane's edge.
  __m256i y0 = _mm256_add_epi32(_mm256_mullo_epi32(ty.i0, k.ypitch), tx.i0);
  __m256i y1 = _mm256_add_epi32(_mm256_mullo_epi32(ty.i1, k.ypitch), tx.i0);
  __m256i cx = _mm256_slli_epi32(ux.i0, 1);
  __m256i c0 = _mm256_add_epi32(_mm256_mullo_epi32(uy.i0, k.cpitch), cx);
  __m256i c1 = _mm256_add_epi32(_mm256_mullo_epi32(uy.i1, k.cpitch), cx);
  __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(y1, k.ylimit), _mm256_cmpgt_epi32(c1, k.climit));
  if (!_mm256_testz_si256(over, over)) return false;
  const int* yb = reinterpret_cast<const int*>(q.y.data);
  const int* cb = reinterpret_cast<const int*>(q.uv.data);
  __m256i gy0 = gather8(yb, y0), gy1 = gather8(yb, y1), gc0 = gather8(cb, c0), gc1 = gather8(cb, c1);
  __m256i dy = _mm256_slli_epi32(_mm256_sub_epi32(tx.i1, tx.i0), 3);
  __m256i dc = _mm256_slli_epi32(_mm256_sub_epi32(ux.i1, ux.i0), 4);
  __m256i dc8 = _mm256_add_epi32(dc, _mm256_set1_epi32(8));
  const __m256i z = _mm256_setzero_si256(), e8 = _mm256_set1_epi32(8);
  __m256 Yv = lerp8(lerp8(at(gy0, z, byte), at(gy0, dy, byte), tx.f), lerp8(at(gy1, z, byte), at(gy1, dy, byte), tx.f), ty.f);
  __m256 Cb = lerp8(lerp8(at(gc0, z, byte), at(gc0, dc, byte), ux.f), lerp8(at(gc1, z, byte), at(gc1, dc, byte), ux.f), uy.f);
  __m256 Cr = lerp8(lerp8(at(gc0, e8, byte), at(gc0, dc8, byte), ux.f), lerp8(at(gc1, e8, byte), at(gc1, dc8, byte), ux.f), uy.f);
  const __m256 k16 = _mm256_set1_ps(16.f), k128 = _mm256_set1_ps(128.f);
  const __m256 i219 = _mm256_set1_ps(1.f / 219.f), i224 = _mm256_set1_ps(1.f / 224.f);
  __m256 l = _mm256_mul_ps(_mm256_sub_ps(Yv, k16), i219);
  __m256 cbn = _mm256_mul_ps(_mm256_sub_ps(Cb, k128), i224);
  __m256 crn = _mm256_mul_ps(_mm256_sub_ps(Cr, k128), i224);
  R = clamp01_8(_mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.5748f), crn)));
  G = clamp01_8(_mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(_mm256_set1_ps(0.1873f), cbn)),
                              _mm256_mul_ps(_mm256_set1_ps(0.4681f), crn)));
  B = clamp01_8(_mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.8556f), cbn)));
  return true;
}

// look_adjust_avx2()'s operations on eight pixels of full alpha: straight colour in, premultiplied out.
struct AdjustSetup {
  __m256 half, contrast, o0, o1, o2, oall, sat, black, span, alpha, vop, kr, kg, kb;
};

__attribute__((target("avx2,fma"), always_inline)) inline AdjustSetup adjust_setup(const LookParams& L, float op) {
  AdjustSetup k;
  k.half = _mm256_set1_ps(0.5f), k.contrast = _mm256_set1_ps(L.contrast);
  k.o0 = _mm256_set1_ps(L.offset[0]), k.o1 = _mm256_set1_ps(L.offset[1]), k.o2 = _mm256_set1_ps(L.offset[2]);
  k.oall = _mm256_set1_ps(L.offset_all), k.sat = _mm256_set1_ps(L.saturation);
  k.black = _mm256_set1_ps(L.black), k.span = _mm256_set1_ps(std::max(L.white - L.black, 0.004f));
  k.alpha = _mm256_set1_ps(L.alpha), k.vop = _mm256_set1_ps(op);
  k.kr = _mm256_set1_ps(0.299f), k.kg = _mm256_set1_ps(0.587f), k.kb = _mm256_set1_ps(0.114f);
  return k;
}

__attribute__((target("avx2,fma"), always_inline)) inline void adjust8_all(const AdjustSetup& k, __m256& r, __m256& g, __m256& b,
                                                        __m256& a) {
  __m256 c0 = adjust8(r, k.o0, k.oall, k.half, k.contrast);
  __m256 c1 = adjust8(g, k.o1, k.oall, k.half, k.contrast);
  __m256 c2 = adjust8(b, k.o2, k.oall, k.half, k.contrast);
  __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.kr, c0), _mm256_mul_ps(k.kg, c1)), _mm256_mul_ps(k.kb, c2));
  c0 = level8(c0, y, k.sat, k.black, k.span), c1 = level8(c1, y, k.sat, k.black, k.span), c2 = level8(c2, y, k.sat, k.black, k.span);
  __m256 al = _mm256_mul_ps(clamp01_8(_mm256_mul_ps(a, k.alpha)), k.vop);
  r = _mm256_mul_ps(c0, al), g = _mm256_mul_ps(c1, al), b = _mm256_mul_ps(c2, al), a = al;
}

// ---- a turned frame under a look that changes nothing ---------------------------------------------
//
// What a transition turns (fly_rotate) is drawn through the neutral look: only its opacity applies. Across
// a row every texel coordinate is a linear function of the pixel, so each is one multiply-add; inside the
// frame the two rows of a tap are a row apart, so one set of offsets serves both; and a tap's two texels
// come from one read at the left texel held one short of the plane's edge, its share clamped to 0..1, which
// reads the edge texel where the sampler clamps. The operations of the interpolation and the conversion are
// placed8()'s, so a level may differ from it only where a coordinate's last bit does.

__attribute__((target("avx2,fma"), always_inline)) inline Axis axis(double a, double b, double c0, double cs, double size) {
  return Axis{_mm256_set1_ps(float(cs * a * size)), _mm256_set1_ps(float((c0 + cs * b) * size - 0.5))};
}

// The coordinate functions of PlacedRow's mapping: u = au X + bu (mirrored: 1 - u), U = cx0 + (cx1 - cx0) u,
// texel = U size - 0.5; the same for v.
__attribute__((target("avx2,fma"), always_inline)) inline TurnedSetup turned_setup(const PlacedRow& q) {
  const double au = q.mirror ? -double(q.au) : double(q.au), bu = q.mirror ? 1.0 - double(q.bu) : double(q.bu);
  const double cxs = double(q.cx1) - double(q.cx0), cys = double(q.cy1) - double(q.cy0);
  TurnedSetup k;
  k.tx = axis(au, bu, q.cx0, cxs, q.y.width), k.ty = axis(q.av, q.bv, q.cy0, cys, q.y.height);
  k.cx = axis(au, bu, q.cx0, cxs, q.uv.width), k.cy = axis(q.av, q.bv, q.cy0, cys, q.uv.height);
  k.ywm2 = _mm256_set1_epi32(int32_t(q.y.width) - 2), k.yhm1 = _mm256_set1_epi32(int32_t(q.y.height) - 1);
  k.cwm2 = _mm256_set1_epi32(int32_t(q.uv.width) - 2), k.chm1 = _mm256_set1_epi32(int32_t(q.uv.height) - 1);
  k.ypitch = int32_t(q.y.pitch), k.cpitch = int32_t(q.uv.pitch);
  k.ylimit = int32_t(q.y.pitch) * (int32_t(q.y.height) - 1) + int32_t(q.y.width) - 4;
  k.climit = int32_t(q.uv.pitch) * (int32_t(q.uv.height) - 1) + 2 * int32_t(q.uv.width) - 4;
  return k;
}

// The left texel of each tap (held to 0 .. last) and its partner's share (0..1).
__attribute__((target("avx2,fma"), always_inline)) inline __m256i left_taps(__m256 t, __m256i last, __m256& f) {
  t = _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-1e7f)), _mm256_set1_ps(1e7f));
  const __m256i a = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(t)), _mm256_setzero_si256()), last);
  f = clamp01_8(_mm256_sub_ps(t, _mm256_cvtepi32_ps(a)));
  return a;
}

// Four bytes at each of eight offsets from two rows `pitch` apart, the offsets read once for both.
__attribute__((target("avx2,fma"), always_inline)) inline void gather_pair(const uint8_t* p, int32_t pitch, __m256i off,
                                                                         __m256i& top, __m256i& bottom) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
  int32_t v[8], w[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&v[k], p + o[k], 4), std::memcpy(&w[k], p + o[k] + pitch, 4);
  top = _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  bottom = _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Byte `b` of each lane, as a float.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 byte_at(__m256i v, int b) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8 * b), _mm256_set1_epi32(255)));
}

// The straight colour of pixels x .. x + 7 of the row, or false where a tap's rows are not a row apart (the
// plane's top and bottom) or a read would pass the plane's end: placed8() draws those.
// With `lanes` below 8 the lanes past them take the last one's pixel.
__attribute__((target("avx2,fma"), always_inline)) inline bool turned8(const PlacedRow& q, const TurnedSetup& k, int32_t x,
                                                                     __m256& R, __m256& G, __m256& B, int32_t lanes = 8) {
  __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                           _mm256_set1_ps(0.5f));
  if (lanes < 8) X = _mm256_min_ps(X, _mm256_set1_ps(float(x + lanes - 1) + 0.5f));
  const __m256 ty = _mm256_fmadd_ps(k.ty.k, X, k.ty.b), cy = _mm256_fmadd_ps(k.cy.k, X, k.cy.b);
  const __m256 lim = _mm256_set1_ps(1e7f);
  // Rows: both taps inside the plane, a row apart, or the frame is at an edge row.
  const __m256 fly = _mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(ty, _mm256_set1_ps(-1e7f)), lim));
  const __m256 flc = _mm256_floor_ps(_mm256_min_ps(_mm256_max_ps(cy, _mm256_set1_ps(-1e7f)), lim));
  const __m256i ry = _mm256_cvttps_epi32(fly), rc = _mm256_cvttps_epi32(flc);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, ry), _mm256_cmpgt_epi32(ry, _mm256_sub_epi32(k.yhm1, _mm256_set1_epi32(1)))),
                                      _mm256_or_si256(_mm256_cmpgt_epi32(zero, rc), _mm256_cmpgt_epi32(rc, _mm256_sub_epi32(k.chm1, _mm256_set1_epi32(1)))));
  if (!_mm256_testz_si256(out, out)) return false;
  const __m256 fy = _mm256_sub_ps(ty, fly), fc = _mm256_sub_ps(cy, flc);
  __m256 fx, fcx;
  const __m256i lx = left_taps(_mm256_fmadd_ps(k.tx.k, X, k.tx.b), k.ywm2, fx);
  const __m256i lc = left_taps(_mm256_fmadd_ps(k.cx.k, X, k.cx.b), k.cwm2, fcx);
  const __m256i yo = _mm256_add_epi32(_mm256_mullo_epi32(ry, _mm256_set1_epi32(k.ypitch)), lx);
  const __m256i co = _mm256_add_epi32(_mm256_mullo_epi32(rc, _mm256_set1_epi32(k.cpitch)), _mm256_slli_epi32(lc, 1));
  const __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(yo, _mm256_set1_epi32(k.ypitch)), _mm256_set1_epi32(k.ylimit)),
                                       _mm256_cmpgt_epi32(_mm256_add_epi32(co, _mm256_set1_epi32(k.cpitch)), _mm256_set1_epi32(k.climit)));
  if (!_mm256_testz_si256(over, over)) return false;
  __m256i y0, y1, c0, c1;
  gather_pair(q.y.data, k.ypitch, yo, y0, y1);
  gather_pair(q.uv.data, k.cpitch, co, c0, c1);
  const __m256 Yv = lerp8(lerp8(byte_at(y0, 0), byte_at(y0, 1), fx), lerp8(byte_at(y1, 0), byte_at(y1, 1), fx), fy);
  const __m256 Cb = lerp8(lerp8(byte_at(c0, 0), byte_at(c0, 2), fcx), lerp8(byte_at(c1, 0), byte_at(c1, 2), fcx), fc);
  const __m256 Cr = lerp8(lerp8(byte_at(c0, 1), byte_at(c0, 3), fcx), lerp8(byte_at(c1, 1), byte_at(c1, 3), fcx), fc);
  const __m256 k16 = _mm256_set1_ps(16.f), k128 = _mm256_set1_ps(128.f);
  const __m256 i219 = _mm256_set1_ps(1.f / 219.f), i224 = _mm256_set1_ps(1.f / 224.f);
  const __m256 l = _mm256_mul_ps(_mm256_sub_ps(Yv, k16), i219);
  const __m256 cbn = _mm256_mul_ps(_mm256_sub_ps(Cb, k128), i224);
  const __m256 crn = _mm256_mul_ps(_mm256_sub_ps(Cr, k128), i224);
  R = clamp01_8(_mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.5748f), crn)));
  G = clamp01_8(_mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(_mm256_set1_ps(0.1873f), cbn)),
                              _mm256_mul_ps(_mm256_set1_ps(0.4681f), crn)));
  B = clamp01_8(_mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.8556f), cbn)));
  return true;
}

// How many pixels ahead of the ones being drawn a turned frame's rows are fetched.
constexpr int32_t kAhead = 32;

// Asks for the lines both planes' taps read at pixel x of the row. A turned frame's taps cross the
// source's rows at a slant, which the processor's own prefetching does not follow.
__attribute__((target("avx2,fma"), always_inline)) inline void prefetch_ahead(const PlacedRow& q, const TurnedSetup& k,
                                                                            int32_t x) {
  const float X = float(x) + 0.5f;
  auto at = [](float t, int32_t last) { return std::clamp(int32_t(std::min(std::max(t, -1e7f), 1e7f)), 0, last); };
  const int32_t yx = at(_mm256_cvtss_f32(k.tx.k) * X + _mm256_cvtss_f32(k.tx.b), int32_t(q.y.width) - 1);
  const int32_t yr = at(_mm256_cvtss_f32(k.ty.k) * X + _mm256_cvtss_f32(k.ty.b), int32_t(q.y.height) - 2);
  const int32_t cx = at(_mm256_cvtss_f32(k.cx.k) * X + _mm256_cvtss_f32(k.cx.b), int32_t(q.uv.width) - 1);
  const int32_t cr = at(_mm256_cvtss_f32(k.cy.k) * X + _mm256_cvtss_f32(k.cy.b), int32_t(q.uv.height) - 2);
  const uint8_t* y = q.y.data + int64_t(yr) * k.ypitch + yx;
  const uint8_t* c = q.uv.data + int64_t(cr) * k.cpitch + 2 * cx;
  __builtin_prefetch(y, 0, 3), __builtin_prefetch(y + k.ypitch, 0, 3);
  __builtin_prefetch(c, 0, 3), __builtin_prefetch(c + k.cpitch, 0, 3);
}

const bool kAvx512 = wide_registers();

}  // namespace

__attribute__((target("avx2,fma"))) int32_t placed_nv12_avx2(const PlacedRow& q, int32_t xa, int32_t n, float* r, float* g,
                                                         float* b, float* a, float* su, float* sv) {
  const PlacedSetup k = placed_setup(q);
  const __m256 one = _mm256_set1_ps(1.f);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 R, G, B, U, V;
    if (!placed8(q, k, xa + i, R, G, B, U, V)) {
      for (int32_t j = 0; j < 8; ++j) placed_nv12_pixel(q, xa + i + j, r + i + j, g + i + j, b + i + j, a + i + j, su + i + j, sv + i + j);
      continue;
    }
    _mm256_storeu_ps(r + i, R);
    _mm256_storeu_ps(g + i, G);
    _mm256_storeu_ps(b + i, B);
    _mm256_storeu_ps(a + i, one);
    _mm256_storeu_ps(su + i, U);
    _mm256_storeu_ps(sv + i, V);
  }
  return i;
}

// ---- the lines of the rows ahead -----------------------------------------------------------------
//
// A frame turned a little walks across the source's rows at a slant, a few pixels to each row, and the
// processor's own prefetching does not follow that: most of the lines a row reads the rows before it did
// not, and they come from beyond the second-level cache. The rows of one draw are drawn in order by each
// worker, so the last two rows' mappings give the step from row to row, and the lines of the row a few
// further down are asked for (into the second-level cache) while this one is drawn: one line a row of the
// source at a time along the row's slant. A steeper turn (more than a source row every kShallow pixels,
// or every kSteep where the steps gather their taps) crosses so many source rows that asking for every
// row's lines costs more than it spares. Yet its rows share most of their lines: where a row crosses a
// source row moves along that source row by only a few texels from one row to the next, so a line it
// crosses serves the rows after it too, and the lines a row reads first come from beyond the caches, a
// wait at almost every step of sixteen. On the sixteen-pixel road those rows ask for the lines of a row
// further ahead only every few rows: as many rows as the crossings move less than kSpread bytes over,
// whose lines then lie in the lines asked for at the ends.
constexpr float kRowsAhead = 4;
// The fewest pixels to a source row at which the rows ahead are asked for, and for gathered rows.
constexpr float kShallow = 8, kSteep = 2;
// How far the crossings of a steeper turn's rows may move along a source row between two rows whose
// lines are asked for, in bytes, and the most rows apart those may be.
constexpr float kSpread = 48;
constexpr int32_t kMostApart = 8;

struct RowsSeen {
  const uint8_t* y = nullptr;   // the draw's luma plane
  float au = 0, av = 0;         // and its step along the row: together the draw, as far as this cares
  float bu = 0, bv = 0;         // the last row's start
  float du = 0, dv = 0;         // and its step from the row before
  bool stepped = false;
  uint32_t rows = 0;            // rows seen since the draw's first
  float jump_u = 0, jump_v = 0;  // the move to the last row
};
// A worker's bands draw each of their draws in turn (a fly's two frames, say): each draw keeps its own
// step from band to band.
constexpr int kDrawsSeen = 4;
thread_local RowsSeen rows_seen[kDrawsSeen];
thread_local int rows_seen_next = 0;

// at() below on eight values: held within 1e7, made whole, then held to 0 .. last.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i held8(__m256 v, int32_t last) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1e7f)), _mm256_set1_ps(1e7f));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), _mm256_set1_epi32(last));
}

// Asking for lines changes nothing the compiler sees: left to itself it takes a function that only asks
// for a no-op and drops its calls, so it is kept out of that reasoning.
static __attribute__((target("avx2,fma"), noipa)) void ask_row(const PlacedRow& q, const TurnedSetup& k, int32_t xa,
                                                              int32_t n, float step, const RowsSeen& s, float rows_ahead);

__attribute__((target("avx2,fma"))) void ask_rows_ahead(const PlacedRow& q, const TurnedSetup& k, int32_t xa, int32_t n,
                                                       float shallow, bool steep_too) {
  RowsSeen* seen = std::find_if(rows_seen, rows_seen + kDrawsSeen,
                                [&](const RowsSeen& r) { return r.y == q.y.data && r.au == q.au && r.av == q.av; });
  if (seen == rows_seen + kDrawsSeen) {
    rows_seen[rows_seen_next] = RowsSeen{q.y.data, q.au, q.av, q.bu, q.bv};
    rows_seen_next = (rows_seen_next + 1) % kDrawsSeen;
    return;
  }
  RowsSeen& s = *seen;
  // A row cut into pieces (by a part on top) comes more than once: its step is the last one. The step
  // of a draw's rows is the same from each row to the next, so a row further off than that (the first of
  // a band away from the last one this worker drew) keeps it, and counts as a draw's first row again.
  if (s.bu != q.bu || s.bv != q.bv) {
    const float du = q.bu - s.bu, dv = q.bv - s.bv;
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-3f * std::fabs(b) + 1e-9f; };
    const bool same = near(du, s.du) && near(dv, s.dv);
    // Two rows in a row that move alike are the draw's own step (a draw of the same slant whose rows
    // run apart otherwise).
    const bool again = near(du, s.jump_u) && near(dv, s.jump_v);
    s.jump_u = du, s.jump_v = dv;
    if (s.stepped && !same && !again) {
      s.rows = 1;
    } else {
      s.du = du, s.dv = dv, s.stepped = true, ++s.rows;
    }
    s.bu = q.bu, s.bv = q.bv;
  }
  const float tyk = _mm256_cvtss_f32(k.ty.k), txk = _mm256_cvtss_f32(k.tx.k);
  // Pixels per source row, and per 48 bytes across: a step of at most one line.
  const float step = std::min(1.f / std::max(std::fabs(tyk), 1e-6f), 48.f / std::max(std::fabs(txk), 1e-6f));
  if (!s.stepped) return;
  float rows_ahead = kRowsAhead;
  if (!(step >= shallow)) {
    if (!steep_too) return;
    // How far the row's crossing of a source row moves along it from this row to the next, in texels
    // (bytes, in either plane): the next row's start less the move along the slant back to that source row.
    PlacedRow next = q;
    next.bu += s.du, next.bv += s.dv;
    const TurnedSetup k1 = turned_setup(next);
    const float dx = (_mm256_cvtss_f32(k1.tx.b) - _mm256_cvtss_f32(k.tx.b)) -
                     txk / tyk * (_mm256_cvtss_f32(k1.ty.b) - _mm256_cvtss_f32(k.ty.b));
    // A row that runs along the source's rows gives no bound (or no number): every row asks.
    const float per = kSpread / std::fabs(dx);
    const int32_t apart = per >= float(kMostApart) ? kMostApart : per >= 1.f ? int32_t(per) : 1;
    if (((s.rows - 1) % uint32_t(apart)) != 0) return;
    // The row furthest ahead that the next rows to ask will not reach; the first also asks for the
    // nearest, so the lines of the rows between lie in lines asked for.
    if (s.rows == 1) ask_row(q, k, xa, n, step, s, kRowsAhead);
    rows_ahead = kRowsAhead + float(apart - 1);
  }
  ask_row(q, k, xa, n, step, s, rows_ahead);
}

// The lines along the slant of the row `rows_ahead` rows further on, at a source row every `step` pixels
// (at most one line across).
static __attribute__((target("avx2,fma"), noipa)) void ask_row(const PlacedRow& q, const TurnedSetup& k, int32_t xa,
                                                              int32_t n, float step, const RowsSeen& s, float rows_ahead) {
  const float tyk = _mm256_cvtss_f32(k.ty.k), txk = _mm256_cvtss_f32(k.tx.k);
  PlacedRow ahead = q;
  ahead.bu += rows_ahead * s.du, ahead.bv += rows_ahead * s.dv;
  const TurnedSetup a = turned_setup(ahead);
  const float ty = _mm256_cvtss_f32(a.ty.b), tx = _mm256_cvtss_f32(a.tx.b);
  const float cyk = _mm256_cvtss_f32(a.cy.k), cy = _mm256_cvtss_f32(a.cy.b), cxk = _mm256_cvtss_f32(a.cx.k), cx = _mm256_cvtss_f32(a.cx.b);
  const int32_t yw = int32_t(q.y.width), yh = int32_t(q.y.height), cw = int32_t(q.uv.width), ch = int32_t(q.uv.height);
  // Held within 1e7 before it becomes a whole number (not-a-number too, which lands low).
  auto at = [](float v, int32_t last) {
    v = v > -1e7f ? v : -1e7f;
    return std::clamp(int32_t(v < 1e7f ? v : 1e7f), 0, last);
  };
  float X = float(xa) + 0.5f;
  const float end = float(xa + n);
  // Eight places at a time: the offsets of both planes' lines worked out together, then asked for.
  const __m256 lanes = _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(step));
  alignas(32) int32_t oy[8], oc[8];
  for (; X + 7 * step < end; X += 8 * step) {
    const __m256 Xs = _mm256_add_ps(_mm256_set1_ps(X), lanes);
    const __m256i ry = held8(_mm256_fmadd_ps(_mm256_set1_ps(tyk), Xs, _mm256_set1_ps(ty)), yh - 2);
    const __m256i rx = held8(_mm256_fmadd_ps(_mm256_set1_ps(txk), Xs, _mm256_set1_ps(tx)), yw - 1);
    const __m256i rc = held8(_mm256_fmadd_ps(_mm256_set1_ps(cyk), Xs, _mm256_set1_ps(cy)), ch - 2);
    const __m256i rcx = held8(_mm256_fmadd_ps(_mm256_set1_ps(cxk), Xs, _mm256_set1_ps(cx)), cw - 1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(oy), _mm256_add_epi32(_mm256_mullo_epi32(ry, _mm256_set1_epi32(a.ypitch)), rx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(oc),
                       _mm256_add_epi32(_mm256_mullo_epi32(rc, _mm256_set1_epi32(a.cpitch)), _mm256_slli_epi32(rcx, 1)));
    for (int l = 0; l < 8; ++l) {
      const uint8_t* py = q.y.data + oy[l];
      const uint8_t* pc = q.uv.data + oc[l];
      _mm_prefetch(reinterpret_cast<const char*>(py), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(py + a.ypitch), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(pc), _MM_HINT_T1);
      _mm_prefetch(reinterpret_cast<const char*>(pc + a.cpitch), _MM_HINT_T1);
    }
  }
  for (; X < end; X += step) {
    const uint8_t* py = q.y.data + int64_t(at(tyk * X + ty, yh - 2)) * a.ypitch + at(txk * X + tx, yw - 1);
    const uint8_t* pc = q.uv.data + int64_t(at(cyk * X + cy, ch - 2)) * a.cpitch + 2 * at(cxk * X + cx, cw - 1);
    _mm_prefetch(reinterpret_cast<const char*>(py), _MM_HINT_T1);
    _mm_prefetch(reinterpret_cast<const char*>(py + a.ypitch), _MM_HINT_T1);
    _mm_prefetch(reinterpret_cast<const char*>(pc), _MM_HINT_T1);
    _mm_prefetch(reinterpret_cast<const char*>(pc + a.cpitch), _MM_HINT_T1);
  }
}

__attribute__((target("avx2,fma"))) int32_t placed_nv12_look_over_avx2(const PlacedRow& q, const LookParams& L, float op,
                                                                   int32_t xa, int32_t n, uint8_t* dst, bool over_black) {
  const PlacedSetup k = placed_setup(q);
  const AdjustSetup j = adjust_setup(L, op);
  // A look that changes nothing (a turned frame of a transition) leaves colour as it is: only the
  // opacity is applied, without the adjustment's divisions.
  const bool neutral = L.offset[0] == 0 && L.offset[1] == 0 && L.offset[2] == 0 && L.offset_all == 0 &&
                       L.contrast == 1 && L.saturation == 1 && L.black == 0 && L.white == 1 && L.alpha >= 1;
  const __m256 vop = _mm256_set1_ps(op);  // clamp01(1 * alpha) is 1
  // Planes of at least two texels each way take the lean sampler.
  const bool turned = neutral && q.y.width >= 2 && q.y.height >= 2 && q.uv.width >= 2 && q.uv.height >= 2;
  const TurnedSetup tk = turned_setup(q);
  const bool wide = turned && kAvx512;
  // Where the wider registers are missing, the groups inside the frame take the passes of inside_over(),
  // whose reads no longer wait behind the arithmetic: the rows ahead are asked for on this road too, but
  // for where both planes take windows, whose groups ask for their windows' rows themselves (asking for
  // the rows further down as well then costs more than it spares).
  Windows w;
  if (turned && !wide) w = windows(q, tk);
  if (turned && (wide || !(w.luma && w.chroma)))
    ask_rows_ahead(q, tk, xa, n, wide && !wide_windows(tk) ? kSteep : kShallow, wide);
  int32_t i = 0, narrow_until = 0;
  int32_t g0 = 0, g1 = 0;
  if (turned && !wide) inside_groups(q, tk, xa, n / 8, g0, g1);
  // Over black the pixels hold nothing yet: the inside's groups blend over black without reading them
  // (where the opacity lies in 0..1), every other pixel gets the black first and is drawn as it would be.
  const bool black_inside = over_black && g0 < g1 && op >= 0.f && op <= 1.f;
  // The wide steps write what they draw over black without reading it; the rest of the row gets its
  // black once they stop, before the eight-pixel steps blend over it.
  const bool black_wide = over_black && wide;
  bool blackened = !black_wide;
  if (over_black && !black_wide) {
    uint32_t* px = reinterpret_cast<uint32_t*>(dst);
    if (!black_inside) {
      std::fill(px, px + n, 0xff000000u);
    } else {
      std::fill(px, px + 8 * g0, 0xff000000u);
      std::fill(px + 8 * g1, px + n, 0xff000000u);
    }
  }
  for (; i + 8 <= n; i += 8) {
    if (i == 8 * g0 && g0 < g1) {
      inside_over(q, tk, w, op, black_inside, xa + i, g1 - g0, dst + size_t(i) * 4);
      i = 8 * g1 - 8;
      continue;
    }
    if (wide && i >= narrow_until) {
      const int32_t done = turned_over_row(q, tk, op, xa + i, n - i, dst + size_t(i) * 4, black_wide);
      if (!blackened) {
        uint32_t* px = reinterpret_cast<uint32_t*>(dst);
        std::fill(px + i + done, px + n, 0xff000000u);
        blackened = true;
      }
      i += done;
      // What the wide steps leave (a group at the plane's edge, or the last pixels) goes 8 at a time.
      narrow_until = i + 16;
      if (i + 8 > n) break;
    }
    __m256 R, G, B, A = _mm256_set1_ps(1.f), U, V;
    if (turned) prefetch_ahead(q, tk, xa + i + kAhead);
    if (turned && turned8(q, tk, xa + i, R, G, B)) {
      A = vop, R = _mm256_mul_ps(R, A), G = _mm256_mul_ps(G, A), B = _mm256_mul_ps(B, A);
      over8(dst + size_t(i) * 4, R, G, B, A);
      continue;
    }
    if (!placed8(q, k, xa + i, R, G, B, U, V)) {
      alignas(32) float r[8], g[8], b[8], a[8], su[8], sv[8];
      for (int32_t m = 0; m < 8; ++m) placed_nv12_pixel(q, xa + i + m, r + m, g + m, b + m, a + m, su + m, sv + m);
      R = _mm256_load_ps(r), G = _mm256_load_ps(g), B = _mm256_load_ps(b), A = _mm256_load_ps(a);
    }
    if (neutral) {
      A = vop, R = _mm256_mul_ps(R, A), G = _mm256_mul_ps(G, A), B = _mm256_mul_ps(B, A);
    } else {
      adjust8_all(j, R, G, B, A);
    }
    over8(dst + size_t(i) * 4, R, G, B, A);
  }
  // The last few pixels of a turned frame's row in one step of the lean sampler, as the wider registers
  // draw them, rather than one by one on the look program's scalar road.
  if (turned && !wide && i < n) {
    const int32_t left = n - i;
    __m256 R, G, B;
    if (turned8(q, tk, xa + i, R, G, B, left)) {
      alignas(32) uint8_t px[32] = {};
      std::memcpy(px, dst + size_t(i) * 4, size_t(left) * 4);
      over8(px, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop), vop);
      std::memcpy(dst + size_t(i) * 4, px, size_t(left) * 4);
      i = n;
    }
  }
  return i;
}

__attribute__((target("avx2,fma"))) int32_t look_adjust_avx2(const LookParams& L, float op, float* r, float* g, float* b,
                                                         float* a, int32_t n) {
  const AdjustSetup k = adjust_setup(L, op);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 R = _mm256_loadu_ps(r + x), G = _mm256_loadu_ps(g + x), B = _mm256_loadu_ps(b + x), A = _mm256_loadu_ps(a + x);
    adjust8_all(k, R, G, B, A);
    _mm256_storeu_ps(r + x, R);
    _mm256_storeu_ps(g + x, G);
    _mm256_storeu_ps(b + x, B);
    _mm256_storeu_ps(a + x, A);
  }
  return x;
}

}  // namespace raster::kernels
