// Opaque NV12 pictures scaled for the interface (monitors, thumbnail cells, previews) in fixed point:
// the same bilinear taps as the float rows, but source rows scaled into 16-bit rows (levels in 128ths)
// sixteen outputs at a time, and the vertical taps, the BT.709 conversion and the store done on sixteen
// pixels at once in 16-bit lanes (colour in sixteenths of a level). The rounding of the products keeps
// each channel within a tenth of a level of the float rows, so a level lands at most one away, where the
// float value sits next to a half. Program's frame never takes this path: its levels stay exact.
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>

#include "raster/layer_rows.h"

namespace raster::kernels {

namespace {

// Q15 multiply with rounding, as _mm256_mulhrs_epi16 does it.
inline int16_t mulhrs(int32_t a, int32_t b) { return static_cast<int16_t>((a * b + 0x4000) >> 15); }

// The lines of a row ahead that a row's taps read, asked for a share at each of `steps` steps along the
// row (a step every 16 outputs), whichever way the taps run; none without a row ahead.
class AheadLines {
 public:
  AheadLines(const uint8_t* ahead, const Taps& t, int32_t texel_bytes, int32_t steps) {
    if (!ahead || t.i0.empty() || t.i1.empty()) return;
    const int32_t a = std::min({t.i0.front(), t.i1.front(), t.i0.back(), t.i1.back()});
    const int32_t b = std::max({t.i0.front(), t.i1.front(), t.i0.back(), t.i1.back()});
    const auto first = reinterpret_cast<uintptr_t>(ahead + int64_t(a) * texel_bytes) & ~uintptr_t(63);
    at_ = reinterpret_cast<const uint8_t*>(first);
    end_ = ahead + int64_t(b + 1) * texel_bytes;
    const int64_t lines = (end_ - at_ + 63) / 64;
    per_ = steps > 0 ? static_cast<int32_t>((lines + steps - 1) / steps) : static_cast<int32_t>(lines);
  }
  void step() {
    for (int32_t k = 0; k < per_ && at_ < end_; ++k, at_ += 64) __builtin_prefetch(at_, 0, 3);
  }
  // What the steps left.
  void rest() {
    for (; at_ < end_; at_ += 64) __builtin_prefetch(at_, 0, 3);
  }

 private:
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
  int32_t per_ = 0;
};

// The 8 bytes at i0 then the 8 at i1 of channel c of group g: the float rows' windows and masks, or the
// bytes picked one by one where the group fits no window.
template <int kTexelBytes>
__attribute__((target("avx2"))) inline __m128i picked(const uint8_t* row, const Taps& t, int32_t g, int c) {
  const int32_t base = t.gbase[static_cast<size_t>(g)];
  if (base <= kWide) {
    const uint8_t* w = row + static_cast<int64_t>(kWide - base) * kTexelBytes;
    const uint8_t* m = &t.gwide[(static_cast<size_t>(g) * kTexelBytes + c) * 32];
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16)));
    return _mm_or_si128(a, b);
  }
  if (base >= 0)
    return _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(base) * kTexelBytes)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t.gmask[(static_cast<size_t>(g) * kTexelBytes + c) * 16])));
  alignas(16) uint8_t b[16];
  const int32_t x = g * 8;
  for (int k = 0; k < 8; ++k) {
    b[k] = row[static_cast<int64_t>(t.i0[static_cast<size_t>(x + k)]) * kTexelBytes + c];
    b[8 + k] = row[static_cast<int64_t>(t.i1[static_cast<size_t>(x + k)]) * kTexelBytes + c];
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

// Two groups' picked bytes into 16 outputs in 128ths of a level.
__attribute__((target("avx2"))) inline __m256i taps16(__m128i s0, __m128i s1, const int16_t* f) {
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(s0), s1, 1), z = _mm256_setzero_si256();
  const __m256i a = _mm256_unpacklo_epi8(v, z), b = _mm256_unpackhi_epi8(v, z);
  const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(b, a), 7);
  return _mm256_add_epi16(_mm256_slli_epi16(a, 7),
                          _mm256_mulhrs_epi16(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f))));
}

// The CbCr plane's two channels of group g from the same window.
__attribute__((target("avx2"))) inline void picked_uv(const uint8_t* row, const Taps& t, int32_t g, __m128i& cb,
                                                      __m128i& cr) {
  const int32_t base = t.gbase[static_cast<size_t>(g)];
  auto mask = [](const uint8_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); };
  if (base <= kWide) {
    const uint8_t* w = row + static_cast<int64_t>(kWide - base) * 2;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16));
    const uint8_t* m = &t.gwide[static_cast<size_t>(g) * 64];
    cb = _mm_or_si128(_mm_shuffle_epi8(lo, mask(m)), _mm_shuffle_epi8(hi, mask(m + 16)));
    cr = _mm_or_si128(_mm_shuffle_epi8(lo, mask(m + 32)), _mm_shuffle_epi8(hi, mask(m + 48)));
    return;
  }
  if (base >= 0) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(base) * 2));
    const uint8_t* m = &t.gmask[static_cast<size_t>(g) * 32];
    cb = _mm_shuffle_epi8(w, mask(m));
    cr = _mm_shuffle_epi8(w, mask(m + 16));
    return;
  }
  cb = picked<2>(row, t, g, 0);
  cr = picked<2>(row, t, g, 1);
}

template <int kTexelBytes>
__attribute__((target("avx2"))) void hscale16(const uint8_t* row, const Taps& t, int32_t n, int16_t* const* out,
                                              const uint8_t* ahead) {
  const int32_t groups = static_cast<int32_t>(t.gbase.size());
  const int16_t* f = t.f15.data();
  AheadLines lines(ahead, t, kTexelBytes, groups / 2);
  for (int c = 0; c < kTexelBytes; ++c) {
    int16_t* o = out[c];
    int32_t g = 0;
    for (; g + 2 <= groups; g += 2) {
      if (c == 0) lines.step();
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + g * 8),
                          taps16(picked<kTexelBytes>(row, t, g, c), picked<kTexelBytes>(row, t, g + 1, c), f + g * 8));
    }
    lines.rest();
    if (g < groups) {
      const __m128i s = picked<kTexelBytes>(row, t, g, c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + g * 8), _mm256_castsi256_si128(taps16(s, s, f + g * 8)));
    }
    for (int32_t x = groups * 8; x < n; ++x) {
      const int32_t a = row[static_cast<int64_t>(t.i0[static_cast<size_t>(x)]) * kTexelBytes + c];
      const int32_t b = row[static_cast<int64_t>(t.i1[static_cast<size_t>(x)]) * kTexelBytes + c];
      o[x] = static_cast<int16_t>((a << 7) + mulhrs((b - a) << 7, f[x]));
    }
  }
}

// The BT.709 factors from 128ths of a level to sixteenths, in Q15.
constexpr double kScale = 16.0 / 128.0 * 32768.0;
constexpr int16_t kY = static_cast<int16_t>(255.0 / 219.0 * kScale + 0.5);
constexpr int16_t kRV = static_cast<int16_t>(1.5748 * 255.0 / 224.0 * kScale + 0.5);
constexpr int16_t kGU = static_cast<int16_t>(0.1873 * 255.0 / 224.0 * kScale + 0.5);
constexpr int16_t kGV = static_cast<int16_t>(0.4681 * 255.0 / 224.0 * kScale + 0.5);
constexpr int16_t kBU = static_cast<int16_t>(1.8556 * 255.0 / 224.0 * kScale + 0.5);

__attribute__((target("avx2"))) inline __m256i load16(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i lerp16(const int16_t* a, const int16_t* b, __m256i w) {
  const __m256i va = load16(a);
  return _mm256_add_epi16(va, _mm256_mulhrs_epi16(_mm256_sub_epi16(load16(b), va), w));
}

// Sixteen pixels from x on: 64 bytes of RGBA, streamed past the caches with kStream (out aligned to 32).
template <bool kStream>
__attribute__((target("avx2"))) inline void pixels16(const int16_t* y0, const int16_t* y1, __m256i fy,
                                                     const int16_t* b0, const int16_t* b1, const int16_t* r0,
                                                     const int16_t* r1, __m256i fc, uint8_t* out) {
  const __m256i l = _mm256_mulhrs_epi16(_mm256_sub_epi16(lerp16(y0, y1, fy), _mm256_set1_epi16(16 * 128)),
                                        _mm256_set1_epi16(kY));
  const __m256i cb = _mm256_sub_epi16(lerp16(b0, b1, fc), _mm256_set1_epi16(128 * 128));
  const __m256i cr = _mm256_sub_epi16(lerp16(r0, r1, fc), _mm256_set1_epi16(128 * 128));
  const __m256i half = _mm256_set1_epi16(8);
  const __m256i R = _mm256_add_epi16(_mm256_add_epi16(l, half), _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(kRV)));
  const __m256i G = _mm256_sub_epi16(
      _mm256_sub_epi16(_mm256_add_epi16(l, half), _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(kGU))),
      _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(kGV)));
  const __m256i B = _mm256_add_epi16(_mm256_add_epi16(l, half), _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(kBU)));
  // The packs' saturation is the clamp to 0..255; then the channels are put pixel by pixel.
  const __m256i rb = _mm256_packus_epi16(_mm256_srai_epi16(R, 4), _mm256_srai_epi16(B, 4));
  const __m256i ga = _mm256_packus_epi16(_mm256_srai_epi16(G, 4), _mm256_set1_epi16(255));
  const __m256i rg = _mm256_unpacklo_epi8(rb, ga), ba = _mm256_unpackhi_epi8(rb, ga);
  const __m256i lo = _mm256_unpacklo_epi16(rg, ba), hi = _mm256_unpackhi_epi16(rg, ba);
  const __m256i p0 = _mm256_permute2x128_si256(lo, hi, 0x20), p1 = _mm256_permute2x128_si256(lo, hi, 0x31);
  if (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out), p0);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 32), p1);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), p0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), p1);
  }
}

// Whole eighths of the 128ths the rows hold: a weight of w/8 in Q15 is exactly w * 4096, so
// a * 128 + mulhrs((b - a) * 128, w * 4096) is exactly ((8 - w) * a + w * b) * 16, which one byte
// multiply-add gives without the rounding products.
constexpr int32_t kEighth = 4096;

// The whole eighth a weight is, or -1. The taps' positions are worked out in float, so an eighth of a
// texel far along a wide row comes out a few 32768ths off; up to kNear of them (a 2000th of a texel, an
// eighth of a level at most at the hardest edge) it is taken as the eighth it stands for.
constexpr int32_t kNear = 16;
inline int32_t eighth_of(int32_t f15) {
  const int32_t q = (f15 + kEighth / 2) / kEighth;
  return q <= 7 && std::abs(f15 - q * kEighth) <= kNear ? q : -1;
}

void build_eighths(Taps& t, int32_t texel_bytes, int32_t row_texels) {
  t.qbase.clear(), t.qmask.clear(), t.qw.clear();
  const int32_t runs = static_cast<int32_t>(t.i0.size()) / 16 * 4;
  const int32_t row_bytes = row_texels * texel_bytes;
  if (runs == 0 || row_bytes < 16 || t.i1.size() != t.i0.size()) return;
  std::vector<int32_t> base(static_cast<size_t>(runs));
  std::vector<uint8_t> mask(static_cast<size_t>(runs) * 16, 0x80);
  std::vector<int8_t> w(static_cast<size_t>(runs) * 16, 0);
  for (int32_t r = 0; r < runs; ++r) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t k = 0; k < 4; ++k) {
      const size_t x = static_cast<size_t>(r * 4 + k);
      if (eighth_of(t.f15[x]) < 0 || t.i0[x] < 0 || t.i1[x] < 0 || t.i0[x] >= row_texels || t.i1[x] >= row_texels) return;
      lo = std::min({lo, t.i0[x], t.i1[x]});
      hi = std::max({hi, t.i0[x], t.i1[x]});
    }
    lo *= texel_bytes;
    hi = hi * texel_bytes + texel_bytes - 1;
    // A window near the row's end starts earlier, so it never reads past the row.
    const int32_t start = std::min(lo, row_bytes - 16);
    if (hi - start >= 16) return;
    base[static_cast<size_t>(r)] = start;
    for (int32_t c = 0; c < texel_bytes; ++c)
      for (int32_t k = 0; k < 4; ++k) {
        const size_t x = static_cast<size_t>(r * 4 + k), at = static_cast<size_t>(r * 16 + c * 8 + k * 2);
        const int32_t q = eighth_of(t.f15[x]);
        mask[at] = static_cast<uint8_t>(t.i0[x] * texel_bytes + c - start);
        mask[at + 1] = static_cast<uint8_t>(t.i1[x] * texel_bytes + c - start);
        w[at] = static_cast<int8_t>(8 - q), w[at + 1] = static_cast<int8_t>(q);
      }
  }
  t.qbase = std::move(base), t.qmask = std::move(mask), t.qw = std::move(w);
}

// Four runs (16 outputs) of whole-eighth taps: lo holds runs 0 and 1, hi runs 2 and 3, each run's
// 8 products in its lane (a texel plane of 2 bytes puts the second channel's 4 in the upper half).
__attribute__((target("avx2"))) inline void eighth_runs(const uint8_t* row, const Taps& t, int32_t r, __m256i& lo,
                                                         __m256i& hi) {
  const uint8_t* w0 = row + t.qbase[static_cast<size_t>(r)];
  const uint8_t* w1 = row + t.qbase[static_cast<size_t>(r + 1)];
  const uint8_t* w2 = row + t.qbase[static_cast<size_t>(r + 2)];
  const uint8_t* w3 = row + t.qbase[static_cast<size_t>(r + 3)];
  const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(w1), reinterpret_cast<const __m128i*>(w0));
  const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(w3), reinterpret_cast<const __m128i*>(w2));
  const auto* mask = reinterpret_cast<const __m256i*>(&t.qmask[static_cast<size_t>(r) * 16]);
  const auto* w = reinterpret_cast<const __m256i*>(&t.qw[static_cast<size_t>(r) * 16]);
  lo = _mm256_maddubs_epi16(_mm256_shuffle_epi8(a, _mm256_loadu_si256(mask)), _mm256_loadu_si256(w));
  hi = _mm256_maddubs_epi16(_mm256_shuffle_epi8(b, _mm256_loadu_si256(mask + 1)), _mm256_loadu_si256(w + 1));
}

// The outputs past the last whole 16, as the float rows' taps give them.
inline void tail16(const uint8_t* row, const Taps& t, int32_t from, int32_t n, int texel_bytes, int c, int16_t* o) {
  const int16_t* f = t.f15.data();
  for (int32_t x = from; x < n; ++x) {
    const int32_t a = row[static_cast<int64_t>(t.i0[static_cast<size_t>(x)]) * texel_bytes + c];
    const int32_t b = row[static_cast<int64_t>(t.i1[static_cast<size_t>(x)]) * texel_bytes + c];
    o[x] = static_cast<int16_t>((a << 7) + mulhrs((b - a) << 7, f[x]));
  }
}

__attribute__((target("avx2"))) void eighths_y(const uint8_t* row, const Taps& t, int32_t n, int16_t* o,
                                                const uint8_t* ahead) {
  const int32_t runs = static_cast<int32_t>(t.qbase.size());
  AheadLines lines(ahead, t, 1, runs / 4);
  for (int32_t r = 0; r < runs; r += 4) {
    __m256i lo, hi;
    lines.step();
    eighth_runs(row, t, r, lo, hi);
    // Runs 0..3 lie in the low halves of lo's and hi's lanes: lo.0, lo.1, hi.0, hi.1.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + r * 4), _mm256_slli_epi16(v, 4));
  }
  lines.rest();
  tail16(row, t, runs * 4, n, 1, 0, o);
}

__attribute__((target("avx2"))) void eighths_uv(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0,
                                                 int16_t* c1, const uint8_t* ahead) {
  const int32_t runs = static_cast<int32_t>(t.qbase.size());
  AheadLines lines(ahead, t, 2, runs / 4);
  for (int32_t r = 0; r < runs; r += 4) {
    __m256i lo, hi;
    lines.step();
    eighth_runs(row, t, r, lo, hi);
    const __m256i cb = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(lo, hi), 0xD8);
    const __m256i cr = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c0 + r * 4), _mm256_slli_epi16(cb, 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1 + r * 4), _mm256_slli_epi16(cr, 4));
  }
  lines.rest();
  tail16(row, t, runs * 4, n, 2, 0, c0);
  tail16(row, t, runs * 4, n, 2, 1, c1);
}

}  // namespace

void build_fixed(Taps& t, int32_t texel_bytes, int32_t row_texels) {
  // Padded so the last group pair and the pixels' last sixteen read inside the table.
  t.f15.assign(t.f.size() + 16, 0);
  for (size_t i = 0; i < t.f.size(); ++i) {
    t.f15[i] = q15(t.f[i]);
    // Every path of the row then weighs a near eighth as that eighth.
    if (const int32_t q = eighth_of(t.f15[i]); q >= 0) t.f15[i] = static_cast<int16_t>(q * kEighth);
  }
  build_eighths(t, texel_bytes, row_texels);
}

int16_t q15(float f) { return static_cast<int16_t>(std::clamp(std::lround(f * 32768.f), 0L, 32767L)); }

void hscale_y16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0, const uint8_t* ahead) {
  if (!t.qbase.empty()) return eighths_y(row, t, n, c0, ahead);
  hscale16<1>(row, t, n, &c0, ahead);
}

__attribute__((target("avx2"))) void hscale_uv16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0,
                                                 int16_t* c1, const uint8_t* ahead) {
  if (!t.qbase.empty()) return eighths_uv(row, t, n, c0, c1, ahead);
  const int32_t groups = static_cast<int32_t>(t.gbase.size());
  const int16_t* f = t.f15.data();
  AheadLines lines(ahead, t, 2, groups / 2);
  int32_t g = 0;
  __m128i b0, r0, b1, r1;
  for (; g + 2 <= groups; g += 2) {
    lines.step();
    picked_uv(row, t, g, b0, r0);
    picked_uv(row, t, g + 1, b1, r1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c0 + g * 8), taps16(b0, b1, f + g * 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1 + g * 8), taps16(r0, r1, f + g * 8));
  }
  lines.rest();
  if (g < groups) {
    picked_uv(row, t, g, b0, r0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c0 + g * 8), _mm256_castsi256_si128(taps16(b0, b0, f + g * 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c1 + g * 8), _mm256_castsi256_si128(taps16(r0, r0, f + g * 8)));
  }
  int16_t* out[2] = {c0, c1};
  for (int c = 0; c < 2; ++c)
    for (int32_t x = groups * 8; x < n; ++x) {
      const int32_t a = row[static_cast<int64_t>(t.i0[static_cast<size_t>(x)]) * 2 + c];
      const int32_t b = row[static_cast<int64_t>(t.i1[static_cast<size_t>(x)]) * 2 + c];
      out[c][x] = static_cast<int16_t>((a << 7) + mulhrs((b - a) << 7, f[x]));
    }
}

__attribute__((target("avx2"))) void nv12_fixed_row(const int16_t* y0, const int16_t* y1, int16_t fy,
                                                    const int16_t* b0, const int16_t* b1, const int16_t* r0,
                                                    const int16_t* r1, int16_t fc, int32_t n, uint8_t* dst) {
  const __m256i vfy = _mm256_set1_epi16(fy), vfc = _mm256_set1_epi16(fc);
  int32_t x = 0;
  // The picture goes to a texture another process reads later: written past the caches, its lines are
  // not first read in from memory. Only rows that start on a 32-byte boundary can be.
  if (reinterpret_cast<uintptr_t>(dst) % 32 == 0) {
    for (; x + 16 <= n; x += 16)
      pixels16<true>(y0 + x, y1 + x, vfy, b0 + x, b1 + x, r0 + x, r1 + x, vfc, dst + size_t(x) * 4);
    _mm_sfence();
  }
  for (; x + 16 <= n; x += 16)
    pixels16<false>(y0 + x, y1 + x, vfy, b0 + x, b1 + x, r0 + x, r1 + x, vfc, dst + size_t(x) * 4);
  if (x < n) {
    // The rows are padded past the span: the last pixels are made whole and only theirs kept.
    alignas(32) uint8_t tail[64];
    pixels16<false>(y0 + x, y1 + x, vfy, b0 + x, b1 + x, r0 + x, r1 + x, vfc, tail);
    std::memcpy(dst + size_t(x) * 4, tail, size_t(n - x) * 4);
  }
}

}  // namespace raster::kernels
