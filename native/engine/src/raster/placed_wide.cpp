// A turned frame's row sixteen pixels a step. On a processor with the wider registers the lean sampler
// and the blend run on sixteen pixels at once, with the operations of turned8() and over8() in their
// order on each lane, so each pixel's levels are theirs; the taps' reads are the processor's own gathers.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "raster/placed_lanes.h"

// GCC 12 warns that the wide intrinsics' own placeholders may be (or are) read uninitialised when they
// are inlined: a known false positive of that compiler's headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define TV_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma")))

namespace raster::kernels {

namespace {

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

}  // namespace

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

}  // namespace raster::kernels

#pragma GCC diagnostic pop
