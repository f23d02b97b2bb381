// The separable path's scaling: tap tables, and source rows scaled horizontally into channel rows, with
// AVX2 forms that pick the taps of 8 outputs from one 16-byte window of the row, or gather them where the
// 8 outputs reach further apart (a picture made several times smaller, as for the interface's cells).
#include <limits>

#include <immintrin.h>

#include "raster/layer_rows.h"

namespace raster::kernels {

const bool kAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
const bool kWideRegisters = wide_registers();

namespace {

TV_HOT void hscale_rgba_taps(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n,
                             float* c0, float* c1, float* c2, float* c3) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  constexpr float k = 1.f / 255.f;
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = p[i0[x]], b = p[i1[x]];
    float w = f[x];
    float a0 = static_cast<float>(a & 255), a1 = static_cast<float>((a >> 8) & 255);
    float a2 = static_cast<float>((a >> 16) & 255), a3 = static_cast<float>(a >> 24);
    float b0 = static_cast<float>(b & 255), b1 = static_cast<float>((b >> 8) & 255);
    float b2 = static_cast<float>((b >> 16) & 255), b3 = static_cast<float>(b >> 24);
    c0[x] = (a0 + (b0 - a0) * w) * k;
    c1[x] = (a1 + (b1 - a1) * w) * k;
    c2[x] = (a2 + (b2 - a2) * w) * k;
    if (c3) c3[x] = (a3 + (b3 - a3) * w) * k;
  }
}

// hscale_rgba_taps() eight outputs at a time, the same operations in the same order (no fused multiply-adds),
// so the same levels: a scaled RGBA picture (a portrait part, a graphic not at its own size) is read with
// one load a texel and no conversion of the same byte twice.
// Without c3 the alpha is left out (an opaque picture's, 1 everywhere).
// Groups with a window in `rbase` take their texels from one load of it.
template <int kChannels>
__attribute__((target("avx2"))) void hscale_rgba_avx2(const uint8_t* row, const int32_t* i0, const int32_t* i1,
                                                      const float* f, int32_t n, float* c0, float* c1, float* c2,
                                                      float* c3, const int32_t* rbase) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  const __m256 k = _mm256_set1_ps(1.f / 255.f);
  const __m256i byte = _mm256_set1_epi32(255);
  float* out[4] = {c0, c1, c2, c3};
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i a, b;
    if (const int32_t first = rbase ? rbase[x / 8] : -1; first >= 0) {
      const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first));
      const __m256i at = _mm256_set1_epi32(first);
      a = _mm256_permutevar8x32_epi32(window, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0 + x)), at));
      b = _mm256_permutevar8x32_epi32(window, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(i1 + x)), at));
    } else {
      a = _mm256_setr_epi32(int32_t(p[i0[x]]), int32_t(p[i0[x + 1]]), int32_t(p[i0[x + 2]]), int32_t(p[i0[x + 3]]),
                            int32_t(p[i0[x + 4]]), int32_t(p[i0[x + 5]]), int32_t(p[i0[x + 6]]), int32_t(p[i0[x + 7]]));
      b = _mm256_setr_epi32(int32_t(p[i1[x]]), int32_t(p[i1[x + 1]]), int32_t(p[i1[x + 2]]), int32_t(p[i1[x + 3]]),
                            int32_t(p[i1[x + 4]]), int32_t(p[i1[x + 5]]), int32_t(p[i1[x + 6]]), int32_t(p[i1[x + 7]]));
    }
    const __m256 w = _mm256_loadu_ps(f + x);
    for (int c = 0; c < kChannels; ++c) {
      const __m256 va = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(a, 8 * c), byte));
      const __m256 vb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(b, 8 * c), byte));
      _mm256_storeu_ps(out[c] + x, _mm256_mul_ps(_mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), w)), k));
    }
  }
  if (x < n) hscale_rgba_taps(row, i0 + x, i1 + x, f + x, n - x, c0 + x, c1 + x, c2 + x, c3 ? c3 + x : nullptr);
}

TV_WIDE_KERNELS_BEGIN
// hscale_rgba_avx2() sixteen outputs a step on the wider registers where a group's texels lie within 16
// texels of the row, its operations in its order (no fused multiply-adds), so the same levels; other
// groups take the eight-output steps. Returns how many outputs it did.
template <int kChannels>
TV_WIDE_EXACT int32_t
hscale_rgba_wide(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0,
                 float* c1, float* c2, float* c3, const int32_t* rbase, const int32_t* rbase16) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  const __m512 k = _mm512_set1_ps(1.f / 255.f);
  const __m512i byte = _mm512_set1_epi32(255);
  float* out[4] = {c0, c1, c2, c3};
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const int32_t first = rbase16[x / 16];
    if (first < 0) {
      hscale_rgba_avx2<kChannels>(row, i0 + x, i1 + x, f + x, 16, c0 + x, c1 + x, c2 + x, c3 ? c3 + x : nullptr,
                                  rbase ? rbase + x / 8 : nullptr);
      continue;
    }
    const __m512i window = _mm512_loadu_si512(p + first);
    const __m512i at = _mm512_set1_epi32(first);
    const __m512i a = _mm512_permutexvar_epi32(_mm512_sub_epi32(_mm512_loadu_si512(i0 + x), at), window);
    const __m512i b = _mm512_permutexvar_epi32(_mm512_sub_epi32(_mm512_loadu_si512(i1 + x), at), window);
    const __m512 w = _mm512_loadu_ps(f + x);
    for (int c = 0; c < kChannels; ++c) {
      const __m512 va = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(a, 8 * c), byte));
      const __m512 vb = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(b, 8 * c), byte));
      _mm512_storeu_ps(out[c] + x, _mm512_mul_ps(_mm512_add_ps(va, _mm512_mul_ps(_mm512_sub_ps(vb, va), w)), k));
    }
  }
  return x;
}

TV_WIDE_KERNELS_END

// Bilinear taps of a plane of one channel of `Unit` samples (8 or 16 bits), scaled to 0..1. Inlined
// into each clone of the kernels below.
template <class Unit>
__attribute__((always_inline)) inline void one_channel_taps(const uint8_t* row, const int32_t* i0, const int32_t* i1,
                                                            const float* f, int32_t n, float* c0) {
  const Unit* p = reinterpret_cast<const Unit*>(row);
  constexpr float k = 1.f / static_cast<float>(std::numeric_limits<Unit>::max());
  for (int32_t x = 0; x < n; ++x) {
    float a = p[i0[x]], b = p[i1[x]];
    c0[x] = (a + (b - a) * f[x]) * k;
  }
}

// The same for two interleaved channels, a `Pair` holding one sample of each (two 8-bit or two 16-bit).
template <class Pair>
__attribute__((always_inline)) inline void two_channel_taps(const uint8_t* row, const int32_t* i0, const int32_t* i1,
                                                            const float* f, int32_t n, float* c0, float* c1) {
  constexpr int kBits = static_cast<int>(sizeof(Pair)) * 4;
  constexpr Pair kMask = static_cast<Pair>((Pair{1} << kBits) - 1);
  const Pair* p = reinterpret_cast<const Pair*>(row);
  constexpr float k = 1.f / static_cast<float>(kMask);
  for (int32_t x = 0; x < n; ++x) {
    Pair a = p[i0[x]], b = p[i1[x]];
    float w = f[x];
    float a0 = static_cast<float>(a & kMask), a1 = static_cast<float>(a >> kBits);
    float b0 = static_cast<float>(b & kMask), b1 = static_cast<float>(b >> kBits);
    c0[x] = (a0 + (b0 - a0) * w) * k;
    c1[x] = (a1 + (b1 - a1) * w) * k;
  }
}

TV_HOT void hscale_r8(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0) {
  one_channel_taps<uint8_t>(row, i0, i1, f, n, c0);
}

TV_HOT void hscale_rg8(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0,
                       float* c1) {
  two_channel_taps<uint16_t>(row, i0, i1, f, n, c0, c1);
}

// One group of 8 outputs from its picked bytes (8 at i0, then 8 at i1): bilinear taps, scaled to 0..1.
__attribute__((target("avx2"))) inline __m256 picked_taps(__m128i sh, const float* f) {
  __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sh));
  __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sh, 8)));
  __m256 r = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_loadu_ps(f)));
  return _mm256_mul_ps(r, _mm256_set1_ps(1.f / 255.f));
}

// The same from a 32-byte window in two halves: each half's shuffle leaves zero where the other picks.
__attribute__((target("avx2"))) inline __m256 wide_taps(__m128i lo, __m128i hi, const uint8_t* mask, const float* f) {
  __m128i a = _mm_shuffle_epi8(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
  __m128i b = _mm_shuffle_epi8(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16)));
  return picked_taps(_mm_or_si128(a, b), f);
}

// A group's two 16-byte windows (Taps::zbase), the first in the low half.
__attribute__((target("avx2"))) inline __m256i lane_windows(const uint8_t* row, const int32_t* base) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[0]))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[1])), 1);
}

// The 4 bytes at each of 8 texel indices (times `texel_bytes`) of the row. Plain loads: the gather
// instruction is slower than these on the processors whose microcode guards it.
template <int kTexelBytes>
__attribute__((target("avx2"))) inline __m256i gather_texels(const uint8_t* row, const int32_t* index) {
  int32_t v[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&v[k], row + static_cast<int64_t>(index[k]) * kTexelBytes, 4);
  return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// Bilinear taps of the byte `shift` bits up in each gathered word, scaled to 0..1: the operations of
// picked_taps in its order, so the levels are the same.
__attribute__((target("avx2"))) inline __m256 gathered_taps(__m256i a, __m256i b, int shift, const float* f) {
  const __m256i low = _mm256_set1_epi32(255);
  __m256 fa = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(a, shift), low));
  __m256 fb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(b, shift), low));
  __m256 r = _mm256_add_ps(fa, _mm256_mul_ps(_mm256_sub_ps(fb, fa), _mm256_loadu_ps(f)));
  return _mm256_mul_ps(r, _mm256_set1_ps(1.f / 255.f));
}

// ---- two groups of 8 a step -----------------------------------------------------------------------------
//
// Where the processor has the wider registers, runs of groups that each read one 16-byte window are taken
// two at a time: both windows picked by their own shuffles in one register, then picked_taps()'s
// operations in its order on sixteen lanes, so the same levels.

TV_WIDE_KERNELS_BEGIN

// Groups g and g + 1 from their picked bytes (per 128-bit half: 8 at i0, then 8 at i1).
TV_WIDE_EXACT inline __m512 picked_taps16(__m256i sh, const float* f) {
  const __m256i q = _mm256_permute4x64_epi64(sh, _MM_SHUFFLE(3, 1, 2, 0));  // both i0 halves, then both i1
  const __m512 a = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_castsi256_si128(q)));
  const __m512 b = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm256_extracti128_si256(q, 1)));
  const __m512 r = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), _mm512_loadu_ps(f)));
  return _mm512_mul_ps(r, _mm512_set1_ps(1.f / 255.f));
}

// Both groups' windows of a plane of kTexelBytes a texel, group g's in the low half.
template <int kTexelBytes>
TV_WIDE_EXACT inline __m256i two_windows(const uint8_t* row, const int32_t* base) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[0] * kTexelBytes))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base[1] * kTexelBytes)), 1);
}

// Two 16-byte pieces, `lo` in the low half.
TV_WIDE_EXACT inline __m256i two16(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Groups g and g + 1 that each reach across a 32-byte window (wide_taps()), for channel `c` of `channels`:
// each window's halves picked by their own shuffles, which leave zero where the other half picks.
TV_WIDE_EXACT inline __m256i wide_pair(const uint8_t* w0, const uint8_t* w1, const uint8_t* m0, const uint8_t* m1) {
  const __m256i lo = _mm256_shuffle_epi8(two16(w0, w1), two16(m0, m1));
  const __m256i hi = _mm256_shuffle_epi8(two16(w0 + 16, w1 + 16), two16(m0 + 16, m1 + 16));
  return _mm256_or_si256(lo, hi);
}

// From group g on, the pairs of one-window groups of a Y row; returns the first group not done.
TV_WIDE_EXACT int32_t hscale_r8_pairs(const uint8_t* row, const Taps& t, int32_t g, int32_t groups, float* c0) {
  for (; g + 1 < groups; g += 2) {
    const int32_t b0 = t.gbase[g], b1 = t.gbase[g + 1];
    if (b0 <= kWide && b1 <= kWide) {
      const uint8_t* m = &t.gwide[static_cast<size_t>(g) * 32];
      const __m256i sh = wide_pair(row + (kWide - b0), row + (kWide - b1), m, m + 32);
      _mm512_storeu_ps(c0 + g * 8, picked_taps16(sh, t.f.data() + g * 8));
      continue;
    }
    if (b0 < 0 || b1 < 0) break;
    const __m256i w = two_windows<1>(row, &t.gbase[g]);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.gmask[static_cast<size_t>(g) * 16]));
    _mm512_storeu_ps(c0 + g * 8, picked_taps16(_mm256_shuffle_epi8(w, m), t.f.data() + g * 8));
  }
  return g;
}

// The same for a CbCr row, whose groups have a shuffle for each channel.
TV_WIDE_EXACT int32_t hscale_rg8_pairs(const uint8_t* row, const Taps& t, int32_t g, int32_t groups, float* c0,
                                       float* c1) {
  for (; g + 1 < groups; g += 2) {
    const int32_t b0 = t.gbase[g], b1 = t.gbase[g + 1];
    if (b0 <= kWide && b1 <= kWide) {
      const uint8_t *w0 = row + (kWide - b0) * 2, *w1 = row + (kWide - b1) * 2;
      const uint8_t* m = &t.gwide[static_cast<size_t>(g) * 64];
      _mm512_storeu_ps(c0 + g * 8, picked_taps16(wide_pair(w0, w1, m, m + 64), t.f.data() + g * 8));
      _mm512_storeu_ps(c1 + g * 8, picked_taps16(wide_pair(w0, w1, m + 32, m + 96), t.f.data() + g * 8));
      continue;
    }
    if (b0 < 0 || b1 < 0) break;
    const __m256i w = two_windows<2>(row, &t.gbase[g]);
    const uint8_t* m = &t.gmask[static_cast<size_t>(g) * 32];
    const __m256i m0 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 32)), 1);
    const __m256i m1 = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 48)), 1);
    _mm512_storeu_ps(c0 + g * 8, picked_taps16(_mm256_shuffle_epi8(w, m0), t.f.data() + g * 8));
    _mm512_storeu_ps(c1 + g * 8, picked_taps16(_mm256_shuffle_epi8(w, m1), t.f.data() + g * 8));
  }
  return g;
}

TV_WIDE_KERNELS_END

// From group g on, the run of groups with their two windows (Taps::zbase) of a Y row; returns the first
// group not done. The tables are walked by pointers of their own: the loop's stores may alias anything,
// so it would otherwise read the tables' places again every group.
__attribute__((target("avx2"))) int32_t hscale_r8_lanes(const uint8_t* row, const Taps& t, int32_t g, int32_t groups,
                                                       float* c0) {
  const int32_t* zb = t.zbase.data() + 2 * g;
  const uint8_t* z = t.gzx.data() + static_cast<size_t>(g) * 64;
  const float* f = t.f.data() + g * 8;
  float* out = c0 + g * 8;
  const __m256 k = _mm256_set1_ps(1.f / 255.f);
  for (; g < groups && zb[0] >= 0; ++g, zb += 2, z += 64, f += 8, out += 8) {
    const __m256i w = lane_windows(row, zb);
    const __m256 a = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z))));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 32))));
    _mm256_storeu_ps(out, _mm256_mul_ps(_mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_loadu_ps(f))), k));
  }
  return g;
}

// The same for a CbCr row: both channels from the same windows.
__attribute__((target("avx2"))) int32_t hscale_rg8_lanes(const uint8_t* row, const Taps& t, int32_t g, int32_t groups,
                                                        float* c0, float* c1) {
  const int32_t* zb = t.zbase.data() + 2 * g;
  const uint8_t* z = t.gzx.data() + static_cast<size_t>(g) * 128;
  const float* f = t.f.data() + g * 8;
  float *o0 = c0 + g * 8, *o1 = c1 + g * 8;
  const __m256 k = _mm256_set1_ps(1.f / 255.f);
  for (; g < groups && zb[0] >= 0; ++g, zb += 2, z += 128, f += 8, o0 += 8, o1 += 8) {
    const __m256i w = lane_windows(row, zb);
    const __m256 fw = _mm256_loadu_ps(f);
    const __m256 a0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z))));
    const __m256 b0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 32))));
    const __m256 a1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 64))));
    const __m256 b1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(w, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 96))));
    _mm256_storeu_ps(o0, _mm256_mul_ps(_mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(b0, a0), fw)), k));
    _mm256_storeu_ps(o1, _mm256_mul_ps(_mm256_add_ps(a1, _mm256_mul_ps(_mm256_sub_ps(b1, a1), fw)), k));
  }
  return g;
}

// Outputs [from, to) of the span (whole groups of eight where the groups reach: a few more may be written).
__attribute__((target("avx2"))) void hscale_r8_avx2(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0) {
  const int32_t all = static_cast<int32_t>(t.gbase.size()), groups = std::min(all, (to + 7) / 8);
  for (int32_t g = from / 8; g < groups; ++g) {
    if (kWideRegisters && (g = hscale_r8_pairs(row, t, g, groups, c0)) >= groups) break;
    if ((g = hscale_r8_lanes(row, t, g, groups, c0)) >= groups) break;
    int32_t base = t.gbase[g], x = g * 8;
    if (base <= kWide) {
      const uint8_t* w = row + (kWide - base);
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16));
      _mm256_storeu_ps(c0 + x, wide_taps(lo, hi, &t.gwide[static_cast<size_t>(g) * 32], t.f.data() + x));
      continue;
    }
    if (base == kGather) {
      __m256i a = gather_texels<1>(row, t.i0.data() + x), b = gather_texels<1>(row, t.i1.data() + x);
      _mm256_storeu_ps(c0 + x, gathered_taps(a, b, 0, t.f.data() + x));
      continue;
    }
    hscale_r8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, 8, c0 + x);
  }
  const int32_t x = std::max(all * 8, from);
  if (x < to) hscale_r8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, to - x, c0 + x);
}

__attribute__((target("avx2"))) void hscale_rg8_avx2(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0,
                                                     float* c1) {
  const int32_t all = static_cast<int32_t>(t.gbase.size()), groups = std::min(all, (to + 7) / 8);
  for (int32_t g = from / 8; g < groups; ++g) {
    if (kWideRegisters && (g = hscale_rg8_pairs(row, t, g, groups, c0, c1)) >= groups) break;
    if ((g = hscale_rg8_lanes(row, t, g, groups, c0, c1)) >= groups) break;
    int32_t base = t.gbase[g], x = g * 8;
    if (base <= kWide) {
      const uint8_t* w = row + (kWide - base) * 2;
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16));
      const uint8_t* m = &t.gwide[static_cast<size_t>(g) * 64];
      _mm256_storeu_ps(c0 + x, wide_taps(lo, hi, m, t.f.data() + x));
      _mm256_storeu_ps(c1 + x, wide_taps(lo, hi, m + 32, t.f.data() + x));
      continue;
    }
    if (base == kGather) {
      __m256i a = gather_texels<2>(row, t.i0.data() + x), b = gather_texels<2>(row, t.i1.data() + x);
      _mm256_storeu_ps(c0 + x, gathered_taps(a, b, 0, t.f.data() + x));
      _mm256_storeu_ps(c1 + x, gathered_taps(a, b, 8, t.f.data() + x));
      continue;
    }
    hscale_rg8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, 8, c0 + x, c1 + x);
  }
  const int32_t x = std::max(all * 8, from);
  if (x < to) hscale_rg8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, to - x, c0 + x, c1 + x);
}

TV_HOT void hscale_r16_taps(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n,
                            float* c0) {
  one_channel_taps<uint16_t>(row, i0, i1, f, n, c0);
}

TV_HOT void hscale_rg16_taps(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n,
                             float* c0, float* c1) {
  two_channel_taps<uint32_t>(row, i0, i1, f, n, c0, c1);
}

}  // namespace

void build_taps(Taps& t, int32_t x0, int32_t x1, float X0, float X1, float c0, float c1, bool mirror, int32_t size) {
  int32_t n = x1 - x0;
  t.i0.resize(n), t.i1.resize(n), t.f.resize(n);
  float inv = 1.f / (X1 - X0);
  for (int32_t i = 0; i < n; ++i) {
    float u = (x0 + i + 0.5f - X0) * inv;
    if (mirror) u = 1.f - u;
    float su = c0 + (c1 - c0) * u;
    taps_at(su * size - 0.5f, size, t.i0[i], t.i1[i], t.f[i]);
  }
}

void build_rgba_windows(Taps& t, int32_t row_texels) {
  for (const int32_t size : {8, 16}) {
    std::vector<int32_t>& base = size == 8 ? t.rbase : t.rbase16;
    const int32_t groups = static_cast<int32_t>(t.i0.size()) / size;
    base.assign(static_cast<size_t>(groups), -1);
    for (int32_t g = 0; g < groups; ++g) {
      const auto [lo0, hi0] = std::minmax_element(t.i0.begin() + g * size, t.i0.begin() + (g + 1) * size);
      const auto [lo1, hi1] = std::minmax_element(t.i1.begin() + g * size, t.i1.begin() + (g + 1) * size);
      const int32_t first = std::min(*lo0, *lo1), last = std::max(*hi0, *hi1);
      if (first >= 0 && last - first < size && first + size <= row_texels) base[static_cast<size_t>(g)] = first;
    }
  }
}

void build_groups(Taps& t, int32_t texel_bytes, int32_t row_texels) {
  int32_t n = static_cast<int32_t>(t.i0.size()), groups = n / 8, channels = texel_bytes;
  t.gbase.assign(groups, -1);
  t.gmask.assign(static_cast<size_t>(groups) * 16 * channels, 0);
  t.zbase.assign(static_cast<size_t>(groups) * 2, -1);
  t.gzx.assign(static_cast<size_t>(groups) * 64 * channels, 0x80);
  for (int32_t g = 0; g < groups && (texel_bytes == 1 || texel_bytes == 2); ++g) {
    int32_t first[2];
    bool fits = true;
    for (int h = 0; h < 2 && fits; ++h) {
      const int32_t k0 = g * 8 + h * 4;
      const int32_t lo = std::min(*std::min_element(&t.i0[k0], &t.i0[k0] + 4), *std::min_element(&t.i1[k0], &t.i1[k0] + 4));
      const int32_t hi = std::max(*std::max_element(&t.i0[k0], &t.i0[k0] + 4), *std::max_element(&t.i1[k0], &t.i1[k0] + 4));
      // A window that would reach past the row's end starts early enough to end with it.
      first[h] = std::min(lo * texel_bytes, row_texels * texel_bytes - 16);
      fits = lo >= 0 && first[h] >= 0 && (hi + 1) * texel_bytes <= first[h] + 16;
    }
    if (!fits) continue;
    t.zbase[static_cast<size_t>(g) * 2] = first[0], t.zbase[static_cast<size_t>(g) * 2 + 1] = first[1];
    for (int32_t c = 0; c < channels; ++c) {
      uint8_t* z = &t.gzx[(static_cast<size_t>(g) * channels + c) * 64];
      for (int32_t k = 0; k < 8; ++k) {
        const int32_t h = k / 4, at = h * 16 + (k % 4) * 4;
        z[at] = static_cast<uint8_t>(t.i0[g * 8 + k] * texel_bytes - first[h] + c);
        z[32 + at] = static_cast<uint8_t>(t.i1[g * 8 + k] * texel_bytes - first[h] + c);
      }
    }
  }
  t.gwide.clear();
  if (texel_bytes != 1 && texel_bytes != 2) return;
  for (int32_t g = 0; g < groups; ++g) {
    int32_t base = std::min(t.i0[g * 8], t.i1[g * 8]);
    bool fits = (base + 16 / texel_bytes) <= row_texels;
    for (int32_t k = 0; k < 8 && fits; ++k) {
      int32_t a = t.i0[g * 8 + k] - base, b = t.i1[g * 8 + k] - base;
      if (a < 0 || b < 0 || a * texel_bytes + texel_bytes > 16 || b * texel_bytes + texel_bytes > 16) fits = false;
    }
    if (!fits) {
      // A picture two to four times smaller: the group's texels still lie inside 32 bytes of the row.
      // (The group's lowest texel starts the window, so mirrored taps, running leftwards, fit as well.)
      int32_t first = base;
      for (int32_t k = 0; k < 8; ++k) first = std::min({first, t.i0[g * 8 + k], t.i1[g * 8 + k]});
      bool wide = first >= 0 && (first + 32 / texel_bytes) <= row_texels;
      for (int32_t k = 0; k < 8 && wide; ++k) {
        int32_t a = t.i0[g * 8 + k] - first, b = t.i1[g * 8 + k] - first;
        if (a < 0 || b < 0 || a * texel_bytes + texel_bytes > 32 || b * texel_bytes + texel_bytes > 32) wide = false;
      }
      if (wide) {
        if (t.gwide.empty()) t.gwide.assign(static_cast<size_t>(groups) * 32 * channels, 0x80);
        t.gbase[g] = kWide - first;
        for (int32_t c = 0; c < channels; ++c)
          for (int32_t k = 0; k < 8; ++k) {
            // 16 bytes that pick from the window's first half, then 16 from its second; 0x80 picks zero.
            uint8_t* m = &t.gwide[(static_cast<size_t>(g) * channels + c) * 32];
            const int32_t at[2] = {(t.i0[g * 8 + k] - first) * texel_bytes + c,
                                   (t.i1[g * 8 + k] - first) * texel_bytes + c};
            for (int j = 0; j < 2; ++j) {
              if (at[j] < 16) m[j * 8 + k] = static_cast<uint8_t>(at[j]);
              else m[16 + j * 8 + k] = static_cast<uint8_t>(at[j] - 16);
            }
          }
        continue;
      }
      // A gather reads 4 bytes from each texel on: only where all of them lie inside the row.
      bool inside = true;
      for (int32_t k = 0; k < 8 && inside; ++k) {
        int32_t hi = std::max(t.i0[g * 8 + k], t.i1[g * 8 + k]), lo = std::min(t.i0[g * 8 + k], t.i1[g * 8 + k]);
        inside = lo >= 0 && hi * texel_bytes + 4 <= row_texels * texel_bytes;
      }
      if (inside) t.gbase[g] = kGather;
      continue;
    }
    t.gbase[g] = base;
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t k = 0; k < 8; ++k) {
        uint8_t* m = &t.gmask[(static_cast<size_t>(g) * channels + c) * 16];
        m[k] = static_cast<uint8_t>((t.i0[g * 8 + k] - base) * texel_bytes + c);
        m[8 + k] = static_cast<uint8_t>((t.i1[g * 8 + k] - base) * texel_bytes + c);
      }
  }
}

// Weights below half a step of the sampler's 8-bit filter precision change no level.
bool one_to_one(const Taps& t) {
  for (size_t i = 0; i < t.f.size(); ++i)
    if (t.f[i] > 1.f / 512.f || t.i0[i] != t.i0[0] + static_cast<int32_t>(i)) return false;
  return true;
}

void row_taps(float sv, const Plane& pl, int32_t& r0, int32_t& r1, float& fy) {
  int32_t h = static_cast<int32_t>(pl.height);
  taps_at(sv * h - 0.5f, h, r0, r1, fy);
}

void hscale_rgba(const uint8_t* row, const Taps& t, int32_t n, float* c0, float* c1, float* c2, float* c3) {
  hscale_rgba(row, t, 0, n, c0, c1, c2, c3);
}

void hscale_rgba(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1, float* c2,
                 float* c3) {
  // From a whole group of sixteen, so the windows of the groups line up with the outputs.
  from = std::max(from, 0) & ~15;
  if (from >= to) return;
  const int32_t n = to - from;
  const auto* i0 = t.i0.data() + from;
  const auto* i1 = t.i1.data() + from;
  const auto* f = t.f.data() + from;
  c0 += from, c1 += from, c2 += from;
  if (c3) c3 += from;
  const int32_t* windows =
      !t.rbase.empty() && t.rbase.size() >= static_cast<size_t>(to) / 8 ? t.rbase.data() + from / 8 : nullptr;
  if (!kAvx2) return hscale_rgba_taps(row, i0, i1, f, n, c0, c1, c2, c3);
  int32_t x = 0;
  if (kWideRegisters && windows && t.rbase16.size() >= static_cast<size_t>(to) / 16)
    x = (c3 ? hscale_rgba_wide<4> : hscale_rgba_wide<3>)(row, i0, i1, f, n, c0, c1, c2, c3, windows,
                                                         t.rbase16.data() + from / 16);
  if (x < n)
    (c3 ? hscale_rgba_avx2<4> : hscale_rgba_avx2<3>)(row, i0 + x, i1 + x, f + x, n - x, c0 + x, c1 + x, c2 + x,
                                                     c3 ? c3 + x : nullptr, windows ? windows + x / 8 : nullptr);
}

void hscale_y(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0) {
  if (from >= to) return;
  if (kAvx2) hscale_r8_avx2(row, t, from, to, c0);
  else hscale_r8(row, t.i0.data() + from, t.i1.data() + from, t.f.data() + from, to - from, c0 + from);
}

void hscale_uv(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1) {
  if (from >= to) return;
  if (kAvx2) hscale_rg8_avx2(row, t, from, to, c0, c1);
  else hscale_rg8(row, t.i0.data() + from, t.i1.data() + from, t.f.data() + from, to - from, c0 + from, c1 + from);
}

void hscale_r16(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0) {
  if (from < to) hscale_r16_taps(row, t.i0.data() + from, t.i1.data() + from, t.f.data() + from, to - from, c0 + from);
}

void hscale_rg16(const uint8_t* row, const Taps& t, int32_t from, int32_t to, float* c0, float* c1) {
  if (from < to)
    hscale_rg16_taps(row, t.i0.data() + from, t.i1.data() + from, t.f.data() + from, to - from, c0 + from, c1 + from);
}

namespace {

TV_HOT void rgba_opaque_scalar(const float* __restrict r0, const float* __restrict r1, const float* __restrict g0,
                               const float* __restrict g1, const float* __restrict b0, const float* __restrict b1,
                               float fy, int32_t n, uint8_t* dst) {
  uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dst);
  for (int32_t x = 0; x < n; ++x) {
    const float R = r0[x] + (r1[x] - r0[x]) * fy, G = g0[x] + (g1[x] - g0[x]) * fy, B = b0[x] + (b1[x] - b0[x]) * fy;
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(clamp255(R * 255.f + 0.5f))) |
           (static_cast<uint32_t>(static_cast<int32_t>(clamp255(G * 255.f + 0.5f))) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(clamp255(B * 255.f + 0.5f))) << 16) | 0xff000000u;
  }
}

// Eight levels of one channel between two scaled rows. The clamp of the scalar form changes nothing
// here: scaled rows hold 0..1 (a texel's level or between two, times the rounded 1 / 255, which is 1 at
// most once rounded), and the mix of two such values rounds into their range, so the level plus a half
// lies in 0.5..255.5 and truncates to 0..255 as it is.
__attribute__((target("avx2"), always_inline)) inline __m256i opaque_levels(const float* a, const float* b, __m256 w) {
  const __m256 va = _mm256_loadu_ps(a);
  const __m256 v = _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b), va), w));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.f)), _mm256_set1_ps(0.5f)));
}

// rgba_opaque_scalar() eight pixels at a time, the same operations in the same order (no fused
// multiply-adds, as the blend of the same rows has none).
__attribute__((target("avx2"))) void rgba_opaque_avx2(const float* r0, const float* r1, const float* g0,
                                                      const float* g1, const float* b0, const float* b1, float fy,
                                                      int32_t n, uint8_t* dst) {
  const __m256 w = _mm256_set1_ps(fy);
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i r = opaque_levels(r0 + x, r1 + x, w), g = opaque_levels(g0 + x, g1 + x, w),
                  b = opaque_levels(b0 + x, b1 + x, w);
    const __m256i px = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + size_t(x) * 4), px);
  }
  if (x < n) rgba_opaque_scalar(r0 + x, r1 + x, g0 + x, g1 + x, b0 + x, b1 + x, fy, n - x, dst + size_t(x) * 4);
}

TV_WIDE_KERNELS_BEGIN

TV_WIDE_EXACT inline __m512i opaque_levels16(const float* a, const float* b, __m512 w) {
  const __m512 k255 = _mm512_set1_ps(255.f);
  const __m512 va = _mm512_loadu_ps(a);
  const __m512 v = _mm512_add_ps(va, _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(b), va), w));
  const __m512 l = _mm512_add_ps(_mm512_mul_ps(v, k255), _mm512_set1_ps(0.5f));
  return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(l, _mm512_setzero_ps()), k255));
}

// rgba_opaque_avx2() sixteen pixels a step on the wider registers, its operations in its order; returns
// how many pixels it did.
TV_WIDE_EXACT int32_t rgba_opaque_wide(const float* r0, const float* r1, const float* g0, const float* g1,
                                        const float* b0, const float* b1, float fy, int32_t n, uint8_t* dst) {
  const __m512 w = _mm512_set1_ps(fy);
  const __m512i alpha = _mm512_set1_epi32(int32_t(0xff000000u));
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i r = opaque_levels16(r0 + x, r1 + x, w), g = opaque_levels16(g0 + x, g1 + x, w),
                  b = opaque_levels16(b0 + x, b1 + x, w);
    const __m512i px = _mm512_or_si512(_mm512_or_si512(r, _mm512_slli_epi32(g, 8)),
                                       _mm512_or_si512(_mm512_slli_epi32(b, 16), alpha));
    _mm512_storeu_si512(dst + size_t(x) * 4, px);
  }
  return x;
}

TV_WIDE_KERNELS_END

}  // namespace

void rgba_opaque_row(const float* r0, const float* r1, const float* g0, const float* g1, const float* b0,
                     const float* b1, float fy, int32_t n, uint8_t* dst) {
  const int32_t done = kWideRegisters ? rgba_opaque_wide(r0, r1, g0, g1, b0, b1, fy, n, dst) : 0;
  if (done == n) return;
  (kAvx2 ? rgba_opaque_avx2 : rgba_opaque_scalar)(r0 + done, r1 + done, g0 + done, g1 + done, b0 + done, b1 + done,
                                                  fy, n - done, dst + size_t(done) * 4);
}

TV_HOT void vlerp(const float* a, const float* b, float fy, int32_t n, float* out) {
  for (int32_t x = 0; x < n; ++x) out[x] = a[x] + (b[x] - a[x]) * fy;
}

TV_HOT void yuv_to_rgb(float* r, float* g, float* b, float* a, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    float l = (255.f * r[x] - 16.f) * (1.f / 219.f);
    float cb = (255.f * g[x] - 128.f) * (1.f / 224.f);
    float cr = (255.f * b[x] - 128.f) * (1.f / 224.f);
    float R = l + 1.5748f * cr, G = l - 0.1873f * cb - 0.4681f * cr, B = l + 1.8556f * cb;
    r[x] = clamp01(R);
    g[x] = clamp01(G);
    b[x] = clamp01(B);
    a[x] = 1.f;
  }
}

}  // namespace raster::kernels
