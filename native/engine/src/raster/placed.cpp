// The per-pixel path of placed (turned or moved) video frames with the vector instructions spelled out:
// eight pixels at a time through the bilinear clamp sampler of both NV12 planes and the BT.709
// conversion, and the look program when it only adjusts. The look's operations and their order are those
// of shade_look(), so it gives the same levels. The sampler reads both texels of a tap row at once and
// filters in 8-bit units, so a colour may land one level away from the scalar sampler's at a rounding
// edge; that is the price of drawing a turned 1080p frame within a frame's time.
#include <immintrin.h>

#include "raster/layer_rows.h"

namespace raster::kernels {

namespace {

struct Taps8 {
  __m256i i0, i1;
  __m256 f;
};

// taps_at() for eight texel coordinates.
__attribute__((target("avx2"))) inline Taps8 taps8(__m256 t, int32_t size) {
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

__attribute__((target("avx2"))) inline __m256 lerp8(__m256 a, __m256 b, __m256 f) {
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
}

// Four bytes at each of eight byte offsets. Plain loads: the gather instruction is slower than these on
// the processors whose microcode guards it.
__attribute__((target("avx2"))) inline __m256i gather8(const int* base, __m256i off) {
  alignas(32) int32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(base);
  int32_t v[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&v[k], p + o[k], 4);
  return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// The byte `sh` bits up in each lane, as a float.
__attribute__((target("avx2"))) inline __m256 at(__m256i v, __m256i sh, __m256i mask) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srlv_epi32(v, sh), mask));
}

__attribute__((target("avx2"))) inline __m256 clamp01_8(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));
}

// (c + o + all - 0.5) * contrast + 0.5
__attribute__((target("avx2"))) inline __m256 adjust8(__m256 c, __m256 o, __m256 all, __m256 half, __m256 contrast) {
  return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(c, o), all), half), contrast), half);
}

// clamp01((y + (c - y) * sat - black) / span)
__attribute__((target("avx2"))) inline __m256 level8(__m256 c, __m256 y, __m256 sat, __m256 black, __m256 span) {
  return clamp01_8(_mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(c, y), sat)), black), span));
}

}  // namespace

__attribute__((target("avx2"))) int32_t placed_nv12_avx2(const PlacedRow& q, int32_t xa, int32_t n, float* r, float* g,
                                                         float* b, float* a, float* su, float* sv) {
  const Plane &Y = q.y, &C = q.uv;
  const int32_t yw = static_cast<int32_t>(Y.width), yh = static_cast<int32_t>(Y.height);
  const int32_t cw = static_cast<int32_t>(C.width), ch = static_cast<int32_t>(C.height);
  // Four bytes are read from each tap's first texel on: near the end of a plane that could pass it.
  const __m256i ylimit = _mm256_set1_epi32(static_cast<int32_t>(Y.pitch) * (yh - 1) + yw - 4);
  const __m256i climit = _mm256_set1_epi32(static_cast<int32_t>(C.pitch) * (ch - 1) + 2 * cw - 4);
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.f);
  const __m256 au = _mm256_set1_ps(q.au), bu = _mm256_set1_ps(q.bu), av = _mm256_set1_ps(q.av), bv = _mm256_set1_ps(q.bv);
  const __m256 cx0 = _mm256_set1_ps(q.cx0), cxs = _mm256_set1_ps(q.cx1 - q.cx0);
  const __m256 cy0 = _mm256_set1_ps(q.cy0), cys = _mm256_set1_ps(q.cy1 - q.cy0);
  const __m256 fyw = _mm256_set1_ps(static_cast<float>(yw)), fyh = _mm256_set1_ps(static_cast<float>(yh));
  const __m256 fcw = _mm256_set1_ps(static_cast<float>(cw)), fch = _mm256_set1_ps(static_cast<float>(ch));
  const __m256i ypitch = _mm256_set1_epi32(static_cast<int32_t>(Y.pitch)), cpitch = _mm256_set1_epi32(static_cast<int32_t>(C.pitch));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), byte = _mm256_set1_epi32(255);
  const __m256 k16 = _mm256_set1_ps(16.f), k128 = _mm256_set1_ps(128.f);
  const __m256 i219 = _mm256_set1_ps(1.f / 219.f), i224 = _mm256_set1_ps(1.f / 224.f);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 X = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(xa + i), lane)), half);
    __m256 u = clamp01_8(_mm256_add_ps(_mm256_mul_ps(au, X), bu));
    __m256 v = clamp01_8(_mm256_add_ps(_mm256_mul_ps(av, X), bv));
    if (q.mirror) u = _mm256_sub_ps(one, u);
    __m256 U = _mm256_add_ps(cx0, _mm256_mul_ps(cxs, u)), V = _mm256_add_ps(cy0, _mm256_mul_ps(cys, v));
    Taps8 tx = taps8(_mm256_sub_ps(_mm256_mul_ps(U, fyw), half), yw);
    Taps8 ty = taps8(_mm256_sub_ps(_mm256_mul_ps(V, fyh), half), yh);
    Taps8 ux = taps8(_mm256_sub_ps(_mm256_mul_ps(U, fcw), half), cw);
    Taps8 uy = taps8(_mm256_sub_ps(_mm256_mul_ps(V, fch), half), ch);
    // One read per tap row: the second texel is the next one, or the same one at the plane's edge.
    __m256i y0 = _mm256_add_epi32(_mm256_mullo_epi32(ty.i0, ypitch), tx.i0);
    __m256i y1 = _mm256_add_epi32(_mm256_mullo_epi32(ty.i1, ypitch), tx.i0);
    __m256i cx = _mm256_slli_epi32(ux.i0, 1);
    __m256i c0 = _mm256_add_epi32(_mm256_mullo_epi32(uy.i0, cpitch), cx);
    __m256i c1 = _mm256_add_epi32(_mm256_mullo_epi32(uy.i1, cpitch), cx);
    __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(y1, ylimit), _mm256_cmpgt_epi32(c1, climit));
    if (!_mm256_testz_si256(over, over)) {
      for (int32_t k = 0; k < 8; ++k) placed_nv12_pixel(q, xa + i + k, r + i + k, g + i + k, b + i + k, a + i + k, su + i + k, sv + i + k);
      continue;
    }
    const int* yb = reinterpret_cast<const int*>(Y.data);
    const int* cb = reinterpret_cast<const int*>(C.data);
    __m256i gy0 = gather8(yb, y0), gy1 = gather8(yb, y1), gc0 = gather8(cb, c0), gc1 = gather8(cb, c1);
    __m256i dy = _mm256_slli_epi32(_mm256_sub_epi32(tx.i1, tx.i0), 3);
    __m256i dc = _mm256_slli_epi32(_mm256_sub_epi32(ux.i1, ux.i0), 4);
    __m256i dc8 = _mm256_add_epi32(dc, _mm256_set1_epi32(8));
    const __m256i z = _mm256_setzero_si256(), e8 = _mm256_set1_epi32(8);
    __m256 Yv = lerp8(lerp8(at(gy0, z, byte), at(gy0, dy, byte), tx.f), lerp8(at(gy1, z, byte), at(gy1, dy, byte), tx.f), ty.f);
    __m256 Cb = lerp8(lerp8(at(gc0, z, byte), at(gc0, dc, byte), ux.f), lerp8(at(gc1, z, byte), at(gc1, dc, byte), ux.f), uy.f);
    __m256 Cr = lerp8(lerp8(at(gc0, e8, byte), at(gc0, dc8, byte), ux.f), lerp8(at(gc1, e8, byte), at(gc1, dc8, byte), ux.f), uy.f);
    __m256 l = _mm256_mul_ps(_mm256_sub_ps(Yv, k16), i219);
    __m256 cbn = _mm256_mul_ps(_mm256_sub_ps(Cb, k128), i224);
    __m256 crn = _mm256_mul_ps(_mm256_sub_ps(Cr, k128), i224);
    __m256 R = _mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.5748f), crn));
    __m256 G = _mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(_mm256_set1_ps(0.1873f), cbn)),
                             _mm256_mul_ps(_mm256_set1_ps(0.4681f), crn));
    __m256 B = _mm256_add_ps(l, _mm256_mul_ps(_mm256_set1_ps(1.8556f), cbn));
    _mm256_storeu_ps(r + i, clamp01_8(R));
    _mm256_storeu_ps(g + i, clamp01_8(G));
    _mm256_storeu_ps(b + i, clamp01_8(B));
    _mm256_storeu_ps(a + i, one);
    _mm256_storeu_ps(su + i, U);
    _mm256_storeu_ps(sv + i, V);
  }
  return i;
}

__attribute__((target("avx2"))) int32_t look_adjust_avx2(const LookParams& L, float op, float* r, float* g, float* b,
                                                         float* a, int32_t n) {
  const __m256 half = _mm256_set1_ps(0.5f), contrast = _mm256_set1_ps(L.contrast);
  const __m256 o0 = _mm256_set1_ps(L.offset[0]), o1 = _mm256_set1_ps(L.offset[1]), o2 = _mm256_set1_ps(L.offset[2]);
  const __m256 oall = _mm256_set1_ps(L.offset_all), sat = _mm256_set1_ps(L.saturation);
  const __m256 black = _mm256_set1_ps(L.black), span = _mm256_set1_ps(std::max(L.white - L.black, 0.004f));
  const __m256 alpha = _mm256_set1_ps(L.alpha), vop = _mm256_set1_ps(op);
  const __m256 kr = _mm256_set1_ps(0.299f), kg = _mm256_set1_ps(0.587f), kb = _mm256_set1_ps(0.114f);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 c0 = adjust8(_mm256_loadu_ps(r + x), o0, oall, half, contrast);
    __m256 c1 = adjust8(_mm256_loadu_ps(g + x), o1, oall, half, contrast);
    __m256 c2 = adjust8(_mm256_loadu_ps(b + x), o2, oall, half, contrast);
    __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, c0), _mm256_mul_ps(kg, c1)), _mm256_mul_ps(kb, c2));
    c0 = level8(c0, y, sat, black, span), c1 = level8(c1, y, sat, black, span), c2 = level8(c2, y, sat, black, span);
    __m256 al = _mm256_mul_ps(clamp01_8(_mm256_mul_ps(_mm256_loadu_ps(a + x), alpha)), vop);
    _mm256_storeu_ps(r + x, _mm256_mul_ps(c0, al));
    _mm256_storeu_ps(g + x, _mm256_mul_ps(c1, al));
    _mm256_storeu_ps(b + x, _mm256_mul_ps(c2, al));
    _mm256_storeu_ps(a + x, al);
  }
  return x;
}

}  // namespace raster::kernels
