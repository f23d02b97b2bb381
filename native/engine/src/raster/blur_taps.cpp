#include "raster/blur_taps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <immintrin.h>

#include "raster/effect_passes.h"
#include "raster/kernel_math.h"
#include "raster/pool.h"

namespace raster {

namespace {

constexpr int kTaps = 13;
constexpr int32_t kOne = 1 << 14;  // fixed-point one of the opaque kernel's weights
const bool kAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

struct Kernel {
  // The 13 taps: whole-pixel offset of the left (upper) bilinear neighbour, its partner's share, weight.
  int32_t o[kTaps];
  float f[kTaps], w[kTaps];
  float wsum = 0;
  // The same taps added up on whole pixels, over the weights' sum, in 14-bit fixed point. On an opaque
  // picture every alpha is 1, the bilinear reads are plain sums, and this is the kernel exactly. It is
  // symmetric: one weight for each pair of pixels j either side, the centre (j = 0) first, counted twice
  // at half its weight.
  std::vector<int32_t> term_at;
  std::vector<int16_t> term_k;
  int32_t reach = 0;  // |offset| read at most, the bilinear neighbour included
};

Kernel make_kernel(float step) {
  Kernel K;
  std::map<int32_t, double> sum;
  double wsum = 0;
  for (int i = -6; i <= 6; ++i) {
    const double w = std::exp(-double(i * i) / 18.0);
    const double pos = double(i) * double(step);
    double o = std::floor(pos), f = pos - o;
    if (f > 1 - 1e-6) o += 1, f = 0;
    if (f < 1e-6) f = 0;
    const int t = i + 6;
    K.o[t] = int32_t(o), K.f[t] = float(f), K.w[t] = float(w);
    wsum += w;
    sum[int32_t(o)] += w * (1 - f);
    if (f > 0) sum[int32_t(o) + 1] += w * f;
    K.reach = std::max({K.reach, std::abs(int32_t(o)), std::abs(int32_t(o) + 1)});
  }
  K.wsum = float(wsum);
  int32_t total = 0;
  K.term_at.push_back(0), K.term_k.push_back(0);
  for (auto [j, v] : sum) {
    if (j <= 0) continue;
    const int32_t q = int32_t(std::lround((v + sum[-j]) / 2 / wsum * kOne));
    if (q == 0) continue;
    K.term_at.push_back(j), K.term_k.push_back(int16_t(q));
    total += 2 * q;
  }
  // The weights add up to exactly one, so a flat picture stays as it is.
  K.term_k[0] = int16_t((kOne - total) / 2);
  return K;
}

// ---- the opaque kernel: out = sum of k[t] x (lo[t] + hi[t]), byte by byte ---------------------------

// The sources of one output row: for each term the pixels j before and after (the centre is a term
// whose two sides are the same pixels, at half its weight).
struct PairRows {
  const uint8_t* lo[64];
  const uint8_t* hi[64];
};

__attribute__((target("avx2"), always_inline)) inline __m256i pair_sum(const uint8_t* lo, const uint8_t* hi, size_t i) {
  const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + i)));
  const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + i)));
  return _mm256_add_epi16(a, b);
}

// One term over 32 bytes: the pair's mean, its even bytes in the high byte of 16 bits and the odd ones as
// they lie there, times the weight, into the sums. An odd byte's sum then carries its even neighbour's
// level over 256 as well, which the store takes back out: one operation a term fewer, and the odd bytes'
// levels within a few 256ths of a level of the split sums'.
__attribute__((target("avx2"), always_inline)) inline void term_avx2(const uint8_t* lo_px, const uint8_t* hi_px,
                                                                   __m256i w, __m256i& ev, __m256i& od) {
  const __m256i m = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo_px)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi_px)));
  ev = _mm256_add_epi16(ev, _mm256_mulhi_epu16(_mm256_slli_epi16(m, 8), w));
  od = _mm256_add_epi16(od, _mm256_mulhi_epu16(m, w));
}

// The centre term, whose two sides are the same pixels: their mean is the pixels themselves.
__attribute__((target("avx2"), always_inline)) inline void centre_avx2(const uint8_t* px, __m256i w, __m256i& ev, __m256i& od) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  ev = _mm256_add_epi16(ev, _mm256_mulhi_epu16(_mm256_slli_epi16(m, 8), w));
  od = _mm256_add_epi16(od, _mm256_mulhi_epu16(m, w));
}

// The levels of the sums: the even bytes' from their high bytes, the odd bytes' less what their even
// neighbours' levels put in.
__attribute__((target("avx2"), always_inline)) inline void store_avx2(uint8_t* o, __m256i ev, __m256i od, __m256i odd) {
  const __m256i e = _mm256_srli_epi16(ev, 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(e, _mm256_and_si256(_mm256_sub_epi16(od, e), odd)));
}

// The taps' weights in 16-bit fixed point: each pair's mean (rounded up, which the rounding term allows
// for), in the high byte, times its weight's 16 bits, kept to 8 fraction bits.
struct Weights16 {
  size_t n = 0;
  __m256i kw[64];
  __m256i odd, round;
};

__attribute__((target("avx2"), always_inline)) inline void weights_avx2(const Kernel& K, Weights16& w) {
  w.n = K.term_k.size();
  int32_t up = 0;  // what the rounded-up means add on average, in units of 1/256 level
  for (size_t t = 0; t < w.n; ++t) {
    const int32_t k = int32_t(K.term_k[t]) * 8;  // 2 x weight, 16 fraction bits
    w.kw[t] = _mm256_set1_epi16(int16_t(uint16_t(std::min(k, 65535))));
    if (t > 0) up += k / 4 / 256;  // half a level, half the time
  }
  w.odd = _mm256_set1_epi16(int16_t(0xff00));
  // Half a level to round to the nearest, less the means' rise, plus what the truncated products lose.
  w.round = _mm256_set1_epi16(int16_t(std::max(128 - up + int32_t(w.n) / 2, 0)));
}

// Bytes i to i + 96 of a row: three blocks at once, so each term's rows and weight are fetched once for
// 96 bytes.
__attribute__((target("avx2"), always_inline)) inline void block96_avx2(const PairRows& r, const Weights16& w, size_t i,
                                                                        uint8_t* out) {
  __m256i l0 = w.round, h0 = w.round, l1 = w.round, h1 = w.round, l2 = w.round, h2 = w.round;
  centre_avx2(r.lo[0] + i, w.kw[0], l0, h0);
  centre_avx2(r.lo[0] + i + 32, w.kw[0], l1, h1);
  centre_avx2(r.lo[0] + i + 64, w.kw[0], l2, h2);
  for (size_t t = 1; t < w.n; ++t) {
    term_avx2(r.lo[t] + i, r.hi[t] + i, w.kw[t], l0, h0);
    term_avx2(r.lo[t] + i + 32, r.hi[t] + i + 32, w.kw[t], l1, h1);
    term_avx2(r.lo[t] + i + 64, r.hi[t] + i + 64, w.kw[t], l2, h2);
  }
  store_avx2(out + i, l0, h0, w.odd), store_avx2(out + i + 32, l1, h1, w.odd), store_avx2(out + i + 64, l2, h2, w.odd);
}

// 32 bytes a step of the weights' sums, from byte `from`; returns where fewer than 32 are left.
__attribute__((target("avx2"))) size_t sum_pairs_avx2(const PairRows& r, const Kernel& K, size_t from, size_t bytes,
                                                      uint8_t* out) {
  Weights16 w;
  weights_avx2(K, w);
  size_t i = from;
  for (; i + 96 <= bytes; i += 96) block96_avx2(r, w, i, out);
  for (; i + 32 <= bytes; i += 32) {
    __m256i lo = w.round, hi = w.round;
    centre_avx2(r.lo[0] + i, w.kw[0], lo, hi);
    for (size_t t = 1; t < w.n; ++t) term_avx2(r.lo[t] + i, r.hi[t] + i, w.kw[t], lo, hi);
    store_avx2(out + i, lo, hi, w.odd);
  }
  return i;
}

// sum_pairs_avx2() of the rows of a group, each pair of `rows` giving the row at `out` + g x `stride`:
// strip by strip of `strip` bytes (a multiple of 96), every row of the group before the next strip, so
// what the rows share of their sources is read from the first-level cache. The same operations on each
// byte as sum_pairs_avx2(), so the same levels. Stops where fewer than 96 bytes are left; returns where.
__attribute__((target("avx2"))) size_t sum_pairs_group_avx2(const PairRows* rows, int32_t group, const Kernel& K,
                                                            size_t bytes, size_t strip, uint8_t* out, size_t stride) {
  Weights16 w;
  weights_avx2(K, w);
  const size_t end = bytes / 96 * 96;
  for (size_t x = 0; x < end; x += strip) {
    const size_t x1 = std::min(x + strip, end);
    for (int32_t g = 0; g < group; ++g)
      for (size_t i = x; i < x1; i += 96) block96_avx2(rows[g], w, i, out + size_t(g) * stride);
  }
  return end;
}

// sum_pairs_avx2() 64 bytes a step: the same operations on each 16-bit lane, so the same levels, in half
// the instructions on a processor that has the wider registers. Stops where fewer than 64 bytes are left.
#define TV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))
TV_AVX512 size_t sum_pairs_avx512(const PairRows& r, const Kernel& K, size_t from, size_t bytes, uint8_t* out) {
  const size_t n = K.term_k.size();
  __m512i kw[64];
  int32_t up = 0;
  for (size_t t = 0; t < n; ++t) {
    const int32_t w = int32_t(K.term_k[t]) * 8;
    kw[t] = _mm512_set1_epi16(int16_t(uint16_t(std::min(w, 65535))));
    if (t > 0) up += w / 4 / 256;
  }
  const __m512i odd = _mm512_set1_epi16(int16_t(0xff00));
  const __m512i round = _mm512_set1_epi16(int16_t(std::max(128 - up + int32_t(n) / 2, 0)));
#define TV_LOAD(p) _mm512_loadu_si512(reinterpret_cast<const void*>(p))
#define TV_TERM(t, at, ev, od)                                                                             \
  do {                                                                                                     \
    const __m512i m = (t) == 0 ? TV_LOAD(r.lo[0] + (at)) : _mm512_avg_epu8(TV_LOAD(r.lo[t] + (at)), TV_LOAD(r.hi[t] + (at))); \
    ev = _mm512_add_epi16(ev, _mm512_mulhi_epu16(_mm512_slli_epi16(m, 8), kw[t]));                        \
    od = _mm512_add_epi16(od, _mm512_mulhi_epu16(m, kw[t]));                      \
  } while (0)
#define TV_STORE(at, ev, od) \
  _mm512_storeu_si512(reinterpret_cast<void*>(out + (at)), _mm512_or_si512(_mm512_srli_epi16(ev, 8), _mm512_and_si512(_mm512_sub_epi16(od, _mm512_srli_epi16(ev, 8)), odd)))
  size_t i = from;
  for (; i + 192 <= bytes; i += 192) {
    __m512i l0 = round, h0 = round, l1 = round, h1 = round, l2 = round, h2 = round;
    for (size_t t = 0; t < n; ++t) {
      TV_TERM(t, i, l0, h0);
      TV_TERM(t, i + 64, l1, h1);
      TV_TERM(t, i + 128, l2, h2);
    }
    TV_STORE(i, l0, h0), TV_STORE(i + 64, l1, h1), TV_STORE(i + 128, l2, h2);
  }
  for (; i + 64 <= bytes; i += 64) {
    __m512i lo = round, hi = round;
    for (size_t t = 0; t < n; ++t) TV_TERM(t, i, lo, hi);
    TV_STORE(i, lo, hi);
  }
#undef TV_LOAD
#undef TV_TERM
#undef TV_STORE
  return i;
}

// sum_pairs_avx512()'s 192-byte step for rows of a group, strip by strip as sum_pairs_group_avx2() goes:
// the same operations on each lane, so the same levels. Stops where fewer than 192 bytes are left.
TV_AVX512 size_t sum_pairs_group_avx512(const PairRows* rows, int32_t group, const Kernel& K, size_t bytes, size_t strip,
                                        uint8_t* out, size_t stride) {
  const size_t n = K.term_k.size();
  __m512i kw[64];
  int32_t up = 0;
  for (size_t t = 0; t < n; ++t) {
    const int32_t w = int32_t(K.term_k[t]) * 8;
    kw[t] = _mm512_set1_epi16(int16_t(uint16_t(std::min(w, 65535))));
    if (t > 0) up += w / 4 / 256;
  }
  const __m512i odd = _mm512_set1_epi16(int16_t(0xff00));
  const __m512i round = _mm512_set1_epi16(int16_t(std::max(128 - up + int32_t(n) / 2, 0)));
  const size_t end = bytes / 192 * 192;
#define TV_LOAD(p) _mm512_loadu_si512(reinterpret_cast<const void*>(p))
#define TV_TERM(t, at, ev, od)                                                                             \
  do {                                                                                                     \
    const __m512i m = (t) == 0 ? TV_LOAD(r.lo[0] + (at)) : _mm512_avg_epu8(TV_LOAD(r.lo[t] + (at)), TV_LOAD(r.hi[t] + (at))); \
    ev = _mm512_add_epi16(ev, _mm512_mulhi_epu16(_mm512_slli_epi16(m, 8), kw[t]));                        \
    od = _mm512_add_epi16(od, _mm512_mulhi_epu16(m, kw[t]));                      \
  } while (0)
#define TV_STORE(at, ev, od) \
  _mm512_storeu_si512(reinterpret_cast<void*>(o + (at)), _mm512_or_si512(_mm512_srli_epi16(ev, 8), _mm512_and_si512(_mm512_sub_epi16(od, _mm512_srli_epi16(ev, 8)), odd)))
  for (size_t x = 0; x < end; x += strip) {
    const size_t x1 = std::min(x + strip, end);
    for (int32_t g = 0; g < group; ++g) {
      const PairRows& r = rows[g];
      uint8_t* o = out + size_t(g) * stride;
      for (size_t i = x; i < x1; i += 192) {
        __m512i l0 = round, h0 = round, l1 = round, h1 = round, l2 = round, h2 = round;
        for (size_t t = 0; t < n; ++t) {
          TV_TERM(t, i, l0, h0);
          TV_TERM(t, i + 64, l1, h1);
          TV_TERM(t, i + 128, l2, h2);
        }
        TV_STORE(i, l0, h0), TV_STORE(i + 64, l1, h1), TV_STORE(i + 128, l2, h2);
      }
    }
  }
#undef TV_LOAD
#undef TV_TERM
#undef TV_STORE
  return end;
}

const bool kAvx512 = wide_registers();

// Bytes [from, to) of the rows, written at the same place in `out`. A byte's level depends only on where
// it lies in its row: the vector steps give every byte the same level, and the scalar loop takes what is
// left of whole 32-byte blocks, which is the row's last bytes only when `from` is a multiple of 32.
void sum_pairs(const PairRows& r, const Kernel& K, size_t from, size_t to, uint8_t* out) {
  size_t done = from;
  if (kAvx512) done = sum_pairs_avx512(r, K, done, to, out);
  if (kAvx2) done = sum_pairs_avx2(r, K, done, to, out);
  for (size_t i = done; i < to; ++i) {
    int32_t a = kOne / 2;
    for (size_t t = 0; t < K.term_k.size(); ++t) a += int32_t(K.term_k[t]) * (r.lo[t][i] + r.hi[t][i]);
    out[i] = uint8_t(std::clamp(a >> 14, 0, 255));
  }
}

// ---- the general kernel: bilinear taps of straight colour, colour weighted by alpha ------------------

// Two pixels a step, one in each 128-bit half. Returns how many pixels were done.
__attribute__((target("avx2,fma"))) uint32_t taps_general_avx2(const uint8_t* const* p0, const uint8_t* const* p1,
                                                               const float* f, const float* w, float wsum, uint32_t npx,
                                                               uint8_t* out) {
  const __m256 one = _mm256_set1_ps(1.f), floor = _mm256_set1_ps(0.0001f);
  const __m256 alpha_scale = _mm256_set1_ps(255.f / wsum), half = _mm256_set1_ps(0.5f);
  const __m256 top = _mm256_set1_ps(255.f), zero = _mm256_setzero_ps();
  __m256 wt[kTaps], ft[kTaps];
  for (int t = 0; t < kTaps; ++t) wt[t] = _mm256_set1_ps(w[t] / 255.f), ft[t] = _mm256_set1_ps(f[t]);
  uint32_t x = 0;
  for (; x + 2 <= npx; x += 2) {
    const size_t i = size_t(x) * 4;
    __m256 acc = zero;
    for (int t = 0; t < kTaps; ++t) {
      const __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0[t] + i))));
      const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1[t] + i))));
      const __m256 s = _mm256_fmadd_ps(_mm256_sub_ps(b, a), ft[t], a);
      const __m256 aw = _mm256_mul_ps(_mm256_permute_ps(s, 0xff), wt[t]);
      acc = _mm256_fmadd_ps(_mm256_blend_ps(s, one, 0x88), aw, acc);
    }
    const __m256 a = _mm256_permute_ps(acc, 0xff);
    const __m256 inv = _mm256_and_ps(_mm256_div_ps(one, _mm256_max_ps(a, floor)), _mm256_cmp_ps(a, floor, _CMP_GT_OQ));
    __m256 v = _mm256_blend_ps(_mm256_mul_ps(acc, inv), _mm256_mul_ps(a, alpha_scale), 0x88);
    v = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), top), half);
    const __m256i q = _mm256_cvttps_epi32(v);
    const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(q, q), _mm256_setzero_si256());
    const uint32_t lo = uint32_t(_mm256_cvtsi256_si32(b)), hi = uint32_t(_mm256_extract_epi32(b, 4));
    std::memcpy(out + i, &lo, 4);
    std::memcpy(out + i + 4, &hi, 4);
  }
  return x;
}

void taps_general(const uint8_t* const* p0, const uint8_t* const* p1, const float* f, const float* w, float wsum,
                  uint32_t npx, uint8_t* out) {
  constexpr float kInv255 = 1.f / 255.f;
  for (uint32_t x = kAvx2 ? taps_general_avx2(p0, p1, f, w, wsum, npx, out) : 0; x < npx; ++x) {
    float acc[4] = {0, 0, 0, 0};
    const size_t i = size_t(x) * 4;
    for (int t = 0; t < kTaps; ++t) {
      float s[4];
      for (int c = 0; c < 4; ++c) s[c] = float(p0[t][i + c]) + (float(p1[t][i + c]) - float(p0[t][i + c])) * f[t];
      const float aw = s[3] * kInv255 * w[t];
      for (int c = 0; c < 3; ++c) acc[c] += s[c] * aw;
      acc[3] += aw;
    }
    const float inv = acc[3] > 0.0001f ? 1.f / acc[3] : 0.f;
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t(clamp255(acc[c] * inv) + 0.5f);
    out[i + 3] = uint8_t(clamp255(acc[3] / wsum * 255.f) + 0.5f);
  }
}

// ---- the two passes ------------------------------------------------------------------------------------

// A picture of straight RGBA8 rows.
struct Rows {
  const uint8_t* data;
  size_t pitch;
  uint32_t w, h;
  // When set, rows are made on request instead of read from `data`.
  const RowSource* fetch = nullptr;
  const uint8_t* row(int32_t y) const { return data + size_t(std::clamp(y, 0, int32_t(h) - 1)) * pitch; }
};

// ---- packed colour for the opaque kernel ---------------------------------------------------------------

// An opaque picture's alpha is 255 before the blur and after it, so the opaque kernel sums only the
// colour: its rows are packed 3 bytes a pixel, a quarter fewer bytes through every pass.

// `px` RGBA pixels into packed RGB; writes up to 8 bytes past the packed row.
__attribute__((target("avx2"))) uint32_t pack_rgb_avx2(const uint8_t* in, uint32_t px, uint8_t* out) {
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  uint32_t x = 0;
  for (; x + 8 <= px; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + size_t(x) * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 3),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, squeeze), join));
  }
  return x;
}

void pack_rgb(const uint8_t* in, uint32_t px, uint8_t* out) {
  for (uint32_t x = kAvx2 ? pack_rgb_avx2(in, px, out) : 0; x < px; ++x) std::memcpy(out + size_t(x) * 3, in + size_t(x) * 4, 3);
}

// `px` packed RGB pixels into opaque RGBA; reads up to 8 bytes past the packed row.
__attribute__((target("avx2"))) uint32_t unpack_rgb_avx2(const uint8_t* in, uint32_t px, uint8_t* out) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
  uint32_t x = 0;
  for (; x + 8 <= px; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + size_t(x) * 3));
    const __m256i o = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), widen), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), o);
  }
  return x;
}

void unpack_rgb(const uint8_t* in, uint32_t px, uint8_t* out) {
  for (uint32_t x = kAvx2 ? unpack_rgb_avx2(in, px, out) : 0; x < px; ++x) {
    std::memcpy(out + size_t(x) * 4, in + size_t(x) * 3, 3);
    out[size_t(x) * 4 + 3] = 255;
  }
}

// Room past a packed row for the vector loops' reads and writes.
constexpr size_t kSlack = 64;

// The taps across a row of packed colour that stands R pixels into `padded`: padded with its edge pixels
// out to the kernel's reach R first.
void packed_across(uint8_t* padded, uint32_t w, const Kernel& K, uint8_t* o) {
  const int32_t R = K.reach;
  const size_t row_bytes = size_t(w) * 3;
  const uint8_t* first = padded + size_t(R) * 3;
  const uint8_t* last = first + row_bytes - 3;
  for (int32_t i = 0; i < R; ++i) {
    std::memcpy(padded + size_t(i) * 3, first, 3);
    std::memcpy(padded + row_bytes + size_t(R + i) * 3, last, 3);
  }
  PairRows pr;
  for (size_t t = 0; t < K.term_at.size(); ++t)
    pr.lo[t] = first - ptrdiff_t(K.term_at[t]) * 3, pr.hi[t] = first + ptrdiff_t(K.term_at[t]) * 3;
  sum_pairs(pr, K, 0, row_bytes, o);
}

// One row across: padded with its edge pixels out to the kernel's reach, then the taps. The opaque
// kernel's rows out are packed colour.
void row_across(const uint8_t* r, uint32_t w, const Kernel& K, bool opaque, uint8_t* padded, uint8_t* o) {
  const int32_t R = K.reach;
  if (opaque) {
    pack_rgb(r, w, padded + size_t(R) * 3);
    return packed_across(padded, w, K, o);
  }
  const size_t row_bytes = size_t(w) * 4;
  for (int32_t i = 0; i < R; ++i) {
    std::memcpy(padded + size_t(i) * 4, r, 4);
    std::memcpy(padded + row_bytes + size_t(R + i) * 4, r + row_bytes - 4, 4);
  }
  std::memcpy(padded + size_t(R) * 4, r, row_bytes);
  const uint8_t* base = padded + size_t(R) * 4;
  const uint8_t* src[kTaps];
  const uint8_t* p1[kTaps];
  for (int t = 0; t < kTaps; ++t) src[t] = base + ptrdiff_t(K.o[t]) * 4, p1[t] = src[t] + 4;
  taps_general(src, p1, K.f, K.w, K.wsum, w, o);
}

// Rows down made together, and the width in bytes of the strips they are made in (a whole number of the
// vector steps' blocks, 96 bytes on AVX2 and 192 on the wider registers).
constexpr int32_t kGroupDown = 16;
constexpr size_t kStripDown = 576;

// What one worker keeps from call to call for the blur of one picture.
struct BandScratch {
  std::vector<uint8_t> ring, padded, packed;
};

// Both passes in one sweep over a band of rows [y0, y1), a row at a time in rising order: the rows across
// go into a ring just deep enough for the taps down, which stays in cache, and each row down is made as
// soon as the rows across it reads are made. Rows the band shares with its neighbours are read from
// `before` (rows [y0 - R, y0 + R)) and `after` (rows [y1 - R, y1 + R)) when set, copies taken before the
// bands start, so the output may be the picture itself.
class BandBlur {
 public:
  BandBlur(const Rows& in, const Kernel& K, bool opaque, int32_t y0, int32_t y1, const uint8_t* before,
           const uint8_t* after, BandScratch& s)
      : in_(in), K_(K), opaque_(opaque), y0_(y0), y1_(y1), H_(int32_t(in.h)), R_(K.reach), before_(before),
        after_(after), s_(s) {
    row_bytes_ = size_t(in.w) * 4;
    ring_bytes_ = size_t(in.w) * (opaque ? 3 : 4);  // the rows across: packed colour for the opaque kernel
    // Rows are clamped to the picture, so a ring as deep as the picture holds every row there is.
    // Deep enough for a group of rows down (opaque) and the rows across that they read.
    depth_ = std::min(2 * R_ + (opaque ? kGroupDown : 2), H_);
    grow(s.ring, size_t(depth_) * ring_bytes_ + kSlack + 64);
    // On a cache line: the taps down read whole blocks of 32 bytes, none across two lines.
    ring_ = s.ring.data() + (-reinterpret_cast<uintptr_t>(s.ring.data()) & 63);
    grow(s.padded, row_bytes_ + size_t(2 * R_) * 4 + kSlack);
    if (opaque) grow(s.packed, size_t(kGroupDown) * ring_bytes_ + kSlack);
    next_ = std::max(0, y0 - R_);
  }

  // Rows y .. y + n - 1 (n at most kGroupDown) of the opaque kernel's blur: packed colour, one after the
  // other in the scratch (returned, valid until the next call). The taps down run over the rows a strip a
  // few hundred bytes wide at a time, every row of the group before the next strip, so that the rows across
  // they read are fetched into the first-level cache once a group rather than once a row, on the wider
  // registers too.
  const uint8_t* down_rows(int32_t y, int32_t n) {
    across(y + n - 1 + R_);
    PairRows pr[kGroupDown];
    for (int32_t g = 0; g < n; ++g) {
      int32_t slot = y % depth_ + g;
      slot -= slot >= depth_ ? depth_ : 0;
      const int32_t yg = y + g;
      auto made = [&](int32_t r) -> const uint8_t* {
        int32_t i = slot + std::clamp(r, 0, H_ - 1) - yg;
        i += i < 0 ? depth_ : 0;
        i -= i >= depth_ ? depth_ : 0;
        return ring_ + size_t(i) * ring_bytes_;
      };
      for (size_t t = 0; t < K_.term_at.size(); ++t)
        pr[g].lo[t] = made(yg - K_.term_at[t]), pr[g].hi[t] = made(yg + K_.term_at[t]);
    }
    uint8_t* out = s_.packed.data();
    const size_t done = kAvx512 ? sum_pairs_group_avx512(pr, n, K_, ring_bytes_, kStripDown, out, ring_bytes_)
                        : kAvx2 ? sum_pairs_group_avx2(pr, n, K_, ring_bytes_, kStripDown, out, ring_bytes_)
                                : 0;
    for (int32_t g = 0; g < n; ++g) sum_pairs(pr[g], K_, done, ring_bytes_, out + size_t(g) * ring_bytes_);
    return out;
  }

  // Row y of the blur: packed colour for the opaque kernel (returned, valid until the next row), straight
  // RGBA written into `o` otherwise.
  const uint8_t* down(int32_t y, uint8_t* o) {
    across(y + R_);
    // The rows across that row y reads are made: their ring slots follow from row y's own (no division a
    // tap; both lie within the ring's depth of each other).
    const int32_t slot = y % depth_;
    auto made = [&](int32_t r) -> const uint8_t* {
      int32_t i = slot + std::clamp(r, 0, H_ - 1) - y;
      i += i < 0 ? depth_ : 0;
      i -= i >= depth_ ? depth_ : 0;
      return ring_ + size_t(i) * ring_bytes_;
    };
    if (opaque_) {
      PairRows pr;
      for (size_t t = 0; t < K_.term_at.size(); ++t) pr.lo[t] = made(y - K_.term_at[t]), pr.hi[t] = made(y + K_.term_at[t]);
      sum_pairs(pr, K_, 0, ring_bytes_, s_.packed.data());
      return s_.packed.data();
    }
    const uint8_t* src[kTaps];
    const uint8_t* p1[kTaps];
    for (int t = 0; t < kTaps; ++t) src[t] = made(y + K_.o[t]), p1[t] = made(y + K_.o[t] + 1);
    taps_general(src, p1, K_.f, K_.w, K_.wsum, in_.w, o);
    return o;
  }

 private:
  static void grow(std::vector<uint8_t>& v, size_t n) {
    if (v.size() < n) v.resize(n);
  }

  const uint8_t* source(int32_t y) {
    y = std::clamp(y, 0, H_ - 1);
    if (y < y0_ && before_) return before_ + size_t(y - (y0_ - R_)) * row_bytes_;
    if (y >= y1_ && after_) return after_ + size_t(y - (y1_ - R_)) * row_bytes_;
    return in_.row(y);
  }

  // Rows across up to y (clamped to the picture), made in rising order.
  void across(int32_t y) {
    y = std::clamp(y, 0, H_ - 1);
    for (; next_ <= y; ++next_) {
      uint8_t* o = ring_ + size_t(next_ % depth_) * ring_bytes_;
      if (in_.fetch) {
        // Rows made on request come packed, straight into place.
        (*in_.fetch)(next_, s_.padded.data() + size_t(R_) * 3);
        packed_across(s_.padded.data(), in_.w, K_, o);
      } else {
        row_across(source(next_), in_.w, K_, opaque_, s_.padded.data(), o);
      }
    }
  }

  const Rows& in_;
  const Kernel& K_;
  const bool opaque_;
  const int32_t y0_, y1_, H_, R_;
  const uint8_t* const before_;
  const uint8_t* const after_;
  BandScratch& s_;
  size_t row_bytes_ = 0, ring_bytes_ = 0;
  int32_t depth_ = 1, next_ = 0;
  uint8_t* ring_ = nullptr;  // s.ring's first cache line
};

// The bands of a picture of h rows for the pool's workers: as many as there are workers while each is
// taller than the reach around its edges, starting on even rows.
int32_t band_count(uint32_t h, int32_t reach, Pool* pool) {
  const int threads = pool ? pool->threads() : 1;
  return std::max(1, std::min(threads, int32_t(h) / (2 * reach + 2)));
}
int32_t band_top(uint32_t h, int32_t bands, int32_t b) {
  return b >= bands ? int32_t(h) : int32_t(int64_t(h) * b / bands) & ~1;
}

// `packed_out`: the opaque kernel's rows go out as packed colour, as they are made, instead of RGBA.
void blur_rows(const Rows& in, const Kernel& K, bool opaque, uint8_t* out, size_t out_pitch, Pool* pool,
               bool packed_out = false) {
  const int32_t H = int32_t(in.h), R = K.reach;
  const size_t row_bytes = size_t(in.w) * 4;
  const int32_t bands = band_count(in.h, R, pool);
  // Rows [top - R, top + R) around each inner band edge, as they were. (Named through a reference: the
  // workers' lambdas must reach this thread's copy, not their own.) Edge b (between bands b - 1 and b)
  // is copy b - 1. Rows made on request are never overwritten: they need no copies.
  static thread_local std::vector<uint8_t> edge_copies;
  std::vector<uint8_t>& edges = edge_copies;
  const size_t edge_bytes = size_t(2 * R) * row_bytes;
  const size_t copies = in.fetch ? 0 : size_t(bands - 1) * edge_bytes;
  if (edges.size() < copies) edges.resize(copies);
  for (int32_t b = 1; b < bands && !in.fetch; ++b)
    for (int32_t k = 0; k < 2 * R; ++k) {
      const int32_t y = band_top(in.h, bands, b) - R + k;
      if (y >= 0 && y < H) std::memcpy(&edges[size_t(b - 1) * edge_bytes + size_t(k) * row_bytes], in.row(y), row_bytes);
    }
  uint8_t* const edge_base = edges.data();
  auto run_band = [&](int32_t b) {
    static thread_local BandScratch scratch;
    const bool copied = !in.fetch;
    BandBlur band(in, K, opaque, band_top(in.h, bands, b), band_top(in.h, bands, b + 1),
                  copied && b > 0 ? edge_base + size_t(b - 1) * edge_bytes : nullptr,
                  copied && b + 1 < bands ? edge_base + size_t(b) * edge_bytes : nullptr, scratch);
    const int32_t y1 = band_top(in.h, bands, b + 1);
    for (int32_t y = band_top(in.h, bands, b); y < y1;) {
      if (!opaque) {
        band.down(y, out + size_t(y) * out_pitch), ++y;
        continue;
      }
      const int32_t n = std::min(kGroupDown, y1 - y);
      const uint8_t* made = band.down_rows(y, n);
      for (int32_t g = 0; g < n; ++g, ++y)
        if (packed_out) std::memcpy(out + size_t(y) * out_pitch, made + size_t(g) * in.w * 3, size_t(in.w) * 3);
        else unpack_rgb(made + size_t(g) * in.w * 3, in.w, out + size_t(y) * out_pitch);
    }
  };
  if (bands > 1) pool->run(bands, 1, [&](int64_t b0, int64_t b1) {
      for (int64_t b = b0; b < b1; ++b) run_band(int32_t(b));
    });
  else run_band(0);
}

// ---- one picture over another at an opacity -------------------------------------------------------

// `over` at opacity `op` over `under`, both opaque colour byte by byte: the layer blend of an opaque
// straight picture, with its operations in its order (no fused multiply-add), so the levels are its own.
__attribute__((target("avx2"), always_inline)) inline __m256i mix_levels(const uint8_t* u, const uint8_t* o, __m256 m,
                                                                        __m256 k) {
  const __m256 cv = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o))));
  const __m256 ov = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u))));
  const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cv, m), _mm256_mul_ps(ov, k)), _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_min_ps(v, _mm256_set1_ps(255.f)));
}

__attribute__((target("avx2"))) size_t mix_avx2(const uint8_t* under, const uint8_t* over, size_t bytes, float m,
                                                float k, uint8_t* out) {
  const __m256 vm = _mm256_set1_ps(m), vk = _mm256_set1_ps(k);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
#define level(u, o) mix_levels(u, o, vm, vk)
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i a = _mm256_packus_epi32(level(under + i, over + i), level(under + i + 8, over + i + 8));
    const __m256i b = _mm256_packus_epi32(level(under + i + 16, over + i + 16), level(under + i + 24, over + i + 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
  }
#undef level
  return i;
}

TV_WIDE_KERNELS_BEGIN
// mix_avx2() 64 bytes a step on the wider registers, its multiplies and adds kept apart as there, so the
// levels are its own.
__attribute__((target("avx512f,avx512bw,avx512vl,avx2"), optimize("fp-contract=off"))) size_t mix_avx512(
    const uint8_t* under, const uint8_t* over, size_t bytes, float m, float k, uint8_t* out) {
  const __m512 vm = _mm512_set1_ps(m), vk = _mm512_set1_ps(k), half = _mm512_set1_ps(0.5f), top = _mm512_set1_ps(255.f);
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64)
    for (size_t j = i; j < i + 64; j += 16) {
      const __m512 cv = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(over + j))));
      const __m512 ov = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + j))));
      const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(cv, vm), _mm512_mul_ps(ov, vk)), half);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(_mm512_min_ps(v, top))));
    }
  return i;
}

TV_WIDE_KERNELS_END

void mix(const uint8_t* under, const uint8_t* over, size_t bytes, float op, uint8_t* out) {
  const float a = 255.f * (op / 255.f), k = 1.f - a;
  // An opacity whose alpha comes out exactly 1 leaves nothing of the picture under.
  if (a == 1.f) {
    std::memcpy(out, over, bytes);
    return;
  }
  size_t done = kAvx512 ? mix_avx512(under, over, bytes, a, k, out) : 0;
  if (kAvx2) done += mix_avx2(under + done, over + done, bytes - done, a, k, out + done);
  for (size_t i = done; i < bytes; ++i)
    out[i] = uint8_t(int32_t(std::min(float(over[i]) * a + float(under[i]) * k + 0.5f, 255.f)));
}

const bool kWideMix = kAvx512 && __builtin_cpu_supports("avx512vbmi");

TV_WIDE_KERNELS_BEGIN
// mix() of `px` packed pixels and unpack_rgb() of what it gives, in one pass sixteen pixels a step: the
// same operations on each byte as mix_avx2(), the bytes then laid out as opaque RGBA. Returns how many
// pixels it did.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2"), optimize("fp-contract=off"))) uint32_t mix_rgba_wide(
    const uint8_t* under, const uint8_t* over, uint32_t px, float m, float k, uint8_t* out) {
  const __m512 vm = _mm512_set1_ps(m), vk = _mm512_set1_ps(k), half = _mm512_set1_ps(0.5f), top = _mm512_set1_ps(255.f);
  // Byte 4p + c of the pixels is packed byte 3p + c; each alpha is set after.
  alignas(64) uint8_t order[64];
  for (int i = 0; i < 64; ++i) order[i] = uint8_t(i % 4 == 3 ? 0 : (i / 4) * 3 + i % 4);
  const __m512i spread = _mm512_load_si512(order), alpha = _mm512_set1_epi32(int32_t(0xff000000u));
  uint32_t x = 0;
  for (; x + 16 <= px; x += 16) {
    __m128i q[3];
    for (int c = 0; c < 3; ++c) {
      const size_t j = size_t(x) * 3 + size_t(c) * 16;
      const __m512 cv = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(over + j))));
      const __m512 ov = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(under + j))));
      const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(cv, vm), _mm512_mul_ps(ov, vk)), half);
      q[c] = _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(_mm512_min_ps(v, top)));
    }
    const __m512i packed = _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(q[0]), q[1], 1), q[2], 2);
    _mm512_storeu_si512(out + size_t(x) * 4, _mm512_or_si512(_mm512_permutexvar_epi8(spread, packed), alpha));
  }
  return x;
}

TV_WIDE_KERNELS_END

// ---- the same mix in 16-bit lanes -----------------------------------------------------------------

// under + ((over - under) x A + 2^14) >> 15 byte by byte, A the opacity in 15 fraction bits: one
// multiply for sixteen bytes where the layer blend takes a dozen float operations for eight. Used only
// at a weight found to give the layer blend's own level for every pair of levels (fixed_weight()).
__attribute__((target("avx2"))) size_t mix_fixed_avx2(const uint8_t* under, const uint8_t* over, size_t bytes,
                                                      int16_t A, uint8_t* out) {
  const __m256i k = _mm256_set1_epi16(A);
#define lanes(p) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i u0 = lanes(under + i), u1 = lanes(under + i + 16);
    const __m256i r0 = _mm256_add_epi16(u0, _mm256_mulhrs_epi16(_mm256_sub_epi16(lanes(over + i), u0), k));
    const __m256i r1 = _mm256_add_epi16(u1, _mm256_mulhrs_epi16(_mm256_sub_epi16(lanes(over + i + 16), u1), k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xd8));
  }
#undef lanes
  return i;
}

void mix_fixed(const uint8_t* under, const uint8_t* over, size_t bytes, int16_t A, uint8_t* out) {
  for (size_t i = mix_fixed_avx2(under, over, bytes, A, out); i < bytes; ++i)
    out[i] = uint8_t(under[i] + (((int32_t(over[i]) - int32_t(under[i])) * A + (1 << 14)) >> 15));
}

TV_WIDE_KERNELS_BEGIN
// mix_fixed() of `px` packed pixels and unpack_rgb() of what it gives, in one pass 32 pixels a step: the
// same 16-bit sums on each byte as mix_fixed_avx2(), the bytes then laid out as opaque RGBA. Returns how
// many pixels it did.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2"))) uint32_t mix_fixed_rgba_wide(
    const uint8_t* under, const uint8_t* over, uint32_t px, int16_t A, uint8_t* out) {
  const __m512i k = _mm512_set1_epi16(A), alpha = _mm512_set1_epi32(int32_t(0xff000000u));
  // Byte 4p + c of sixteen pixels is packed byte 3p + c of a table of 64 (the first) or the 64 from byte
  // 48 on (the second); each alpha is set after.
  alignas(64) uint8_t first[64], second[64];
  for (int i = 0; i < 64; ++i) {
    const int b = (i / 4) * 3 + i % 4;
    first[i] = uint8_t(i % 4 == 3 ? 0 : b), second[i] = uint8_t(i % 4 == 3 ? 0 : 48 + b);
  }
  const __m512i spread0 = _mm512_load_si512(first), spread1 = _mm512_load_si512(second);
#define TV_LANES(p) _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)))
  uint32_t x = 0;
  for (; x + 32 <= px; x += 32) {
    const size_t j = size_t(x) * 3;
    __m256i q[3];
    for (int c = 0; c < 3; ++c) {
      const __m512i u = TV_LANES(under + j + 32 * c);
      // Between u and the other level: no lane leaves 0..255.
      q[c] = _mm512_cvtepi16_epi8(_mm512_add_epi16(u, _mm512_mulhrs_epi16(_mm512_sub_epi16(TV_LANES(over + j + 32 * c), u), k)));
    }
    const __m512i lo = _mm512_inserti64x4(_mm512_castsi256_si512(q[0]), q[1], 1);
    const __m512i hi = _mm512_castsi256_si512(q[2]);
    _mm512_storeu_si512(out + size_t(x) * 4, _mm512_or_si512(_mm512_permutexvar_epi8(spread0, lo), alpha));
    _mm512_storeu_si512(out + size_t(x) * 4 + 64, _mm512_or_si512(_mm512_permutex2var_epi8(lo, spread1, hi), alpha));
  }
#undef TV_LANES
  return x;
}
TV_WIDE_KERNELS_END

// The weight with which mix_fixed() gives mix()'s level for every pair of levels at opacity `op`, or -1
// when none near the opacity does (the float sums of a pair can land on the other side of a half level
// from the exact product; then the mix keeps to the float way).
int32_t fixed_weight(float op) {
  const float a = 255.f * (op / 255.f);
  if (!kAvx2 || !(a >= 0.f && a < 1.f)) return -1;
  // A T-bar held still, or the frames of a picture drawn again, ask for the same opacity again.
  static thread_local float last_op = -1.f;
  static thread_local int32_t last_weight = -1;
  if (op == last_op) return last_weight;
  // Every pair of levels: under in the first half, over in the second.
  static const std::vector<uint8_t> pairs = [] {
    std::vector<uint8_t> p(2 << 16);
    for (size_t i = 0; i < (1 << 16); ++i) p[i] = uint8_t(i & 255), p[(1 << 16) + i] = uint8_t(i >> 8);
    return p;
  }();
  const uint8_t* under = pairs.data();
  const uint8_t* over = under + (1 << 16);
  static thread_local std::vector<uint8_t> want(1 << 16), got(1 << 16);
  mix(under, over, want.size(), op, want.data());
  const int32_t a0 = int32_t(std::lround(double(a) * 32768));
  for (int32_t d : {0, -1, 1, -2, 2}) {
    const int32_t A = a0 + d;
    if (A < 0 || A > 32767) continue;
    mix_fixed(under, over, got.size(), int16_t(A), got.data());
    if (got == want) return last_op = op, last_weight = A;
  }
  return last_op = op, last_weight = -1;
}

// `over` at opacity `op` over `under`, both `px` packed pixels, as opaque RGBA into `out`: mix() then
// unpack_rgb(), through `scratch` (room for the packed row and kSlack) only where the wide pass leaves
// pixels. `fixed` is fixed_weight(op).
void mix_rgba(const uint8_t* under, const uint8_t* over, uint32_t px, float op, int32_t fixed, uint8_t* scratch,
              uint8_t* out) {
  const float a = 255.f * (op / 255.f), k = 1.f - a;
  if (a == 1.f) return unpack_rgb(over, px, out);
  if (fixed >= 0) {
    const uint32_t done = kWideMix ? mix_fixed_rgba_wide(under, over, px, int16_t(fixed), out) : 0;
    if (done == px) return;
    mix_fixed(under + size_t(done) * 3, over + size_t(done) * 3, size_t(px - done) * 3, int16_t(fixed), scratch);
    return unpack_rgb(scratch, px - done, out + size_t(done) * 4);
  }
  const uint32_t done = kWideMix ? mix_rgba_wide(under, over, px, a, k, out) : 0;
  if (done == px) return;
  mix(under + size_t(done) * 3, over + size_t(done) * 3, size_t(px - done) * 3, op, scratch);
  unpack_rgb(scratch, px - done, out + size_t(done) * 4);
}

bool opaque_box(const Rows& in) {
  for (uint32_t y = 0; y < in.h; ++y) {
    const uint8_t* r = in.row(int32_t(y));
    uint32_t all = ~0u;
    for (uint32_t x = 0; x < in.w; ++x) {
      uint32_t px;
      std::memcpy(&px, r + size_t(x) * 4, 4);
      all &= px;
    }
    if ((all >> 24) != 255) return false;
  }
  return true;
}

}  // namespace

void tap_blur_opaque_rows(const RowSource& rows, uint32_t w, uint32_t h, float step, uint8_t* out, size_t out_pitch,
                          Pool* pool) {
  if (w == 0 || h == 0) return;
  if (!(step > 0)) {
    std::vector<uint8_t> packed(size_t(w) * 3 + kSlack);
    for (uint32_t y = 0; y < h; ++y) rows(int32_t(y), packed.data()), unpack_rgb(packed.data(), w, out + size_t(y) * out_pitch);
    return;
  }
  Rows in{nullptr, 0, w, h, &rows};
  blur_rows(in, make_kernel(std::min(step, float(std::max(w, h)))), true, out, out_pitch, pool);
}

void tap_blur_opaque_packed(const RowSource& rows, uint32_t w, uint32_t h, float step, uint8_t* out, size_t out_pitch,
                            Pool* pool) {
  if (w == 0 || h == 0) return;
  if (!(step > 0)) {
    for (uint32_t y = 0; y < h; ++y) rows(int32_t(y), out + size_t(y) * out_pitch);
    return;
  }
  Rows in{nullptr, 0, w, h, &rows};
  blur_rows(in, make_kernel(std::min(step, float(std::max(w, h)))), true, out, out_pitch, pool, true);
}

void tap_blur_opaque_mix(const RowSource& under, float under_step, const RowSource& over, float over_step, float opacity,
                         uint32_t w, uint32_t h, uint8_t* out, size_t out_pitch, Pool* pool,
                         const std::function<void(int32_t, int32_t)>& after_rows) {
  if (w == 0 || h == 0) return;
  const float longest = float(std::max(w, h));
  // A step of 0 is a kernel of one tap: the picture as it is.
  const Kernel Ku = make_kernel(std::clamp(under_step, 0.f, longest)), Ko = make_kernel(std::clamp(over_step, 0.f, longest));
  const Rows ru{nullptr, 0, w, h, &under}, ro{nullptr, 0, w, h, &over};
  const int32_t bands = band_count(h, std::max(Ku.reach, Ko.reach), pool);
  const int32_t fixed = fixed_weight(opacity);
  // Rows are handed on in groups, while they are in cache.
  constexpr int32_t kGroup = 16;
  auto run_band = [&](int32_t b) {
    static thread_local BandScratch scratch[3];
    const int32_t y0 = band_top(h, bands, b), y1 = band_top(h, bands, b + 1);
    BandBlur bu(ru, Ku, true, y0, y1, nullptr, nullptr, scratch[0]), bo(ro, Ko, true, y0, y1, nullptr, nullptr, scratch[1]);
    std::vector<uint8_t>& mixed = scratch[2].packed;
    if (mixed.size() < size_t(w) * 3 + kSlack) mixed.resize(size_t(w) * 3 + kSlack);
    int32_t handed = y0;
    const size_t packed_bytes = size_t(w) * 3;
    for (int32_t y = y0; y < y1;) {
      const int32_t n = std::min(kGroupDown, y1 - y);
      const uint8_t* u = bu.down_rows(y, n);
      const uint8_t* o = bo.down_rows(y, n);
      for (int32_t g = 0; g < n; ++g, ++y) {
        mix_rgba(u + size_t(g) * packed_bytes, o + size_t(g) * packed_bytes, w, opacity, fixed, mixed.data(),
                 out + size_t(y) * out_pitch);
        if (after_rows && (y + 1 - handed == kGroup || y + 1 == y1)) after_rows(handed, y + 1), handed = y + 1;
      }
    }
  };
  if (bands > 1) pool->run(bands, 1, [&](int64_t b0, int64_t b1) {
      for (int64_t b = b0; b < b1; ++b) run_band(int32_t(b));
    });
  else run_band(0);
}

void pack_rgb_row(const uint8_t* rgba, uint32_t px, uint8_t* out) { pack_rgb(rgba, px, out); }

int32_t tap_reach(float step) { return make_kernel(std::clamp(step, 0.f, 16384.f)).reach + 1; }

void tap_blur_box(PictureRef img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float step, uint8_t* out,
                  size_t out_pitch, Pool* pool, bool known_opaque) {
  if (x1 <= x0 || y1 <= y0 || !(step > 0)) {
    for (uint32_t y = y0; y < y1; ++y) std::memmove(out + size_t(y - y0) * out_pitch, img.at(x0, y), size_t(x1 - x0) * 4);
    return;
  }
  const Rows box{img.at(x0, y0), img.pitch, x1 - x0, y1 - y0};
  const bool opaque = known_opaque || opaque_box(box);
  // Taps a picture's longest side apart already read nothing but edge pixels: wider ones read the same.
  const Kernel K = make_kernel(std::min(step, float(std::max(box.w, box.h))));
  blur_rows(box, K, opaque, out, out_pitch, pool);
}

}  // namespace raster
