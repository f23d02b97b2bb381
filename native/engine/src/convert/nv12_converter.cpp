#include "convert/nv12_converter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <immintrin.h>

#include "sys/os_error.h"

#include "raster/kernel_math.h"

namespace convert {

using raster::Format;
using raster::Plane;
using raster::Result;

using raster::clamp01;
using raster::clamp255;

namespace {

constexpr float kYr = 0.2126f, kYg = 0.7152f, kYb = 0.0722f;

inline uint8_t level(float v) {
  v += 0.5f;
  v = clamp255(v);
  return static_cast<uint8_t>(v);
}

// One Y row from an RGBA8 row of the same width.
TV_HOT void y_row(const uint32_t* s, uint8_t* y, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t p = s[x];
    float r = static_cast<float>(p & 255), g = static_cast<float>((p >> 8) & 255), b = static_cast<float>((p >> 16) & 255);
    float l = (kYr * r + kYg * g + kYb * b) * (1.f / 255.f);
    float v = 16.f + 219.f * l + 0.5f;
    v = std::min(v, 255.f);
    y[x] = static_cast<uint8_t>(static_cast<int32_t>(v));
  }
}

// One CbCr row from two RGBA8 rows: each output pixel averages a 2 x 2 block.
TV_HOT void uv_row(const uint32_t* s0, const uint32_t* s1, uint8_t* uv, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
    float r = static_cast<float>((a & 255) + (b & 255) + (c & 255) + (d & 255)) * (0.25f / 255.f);
    float g = static_cast<float>(((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255)) *
              (0.25f / 255.f);
    float bl = static_cast<float>(((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255)) *
               (0.25f / 255.f);
    float l = kYr * r + kYg * g + kYb * bl;
    float cb = 128.f + 224.f * (bl - l) * (1.f / 1.8556f) + 0.5f;
    float cr = 128.f + 224.f * (r - l) * (1.f / 1.5748f) + 0.5f;
    cb = clamp255(cb);
    cr = clamp255(cr);
    uv[2 * x] = static_cast<uint8_t>(static_cast<int32_t>(cb));
    uv[2 * x + 1] = static_cast<uint8_t>(static_cast<int32_t>(cr));
  }
}

const bool kConvertAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

// The vector rows fold each level's formula into one multiply-add a channel, straight from the 8-bit
// levels (Y) or the sums of a 2 x 2 block's levels (Cb, Cr) to the level plus a half: Y is
// 16.5 + 219 / 255 (kYr r + kYg g + kYb b), Cb 128.5 + 224 / 1.8556 (B - l) and Cr 128.5 + 224 / 1.5748
// (R - l) with l the block's luma and R, G, B its mean colour, that is a quarter of its sums over 255.
// Folded and fused they round fewer times than the formula step by step, so a level moves by one only
// where that lands within a rounding of a half.
struct Folded {
  static constexpr double kQ = 0.25 / 255.0, kB = 224.0 / 1.8556, kR = 224.0 / 1.5748;
  static constexpr double kr = 0.2126, kg = 0.7152, kb = 0.0722;
  static constexpr float y_r = float(219.0 / 255.0 * kr), y_g = float(219.0 / 255.0 * kg);
  static constexpr float y_b = float(219.0 / 255.0 * kb), y0 = 16.5f;
  static constexpr float cb_r = float(-kB * kr * kQ), cb_g = float(-kB * kg * kQ), cb_b = float(kB * (1.0 - kb) * kQ);
  static constexpr float cr_r = float(kR * (1.0 - kr) * kQ), cr_g = float(-kR * kg * kQ), cr_b = float(-kR * kb * kQ);
  static constexpr float c0 = 128.5f;
};

// y_row() and uv_row() eight outputs at a time through the folded formulas; the few pixels past the
// last eight go through them.
__attribute__((target("avx2,fma"))) void y_row_avx2(const uint32_t* s, uint8_t* y, int32_t n) {
  using K = Folded;
  const __m256i byte = _mm256_set1_epi32(255), low = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  const __m256 kr = _mm256_set1_ps(K::y_r), kg = _mm256_set1_ps(K::y_g), kb = _mm256_set1_ps(K::y_b);
  const __m256 k0 = _mm256_set1_ps(K::y0), top = _mm256_set1_ps(255.f);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(p, byte));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte));
    __m256 v = _mm256_fmadd_ps(r, kr, _mm256_fmadd_ps(g, kg, _mm256_fmadd_ps(b, kb, k0)));
    v = _mm256_min_ps(v, top);
    __m256i i = _mm256_cvttps_epi32(v);
    i = _mm256_packus_epi32(i, i);
    i = _mm256_packus_epi16(i, i);  // bytes 0..3 of each half hold four levels
    i = _mm256_permutevar8x32_epi32(i, low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm256_castsi256_si128(i));
  }
  if (x < n) y_row(s + x, y + x, n - x);
}

// One channel of a 2 x 2 block sum for eight outputs: pixels 0..15 of both rows (a0, a1 the upper row's
// halves, b0, b1 the lower's).
__attribute__((target("avx2"), always_inline)) inline __m256 block8(__m256i a0, __m256i a1, __m256i b0, __m256i b1,
                                                                    int shift) {
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i lo = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a0, shift), byte),
                                      _mm256_and_si256(_mm256_srli_epi32(b0, shift), byte));
  const __m256i hi = _mm256_add_epi32(_mm256_and_si256(_mm256_srli_epi32(a1, shift), byte),
                                      _mm256_and_si256(_mm256_srli_epi32(b1, shift), byte));
  // Pair sums come out as outputs 0 1 4 5 | 2 3 6 7: put them in order.
  return _mm256_cvtepi32_ps(_mm256_permute4x64_epi64(_mm256_hadd_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0)));
}

__attribute__((target("avx2,fma"))) void uv_row_avx2(const uint32_t* s0, const uint32_t* s1, uint8_t* uv, int32_t n) {
  using K = Folded;
  const __m256 k0 = _mm256_set1_ps(K::c0), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.f);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 2 * x));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s0 + 2 * x + 8));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 2 * x));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s1 + 2 * x + 8));
    const __m256 r = block8(a0, a1, b0, b1, 0), g = block8(a0, a1, b0, b1, 8), bl = block8(a0, a1, b0, b1, 16);
    __m256 cb = _mm256_fmadd_ps(r, _mm256_set1_ps(K::cb_r),
                                _mm256_fmadd_ps(g, _mm256_set1_ps(K::cb_g), _mm256_fmadd_ps(bl, _mm256_set1_ps(K::cb_b), k0)));
    __m256 cr = _mm256_fmadd_ps(r, _mm256_set1_ps(K::cr_r),
                                _mm256_fmadd_ps(g, _mm256_set1_ps(K::cr_g), _mm256_fmadd_ps(bl, _mm256_set1_ps(K::cr_b), k0)));
    cb = _mm256_min_ps(_mm256_max_ps(cb, zero), top);
    cr = _mm256_min_ps(_mm256_max_ps(cr, zero), top);
    __m256i w = _mm256_or_si256(_mm256_cvttps_epi32(cb), _mm256_slli_epi32(_mm256_cvttps_epi32(cr), 8));
    w = _mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * x), _mm256_castsi256_si128(w));
  }
  if (x < n) uv_row(s0 + 2 * x, s1 + 2 * x, uv + 2 * x, n - x);
}

// Two Y rows and the CbCr row between them, 16 pixels of each row a step: y_row_avx2()'s and
// uv_row_avx2()'s float operations on each level, with each pixel's channels taken out of its word once
// for both, and the clamps left out as pair_rows_wide() leaves them (its comment says why they change
// nothing). The block sums are added from the levels the luma took, in the order the pairs come out of
// the horizontal add, and put in order once, after the levels. Returns how many pixels of each row it did.
__attribute__((target("avx2,fma"), always_inline)) inline void channels8(__m256i p, __m256i& r, __m256i& g, __m256i& b) {
  const char z = char(0x80);
  r = _mm256_and_si256(p, _mm256_set1_epi32(255));
  g = _mm256_shuffle_epi8(p, _mm256_setr_epi8(1, z, z, z, 5, z, z, z, 9, z, z, z, 13, z, z, z, 1, z, z, z, 5, z, z, z, 9,
                                              z, z, z, 13, z, z, z));
  b = _mm256_shuffle_epi8(p, _mm256_setr_epi8(2, z, z, z, 6, z, z, z, 10, z, z, z, 14, z, z, z, 2, z, z, z, 6, z, z, z,
                                              10, z, z, z, 14, z, z, z));
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256i levels8(__m256 r, __m256 g, __m256 b) {
  using K = Folded;
  const __m256 v = _mm256_fmadd_ps(r, _mm256_set1_ps(K::y_r),
                                   _mm256_fmadd_ps(g, _mm256_set1_ps(K::y_g), _mm256_fmadd_ps(b, _mm256_set1_ps(K::y_b), _mm256_set1_ps(K::y0))));
  return _mm256_cvttps_epi32(v);
}

// block8()'s sums of one channel from its four words' levels, as outputs 0 1 4 5 | 2 3 6 7: sums of
// whole levels, which the float adds give exactly.
__attribute__((target("avx2"), always_inline)) inline __m256 pair_sums8(__m256 a0, __m256 a1, __m256 b0, __m256 b1) {
  return _mm256_hadd_ps(_mm256_add_ps(a0, b0), _mm256_add_ps(a1, b1));
}

__attribute__((target("avx2,fma"))) int32_t pair_rows_avx2(const uint32_t* s0, const uint32_t* s1, uint8_t* y0,
                                                           uint8_t* y1, uint8_t* uv, int32_t width) {
  using K = Folded;
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256 k0 = _mm256_set1_ps(K::c0);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256 r[4], g[4], b[4];
    const uint32_t* from[4] = {s0 + x, s0 + x + 8, s1 + x, s1 + x + 8};
    for (int i = 0; i < 4; ++i) {
      __m256i ri, gi, bi;
      channels8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[i])), ri, gi, bi);
      r[i] = _mm256_cvtepi32_ps(ri), g[i] = _mm256_cvtepi32_ps(gi), b[i] = _mm256_cvtepi32_ps(bi);
    }
    // Words of row 0's halves, then row 1's, packed to bytes: each lane holds four levels of each, put in
    // pixel order by one permute (row 0's 16 in the low half).
    const __m256i w0 = _mm256_packus_epi32(levels8(r[0], g[0], b[0]), levels8(r[1], g[1], b[1]));
    const __m256i w1 = _mm256_packus_epi32(levels8(r[2], g[2], b[2]), levels8(r[3], g[3], b[3]));
    const __m256i ys = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w0, w1), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm256_castsi256_si128(ys));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm256_extracti128_si256(ys, 1));
    const __m256 R = pair_sums8(r[0], r[1], r[2], r[3]), G = pair_sums8(g[0], g[1], g[2], g[3]),
                 B = pair_sums8(b[0], b[1], b[2], b[3]);
    const __m256 cb = _mm256_fmadd_ps(R, _mm256_set1_ps(K::cb_r),
                                      _mm256_fmadd_ps(G, _mm256_set1_ps(K::cb_g), _mm256_fmadd_ps(B, _mm256_set1_ps(K::cb_b), k0)));
    const __m256 cr = _mm256_fmadd_ps(R, _mm256_set1_ps(K::cr_r),
                                      _mm256_fmadd_ps(G, _mm256_set1_ps(K::cr_g), _mm256_fmadd_ps(B, _mm256_set1_ps(K::cr_b), k0)));
    const __m256i w = _mm256_or_si256(_mm256_cvttps_epi32(cb), _mm256_slli_epi32(_mm256_cvttps_epi32(cr), 8));
    // Pairs 0 1 4 5 | 2 3 6 7 as words, two a 32-bit lane after the pack: lanes 0 4 1 5 are in order.
    const __m256i cbcr = _mm256_permutevar8x32_epi32(_mm256_packus_epi32(w, w), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm256_castsi256_si128(cbcr));
  }
  return x;
}

// ---- the same rows sixteen outputs a step ------------------------------------------------------------
//
// y_row_avx2()'s and uv_row_avx2()'s operations in their order on each lane of the wider registers, where
// the processor has them: the same levels. Each returns how many outputs it did (whole groups of 16).

TV_WIDE_KERNELS_BEGIN

const bool kConvertWide = raster::wide_registers();

TV_WIDE_EXACT int32_t y_row_wide(const uint32_t* s, uint8_t* y, int32_t n) {
  using K = Folded;
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512 kr = _mm512_set1_ps(K::y_r), kg = _mm512_set1_ps(K::y_g), kb = _mm512_set1_ps(K::y_b);
  const __m512 k0 = _mm512_set1_ps(K::y0), top = _mm512_set1_ps(255.f);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i p = _mm512_loadu_si512(s + x);
    const __m512 r = _mm512_cvtepi32_ps(_mm512_and_si512(p, byte));
    const __m512 g = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(p, 8), byte));
    const __m512 b = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(p, 16), byte));
    __m512 v = _mm512_fmadd_ps(r, kr, _mm512_fmadd_ps(g, kg, _mm512_fmadd_ps(b, kb, k0)));
    v = _mm512_min_ps(v, top);
    // Levels 0..255 after the clamp (a colour's levels give no less than 16): their low bytes are them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v)));
  }
  return x;
}

// One channel of a 2 x 2 block sum for sixteen outputs: pixels 0..31 of both rows (a0, a1 the upper row's
// halves, b0, b1 the lower's), as block8() sums them.
TV_WIDE_EXACT inline __m512 block16(__m512i a0, __m512i a1, __m512i b0, __m512i b1, unsigned shift) {
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512i lo = _mm512_add_epi32(_mm512_and_si512(_mm512_srli_epi32(a0, shift), byte),
                                      _mm512_and_si512(_mm512_srli_epi32(b0, shift), byte));
  const __m512i hi = _mm512_add_epi32(_mm512_and_si512(_mm512_srli_epi32(a1, shift), byte),
                                      _mm512_and_si512(_mm512_srli_epi32(b1, shift), byte));
  // Neighbours' sums: the even lanes of lo and hi plus their odd lanes, outputs 0..7 from lo, 8..15 from hi.
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i sums = _mm512_add_epi32(_mm512_permutex2var_epi32(lo, even, hi), _mm512_permutex2var_epi32(lo, odd, hi));
  return _mm512_cvtepi32_ps(sums);
}

// Cb and Cr levels plus a half of sixteen blocks from their channels' sums, each a byte of its lane.
TV_WIDE_EXACT inline __m512i chroma16(__m512 r, __m512 g, __m512 b) {
  using K = Folded;
  const __m512 k0 = _mm512_set1_ps(K::c0);
  const __m512 cb = _mm512_fmadd_ps(r, _mm512_set1_ps(K::cb_r),
                                    _mm512_fmadd_ps(g, _mm512_set1_ps(K::cb_g), _mm512_fmadd_ps(b, _mm512_set1_ps(K::cb_b), k0)));
  const __m512 cr = _mm512_fmadd_ps(r, _mm512_set1_ps(K::cr_r),
                                    _mm512_fmadd_ps(g, _mm512_set1_ps(K::cr_g), _mm512_fmadd_ps(b, _mm512_set1_ps(K::cr_b), k0)));
  return _mm512_or_si512(_mm512_cvttps_epi32(cb), _mm512_slli_epi32(_mm512_cvttps_epi32(cr), 8));
}

TV_WIDE_EXACT int32_t uv_row_wide(const uint32_t* s0, const uint32_t* s1, uint8_t* uv, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i a0 = _mm512_loadu_si512(s0 + 2 * x), a1 = _mm512_loadu_si512(s0 + 2 * x + 16);
    const __m512i b0 = _mm512_loadu_si512(s1 + 2 * x), b1 = _mm512_loadu_si512(s1 + 2 * x + 16);
    const __m512 r = block16(a0, a1, b0, b1, 0), g = block16(a0, a1, b0, b1, 8), bl = block16(a0, a1, b0, b1, 16);
    // Cb and Cr lie within 16.5..240.5 (see levels16()): no clamp.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + 2 * x), _mm512_cvtepi32_epi16(chroma16(r, g, bl)));
  }
  return x;
}

// Two Y rows and the CbCr row between them, 32 pixels a step: y_row_wide()'s and uv_row_wide()'s
// operations on each lane, with each pixel's channels taken out of its word once for both. Returns how
// many pixels of each row it did.
TV_WIDE_EXACT inline void channels16(__m512i p, __m512i& r, __m512i& g, __m512i& b) {
  const __m512i byte = _mm512_set1_epi32(255);
  r = _mm512_and_si512(p, byte);
  g = _mm512_and_si512(_mm512_srli_epi32(p, 8), byte);
  b = _mm512_and_si512(_mm512_srli_epi32(p, 16), byte);
}

// The narrow loops' clamps change nothing here and are left out: from levels 0..255 the luma is 0..1
// (a float rounding above), so its level lies in 16.5..235.5, and the colour differences B - l and R - l
// lie within the weights' sums (0.9278 and 0.7874), so Cb and Cr lie in 16.5..240.5.
TV_WIDE_EXACT inline __m128i levels16(__m512i ri, __m512i gi, __m512i bi) {
  using K = Folded;
  const __m512 r = _mm512_cvtepi32_ps(ri), g = _mm512_cvtepi32_ps(gi), b = _mm512_cvtepi32_ps(bi);
  const __m512 v = _mm512_fmadd_ps(r, _mm512_set1_ps(K::y_r),
                                   _mm512_fmadd_ps(g, _mm512_set1_ps(K::y_g), _mm512_fmadd_ps(b, _mm512_set1_ps(K::y_b), _mm512_set1_ps(K::y0))));
  return _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v));
}

// block16()'s sums from one channel of the four words.
TV_WIDE_EXACT inline __m512 pair_sums16(__m512i a0, __m512i a1, __m512i b0, __m512i b1) {
  const __m512i lo = _mm512_add_epi32(a0, b0), hi = _mm512_add_epi32(a1, b1);
  const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  const __m512i sums = _mm512_add_epi32(_mm512_permutex2var_epi32(lo, even, hi), _mm512_permutex2var_epi32(lo, odd, hi));
  return _mm512_cvtepi32_ps(sums);
}

TV_WIDE_EXACT int32_t pair_rows_wide(const uint32_t* s0, const uint32_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                                     int32_t width) {
  int32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m512i r[4], g[4], b[4];
    channels16(_mm512_loadu_si512(s0 + x), r[0], g[0], b[0]);
    channels16(_mm512_loadu_si512(s0 + x + 16), r[1], g[1], b[1]);
    channels16(_mm512_loadu_si512(s1 + x), r[2], g[2], b[2]);
    channels16(_mm512_loadu_si512(s1 + x + 16), r[3], g[3], b[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), levels16(r[0], g[0], b[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x + 16), levels16(r[1], g[1], b[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), levels16(r[2], g[2], b[2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x + 16), levels16(r[3], g[3], b[3]));
    const __m512 R = pair_sums16(r[0], r[1], r[2], r[3]), G = pair_sums16(g[0], g[1], g[2], g[3]),
                 B = pair_sums16(b[0], b[1], b[2], b[3]);
    const __m512i w = chroma16(R, G, B);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x), _mm512_cvtepi32_epi16(w));
  }
  return x;
}

TV_WIDE_KERNELS_END

// Bilinear clamp fetch of an RGBA8 plane at texel coordinates (tx, ty), as 0..1 floats.
void fetch(const Plane& p, float tx, float ty, float c[3]) {
  int32_t w = static_cast<int32_t>(p.width), h = static_cast<int32_t>(p.height);
  float fx0 = std::floor(tx), fy0 = std::floor(ty);
  float fx = tx - fx0, fy = ty - fy0;
  int32_t x0 = std::clamp(static_cast<int32_t>(fx0), 0, w - 1), x1 = std::clamp(static_cast<int32_t>(fx0) + 1, 0, w - 1);
  int32_t y0 = std::clamp(static_cast<int32_t>(fy0), 0, h - 1), y1 = std::clamp(static_cast<int32_t>(fy0) + 1, 0, h - 1);
  const uint8_t* r0 = p.data + static_cast<uint64_t>(y0) * p.pitch;
  const uint8_t* r1 = p.data + static_cast<uint64_t>(y1) * p.pitch;
  for (int k = 0; k < 3; ++k) {
    float a = r0[x0 * 4 + k], b = r0[x1 * 4 + k], cc = r1[x0 * 4 + k], d = r1[x1 * 4 + k];
    float top = a + (b - a) * fx, bot = cc + (d - cc) * fx;
    c[k] = (top + (bot - top) * fy) / 255.f;
  }
}

// Hands `put` the source's colour at the centre of each of the first cols x rows pixels of a
// width x height grid laid over it.
template <class Put>
void sample_grid(raster::Pool& pool, const Plane& src, uint32_t cols, uint32_t rows, uint32_t width, uint32_t height,
                 const Put& put) {
  pool.run(rows, 16, [&](int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r)
      for (uint32_t x = 0; x < cols; ++x) {
        float c[3];
        fetch(src, (x + 0.5f) / width * src.width - 0.5f, (r + 0.5f) / height * src.height - 0.5f, c);
        put(r, x, c);
      }
  });
}

// Any size pairing: sample the source at each target pixel centre of the viewport.
void convert_general(raster::Pool& pool, const Plane& src, const Plane& y, const Plane& uv, uint32_t width,
                     uint32_t height) {
  uint32_t yw = std::min(width, y.width), yh = std::min(height, y.height);
  sample_grid(pool, src, yw, yh, width, height, [&](int64_t r, uint32_t x, const float* c) {
    y.data[r * y.pitch + x] = level(16.f + 219.f * (kYr * c[0] + kYg * c[1] + kYb * c[2]));
  });
  uint32_t hw = width / 2, hh = height / 2;
  if (hw == 0 || hh == 0) return;
  uint32_t cw = std::min(hw, uv.width), ch = std::min(hh, uv.height);
  sample_grid(pool, src, cw, ch, hw, hh, [&](int64_t r, uint32_t x, const float* c) {
    float l = kYr * c[0] + kYg * c[1] + kYb * c[2];
    uv.data[r * uv.pitch + 2 * x] = level(128.f + 224.f * (c[2] - l) / 1.8556f);
    uv.data[r * uv.pitch + 2 * x + 1] = level(128.f + 224.f * (c[0] - l) / 1.5748f);
  });
}

// Two Y rows and the CbCr row between them, from two RGBA8 rows of `width` pixels.
void pair_rows(const uint32_t* s0, const uint32_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int32_t width) {
  if (kConvertWide) {
    const int32_t x = pair_rows_wide(s0, s1, y0, y1, uv, width);
    if (x == width) return;
    const int32_t a = x + y_row_wide(s0 + x, y0 + x, width - x), b = x + y_row_wide(s1 + x, y1 + x, width - x);
    const int32_t c = x / 2 + uv_row_wide(s0 + x, s1 + x, uv + x, width / 2 - x / 2);
    y_row_avx2(s0 + a, y0 + a, width - a), y_row_avx2(s1 + b, y1 + b, width - b);
    uv_row_avx2(s0 + 2 * c, s1 + 2 * c, uv + 2 * c, width / 2 - c);
    return;
  }
  if (kConvertAvx2) {
    const int32_t x = pair_rows_avx2(s0, s1, y0, y1, uv, width);
    if (x == width) return;
    y_row_avx2(s0 + x, y0 + x, width - x), y_row_avx2(s1 + x, y1 + x, width - x);
    uv_row_avx2(s0 + x, s1 + x, uv + x, width / 2 - x / 2);
    return;
  }
  y_row(s0, y0, width), y_row(s1, y1, width), uv_row(s0, s1, uv, width / 2);
}

}  // namespace

namespace {
bool exact_pair(const Plane& src, const Plane& y, const Plane& uv, uint32_t width, uint32_t height) {
  return src.data && y.data && uv.data && src.format == Format::RGBA8 && src.width == width && src.height == height &&
         width % 2 == 0 && height % 2 == 0 && y.width >= width && y.height >= height && uv.width >= width / 2 &&
         uv.height >= height / 2;
}
}  // namespace

bool convert_rows(const Plane& src, const Plane& y, const Plane& uv, uint32_t width, uint32_t height, uint32_t y0,
                  uint32_t y1) {
  if (!exact_pair(src, y, uv, width, height) || y0 % 2 || y1 % 2 || y1 > height) return false;
  // At the same size every fetch lands on texel centres (Y) or between four of them (CbCr), so the
  // passes reduce to per-pixel sums: two Y rows and the CbCr row between them at a time.
  for (uint32_t r = y0 / 2; r < y1 / 2; ++r) {
    auto* s0 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r) * src.pitch);
    auto* s1 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r + 1) * src.pitch);
    pair_rows(s0, s1, y.data + static_cast<uint64_t>(2 * r) * y.pitch, y.data + static_cast<uint64_t>(2 * r + 1) * y.pitch,
              uv.data + static_cast<uint64_t>(r) * uv.pitch, static_cast<int32_t>(width));
  }
  return true;
}

void convert_planes(raster::Pool& pool, const Plane& src, const Plane& y, const Plane& uv, uint32_t width,
                    uint32_t height) {
  if (!src.data || !y.data || !uv.data || src.format != Format::RGBA8) return;
  if (!exact_pair(src, y, uv, width, height)) return convert_general(pool, src, y, uv, width, height);
  pool.run(height / 2, 8, [&](int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r) {
      auto* s0 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r) * src.pitch);
      auto* s1 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r + 1) * src.pitch);
      pair_rows(s0, s1, y.data + static_cast<uint64_t>(2 * r) * y.pitch, y.data + static_cast<uint64_t>(2 * r + 1) * y.pitch,
                uv.data + static_cast<uint64_t>(r) * uv.pitch, static_cast<int32_t>(width));
    }
  });
}

Result<std::unique_ptr<Nv12Converter>> Nv12Converter::make(raster::Device& device,
                                                            const raster::TexturePtr& source, uint32_t width,
                                                            uint32_t height) {
  using R = Result<std::unique_ptr<Nv12Converter>>;
  std::unique_ptr<Nv12Converter> c(new Nv12Converter());
  auto v = device.view(source);
  if (!v) return R::fail(v.error);
  c->source_ = *v;
  c->width_ = width, c->height_ = height;
  return R::ok(std::move(c));
}

Result<bool> Nv12Converter::convert(raster::Device& device, const raster::TexturePtr& target,
                                    uint32_t slice) {
  auto planes = target_planes(device, target, slice);
  if (!planes) return Result<bool>::fail(planes.error);
  convert_planes(device.pool(), source_->get(), planes->first, planes->second, width_, height_);
  return Result<bool>::ok(true);
}

Result<std::pair<Plane, Plane>> Nv12Converter::target_planes(raster::Device& device,
                                                            const raster::TexturePtr& target, uint32_t slice) {
  using R = Result<std::pair<Plane, Plane>>;
  if (!target || target->desc.format != Format::NV12) return R::fail(sys::osErrorText(EINVAL));
  // A texture without array slices gets plain views whatever slice is asked for.
  uint32_t s = target->desc.array_size == 1 ? 0 : slice;
  const Views* found = nullptr;
  for (const auto& v : views_)
    if (v.texture == target.get() && v.slice == s) found = &v;
  if (!found) {
    auto y = device.view(target, Format::R8, 0, s);
    if (!y) return R::fail(y.error);
    auto uv = device.view(target, Format::RG8, 1, s);
    if (!uv) return R::fail(uv.error);
    views_.push_back(Views{target.get(), s, *y, *uv});
    found = &views_.back();
  }
  return R::ok({found->y->get(), found->uv->get()});
}

}  // namespace convert
