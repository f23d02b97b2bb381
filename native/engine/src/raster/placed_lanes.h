#pragma once
// What the files of the placed-frame kernels share (placed.cpp draws the rows and calls the others): the
// eight-lane steps, a turned row's coordinate functions, the windows of its rows, and the kernels of the
// inside of a turned row (placed_inside.cpp) and of sixteen pixels a step (placed_wide.cpp). Not for use
// outside raster/.
#include <immintrin.h>

#include "raster/layer_rows.h"

namespace raster::kernels {

__attribute__((target("avx2,fma"), always_inline)) inline __m256 lerp8(__m256 a, __m256 b, __m256 f) {
  return _mm256_fmadd_ps(_mm256_sub_ps(b, a), f, a);
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 clamp01_8(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));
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

// Which windows of its rows a turned row's groups may read their texels from (placed_inside.cpp).
struct Windows {
  bool luma = false, chroma = false;
  bool flat = false, flat_chroma = false;  // less than one row across eight pixels: three rows of window
  __m256i ly, lx, cy, cx;  // the lane holding each coordinate's least value: all 0 or all 7
  int64_t yend = 0, cend = 0;  // the last first byte a window may start at
};

// The windows a turned row's groups may take.
__attribute__((target("avx2,fma"))) Windows windows(const PlacedRow& q, const TurnedSetup& k);

// The groups [g0, g1) of `groups` groups of eight pixels from pixel x0 whose taps all lie inside the planes.
__attribute__((target("avx2,fma"))) void inside_groups(const PlacedRow& q, const TurnedSetup& k, int32_t x0, int32_t groups,
                                                      int32_t& g0, int32_t& g1);

// Draws `groups` groups of eight pixels from pixel x, all inside, over dst (over opaque black it does not
// hold yet with `black`).
__attribute__((target("avx2,fma"))) void inside_over(const PlacedRow& q, const TurnedSetup& k, const Windows& w, float op,
                                                    bool black, int32_t x, int32_t groups, uint8_t* dst);

// Whether the sixteen-pixel steps of a row with this setup may read their taps from windows of the
// planes' rows (placed_wide.cpp) instead of gathering them. Only where the wider registers are.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma"))) bool wide_windows(const TurnedSetup& k);

// The pixels [xa, xa + n) of a neutral look's turned row, sixteen at a time, until fewer than 16 are left
// or a group needs the eight-lane path; returns how many it drew. Only where the wider registers are.
// `black`: the pixels are opaque black that dst does not hold yet; those it draws are written without
// being read, the others are left as they are.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma"))) int32_t turned_over_row(
    const PlacedRow& q, const TurnedSetup& k, float op, int32_t xa, int32_t n, uint8_t* dst, bool black);

}  // namespace raster::kernels
