// The per-pixel path of placed (turned or moved) video frames with the vector instructions spelled out:
// eight pixels at a time through the bilinear clamp sampler of both NV12 planes and the BT.709
// conversion, and the look program when it only adjusts. The look's operations and their order are those
// of shade_look(). The sampler reads both texels of a tap row at once and filters in 8-bit units, and its
// interpolations and the blend round once per fused multiply and add where the scalar path rounds twice,
// so a colour may land one level away from the scalar path's at a rounding edge; that is the price of
// drawing a turned 1080p frame within a frame's time.
#include <immintrin.h>

#include <algorithm>

#include "raster/layer_rows.h"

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

__attribute__((target("avx2,fma"), always_inline)) inline __m256 lerp8(__m256 a, __m256 b, __m256 f) {
  return _mm256_fmadd_ps(_mm256_sub_ps(b, a), f, a);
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

__attribute__((target("avx2,fma"), always_inline)) inline __m256 clamp01_8(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));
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

// blend_over() on eight pixels: premultiplied colour over the RGBA8 pixels at dst.
__attribute__((target("avx2,fma"), always_inline)) inline void over8(uint8_t* dst, __m256 r, __m256 g, __m256 b, __m256 a) {
  const __m256 k255 = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256i byte = _mm256_set1_epi32(255);
  __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  __m256 k = _mm256_sub_ps(_mm256_set1_ps(1.f), a);
  __m256 d[4] = {_mm256_cvtepi32_ps(_mm256_and_si256(p, byte)),
                 _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte)),
                 _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte)),
                 _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24))};
  __m256 c[4] = {r, g, b, a};
  __m256i o = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    __m256 v = _mm256_fmadd_ps(c[i], k255, _mm256_fmadd_ps(d[i], k, half));
    v = _mm256_min_ps(_mm256_max_ps(v, zero), k255);
    o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 8 * i));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o);
}

// ---- a turned frame under a look that changes nothing ---------------------------------------------
//
// What a transition turns (fly_rotate) is drawn through the neutral look: only its opacity applies. Across
// a row every texel coordinate is a linear function of the pixel, so each is one multiply-add; inside the
// frame the two rows of a tap are a row apart, so one set of offsets serves both; and a tap's two texels
// come from one read at the left texel held one short of the plane's edge, its share clamped to 0..1, which
// reads the edge texel where the sampler clamps. The operations of the interpolation and the conversion are
// placed8()'s, so a level may differ from it only where a coordinate's last bit does.

// A texel coordinate t = k X + b of a row, with the plane's size.
struct Axis {
  __m256 k, b;
};

struct TurnedSetup {
  Axis tx, ty, cx, cy;       // luma columns and rows, chroma columns and rows, in texels less half a texel
  __m256i ywm2, yhm1, cwm2, chm1;  // the last left texel of a tap, the last row
  int32_t ypitch, cpitch;
  int32_t ylimit, climit;    // the last offset a four-byte read may start at
};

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

// ---- the inside of a turned frame's row ----------------------------------------------------------
//
// Across most of a row every tap of both planes lies inside its plane, a row and a texel from its
// partners, so no coordinate needs holding, clamping or checking. Those groups of eight pixels are drawn
// in three passes over a run of the row: their texel positions and shares first (and their texels, where
// windows of the rows hold them, below), then the other pixels' texels read one by one with the scalar
// loads (the luma's two rows of a tap into one word), then the interpolation, the conversion and the blend. Apart, each pass's steps depend on nothing of the step
// before, and the processor overlaps them, which it cannot do when one group's reads wait on its own
// coordinates and its arithmetic on its reads. The operations on each value are turned8()'s and over8()'s,
// so the levels are theirs.

// The pixels a run of the inside takes at most: its rows of work stay in the first-level cache.
constexpr int32_t kInsideRun = 128;

// Whether each of the eight pixels whose centres are X has every tap inside without clamping: luma
// columns 0 .. width - 4 (where turned8()'s four-byte reads end in the plane, so no group it hands on to
// placed8() is taken here), chroma columns 0 .. width - 2, rows 0 .. height - 2 of both. A coordinate
// that is not a number, or far out, becomes a low whole number.
__attribute__((target("avx2,fma"), always_inline)) inline bool inside8(const TurnedSetup& k, __m256i xlast,
                                                                     __m256i clast, __m256 X) {
  const __m256i ry = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.ty.k, X, k.ty.b)));
  const __m256i rc = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.cy.k, X, k.cy.b)));
  const __m256i lx = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.tx.k, X, k.tx.b)));
  const __m256i lc = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_fmadd_ps(k.cx.k, X, k.cx.b)));
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(zero, ry), _mm256_cmpgt_epi32(ry, _mm256_sub_epi32(k.yhm1, one)));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, rc), _mm256_cmpgt_epi32(rc, _mm256_sub_epi32(k.chm1, one))));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, lx), _mm256_cmpgt_epi32(lx, xlast)));
  out = _mm256_or_si256(out, _mm256_or_si256(_mm256_cmpgt_epi32(zero, lc), _mm256_cmpgt_epi32(lc, clast)));
  return _mm256_testz_si256(out, out);
}

// The groups [g0, g1) of eight pixels from pixel x0 (group g at x0 + 8 g) that lie inside, as inside8()
// says. Each coordinate is a multiply-add in the pixel, so it only grows or only falls along the row, and
// the pixels whose taps are all inside are one stretch of it: a group is inside when its two end pixels
// are, and the groups inside are one run.
__attribute__((target("avx2,fma"))) void inside_groups(const PlacedRow& q, const TurnedSetup& k, int32_t x0, int32_t groups,
                                                      int32_t& g0, int32_t& g1) {
  const __m256i xlast = _mm256_set1_epi32(int32_t(q.y.width) - 4), clast = k.cwm2;
  const __m256 ends = _mm256_setr_ps(0.5f, 7.5f, 0.5f, 7.5f, 0.5f, 7.5f, 0.5f, 7.5f);
  g0 = 0, g1 = groups;
  while (g0 < g1 && !inside8(k, xlast, clast, _mm256_add_ps(_mm256_set1_ps(float(x0 + 8 * g0)), ends))) ++g0;
  while (g1 > g0 && !inside8(k, xlast, clast, _mm256_add_ps(_mm256_set1_ps(float(x0 + 8 * (g1 - 1))), ends))) --g1;
}

// turned8()'s conversion with its roundings spelled out: each coefficient's product fused into the sum
// it goes into, the luma's scale rounded on its own.
__attribute__((target("avx2,fma"), always_inline)) inline void yuv_to_rgb8(__m256 Yv, __m256 Cb, __m256 Cr, __m256& R,
                                                                         __m256& G, __m256& B) {
  const __m256 l = _mm256_mul_ps(_mm256_sub_ps(Yv, _mm256_set1_ps(16.f)), _mm256_set1_ps(1.f / 219.f));
  const __m256 i224 = _mm256_set1_ps(1.f / 224.f), k128 = _mm256_set1_ps(128.f);
  const __m256 cbn = _mm256_mul_ps(_mm256_sub_ps(Cb, k128), i224), crn = _mm256_mul_ps(_mm256_sub_ps(Cr, k128), i224);
  R = clamp01_8(_mm256_fmadd_ps(_mm256_set1_ps(1.5748f), crn, l));
  G = clamp01_8(_mm256_fnmadd_ps(_mm256_set1_ps(0.4681f), crn, _mm256_fnmadd_ps(_mm256_set1_ps(0.1873f), cbn, l)));
  B = clamp01_8(_mm256_fmadd_ps(_mm256_set1_ps(1.8556f), cbn, l));
}

// Byte `b` of each lane, as a float: the end bytes by one mask or shift, the middle ones by one shuffle
// that brings the byte down with zeros above it.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 byte8(__m256i v, int b) {
  if (b == 0) return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(255)));
  if (b == 3) return _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
  const int32_t z = int32_t(0x80808000u);
  const __m128i pick = _mm_setr_epi32(z | b, z | (4 + b), z | (8 + b), z | (12 + b));
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(pick)));
}

// The colour c (premultiplied, 0..1) over a pixel whose share 1 - a of the sum is nothing: over8()'s sums
// are then c 255 + 0.5 on their own, and the alpha is 255. That is the case where the colour is opaque
// (the share below is 0) and where the pixel below is opaque black (its levels are 0), as the first frame
// drawn over the clear finds it.
__attribute__((target("avx2,fma"), always_inline)) inline void over8_alone(uint8_t* dst, __m256 r, __m256 g, __m256 b) {
  const __m256 k255 = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f);
  __m256i o = _mm256_or_si256(_mm256_set1_epi32(int32_t(0xff000000u)), _mm256_cvttps_epi32(_mm256_fmadd_ps(r, k255, half)));
  o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_fmadd_ps(g, k255, half)), 8));
  o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_fmadd_ps(b, k255, half)), 16));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o);
}

// over8() where the opacity `a` lies in 0..1 and the colours in 0..a: every sum then lies in 0.5 .. 255.5
// (give or take a 10000th), which the clamp to 0..255 leaves as it is or takes to 255, a level the cut to a
// whole number gives as well, so there is no clamp. Where every pixel below is opaque the alpha out is 255
// (a 255 + 255 (1 - a) + 0.5 lies within a 10000th of 255.5), so it is not worked out; where they are
// all opaque black, the levels below add nothing (over8_alone()).
__attribute__((target("avx2,fma"), always_inline)) inline void over8_lean(uint8_t* dst, __m256 r, __m256 g, __m256 b, __m256 a) {
  const __m256 k255 = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(p, _mm256_set1_epi32(int32_t(0xff000000u)))) == -1)
    return over8_alone(dst, r, g, b);
  const __m256 k = _mm256_sub_ps(_mm256_set1_ps(1.f), a);
  const __m256 d[3] = {byte8(p, 0), byte8(p, 1), byte8(p, 2)};
  const __m256 c[3] = {r, g, b};
  __m256i o = _mm256_setzero_si256();
  for (int i = 0; i < 3; ++i) {
    const __m256 v = _mm256_fmadd_ps(c[i], k255, _mm256_fmadd_ps(d[i], k, half));
    o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 8 * i));
  }
  const __m256i opaque = _mm256_set1_epi32(int32_t(0xff000000u));
  if (_mm256_testc_si256(p, opaque)) {
    o = _mm256_or_si256(o, opaque);
  } else {
    __m256 v = _mm256_fmadd_ps(a, k255, _mm256_fmadd_ps(byte8(p, 3), k, half));
    v = _mm256_min_ps(_mm256_max_ps(v, zero), k255);
    o = _mm256_or_si256(o, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 24));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), o);
}

// ---- a run's texels from windows of the rows --------------------------------------------------------
//
// Where a row's taps climb or fall less than three source rows (luma) or two (chroma) across eight pixels,
// and move less than thirteen texels (luma) or five (chroma), the texels of a group of eight all lie in a
// window of five (four) rows of sixteen bytes from the group's first row and column. Each window row is one
// load, sent to every lane's place by one shuffle; each lane then takes the rows its taps are on. Those are
// the bytes the scalar reads would give, with a fraction of their instructions.
struct Windows {
  bool luma = false, chroma = false;
  bool flat = false, flat_chroma = false;  // less than one row across eight pixels: three rows of window
  __m256i ly, lx, cy, cx;  // the lane holding each coordinate's least value: all 0 or all 7
  int64_t yend = 0, cend = 0;  // the last first byte a window may start at
};

__attribute__((target("avx2,fma"), always_inline)) inline __m256i end_lane(__m256 slope) {
  return _mm256_set1_epi32(_mm256_cvtss_f32(slope) >= 0.f ? 0 : 7);
}

__attribute__((target("avx2,fma"))) Windows windows(const PlacedRow& q, const TurnedSetup& k) {
  Windows w;
  auto steep = [](float slope, float most) { return !(7.f * std::fabs(slope) < most); };
  const int64_t ysize = int64_t(k.ypitch) * (int64_t(q.y.height) - 1) + int64_t(q.y.width);
  const int64_t csize = int64_t(k.cpitch) * (int64_t(q.uv.height) - 1) + 2 * int64_t(q.uv.width);
  // 0.01 spare for the coordinates' own rounding, far more than they carry at any plane size.
  w.luma = !steep(_mm256_cvtss_f32(k.ty.k), 2.99f) && !steep(_mm256_cvtss_f32(k.tx.k), 12.99f);
  w.chroma = !steep(_mm256_cvtss_f32(k.cy.k), 1.99f) && !steep(_mm256_cvtss_f32(k.cx.k), 4.99f);
  w.flat = w.luma && !steep(_mm256_cvtss_f32(k.ty.k), 0.99f);
  w.flat_chroma = w.chroma && !steep(_mm256_cvtss_f32(k.cy.k), 0.99f);
  w.yend = ysize - 4 * int64_t(k.ypitch) - 16, w.cend = csize - 3 * int64_t(k.cpitch) - 16;
  w.ly = end_lane(k.ty.k), w.lx = end_lane(k.tx.k), w.cy = end_lane(k.cy.k), w.cx = end_lane(k.cx.k);
  return w;
}

// The luma words (top pair, bottom pair) of a group whose taps' rows are ry and left columns lx; false,
// reading nothing, where the window would pass the plane's end.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline bool luma_window(const Windows& w, const uint8_t* Y, int32_t pitch,
                                                                         __m256i ry, __m256i lx, __m256i& out, int64_t& base) {
  const __m256i rb = _mm256_permutevar8x32_epi32(ry, w.ly), xb = _mm256_permutevar8x32_epi32(lx, w.lx);
  base = int64_t(_mm256_cvtsi256_si32(rb)) * pitch + _mm256_cvtsi256_si32(xb);
  if (base > w.yend) return false;
  const __m256i dr = _mm256_sub_epi32(ry, rb), dx = _mm256_sub_epi32(lx, xb);
  const __m256i pick = _mm256_add_epi32(_mm256_mullo_epi32(dx, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x01000100));
  const uint8_t* p = Y + base;
  constexpr int rows = flat ? 3 : 5;
  __m256i row[rows];
  for (int i = 0; i < rows; ++i)
    row[i] = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + int64_t(i) * pitch))), pick);
  // A tap on row rb + d: its top pair from window row d, its bottom pair from d + 1.
  __m256i pair[rows - 1];
  for (int i = 0; i < rows - 1; ++i) pair[i] = _mm256_blend_epi16(row[i], row[i + 1], 0xAA);
  const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(dr, _mm256_set1_epi32(1)), _mm256_set1_epi32(1));
  if constexpr (flat) {
    out = _mm256_blendv_epi8(pair[0], pair[1], odd);
  } else {
    const __m256i high = _mm256_cmpgt_epi32(dr, _mm256_set1_epi32(1));
    out = _mm256_blendv_epi8(_mm256_blendv_epi8(pair[0], pair[1], odd), _mm256_blendv_epi8(pair[2], pair[3], odd), high);
  }
  return true;
}

// The chroma dwords of a group's top (a) and bottom (b) taps: rows rc, left columns lc.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline bool chroma_window(const Windows& w, const uint8_t* C, int32_t pitch,
                                                                           __m256i rc, __m256i lc, __m256i& a, __m256i& b,
                                                                           int64_t& base) {
  const __m256i rb = _mm256_permutevar8x32_epi32(rc, w.cy), xb = _mm256_permutevar8x32_epi32(lc, w.cx);
  base = int64_t(_mm256_cvtsi256_si32(rb)) * pitch + 2 * int64_t(_mm256_cvtsi256_si32(xb));
  if (base > w.cend) return false;
  const __m256i dr = _mm256_sub_epi32(rc, rb), dx = _mm256_sub_epi32(lc, xb);
  const __m256i pick = _mm256_add_epi32(_mm256_mullo_epi32(dx, _mm256_set1_epi32(0x02020202)), _mm256_set1_epi32(0x03020100));
  const uint8_t* p = C + base;
  constexpr int rows = flat ? 3 : 4;
  __m256i row[rows];
  for (int i = 0; i < rows; ++i)
    row[i] = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + int64_t(i) * pitch))), pick);
  const __m256i one = _mm256_cmpgt_epi32(dr, _mm256_setzero_si256());
  if constexpr (flat) {
    a = _mm256_blendv_epi8(row[0], row[1], one), b = _mm256_blendv_epi8(row[1], row[2], one);
  } else {
    const __m256i two = _mm256_cmpgt_epi32(dr, _mm256_set1_epi32(1));
    a = _mm256_blendv_epi8(_mm256_blendv_epi8(row[0], row[1], one), row[2], two);
    b = _mm256_blendv_epi8(_mm256_blendv_epi8(row[1], row[2], one), row[3], two);
  }
  return true;
}

// How many groups ahead the windows' rows are asked for (into the first-level cache), from the step between
// the last two groups' windows: the processor's own fetching ahead does not follow a row's slant.
constexpr int64_t kWindowsAhead = 4;

// The third pass's work on one group: its texels (the luma's two rows of a tap in one word, the chroma's
// top and bottom dwords) and shares, interpolated, converted and blended over `to`, or with `black` (the
// opacity in 0..1) over opaque black that `to` does not hold yet.
__attribute__((target("avx2,fma"), always_inline)) inline void inside_blend(__m256i y, __m256i a, __m256i b, __m256 f, __m256 fy,
                                                                          __m256 g, __m256 fc, __m256 vop, bool solid, bool lean,
                                                                          bool black, uint8_t* to) {
  const __m256 Yv = lerp8(lerp8(byte8(y, 0), byte8(y, 1), f), lerp8(byte8(y, 2), byte8(y, 3), f), fy);
  const __m256 Cb = lerp8(lerp8(byte8(a, 0), byte8(a, 2), g), lerp8(byte8(b, 0), byte8(b, 2), g), fc);
  const __m256 Cr = lerp8(lerp8(byte8(a, 1), byte8(a, 3), g), lerp8(byte8(b, 1), byte8(b, 3), g), fc);
  __m256 R, G, B;
  yuv_to_rgb8(Yv, Cb, Cr, R, G, B);
  if (solid) over8_alone(to, R, G, B);
  else if (black) over8_alone(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop));
  else if (lean) over8_lean(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop), vop);
  else over8(to, _mm256_mul_ps(R, vop), _mm256_mul_ps(G, vop), _mm256_mul_ps(B, vop), vop);
}

// Draws `groups` groups of eight pixels from pixel x (all inside, as inside8() says) over dst, for one
// choice of windows for each plane: 0 none, 1 three rows, 2 five (four for chroma). Built without fusing
// on its own: which multiplies the compiler would fuse into adds depends on what is around them, and the
// roundings must be turned8()'s. The reads texel by texel are left as scalar loads: gathered into vectors a
// lane at a time by the compiler, each waits on the one before it.
template <int luma, int chroma>
__attribute__((target("avx2,fma"), optimize("fp-contract=off", "no-tree-slp-vectorize"))) void inside_over_with(
    const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op, bool black, int32_t x, int32_t groups, uint8_t* dst) {
  alignas(32) float fx[kInsideRun], fy[kInsideRun], fcx[kInsideRun], fcy[kInsideRun];
  alignas(32) int32_t yo[kInsideRun], co[kInsideRun];
  alignas(32) uint32_t yt[kInsideRun], c0[kInsideRun], c1[kInsideRun];
  const __m256i ypitch = _mm256_set1_epi32(k.ypitch), cpitch = _mm256_set1_epi32(k.cpitch);
  const __m256 vop = _mm256_set1_ps(op);
  const bool lean = op >= 0.f && op <= 1.f;
  // At full opacity the colour times 1 is the colour, and nothing of the pixel below is left.
  const bool solid = op == 1.f;
  const uint8_t* Y = q.y.data;
  const uint8_t* C = q.uv.data;
  const size_t yp = size_t(k.ypitch), cp = size_t(k.cpitch);
  int64_t ylast = -1, clast = -1;  // the last group's windows
  for (int32_t done = 0; done < groups;) {
    const int32_t m = std::min(groups - done, kInsideRun / 8), px = 8 * m;
    uint32_t yread = 0, cread = 0;  // the groups whose luma, chroma came from windows
    __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x + 8 * done), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                             _mm256_set1_ps(0.5f));
    for (int32_t j = 0; j < px; j += 8, X = _mm256_add_ps(X, _mm256_set1_ps(8.f))) {
      const __m256 ty = _mm256_fmadd_ps(k.ty.k, X, k.ty.b), cy = _mm256_fmadd_ps(k.cy.k, X, k.cy.b);
      const __m256 tx = _mm256_fmadd_ps(k.tx.k, X, k.tx.b), cx = _mm256_fmadd_ps(k.cx.k, X, k.cx.b);
      const __m256 fly = _mm256_floor_ps(ty), flc = _mm256_floor_ps(cy), flx = _mm256_floor_ps(tx), flcx = _mm256_floor_ps(cx);
      _mm256_store_ps(fy + j, _mm256_sub_ps(ty, fly));
      _mm256_store_ps(fcy + j, _mm256_sub_ps(cy, flc));
      _mm256_store_ps(fx + j, _mm256_sub_ps(tx, flx));
      _mm256_store_ps(fcx + j, _mm256_sub_ps(cx, flcx));
      const __m256i ry = _mm256_cvttps_epi32(fly), lx = _mm256_cvttps_epi32(flx);
      const __m256i rc = _mm256_cvttps_epi32(flc), lc = _mm256_cvttps_epi32(flcx);
      __m256i v, a, b;
      int64_t base = 0;
      if (luma && luma_window<luma == 1>(w, Y, k.ypitch, ry, lx, v, base)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(yt + j), v);
        yread |= 1u << (j / 8);
        if (ylast >= 0) {
          // Held to the plane: only the lines a later group may read are asked for.
          const int64_t ahead = std::clamp(base + kWindowsAhead * (base - ylast), int64_t(0), w.yend);
          for (int i = 0; i < (luma == 1 ? 3 : 5); ++i) _mm_prefetch(reinterpret_cast<const char*>(Y + ahead + i * int64_t(yp)), _MM_HINT_T0);
        }
        ylast = base;
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(yo + j), _mm256_add_epi32(_mm256_mullo_epi32(ry, ypitch), lx));
      }
      if (chroma && chroma_window<chroma == 1>(w, C, k.cpitch, rc, lc, a, b, base)) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(c0 + j), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(c1 + j), b);
        cread |= 1u << (j / 8);
        if (clast >= 0) {
          const int64_t ahead = std::clamp(base + kWindowsAhead * (base - clast), int64_t(0), w.cend);
          for (int i = 0; i < (chroma == 1 ? 3 : 4); ++i) _mm_prefetch(reinterpret_cast<const char*>(C + ahead + i * int64_t(cp)), _MM_HINT_T0);
        }
        clast = base;
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(co + j),
                           _mm256_add_epi32(_mm256_mullo_epi32(rc, cpitch), _mm256_slli_epi32(lc, 1)));
      }
    }
    for (int32_t j = 0; j < px; j += 8) {
      if (!(yread >> (j / 8) & 1))
        for (int32_t i = j; i < j + 8; ++i) {
          uint16_t t, b;
          std::memcpy(&t, Y + yo[i], 2), std::memcpy(&b, Y + yo[i] + yp, 2);
          yt[i] = uint32_t(t) | uint32_t(b) << 16;
        }
      if (!(cread >> (j / 8) & 1))
        for (int32_t i = j; i < j + 8; ++i) std::memcpy(&c0[i], C + co[i], 4), std::memcpy(&c1[i], C + co[i] + cp, 4);
    }
    for (int32_t j = 0; j < px; j += 8)
      inside_blend(_mm256_load_si256(reinterpret_cast<const __m256i*>(yt + j)), _mm256_load_si256(reinterpret_cast<const __m256i*>(c0 + j)),
                   _mm256_load_si256(reinterpret_cast<const __m256i*>(c1 + j)), _mm256_load_ps(fx + j), _mm256_load_ps(fy + j),
                   _mm256_load_ps(fcx + j), _mm256_load_ps(fcy + j), vop, solid, lean, black, dst + size_t(8 * done + j) * 4);
    done += m;
  }
}

// The luma words of a group (its taps' top pair in the low half, bottom pair in the high half): from the
// window of its rows where that lies in the plane, asking for the rows kWindowsAhead groups on, else texel
// by texel. `last` is the last group's window.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline __m256i luma_texels(const Windows& w, const TurnedSetup& k, const uint8_t* Y,
                                                                            __m256i ry, __m256i lx, int64_t& last) {
  __m256i v;
  int64_t base = 0;
  if (luma_window<flat>(w, Y, k.ypitch, ry, lx, v, base)) {
    if (last >= 0) {
      // Held to the plane: only the lines a later group may read are asked for.
      const int64_t ahead = std::clamp(base + kWindowsAhead * (base - last), int64_t(0), w.yend);
      for (int i = 0; i < (flat ? 3 : 5); ++i) _mm_prefetch(reinterpret_cast<const char*>(Y + ahead + i * int64_t(k.ypitch)), _MM_HINT_T0);
    }
    last = base;
    return v;
  }
  alignas(32) int32_t o[8];
  alignas(32) uint32_t t[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), _mm256_add_epi32(_mm256_mullo_epi32(ry, _mm256_set1_epi32(k.ypitch)), lx));
  for (int i = 0; i < 8; ++i) {
    uint16_t top, bottom;
    std::memcpy(&top, Y + o[i], 2), std::memcpy(&bottom, Y + o[i] + k.ypitch, 2);
    t[i] = uint32_t(top) | uint32_t(bottom) << 16;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
}

// The chroma dwords of a group's top (a) and bottom (b) taps, as luma_texels() takes the luma's.
template <bool flat>
__attribute__((target("avx2,fma"), always_inline)) inline void chroma_texels(const Windows& w, const TurnedSetup& k, const uint8_t* C,
                                                                           __m256i rc, __m256i lc, int64_t& last, __m256i& a,
                                                                           __m256i& b) {
  int64_t base = 0;
  if (chroma_window<flat>(w, C, k.cpitch, rc, lc, a, b, base)) {
    if (last >= 0) {
      const int64_t ahead = std::clamp(base + kWindowsAhead * (base - last), int64_t(0), w.cend);
      for (int i = 0; i < (flat ? 3 : 4); ++i) _mm_prefetch(reinterpret_cast<const char*>(C + ahead + i * int64_t(k.cpitch)), _MM_HINT_T0);
    }
    last = base;
    return;
  }
  alignas(32) int32_t o[8];
  alignas(32) uint32_t t[8], u[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o),
                     _mm256_add_epi32(_mm256_mullo_epi32(rc, _mm256_set1_epi32(k.cpitch)), _mm256_slli_epi32(lc, 1)));
  for (int i = 0; i < 8; ++i) std::memcpy(&t[i], C + o[i], 4), std::memcpy(&u[i], C + o[i] + k.cpitch, 4);
  a = _mm256_load_si256(reinterpret_cast<const __m256i*>(t)), b = _mm256_load_si256(reinterpret_cast<const __m256i*>(u));
}

// inside_over_with() where both planes take windows: no group then waits on reads of its own, so each is
// drawn in one go, from its coordinates to its blend, without the passes' rows of work between (the
// processor overlaps one group's windows with the arithmetic of the one before). The operations on each
// value are the passes', so the levels are theirs. `blend` is the opacity's case, settled once for the
// run: 2 whole, 1 within 0..1, 0 any other. The target's rows are no other memory of the draw's, and the
// row's mappings are copies, so the loop keeps them in registers instead of reading them again after
// every store.
enum Blend { kOtherOpacity, kLeanOpacity, kWholeOpacity, kOverBlack };
template <int luma, int chroma, int blend>
__attribute__((target("avx2,fma"), optimize("fp-contract=off", "no-tree-slp-vectorize"))) void inside_over_windowed_in(
    const PlacedRow& q, const TurnedSetup& row, const Windows& windows_of_row, float op, int32_t x, int32_t groups,
    uint8_t* __restrict dst) {
  const __m256 vop = _mm256_set1_ps(op);
  constexpr bool solid = blend == kWholeOpacity, lean = blend == kLeanOpacity, black = blend == kOverBlack;
  const Windows w = windows_of_row;
  const TurnedSetup k = row;
  int64_t ylast = -1, clast = -1;
  __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                           _mm256_set1_ps(0.5f));
  for (int32_t j = 0; j < groups; ++j, X = _mm256_add_ps(X, _mm256_set1_ps(8.f))) {
    const __m256 ty = _mm256_fmadd_ps(k.ty.k, X, k.ty.b), cy = _mm256_fmadd_ps(k.cy.k, X, k.cy.b);
    const __m256 tx = _mm256_fmadd_ps(k.tx.k, X, k.tx.b), cx = _mm256_fmadd_ps(k.cx.k, X, k.cx.b);
    const __m256 fly = _mm256_floor_ps(ty), flc = _mm256_floor_ps(cy), flx = _mm256_floor_ps(tx), flcx = _mm256_floor_ps(cx);
    const __m256i v = luma_texels<luma == 1>(w, k, q.y.data, _mm256_cvttps_epi32(fly), _mm256_cvttps_epi32(flx), ylast);
    __m256i a, b;
    chroma_texels<chroma == 1>(w, k, q.uv.data, _mm256_cvttps_epi32(flc), _mm256_cvttps_epi32(flcx), clast, a, b);
    inside_blend(v, a, b, _mm256_sub_ps(tx, flx), _mm256_sub_ps(ty, fly), _mm256_sub_ps(cx, flcx), _mm256_sub_ps(cy, flc), vop, solid,
                 lean, black, dst + size_t(8 * j) * 4);
  }
}

template <int luma, int chroma>
__attribute__((target("avx2,fma"))) void inside_over_windowed(const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op,
                                                              bool black, int32_t x, int32_t groups, uint8_t* dst) {
  if (op == 1.f) inside_over_windowed_in<luma, chroma, kWholeOpacity>(q, k, w, op, x, groups, dst);
  else if (black) inside_over_windowed_in<luma, chroma, kOverBlack>(q, k, w, op, x, groups, dst);
  else if (op >= 0.f && op <= 1.f) inside_over_windowed_in<luma, chroma, kLeanOpacity>(q, k, w, op, x, groups, dst);
  else inside_over_windowed_in<luma, chroma, kOtherOpacity>(q, k, w, op, x, groups, dst);
}

__attribute__((target("avx2,fma"))) void inside_over(const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op,
                                                    bool black, int32_t x, int32_t groups, uint8_t* dst) {
  const int luma = w.flat ? 1 : w.luma ? 2 : 0, chroma = w.flat_chroma ? 1 : w.chroma ? 2 : 0;
  using Draw = void (*)(const PlacedRow&, const TurnedSetup&, const Windows&, float, bool, int32_t, int32_t, uint8_t*);
  static constexpr Draw draws[3][3] = {
      {inside_over_with<0, 0>, inside_over_with<0, 1>, inside_over_with<0, 2>},
      {inside_over_with<1, 0>, inside_over_windowed<1, 1>, inside_over_windowed<1, 2>},
      {inside_over_with<2, 0>, inside_over_windowed<2, 1>, inside_over_windowed<2, 2>},
  };
  draws[luma][chroma](q, k, w, op, black, x, groups, dst);
}

// ---- the same, sixteen pixels a step --------------------------------------------------------------
//
// On a processor with the wider registers the lean sampler and the blend run on sixteen pixels at once,
// with the operations of turned8() and over8() in their order on each lane, so each pixel's levels are
// theirs; the taps' reads are the processor's own gathers.

// GCC 12 warns that the wide intrinsics' own placeholders may be (or are) read uninitialised when they
// are inlined: a known false positive of that compiler's headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define TV_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")))

const bool kAvx512 = wide_registers();

TV_WIDE inline __m512 wide(__m256 v) { return _mm512_set1_ps(_mm256_cvtss_f32(v)); }
TV_WIDE inline __m512 floor16(__m512 v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
TV_WIDE inline __m512 clamp01_16(__m512 v) { return _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.f)); }
TV_WIDE inline __m512 lerp16(__m512 a, __m512 b, __m512 f) { return _mm512_fmadd_ps(_mm512_sub_ps(b, a), f, a); }
// Byte `b` of each lane, as a float: the end bytes by one mask or shift, the middle ones by one shuffle
// that brings the byte down with zeros above it.
TV_WIDE inline __m512 byte16(__m512i v, int b) {
  if (b == 0) return _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(255)));
  if (b == 3) return _mm512_cvtepi32_ps(_mm512_srli_epi32(v, 24));
  const int32_t z = int32_t(0x80808000u);
  return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(v, _mm512_set4_epi32(z | (12 + b), z | (8 + b), z | (4 + b), z | b)));
}

// Coordinates are held within 1e7 texels before they become whole numbers; `hold` false where the
// caller knows they lie within that already (holding them then changes nothing). The steps below take
// it as a constant of the loop they are inlined into.
TV_WIDE inline __m512 held(__m512 t, bool hold) {
  return hold ? _mm512_min_ps(_mm512_max_ps(t, _mm512_set1_ps(-1e7f)), _mm512_set1_ps(1e7f)) : t;
}

TV_WIDE inline __attribute__((always_inline)) __m512i left_taps16(__m512 t, __m512i last, __m512& f, bool hold) {
  t = held(t, hold);
  const __m512i a = _mm512_min_epi32(_mm512_max_epi32(_mm512_cvttps_epi32(floor16(t)), _mm512_setzero_si512()), last);
  f = clamp01_16(_mm512_sub_ps(t, _mm512_cvtepi32_ps(a)));
  return a;
}

// What the sixteen-lane steps of a row read, made once for the row. Held apart from the caller's
// fields: a store to the target may be any of those for all the compiler knows, so it would read them
// again (and widen them again) at every step.
struct WideRow {
  __m512 tyk, tyb, cyk, cyb, txk, txb, cxk, cxb;  // the coordinate functions of TurnedSetup
  __m512i ylast, clast;   // the last left texel of a tap: width - 2
  __m512i yrow, crow;     // the last top row of a tap: height - 2
  __m512i ypitch, cpitch, ylimit, climit;
  const uint8_t *y0, *y1, *c0, *c1;  // each plane's rows of a tap's top and bottom texels
};

TV_WIDE inline WideRow wide_row(const PlacedRow& q, const TurnedSetup& k) {
  WideRow w;
  w.tyk = wide(k.ty.k), w.tyb = wide(k.ty.b), w.cyk = wide(k.cy.k), w.cyb = wide(k.cy.b);
  w.txk = wide(k.tx.k), w.txb = wide(k.tx.b), w.cxk = wide(k.cx.k), w.cxb = wide(k.cx.b);
  w.ylast = _mm512_set1_epi32(int32_t(q.y.width) - 2), w.clast = _mm512_set1_epi32(int32_t(q.uv.width) - 2);
  w.yrow = _mm512_set1_epi32(int32_t(q.y.height) - 2), w.crow = _mm512_set1_epi32(int32_t(q.uv.height) - 2);
  w.ypitch = _mm512_set1_epi32(k.ypitch), w.cpitch = _mm512_set1_epi32(k.cpitch);
  w.ylimit = _mm512_set1_epi32(k.ylimit), w.climit = _mm512_set1_epi32(k.climit);
  w.y0 = q.y.data, w.y1 = q.y.data + k.ypitch, w.c0 = q.uv.data, w.c1 = q.uv.data + k.cpitch;
  return w;
}

// turned8() for the sixteen pixels whose centres are X.
TV_WIDE inline __attribute__((always_inline)) bool turned16(const WideRow& w, __m512 X, bool hold, __m512& R, __m512& G,
                                                            __m512& B, __mmask16 lanes = 0xffff) {
  const __m512 ty = _mm512_fmadd_ps(w.tyk, X, w.tyb), cy = _mm512_fmadd_ps(w.cyk, X, w.cyb);
  const __m512 fly = floor16(held(ty, hold)), flc = floor16(held(cy, hold));
  const __m512i ry = _mm512_cvttps_epi32(fly), rc = _mm512_cvttps_epi32(flc);
  // A row below 0 or past the last top row: unsigned, the rows below 0 are past it too.
  const __mmask16 out = _mm512_cmpgt_epu32_mask(ry, w.yrow) | _mm512_cmpgt_epu32_mask(rc, w.crow);
  if (out & lanes) return false;
  const __m512 fy = _mm512_sub_ps(ty, fly), fc = _mm512_sub_ps(cy, flc);
  __m512 fx, fcx;
  const __m512i lx = left_taps16(_mm512_fmadd_ps(w.txk, X, w.txb), w.ylast, fx, hold);
  const __m512i lc = left_taps16(_mm512_fmadd_ps(w.cxk, X, w.cxb), w.clast, fcx, hold);
  const __m512i yo = _mm512_add_epi32(_mm512_mullo_epi32(ry, w.ypitch), lx);
  const __m512i co = _mm512_add_epi32(_mm512_mullo_epi32(rc, w.cpitch), _mm512_slli_epi32(lc, 1));
  const __mmask16 over = _mm512_cmpgt_epi32_mask(_mm512_add_epi32(yo, w.ypitch), w.ylimit) |
                         _mm512_cmpgt_epi32_mask(_mm512_add_epi32(co, w.cpitch), w.climit);
  if (over & lanes) return false;
  // Lanes past the end of the row read nothing.
  const __m512i none = _mm512_setzero_si512();
  const __m512i y0 = _mm512_mask_i32gather_epi32(none, lanes, yo, w.y0, 1);
  const __m512i y1 = _mm512_mask_i32gather_epi32(none, lanes, yo, w.y1, 1);
  const __m512i c0 = _mm512_mask_i32gather_epi32(none, lanes, co, w.c0, 1);
  const __m512i c1 = _mm512_mask_i32gather_epi32(none, lanes, co, w.c1, 1);
  const __m512 Yv = lerp16(lerp16(byte16(y0, 0), byte16(y0, 1), fx), lerp16(byte16(y1, 0), byte16(y1, 1), fx), fy);
  const __m512 Cb = lerp16(lerp16(byte16(c0, 0), byte16(c0, 2), fcx), lerp16(byte16(c1, 0), byte16(c1, 2), fcx), fc);
  const __m512 Cr = lerp16(lerp16(byte16(c0, 1), byte16(c0, 3), fcx), lerp16(byte16(c1, 1), byte16(c1, 3), fcx), fc);
  const __m512 k16 = _mm512_set1_ps(16.f), k128 = _mm512_set1_ps(128.f);
  const __m512 i219 = _mm512_set1_ps(1.f / 219.f), i224 = _mm512_set1_ps(1.f / 224.f);
  const __m512 l = _mm512_mul_ps(_mm512_sub_ps(Yv, k16), i219);
  const __m512 cbn = _mm512_mul_ps(_mm512_sub_ps(Cb, k128), i224);
  const __m512 crn = _mm512_mul_ps(_mm512_sub_ps(Cr, k128), i224);
  R = clamp01_16(_mm512_add_ps(l, _mm512_mul_ps(_mm512_set1_ps(1.5748f), crn)));
  G = clamp01_16(_mm512_sub_ps(_mm512_sub_ps(l, _mm512_mul_ps(_mm512_set1_ps(0.1873f), cbn)),
                               _mm512_mul_ps(_mm512_set1_ps(0.4681f), crn)));
  B = clamp01_16(_mm512_add_ps(l, _mm512_mul_ps(_mm512_set1_ps(1.8556f), cbn)));
  return true;
}

// over8() for sixteen pixels. Where every pixel below is opaque and the opacity `a` lies in 0..1, the
// alpha out is 255 (a 255 + 255 (1 - a) + 0.5 lies within a 10000th of 255.5, which the clamp takes to
// 255), so it is not worked out: `opaque_ok` says the opacity allows that.
TV_WIDE inline void over16(uint8_t* dst, __m512 r, __m512 g, __m512 b, __m512 a, bool opaque_ok, __mmask16 lanes = 0xffff) {
  const __m512 k255 = _mm512_set1_ps(255.f), half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps();
  const __m512i p = _mm512_maskz_loadu_epi32(lanes, dst);
  const __m512 k = _mm512_sub_ps(_mm512_set1_ps(1.f), a);
  const __m512 d[3] = {byte16(p, 0), byte16(p, 1), byte16(p, 2)};
  const __m512 c[3] = {r, g, b};
  __m512i o = _mm512_setzero_si512();
  for (int i = 0; i < 3; ++i) {
    __m512 v = _mm512_fmadd_ps(c[i], k255, _mm512_fmadd_ps(d[i], k, half));
    v = _mm512_min_ps(_mm512_max_ps(v, zero), k255);
    o = _mm512_or_si512(o, _mm512_slli_epi32(_mm512_cvttps_epi32(v), unsigned(8 * i)));
  }
  const __m512i opaque = _mm512_set1_epi32(int32_t(0xff000000u));
  if (opaque_ok && !_mm512_mask_cmplt_epu32_mask(lanes, p, opaque)) {
    o = _mm512_or_si512(o, opaque);
  } else {
    __m512 v = _mm512_fmadd_ps(a, k255, _mm512_fmadd_ps(byte16(p, 3), k, half));
    v = _mm512_min_ps(_mm512_max_ps(v, zero), k255);
    o = _mm512_or_si512(o, _mm512_slli_epi32(_mm512_cvttps_epi32(v), 24));
  }
  _mm512_mask_storeu_epi32(dst, lanes, o);
}

// The lean sampler's pixels of a neutral look's row from xa on, sixteen at a time, until fewer than 16
// are left or a group needs the narrow path; returns how many it drew. Unlike the narrow path it asks for
// no lines of its own row ahead: at this pace working out their addresses costs more than the waits it
// spares (the rows further down are asked for once a row, below).
TV_WIDE inline __attribute__((always_inline)) int32_t turned_over_wide(const PlacedRow& q, const TurnedSetup& k, float op,
                                                                      int32_t xa, int32_t n, uint8_t* dst, bool hold) {
  const WideRow w = wide_row(q, k);
  const __m512 vop = _mm512_set1_ps(op);
  const bool opaque_ok = op >= 0.f && op <= 1.f;
  // Pixel centres, sixteen further at each step: whole numbers and a half, exact in a float.
  const __m512 step = _mm512_set1_ps(16.f);
  __m512 X = _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(xa),
                                                               _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))),
                           _mm512_set1_ps(0.5f));
  int32_t i = 0;
  for (; i + 16 <= n; i += 16, X = _mm512_add_ps(X, step)) {
    __m512 R, G, B;
    if (!turned16(w, X, hold, R, G, B)) break;
    over16(dst + size_t(i) * 4, _mm512_mul_ps(R, vop), _mm512_mul_ps(G, vop), _mm512_mul_ps(B, vop), vop, opaque_ok);
  }
  // The last few pixels of the row in one step of as many lanes, rather than one by one on the scalar path.
  if (i < n && i + 16 > n) {
    const __mmask16 lanes = __mmask16((1u << (n - i)) - 1);
    __m512 R, G, B;
    if (!turned16(w, X, hold, R, G, B, lanes)) return i;
    over16(dst + size_t(i) * 4, _mm512_mul_ps(R, vop), _mm512_mul_ps(G, vop), _mm512_mul_ps(B, vop), vop, opaque_ok, lanes);
    return n;
  }
  return i;
}

TV_WIDE int32_t turned_over_held(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst) {
  return turned_over_wide(q, k, op, xa, n, dst, true);
}
TV_WIDE int32_t turned_over_free(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst) {
  return turned_over_wide(q, k, op, xa, n, dst, false);
}

// turned_over_wide() for pixels [xa, xa + n) of the row: each coordinate is a multiply-add in the pixel,
// so where it lies within 1e7 at both ends (as the same multiply-add gives it) it does everywhere
// between, and is not held.
TV_WIDE int32_t turned_over_row(const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst) {
  const float ends[2] = {float(xa) + 0.5f, float(xa + ((n + 15) & ~15) - 1) + 0.5f};
  bool inside = true;
  for (const Axis* a : {&k.ty, &k.cy, &k.tx, &k.cx})
    for (float X : ends) {
      const float t = std::fma(_mm256_cvtss_f32(a->k), X, _mm256_cvtss_f32(a->b));
      inside = inside && t > -1e7f && t < 1e7f;
    }
  return inside ? turned_over_free(q, k, op, xa, n, dst) : turned_over_held(q, k, op, xa, n, dst);
}

#pragma GCC diagnostic pop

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
// source at a time along the row's slant. A steeper turn (more than a source row every kShallow pixels)
// keeps the lines its rows share in the cache by itself, and asking for them costs more than it spares.
constexpr float kRowsAhead = 4;
// The fewest pixels to a source row at which the rows ahead are asked for.
constexpr float kShallow = 8;

struct RowsSeen {
  const uint8_t* y = nullptr;   // the draw's luma plane
  float au = 0, av = 0;         // and its step along the row: together the draw, as far as this cares
  float bu = 0, bv = 0;         // the last row's start
  float du = 0, dv = 0;         // and its step from the row before
  bool stepped = false;
};
thread_local RowsSeen rows_seen;

// at() below on eight values: held within 1e7, made whole, then held to 0 .. last.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i held8(__m256 v, int32_t last) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1e7f)), _mm256_set1_ps(1e7f));
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(v), _mm256_setzero_si256()), _mm256_set1_epi32(last));
}

__attribute__((target("avx2,fma"))) void ask_rows_ahead(const PlacedRow& q, const TurnedSetup& k, int32_t xa, int32_t n) {
  RowsSeen& s = rows_seen;
  if (s.y != q.y.data || s.au != q.au || s.av != q.av) {
    s = RowsSeen{q.y.data, q.au, q.av, q.bu, q.bv};
    return;
  }
  // A row cut into pieces (by a part on top) comes more than once: its step is the last one.
  if (s.bu != q.bu || s.bv != q.bv) s.du = q.bu - s.bu, s.dv = q.bv - s.bv, s.bu = q.bu, s.bv = q.bv, s.stepped = true;
  const float tyk = _mm256_cvtss_f32(k.ty.k), txk = _mm256_cvtss_f32(k.tx.k);
  // Pixels per source row, and per 48 bytes across: a step of at most one line.
  const float step = std::min(1.f / std::max(std::fabs(tyk), 1e-6f), 48.f / std::max(std::fabs(txk), 1e-6f));
  if (!s.stepped || !(step >= kShallow)) return;
  PlacedRow ahead = q;
  ahead.bu += kRowsAhead * s.du, ahead.bv += kRowsAhead * s.dv;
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
  if (turned && (wide || !(w.luma && w.chroma))) ask_rows_ahead(q, tk, xa, n);
  int32_t i = 0, narrow_until = 0;
  int32_t g0 = 0, g1 = 0;
  if (turned && !wide) inside_groups(q, tk, xa, n / 8, g0, g1);
  // Over black the pixels hold nothing yet: the inside's groups blend over black without reading them
  // (where the opacity lies in 0..1), every other pixel gets the black first and is drawn as it would be.
  const bool black_inside = over_black && g0 < g1 && op >= 0.f && op <= 1.f;
  if (over_black) {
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
      i += turned_over_row(q, tk, op, xa + i, n - i, dst + size_t(i) * 4);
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
