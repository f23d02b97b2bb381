#include "raster/background.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "raster/blur_taps.h"
#include "raster/kernel_math.h"
#include "raster/pool.h"

namespace raster {

namespace {

const bool kAvx2 = __builtin_cpu_supports("avx2");

template <class F>
void for_rows(Pool* pool, uint32_t rows, F&& fn) {
  if (!pool || pool->threads() <= 1 || rows < 32) return fn(0u, rows);
  pool->run(int64_t(rows), 16, [&](int64_t a, int64_t b) { fn(uint32_t(a), uint32_t(b)); });
}

// A work picture of w x h whose pixels are about to be written whole: made again only for a new size.
void ensure(WorkPicture& p, uint32_t w, uint32_t h) {
  if (p.width != w || p.height != h || p.px.size() != size_t(w) * h * 4) p.resize(w, h);
}

// ---- the person over the blur ---------------------------------------------------------------------

// Eight pixels of packed colour as opaque RGBA (reads 8 bytes past the 24 it uses).
__attribute__((target("avx2"), always_inline)) inline __m256i unpack8(const uint8_t* in) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), widen),
                         _mm256_set1_epi32(int32_t(0xff000000u)));
}

// Eight pixels a step: each channel widened to 16 bits, blurred + (sharp - blurred) x share, the share's
// 15 bits rounded in by the multiply itself (the rounding high half of a 16-bit product).
template <bool kPacked>
__attribute__((target("avx2"))) uint32_t blur_mix_avx2(const uint8_t* blurred, const uint8_t* sharp,
                                                       const uint16_t* share, uint32_t px, uint8_t* out) {
  // Each pixel's share spread over its four channels: pixels 0 and 1 of the low half, 2 and 3 of the
  // high half (the order cvtepu8_epi16 lays the bytes out in), then pixels 4 to 7 the same way.
  const __m256i first = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                         4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
  const __m256i second = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11,  //
                                          12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m128i whole = _mm_set1_epi16(int16_t(kMaskOne));
  uint32_t x = 0;
  for (; x + 8 <= px; x += 8) {
    const __m128i w8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(share + x));
    // Eight pixels of the person: the sharp picture as it is; of the background: the blur as it is.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(w8, whole)) == 0xffff) {
      if (out != sharp) std::memcpy(out + size_t(x) * 4, sharp + size_t(x) * 4, 32);
      continue;
    }
    const __m256i b = kPacked ? unpack8(blurred + size_t(x) * 3)
                              : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blurred + size_t(x) * 4));
    if (_mm_testz_si128(w8, w8)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), b);
      continue;
    }
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sharp + size_t(x) * 4));
    const __m256i w = _mm256_broadcastsi128_si256(w8);
    const __m256i b0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), b1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1));
    const __m256i s0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(s)), s1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(s, 1));
    const __m256i r0 = _mm256_add_epi16(b0, _mm256_mulhrs_epi16(_mm256_sub_epi16(s0, b0), _mm256_shuffle_epi8(w, first)));
    const __m256i r1 = _mm256_add_epi16(b1, _mm256_mulhrs_epi16(_mm256_sub_epi16(s1, b1), _mm256_shuffle_epi8(w, second)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xd8));
  }
  return x;
}

// ---- the touch-up ---------------------------------------------------------------------------------

// Channel c of eight pixels, one a 32-bit lane, as floats.
__attribute__((target("avx2"), always_inline)) inline __m256 channel(__m256i v, int c, __m256i byte) {
  return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(v, _mm_cvtsi32_si128(8 * c)), byte));
}

// Eight pixels a step, one pixel a 32-bit lane, its channels taken out by shifts: the scalar steps in
// single-precision lanes (multiplies and adds kept apart, as there).
__attribute__((target("avx2"))) uint32_t touch_mix_avx2(const uint8_t* base, const uint8_t* soft, const uint16_t* share,
                                                        float weight, uint32_t px, uint8_t* out) {
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f), top = _mm256_set1_ps(255.f);
  const __m256 half = _mm256_set1_ps(0.5f), gain = _mm256_set1_ps(1.05f * (1.f / 255.f)), sat = _mm256_set1_ps(1.05f);
  const __m256 to_share = _mm256_set1_ps(weight * (1.f / float(kMaskOne)));
  const __m256 kr = _mm256_set1_ps(0.299f), kg = _mm256_set1_ps(0.587f), kb = _mm256_set1_ps(0.114f);
  uint32_t x = 0;
  for (; x + 8 <= px; x += 8) {
    const __m128i w16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(share + x));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + size_t(x) * 4));
    if (_mm_testz_si128(w16, w16)) {
      // No person here: the base as it is.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), bv);
      continue;
    }
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(soft + size_t(x) * 4));
    const __m256 m = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(w16)), to_share), zero), one);
    __m256 g[3];
    for (int c = 0; c < 3; ++c) g[c] = _mm256_mul_ps(channel(sv, c, byte), gain);
    const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, g[0]), _mm256_mul_ps(kg, g[1])), _mm256_mul_ps(kb, g[2]));
    __m256i o = _mm256_setzero_si256();
    for (int c = 0; c < 4; ++c) {
      const __m256 b = channel(bv, c, byte);
      __m256 over;
      if (c < 3) {
        const __m256 v = _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(g[c], l), sat));
        over = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), top);
      } else {
        over = channel(sv, 3, byte);
      }
      const __m256 v = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(over, b), m));
      const __m256 r = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), top), half);
      o = _mm256_or_si256(o, _mm256_sll_epi32(_mm256_cvttps_epi32(r), _mm_cvtsi32_si128(8 * c)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), o);
  }
  return x;
}

}  // namespace

void blur_mix_rows(const uint8_t* blurred, const uint8_t* sharp, const uint16_t* share, uint32_t px, uint8_t* out) {
  for (uint32_t x = kAvx2 ? blur_mix_avx2<false>(blurred, sharp, share, px, out) : 0; x < px; ++x) {
    const int32_t w = share[x];
    for (int c = 0; c < 4; ++c) {
      const int32_t b = blurred[size_t(x) * 4 + c], s = sharp[size_t(x) * 4 + c];
      out[size_t(x) * 4 + c] = uint8_t(b + (((s - b) * w + (1 << 14)) >> 15));
    }
  }
}

void blur_mix_packed_rows(const uint8_t* blurred, const uint8_t* sharp, const uint16_t* share, uint32_t px,
                          uint8_t* out) {
  for (uint32_t x = kAvx2 ? blur_mix_avx2<true>(blurred, sharp, share, px, out) : 0; x < px; ++x) {
    const int32_t w = share[x];
    for (int c = 0; c < 4; ++c) {
      const int32_t b = c < 3 ? blurred[size_t(x) * 3 + c] : 255, s = sharp[size_t(x) * 4 + c];
      out[size_t(x) * 4 + c] = uint8_t(b + (((s - b) * w + (1 << 14)) >> 15));
    }
  }
}

void touch_mix_rows(const uint8_t* base, const uint8_t* soft, const uint16_t* share, float weight, uint32_t px,
                    uint8_t* out) {
  const float to_share = weight * (1.f / float(kMaskOne)), gain = 1.05f * (1.f / 255.f);
  for (uint32_t x = kAvx2 ? touch_mix_avx2(base, soft, share, weight, px, out) : 0; x < px; ++x) {
    const uint8_t* b = base + size_t(x) * 4;
    const uint8_t* s = soft + size_t(x) * 4;
    uint8_t* o = out + size_t(x) * 4;
    const float m = clamp01(float(share[x]) * to_share);
    float g[3] = {float(s[0]) * gain, float(s[1]) * gain, float(s[2]) * gain};
    const float l = 0.299f * g[0] + 0.587f * g[1] + 0.114f * g[2];
    float over[4];
    for (int c = 0; c < 3; ++c) over[c] = clamp01(l + (g[c] - l) * 1.05f) * 255.f;
    over[3] = float(s[3]);
    for (int c = 0; c < 4; ++c) o[c] = uint8_t(clamp255(float(b[c]) + (over[c] - float(b[c])) * m) + 0.5f);
  }
}

void mask_weights(BackgroundWork& work, const Background& bg, uint32_t width, uint32_t height, Pool* pool) {
  const uint8_t* mask = bg.mask ? bg.mask->data() : nullptr;
  if (!mask || bg.mask_w == 0 || bg.mask_h == 0) return;
  if (work.width == width && work.height == height && work.mask_bytes == mask && work.mask_seq == bg.mask_seq &&
      work.mask_w == bg.mask_w && work.mask_h == bg.mask_h && work.weights.size() == size_t(width) * height)
    return;
  const uint32_t mw = bg.mask_w, mh = bg.mask_h;
  work.weights.resize(size_t(width) * height);
  work.width = width, work.height = height, work.mask_w = mw, work.mask_h = mh;
  work.mask_bytes = mask, work.mask_seq = bg.mask_seq;
  // The mask texture's bilinear clamp sampler at each pixel's centre: across from per-column tables, the
  // two mask rows of a picture row mixed first.
  auto at = [](uint32_t i, uint32_t n, uint32_t m, uint32_t& i0, uint32_t& i1, float& f) {
    const float p = std::min(std::max((float(i) + 0.5f) / float(n) * float(m) - 0.5f, 0.f), float(m - 1));
    i0 = uint32_t(p), i1 = std::min(i0 + 1, m - 1), f = p - float(i0);
  };
  std::vector<uint32_t> c0(width), c1(width);
  std::vector<float> cf(width);
  for (uint32_t x = 0; x < width; ++x) at(x, width, mw, c0[x], c1[x], cf[x]);
  for_rows(pool, height, [&](uint32_t ya, uint32_t yb) {
    std::vector<float> col(mw);
    for (uint32_t y = ya; y < yb; ++y) {
      uint32_t r0, r1;
      float fy;
      at(y, height, mh, r0, r1, fy);
      const uint8_t* a = mask + size_t(r0) * mw;
      const uint8_t* b = mask + size_t(r1) * mw;
      for (uint32_t i = 0; i < mw; ++i) col[i] = float(a[i]) + (float(b[i]) - float(a[i])) * fy;
      uint16_t* out = work.weights.data() + size_t(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        const float v = col[c0[x]] + (col[c1[x]] - col[c0[x]]) * cf[x];
        out[x] = uint16_t(std::min(v * (float(kMaskOne) / 255.f) + 0.5f, float(kMaskOne)));
      }
    }
  });
}

void background_treatment(PictureRef img, const Background& bg, BackgroundWork& work, bool same_picture, bool opaque,
                          Pool* pool, bool may_lag) {
  if (img.width == 0 || img.height == 0 || !bg.draws()) return;
  const uint32_t W = img.width, H = img.height;
  const float touch = clamp01(bg.touch);
  const int blur = std::clamp(bg.blur, 0, 2);
  if (blur == 0 && touch <= 0) return;
  const bool fits = work.blurred_w == W && work.blurred_h == H && work.blurred_packed == opaque;
  // A blurred background a picture old is not seen to trail behind the sharp person over it; two
  // would be, so the blur that served once is made again on the next picture. Another draw of the
  // same picture keeps what its blur is.
  const bool lag = !same_picture && may_lag && fits && work.blurred_level == blur && !work.lagged;
  if (!same_picture) work.lagged = lag;
  if ((!same_picture && !lag) || !fits) work.blurred_level = 0;
  if (!same_picture || work.softened.width != W || work.softened.height != H) work.soft = false;
  mask_weights(work, bg, W, H, pool);
  const float s = float(W) / 1920.f;
  // Both blurs read the picture as it came, so they are made before either mix writes into it.
  if (touch > 0 && !work.soft) {
    ensure(work.softened, W, H);
    tap_blur_box(img, 0, 0, W, H, std::max(3 * s, 1.f) / 3, work.softened.px.data(), size_t(W) * 4, pool, opaque);
    work.soft = true;
  }
  if (blur > 0 && work.blurred_level != blur) {
    const float step = (blur >= 2 ? 26 * s / std::sqrt(2.f) : 11 * s) / 3;
    work.blurred_w = W, work.blurred_h = H;
    work.blurred_packed = opaque;
    if (opaque) {
      // Packed colour from the picture's rows to the mix: the second blur of "strong" reads the first's
      // rows as they were written. Two blurs of 26 s / sqrt(2) are as wide as one of 26 s, each within
      // the kernel's reach.
      const size_t pitch = size_t(W) * 3, bytes = pitch * H + 64;
      work.blurred.resize(bytes);
      const RowSource sharp = [&](int32_t y, uint8_t* o) { pack_rgb_row(img.at(0, uint32_t(y)), W, o); };
      if (blur >= 2) {
        work.first_pass.resize(bytes);
        tap_blur_opaque_packed(sharp, W, H, step, work.first_pass.data(), pitch, pool);
        const uint8_t* first = work.first_pass.data();
        const RowSource once = [first, pitch](int32_t y, uint8_t* o) { std::memcpy(o, first + size_t(y) * pitch, pitch); };
        tap_blur_opaque_packed(once, W, H, step, work.blurred.data(), pitch, pool);
      } else {
        tap_blur_opaque_packed(sharp, W, H, step, work.blurred.data(), pitch, pool);
      }
    } else {
      const size_t pitch = size_t(W) * 4;
      work.blurred.resize(pitch * H);
      uint8_t* out = work.blurred.data();
      tap_blur_box(img, 0, 0, W, H, step, out, pitch, pool);
      if (blur >= 2) tap_blur_box(PictureRef{out, pitch, W, H}, 0, 0, W, H, step, out, pitch, pool);
    }
    work.blurred_level = blur;
  }
  for_rows(pool, H, [&](uint32_t ya, uint32_t yb) {
    for (uint32_t y = ya; y < yb; ++y) {
      uint8_t* row = img.at(0, y);
      const uint16_t* share = work.weights.data() + size_t(y) * W;
      if (blur > 0 && work.blurred_packed) blur_mix_packed_rows(work.blurred.data() + size_t(y) * W * 3, row, share, W, row);
      else if (blur > 0) blur_mix_rows(work.blurred.data() + size_t(y) * W * 4, row, share, W, row);
      if (touch > 0) touch_mix_rows(row, work.softened.at(0, y), share, touch * 0.55f, W, row);
    }
  });
}

void background_pass(PictureRef img, int blur, float touch, const uint8_t* mask, uint32_t mask_w, uint32_t mask_h,
                     Pool* pool) {
  if (!mask || mask_w == 0 || mask_h == 0) return;
  Background bg;
  bg.blur = blur, bg.touch = touch, bg.mask_w = mask_w, bg.mask_h = mask_h;
  bg.mask = std::make_shared<const std::vector<uint8_t>>(mask, mask + size_t(mask_w) * mask_h);
  BackgroundWork work;
  background_treatment(img, bg, work, false, false, pool, false);
}

}  // namespace raster
