// Opaque NV12 pictures scaled for the interface (monitors, thumbnail cells, previews) in fixed point:
// the same bilinear taps as the float rows, but source rows scaled into 16-bit rows (levels in 128ths)
// sixteen outputs at a time, and the vertical taps, the BT.709 conversion and the store done on sixteen
// pixels at once in 16-bit lanes (colour in sixteenths of a level). The rounding of the products keeps
// each channel within a tenth of a level of the float rows, so a level lands at most one away, where the
// float value sits next to a half. Program's frame never takes this path: its levels stay exact.
#include <immintrin.h>

#include <cmath>

#include "raster/layer_rows.h"

namespace raster::kernels {

namespace {

// Q15 multiply with rounding, as _mm256_mulhrs_epi16 does it.
inline int16_t mulhrs(int32_t a, int32_t b) { return static_cast<int16_t>((a * b + 0x4000) >> 15); }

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
__attribute__((target("avx2"))) void hscale16(const uint8_t* row, const Taps& t, int32_t n, int16_t* const* out) {
  const int32_t groups = static_cast<int32_t>(t.gbase.size());
  const int16_t* f = t.f15.data();
  for (int c = 0; c < kTexelBytes; ++c) {
    int16_t* o = out[c];
    int32_t g = 0;
    for (; g + 2 <= groups; g += 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + g * 8),
                          taps16(picked<kTexelBytes>(row, t, g, c), picked<kTexelBytes>(row, t, g + 1, c), f + g * 8));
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

}  // namespace

void build_fixed(Taps& t) {
  // Padded so the last group pair and the pixels' last sixteen read inside the table.
  t.f15.assign(t.f.size() + 16, 0);
  for (size_t i = 0; i < t.f.size(); ++i) t.f15[i] = q15(t.f[i]);
}

int16_t q15(float f) { return static_cast<int16_t>(std::clamp(std::lround(f * 32768.f), 0L, 32767L)); }

void hscale_y16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0) { hscale16<1>(row, t, n, &c0); }

__attribute__((target("avx2"))) void hscale_uv16(const uint8_t* row, const Taps& t, int32_t n, int16_t* c0,
                                                 int16_t* c1) {
  const int32_t groups = static_cast<int32_t>(t.gbase.size());
  const int16_t* f = t.f15.data();
  int32_t g = 0;
  __m128i b0, r0, b1, r1;
  for (; g + 2 <= groups; g += 2) {
    picked_uv(row, t, g, b0, r0);
    picked_uv(row, t, g + 1, b1, r1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c0 + g * 8), taps16(b0, b1, f + g * 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1 + g * 8), taps16(r0, r1, f + g * 8));
  }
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
