#include "raster/effect_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <immintrin.h>

#include "raster/kernel_math.h"
#include "raster/pool.h"
#include "sys/base64.h"

namespace raster {

namespace {

// Runs fn(y0, y1) over the rows in bands, on the pool when there is one.
template <class F>
void for_rows(Pool* pool, uint32_t rows, F&& fn) {
  if (!pool || pool->threads() <= 1 || rows < 32) return fn(0u, rows);
  pool->run(int64_t(rows), 16, [&](int64_t a, int64_t b) { fn(uint32_t(a), uint32_t(b)); });
}

float smoothstep(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}
float luma601(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
uint8_t level(float v01) { return uint8_t(clamp01(v01) * 255.f + 0.5f); }
constexpr float kInv255 = 1.f / 255.f;

// The bilinear clamp sampler at a position in pixels (pixel centres at +0.5), channels 0..1.
void sample(const uint8_t* data, size_t pitch, uint32_t w, uint32_t h, float x, float y, float out[4]) {
  x = std::min(std::max(x - 0.5f, 0.f), float(w - 1));
  y = std::min(std::max(y - 0.5f, 0.f), float(h - 1));
  const uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
  const uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  const uint8_t *a = data + y0 * pitch + x0 * 4, *b = data + y0 * pitch + x1 * 4;
  const uint8_t *c = data + y1 * pitch + x0 * 4, *d = data + y1 * pitch + x1 * 4;
  for (int i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * fx, bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = (top + (bottom - top) * fy) * kInv255;
  }
}

// ---- blur -----------------------------------------------------------------------------------------

// The work rows of a blur: premultiplied colour and alpha (0..1) of the blurred box, and a second copy
// the box passes ping-pong through. Kept between frames so a steady chain allocates nothing.
struct BlurScratch {
  std::vector<float> a, b, c;
  void fit(size_t n) {
    if (a.size() < n) a.resize(n);
    if (b.size() < n) b.resize(n);
  }
};
BlurScratch& blur_scratch() {
  static thread_local BlurScratch s;
  return s;
}

// The half widths of three boxes whose run comes closest to a Gaussian of standard deviation sigma: the
// odd widths around the ideal one, as many of the narrower as brings the variance nearest (a box of
// width w has a variance of (w^2 - 1) / 12). All 0 when sigma is too small for any box.
struct BoxRadii {
  int32_t r[3] = {0, 0, 0};
  bool any() const { return r[2] > 0; }
};
BoxRadii box_radii(float sigma) {
  BoxRadii b;
  if (!(sigma >= 0.7f)) return b;
  const float ideal = std::sqrt(4 * sigma * sigma + 1);
  int32_t wl = int32_t(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  wl = std::max(wl, 1);
  const float m = std::round((12 * sigma * sigma - 3.f * float(wl * wl) - 12.f * float(wl) - 9.f) / (-4.f * float(wl) - 4.f));
  for (int i = 0; i < 3; ++i) b.r[i] = (i < int(m) ? wl : wl + 2) / 2;
  return b;
}

// One box along a row of n RGBA cells, edges clamped; src and dst apart.
TV_HOT void box_row(const float* src, float* dst, int32_t n, int32_t r) {
  const float inv = 1.f / float(2 * r + 1);
  float s[4];
  for (int c = 0; c < 4; ++c) {
    s[c] = src[c] * float(r + 1);
    for (int32_t i = 1; i <= r; ++i) s[c] += src[size_t(std::min(i, n - 1)) * 4 + c];
  }
  for (int32_t x = 0; x < n; ++x) {
    const float* add = src + size_t(std::min(x + r + 1, n - 1)) * 4;
    const float* sub = src + size_t(std::max(x - r, 0)) * 4;
    float* o = dst + size_t(x) * 4;
    for (int c = 0; c < 4; ++c) o[c] = s[c] * inv, s[c] += add[c] - sub[c];
  }
}

// One box down columns [c0, c1) (in floats) of a picture of `rows` rows of `stride` floats.
TV_HOT void box_columns(const float* src, float* dst, size_t stride, int32_t rows, int32_t r, size_t c0, size_t c1,
                        float* acc) {
  const float inv = 1.f / float(2 * r + 1);
  const size_t n = c1 - c0;
  const float* first = src + c0;
  for (size_t i = 0; i < n; ++i) acc[i] = first[i] * float(r + 1);
  for (int32_t y = 1; y <= r; ++y) {
    const float* row = src + size_t(std::min(y, rows - 1)) * stride + c0;
    for (size_t i = 0; i < n; ++i) acc[i] += row[i];
  }
  for (int32_t y = 0; y < rows; ++y) {
    const float* add = src + size_t(std::min(y + r + 1, rows - 1)) * stride + c0;
    const float* sub = src + size_t(std::max(y - r, 0)) * stride + c0;
    float* o = dst + size_t(y) * stride + c0;
    for (size_t i = 0; i < n; ++i) o[i] = acc[i] * inv, acc[i] += add[i] - sub[i];
  }
}

// Three box passes across and three down over a w x h picture of premultiplied cells in s.a (s.b is
// the work copy); the result is in s.a.
void box_passes(BlurScratch& s, uint32_t bw, uint32_t bh, const BoxRadii& r, Pool* pool) {
  const size_t stride = size_t(bw) * 4;
  for_rows(pool, bh, [&](uint32_t ya, uint32_t yb) {
    static thread_local std::vector<float> tmp;
    if (tmp.size() < stride) tmp.resize(stride);
    for (uint32_t y = ya; y < yb; ++y) {
      float* row = s.a.data() + size_t(y) * stride;
      float* other = s.b.data() + size_t(y) * stride;
      box_row(row, other, int32_t(bw), r.r[0]);
      box_row(other, tmp.data(), int32_t(bw), r.r[1]);
      box_row(tmp.data(), row, int32_t(bw), r.r[2]);
    }
  });
  // Down the columns in strips, each strip's running sums in a row of their own.
  const size_t strip = 256;
  const int64_t strips = int64_t((stride + strip - 1) / strip);
  auto columns = [&](int64_t sa, int64_t sb) {
    float acc[strip];
    for (int64_t k = sa; k < sb; ++k) {
      const size_t c0 = size_t(k) * strip, c1 = std::min(stride, c0 + strip);
      box_columns(s.a.data(), s.b.data(), stride, int32_t(bh), r.r[0], c0, c1, acc);
      box_columns(s.b.data(), s.a.data(), stride, int32_t(bh), r.r[1], c0, c1, acc);
      box_columns(s.a.data(), s.b.data(), stride, int32_t(bh), r.r[2], c0, c1, acc);
    }
  };
  if (pool && pool->threads() > 1 && strips > 1) pool->run(strips, 1, columns);
  else columns(0, strips);
  std::swap(s.a, s.b);
}

const bool kEffectsAvx2 = __builtin_cpu_supports("avx2");

// Pixels 0 .. 3 at p as floats: the left pixel of both cells in one vector, the right in another.
__attribute__((target("avx2"), always_inline)) inline void split(const uint8_t* p, __m256& left, __m256& right) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m256 p01 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
  const __m256 p23 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(v, 8)));
  left = _mm256_permute2f128_ps(p01, p23, 0x20), right = _mm256_permute2f128_ps(p01, p23, 0x31);
}

// Two cells of the halved blur at a time from rows a and b of the box (bw pixels): the same sums in the
// same order as the scalar loop, each cell's four channels in one half of a vector. Returns how many
// cells were done; the last ones, whose right pixel may be clamped, are left to that loop.
__attribute__((target("avx2"))) uint32_t halve_row_avx2(const uint8_t* a, const uint8_t* b, uint32_t bw, float* row) {
  constexpr float k = kInv255 * kInv255 * 0.25f;
  const __m256 kc = _mm256_set1_ps(k), ka = _mm256_set1_ps(kInv255 * 0.25f);
  uint32_t x = 0;
  for (; 2 * x + 3 < bw; x += 2) {
    __m256 al, ar, bl, br;
    split(a + size_t(x) * 8, al, ar);
    split(b + size_t(x) * 8, bl, br);
    const __m256 aal = _mm256_permute_ps(al, 0xff), aar = _mm256_permute_ps(ar, 0xff);
    const __m256 abl = _mm256_permute_ps(bl, 0xff), abr = _mm256_permute_ps(br, 0xff);
    __m256 c = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(al, aal), _mm256_mul_ps(ar, aar)), _mm256_mul_ps(bl, abl)),
                             _mm256_mul_ps(br, abr));
    c = _mm256_mul_ps(c, kc);
    __m256 alpha = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(aal, aar), abl), abr), ka);
    _mm256_storeu_ps(row + size_t(x) * 4, _mm256_blend_ps(c, alpha, 0x88));
  }
  return x;
}

// Wide blurs run at half size: a Gaussian this wide keeps nothing the halving loses, and the bilinear
// enlargement back stays well inside one level.
constexpr float kHalfSizeSigma = 6;

// Blurs box [x0, x1) x [y0, y1) of the picture into s.a: premultiplied cells of the box, or of the box
// at half size when the blur is wide (then true).
bool blur_box(PictureRef img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, float sigma, BlurScratch& s,
              Pool* pool) {
  const uint32_t bw = x1 - x0, bh = y1 - y0;
  const bool halve = sigma >= kHalfSizeSigma && bw >= 8 && bh >= 8;
  const BoxRadii r = box_radii(halve ? sigma / 2 : sigma);
  const uint32_t cw = halve ? (bw + 1) / 2 : bw, ch = halve ? (bh + 1) / 2 : bh;
  const size_t stride = size_t(cw) * 4;
  s.fit(stride * ch);
  for_rows(pool, ch, [&](uint32_t ya, uint32_t yb) {
    for (uint32_t y = ya; y < yb; ++y) {
      float* row = s.a.data() + size_t(y) * stride;
      if (!halve) {
        const uint8_t* in = img.at(x0, y0 + y);
        for (uint32_t x = 0; x < bw; ++x) {
          const float al = in[x * 4 + 3] * kInv255;
          for (int c = 0; c < 3; ++c) row[x * 4 + c] = in[x * 4 + c] * (kInv255 * al);
          row[x * 4 + 3] = al;
        }
        continue;
      }
      // The mean of 2 x 2 premultiplied pixels.
      const uint8_t* a = img.at(x0, y0 + 2 * y);
      const uint8_t* b = img.at(x0, y0 + std::min(2 * y + 1, bh - 1));
      constexpr float k = kInv255 * kInv255 * 0.25f;
      const uint32_t done = kEffectsAvx2 ? halve_row_avx2(a, b, bw, row) : 0;
      for (uint32_t x = done; x < cw; ++x) {
        const uint32_t i0 = 2 * x * 4, i1 = std::min(2 * x + 1, bw - 1) * 4;
        const float a0 = a[i0 + 3], a1 = a[i1 + 3], b0 = b[i0 + 3], b1 = b[i1 + 3];
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = (a[i0 + c] * a0 + a[i1 + c] * a1 + b[i0 + c] * b0 + b[i1 + c] * b1) * k;
        row[x * 4 + 3] = (a0 + a1 + b0 + b1) * (kInv255 * 0.25f);
      }
    }
  });
  if (r.any()) box_passes(s, cw, ch, r, pool);
  return halve;
}

// One premultiplied cell (0..1) as a straight RGBA8 pixel, the four channels in one vector.
__attribute__((target("avx2"))) inline uint32_t straight_px(__m128 p) {
  const __m128 a = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128 k = _mm_and_ps(_mm_div_ps(_mm_set1_ps(255.f), _mm_max_ps(a, _mm_set1_ps(1e-20f))),
                              _mm_cmpgt_ps(a, _mm_set1_ps(0.0001f)));
  __m128 v = _mm_blend_ps(_mm_mul_ps(p, k), _mm_mul_ps(a, _mm_set1_ps(255.f)), 8);
  v = _mm_add_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.f)), _mm_set1_ps(0.5f));
  const __m128i i = _mm_cvttps_epi32(v);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(i, i), _mm_setzero_si128())));
}

__attribute__((target("avx2"))) inline void straight_pair(__m256 p, uint8_t* o);

__attribute__((target("avx2"))) void store_straight_avx2(const float* p, uint8_t* o, uint32_t n) {
  uint32_t i = 0;
  for (; i + 2 <= n; i += 2) straight_pair(_mm256_loadu_ps(p + size_t(i) * 4), o + size_t(i) * 4);
  for (; i < n; ++i) {
    const uint32_t px = straight_px(_mm_loadu_ps(p + size_t(i) * 4));
    std::memcpy(o + size_t(i) * 4, &px, 4);
  }
}

// Two premultiplied cells (one a 128-bit lane) as two straight RGBA8 pixels.
__attribute__((target("avx2"))) inline void straight_pair(__m256 p, uint8_t* o) {
  const __m256 a = _mm256_permute_ps(p, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256 k = _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(255.f), _mm256_max_ps(a, _mm256_set1_ps(1e-20f))),
                                 _mm256_cmp_ps(a, _mm256_set1_ps(0.0001f), _CMP_GT_OQ));
  __m256 v = _mm256_blend_ps(_mm256_mul_ps(p, k), _mm256_mul_ps(a, _mm256_set1_ps(255.f)), 0x88);
  v = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.f)), _mm256_set1_ps(0.5f));
  const __m256i i = _mm256_cvttps_epi32(v);
  const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(i, i), _mm256_setzero_si256());
  const uint32_t lo = uint32_t(_mm256_cvtsi256_si32(b)), hi = uint32_t(_mm256_extract_epi32(b, 4));
  std::memcpy(o, &lo, 4);
  std::memcpy(o + 4, &hi, 4);
}

// The halved blur's row enlarged on the way: rows a and b mixed by wy, then each pixel 3 : 1 between its
// own half cell and the neighbour on its side (the half cells' centres sit between pixel pairs).
__attribute__((target("avx2"))) void store_enlarged_avx2(const float* a, const float* b, float wy, uint32_t hw,
                                                         uint32_t xa, uint32_t xb, uint8_t* o) {
  static thread_local std::vector<float> mid;
  if (mid.size() < size_t(hw) * 4) mid.resize(size_t(hw) * 4);
  const uint32_t k0 = xa / 2 > 0 ? xa / 2 - 1 : 0, k1 = std::min(xb / 2 + 1, hw - 1);
  for (size_t i = size_t(k0) * 4; i < size_t(k1 + 1) * 4; ++i) mid[i] = a[i] + (b[i] - a[i]) * wy;
  const __m256 near = _mm256_set1_ps(0.75f), far = _mm256_set1_ps(0.25f);
  auto cell = [&](uint32_t x) {
    const uint32_t k = x / 2, side = x % 2 ? std::min(k + 1, hw - 1) : (k > 0 ? k - 1 : 0);
    return std::pair<const float*, const float*>{&mid[size_t(k) * 4], &mid[size_t(side) * 4]};
  };
  uint32_t x = xa;
  for (; x + 2 <= xb; x += 2, o += 8) {
    const auto [n0, f0] = cell(x);
    const auto [n1, f1] = cell(x + 1);
    const __m256 n = _mm256_set_m128(_mm_loadu_ps(n1), _mm_loadu_ps(n0));
    const __m256 f = _mm256_set_m128(_mm_loadu_ps(f1), _mm_loadu_ps(f0));
    straight_pair(_mm256_add_ps(_mm256_mul_ps(n, near), _mm256_mul_ps(f, far)), o);
  }
  if (x < xb) {
    const auto [n0, f0] = cell(x);
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(n0), _mm_set1_ps(0.75f)), _mm_mul_ps(_mm_loadu_ps(f0), _mm_set1_ps(0.25f)));
    const uint32_t px = straight_px(v);
    std::memcpy(o, &px, 4);
  }
}

void store_straight_run(const float* p, uint8_t* o, uint32_t n) {
  if (kEffectsAvx2) return store_straight_avx2(p, o, n);
  for (uint32_t i = 0; i < n; ++i) {
    const float a = p[i * 4 + 3];
    const float k = a > 0.0001f ? 255.f / a : 0.f;
    for (int c = 0; c < 3; ++c) o[i * 4 + c] = uint8_t(clamp255(p[i * 4 + c] * k) + 0.5f);
    o[i * 4 + 3] = uint8_t(clamp255(a * 255.f) + 0.5f);
  }
}

// Stores pixels [xa, xb) of row y of a blurred box (box coordinates) as straight RGBA8 at `o`; a half-size
// blur is enlarged bilinearly on the way, the half cells' centres at 2 x + 1.
TV_HOT void store_blurred(const BlurScratch& s, bool halved, uint32_t bw, uint32_t bh, uint32_t y, uint32_t xa,
                          uint32_t xb, uint8_t* o) {
  if (!halved) return store_straight_run(s.a.data() + (size_t(y) * bw + xa) * 4, o, xb - xa);
  const uint32_t hw = (bw + 1) / 2, hh = (bh + 1) / 2;
  const float fy = std::clamp((float(y) + 0.5f) / 2 - 0.5f, 0.f, float(hh - 1));
  const uint32_t r0 = uint32_t(fy), r1 = std::min(r0 + 1, hh - 1);
  const float wy = fy - float(r0);
  const float* a = s.a.data() + size_t(r0) * hw * 4;
  const float* b = s.a.data() + size_t(r1) * hw * 4;
  if (kEffectsAvx2) return store_enlarged_avx2(a, b, wy, hw, xa, xb, o);
  float cell[4 * 64];
  for (uint32_t x = xa; x < xb; x += 64) {
    const uint32_t n = std::min<uint32_t>(64, xb - x);
    for (uint32_t i = 0; i < n; ++i) {
      const float fx = std::clamp((float(x + i) + 0.5f) / 2 - 0.5f, 0.f, float(hw - 1));
      const uint32_t c0 = uint32_t(fx), c1 = std::min(c0 + 1, hw - 1);
      const float wx = fx - float(c0);
      for (int c = 0; c < 4; ++c) {
        const float top = a[c0 * 4 + c] + (a[c1 * 4 + c] - a[c0 * 4 + c]) * wx;
        const float bottom = b[c0 * 4 + c] + (b[c1 * 4 + c] - b[c0 * 4 + c]) * wx;
        cell[i * 4 + c] = top + (bottom - top) * wy;
      }
    }
    store_straight_run(cell, o + size_t(x - xa) * 4, n);
  }
}

// ---- LUT ----------------------------------------------------------------------------------------

constexpr uint32_t kExpandedLutMax = 65;

// Trilinear lookup in an n-cube at colour c (0..1), texel centres at the cube's ends; out 0..255.
void sample_lut(const EffectTexture& t, const float c[3], float out[3]) {
  const uint32_t n = t.width;
  float f[3];
  uint32_t i0[3], step[3];
  const uint32_t stride[3] = {4, 4 * n, 4 * n * n};
  for (int k = 0; k < 3; ++k) {
    const float pos = clamp01(c[k]) * float(n - 1);
    i0[k] = std::min(uint32_t(pos), n - 1);
    step[k] = i0[k] + 1 < n ? stride[k] : 0;
    f[k] = pos - float(i0[k]);
  }
  const uint8_t* base = t.bytes.data() + i0[0] * stride[0] + i0[1] * stride[1] + i0[2] * stride[2];
  float acc[3] = {0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
    const uint8_t* p = base + (corner & 1 ? step[0] : 0) + (corner & 2 ? step[1] : 0) + (corner & 4 ? step[2] : 0);
    acc[0] += w * p[0], acc[1] += w * p[1], acc[2] += w * p[2];
  }
  for (int ch = 0; ch < 3; ++ch) out[ch] = acc[ch];
}

// Every red and green level of each blue plane, bilinear in the plane, as four times the level in ten
// bits a channel.
ExpandedLut expand_planes(const EffectTexture& t) {
  const uint32_t n = t.width;
  ExpandedLut planes(size_t(n) * 65536);
  for (uint32_t bz = 0; bz < n; ++bz)
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t r = 0; r < 256; ++r) {
        const float c[3] = {float(r) * kInv255, float(g) * kInv255, float(bz) / float(n - 1)};
        float o[3];
        sample_lut(t, c, o);
        uint32_t packed = 0;
        for (int k = 0; k < 3; ++k) packed |= uint32_t(std::lround(o[k] * 4.f)) << (10 * k);
        planes[(size_t(bz) * 256 + g) * 256 + r] = packed;
      }
  return planes;
}

struct BlueTaps {
  uint32_t plane[256];
  float f[256];
};

// Eight pixels at a time through the expanded planes; returns how many pixels of the row were done.
__attribute__((target("avx2"))) uint32_t lut_row_avx2(uint8_t* row, uint32_t width, const uint32_t* planes,
                                                      const BlueTaps& bt, uint32_t n, float strength) {
  const __m256i lo8 = _mm256_set1_epi32(0xff), lo10 = _mm256_set1_epi32(1023), lo16 = _mm256_set1_epi32(0xffff);
  const __m256i last = _mm256_set1_epi32(int32_t(n - 1)), one = _mm256_set1_epi32(1);
  const __m256 quarter = _mm256_set1_ps(0.25f), k = _mm256_set1_ps(strength), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(255.f), half = _mm256_set1_ps(0.5f);
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint8_t* o = row + size_t(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(v, 24), _mm256_setzero_si256());
    if (_mm256_movemask_epi8(clear) == -1) continue;  // all keyed out
    const __m256i bl = _mm256_and_si256(_mm256_srli_epi32(v, 16), lo8);
    const __m256i rg = _mm256_and_si256(v, lo16);
    const __m256i p0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bt.plane), bl, 4);
    const __m256i p1 = _mm256_min_epi32(_mm256_add_epi32(p0, one), last);
    const __m256 f = _mm256_i32gather_ps(bt.f, bl, 4);
    const __m256i A = _mm256_i32gather_epi32(reinterpret_cast<const int*>(planes), _mm256_add_epi32(_mm256_slli_epi32(p0, 16), rg), 4);
    const __m256i B = _mm256_i32gather_epi32(reinterpret_cast<const int*>(planes), _mm256_add_epi32(_mm256_slli_epi32(p1, 16), rg), 4);
    __m256i out = _mm256_andnot_si256(_mm256_set1_epi32(0x00ffffff), v);  // alpha as it was
    for (int c = 0; c < 3; ++c) {
      const __m256 va = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(A, 10 * c), lo10));
      const __m256 vb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(B, 10 * c), lo10));
      const __m256 g = _mm256_mul_ps(_mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), f)), quarter);
      const __m256 cv = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8 * c), lo8));
      __m256 r = _mm256_add_ps(cv, _mm256_mul_ps(_mm256_sub_ps(g, cv), k));
      r = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(r, zero), top), half);
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_cvttps_epi32(r), 8 * c));
    }
    // Keyed-out pixels keep their bytes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(out, v, clear));
  }
  return x;
}

TV_HOT void lut_rows_expanded(PictureRef img, const EffectTexture& t, const ExpandedLut& expanded, const BlueTaps& bt,
                              float strength, uint32_t ya, uint32_t yb) {
  const uint32_t n = t.width;
  const uint32_t* planes = expanded.data();
  for (uint32_t y = ya; y < yb; ++y) {
    const uint32_t done = kEffectsAvx2 ? lut_row_avx2(img.at(0, y), img.width, planes, bt, n, strength) : 0;
    uint8_t* o = img.at(done, y);
    for (uint32_t x = done; x < img.width; ++x, o += 4) {
      if (o[3] == 0) continue;  // keyed out: never seen, whatever its colour
      const uint32_t rg = uint32_t(o[1]) << 8 | o[0];
      const uint32_t p0 = bt.plane[o[2]];
      const uint32_t a = planes[size_t(p0) * 65536 + rg];
      const uint32_t b = planes[size_t(std::min(p0 + 1, n - 1)) * 65536 + rg];
      const float f = bt.f[o[2]];
      for (int k = 0; k < 3; ++k) {
        const float va = float((a >> (10 * k)) & 1023), vb = float((b >> (10 * k)) & 1023);
        const float g = (va + (vb - va) * f) * 0.25f;
        const float c = float(o[k]);
        o[k] = uint8_t(clamp255(c + (g - c) * strength) + 0.5f);
      }
    }
  }
}

// ---- regions --------------------------------------------------------------------------------------

bool inside_shape(int shape, float qx, float qy, float pw, float ph) {
  if (qx < 0 || qx > 1 || qy < 0 || qy > 1) return false;
  switch (shape) {
    case 1: {  // rounded: corners of 20 % of the shorter side
      const float r = 0.2f * std::min(pw, ph);
      const float px = qx * pw, py = qy * ph;
      const float cx = std::min(std::max(px, r), pw - r), cy = std::min(std::max(py, r), ph - r);
      const float dx = px - cx, dy = py - cy;
      return dx * dx + dy * dy <= r * r;
    }
    case 2: {
      const float dx = 2 * (qx - 0.5f), dy = 2 * (qy - 0.5f);
      return dx * dx + dy * dy <= 1;
    }
    case 3: return qy >= 2 * std::fabs(qx - 0.5f);
    case 4: return std::fabs(qx - 0.5f) + std::fabs(qy - 0.5f) <= 0.5f;
    default: return true;
  }
}

// How far a blur of standard deviation sigma reads around a pixel.
int32_t blur_reach(float sigma) {
  const BoxRadii b = box_radii(sigma);
  return b.r[0] + b.r[1] + b.r[2] + 2;
}

}  // namespace

std::shared_ptr<const EffectTexture> EffectTextures::get(const EffectSpec& e) {
  if (auto it = cache_.find(e.key); it != cache_.end()) return it->second;
  const std::vector<uint8_t> bytes = sys::base64Decode(e.data);
  auto t = std::make_shared<EffectTexture>();
  if (e.type == "lut") {
    const uint32_t n = std::max<uint32_t>(e.size[0], 2);
    if (n > 256) return nullptr;
    const size_t cells = size_t(n) * n * n;
    if (bytes.size() < cells * 3) return nullptr;
    t->width = t->height = t->depth = n;
    t->bytes.resize(cells * 4);
    for (size_t i = 0; i < cells; ++i) {
      t->bytes[i * 4] = bytes[i * 3], t->bytes[i * 4 + 1] = bytes[i * 3 + 1], t->bytes[i * 4 + 2] = bytes[i * 3 + 2];
      t->bytes[i * 4 + 3] = 255;
    }
  } else {
    const uint32_t w = std::max<uint32_t>(e.size[0], 1), h = std::max<uint32_t>(e.size[1], 1);
    if (w > 16384 || h > 16384 || bytes.size() < size_t(w) * h * 4) return nullptr;
    t->width = w, t->height = h, t->depth = 1;
    t->bytes.assign(bytes.begin(), bytes.begin() + ptrdiff_t(size_t(w) * h * 4));
  }
  if (cache_.size() > 32) cache_.clear();
  cache_[std::string(e.key)] = t;
  return t;
}

std::shared_ptr<const ExpandedLut> EffectTextures::expanded(std::string_view key, const EffectTexture& lut) {
  if (lut.width > kExpandedLutMax || lut.width < 2) return nullptr;
  for (size_t i = 0; i < expanded_.size(); ++i)
    if (expanded_[i].first == key) {
      auto hit = expanded_[i];
      expanded_.erase(expanded_.begin() + ptrdiff_t(i));
      expanded_.push_back(hit);
      return hit.second;
    }
  if (expanded_.size() >= 4) expanded_.erase(expanded_.begin());
  expanded_.emplace_back(std::string(key), std::make_shared<const ExpandedLut>(expand_planes(lut)));
  return expanded_.back().second;
}

void separable_blur(PictureRef img, float radius, Pool* pool) {
  if (img.width == 0 || img.height == 0 || !box_radii(radius).any()) return;
  BlurScratch& s = blur_scratch();
  const bool halved = blur_box(img, 0, 0, img.width, img.height, radius, s, pool);
  for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
    for (uint32_t y = ya; y < yb; ++y) store_blurred(s, halved, img.width, img.height, y, 0, img.width, img.at(0, y));
  });
}

void region_pass(PictureRef img, const RegionSpec& r, Pool* pool) {
  if (!(r.w * r.h > 0) || img.width == 0 || img.height == 0) return;
  const int shape = r.shape == "rounded" ? 1 : r.shape == "ellipse" ? 2 : r.shape == "triangle" ? 3 : r.shape == "diamond" ? 4 : 0;
  const int kind = r.type == "pixelate" ? 1 : r.type == "solid" ? 2 : 0;
  const float W = float(img.width), H = float(img.height);
  const float pw = r.w * W, ph = r.h * H;
  // The box of pixels the region can touch; a blur also reads around it.
  const float radius = std::max(std::round(r.strength * 40), 1.f);
  const int32_t margin = kind == 0 ? blur_reach(radius) : 1;
  const uint32_t bx0 = uint32_t(std::clamp(int32_t(std::floor(r.x * W)) - margin, 0, int32_t(img.width)));
  const uint32_t by0 = uint32_t(std::clamp(int32_t(std::floor(r.y * H)) - margin, 0, int32_t(img.height)));
  const uint32_t bx1 = uint32_t(std::clamp(int32_t(std::ceil((r.x + r.w) * W)) + margin, 0, int32_t(img.width)));
  const uint32_t by1 = uint32_t(std::clamp(int32_t(std::ceil((r.y + r.h) * H)) + margin, 0, int32_t(img.height)));
  if (bx1 <= bx0 || by1 <= by0) return;
  // Pixelate reads the picture as it was; the blocks' centres may lie outside the rows being written.
  std::vector<uint8_t> src;
  float bu = 0, bv = 0;
  BlurScratch& s = blur_scratch();
  bool halved = false;
  if (kind == 0) {
    halved = blur_box(img, bx0, by0, bx1, by1, radius, s, pool);
  } else if (kind == 1) {
    src.resize(size_t(img.width) * img.height * 4);
    for (uint32_t y = 0; y < img.height; ++y) std::copy_n(img.at(0, y), size_t(img.width) * 4, src.data() + size_t(y) * img.width * 4);
    const float b = std::max(std::round(r.strength * 48), 2.f);
    const float nx = std::max(std::round(pw / b), 1.f), ny = std::max(std::round(ph / b), 1.f);
    bu = r.w / nx, bv = r.h / ny;
  }
  uint8_t solid[3];
  for (int i = 0; i < 3; ++i) solid[i] = level(r.rgb[i]);
  const float op = clamp01(r.opacity);
  auto inside = [&](uint32_t x, float qy) { return inside_shape(shape, ((float(x) + 0.5f) / W - r.x) / r.w, qy, pw, ph); };
  for_rows(pool, by1 - by0, [&](uint32_t ya, uint32_t yb) {
    for (uint32_t y = by0 + ya; y < by0 + yb; ++y) {
      const float v = (float(y) + 0.5f) / H, qy = (v - r.y) / r.h;
      // Every shape is convex, so a row holds one run of inside pixels.
      uint32_t xa = bx0, xb = bx1;
      while (xa < xb && !inside(xa, qy)) ++xa;
      while (xb > xa && !inside(xb - 1, qy)) --xb;
      if (xa == xb) continue;
      uint8_t* o = img.at(xa, y);
      if (kind == 0) {
        store_blurred(s, halved, bx1 - bx0, by1 - by0, y - by0, xa - bx0, xb - bx0, o);
        continue;
      }
      for (uint32_t x = xa; x < xb; ++x, o += 4) {
        if (kind == 2) {
          for (int i = 0; i < 3; ++i) o[i] = uint8_t(float(o[i]) + (float(solid[i]) - float(o[i])) * op + 0.5f);
          o[3] = std::max(o[3], level(op));
        } else {
          const float u = (float(x) + 0.5f) / W;
          const float cu = r.x + (std::floor((u - r.x) / bu) + 0.5f) * bu, cv = r.y + (std::floor((v - r.y) / bv) + 0.5f) * bv;
          float c[4];
          sample(src.data(), size_t(img.width) * 4, img.width, img.height, cu * W, cv * H, c);
          for (int i = 0; i < 4; ++i) o[i] = level(c[i]);
        }
      }
    }
  });
}

bool effect_pass(PictureRef img, const EffectSpec& e, EffectTextures& textures, Pool* pool) {
  if (img.width == 0 || img.height == 0) return false;
  const float cw = float(img.width), ch = float(img.height);
  if (e.type == "blur") {
    // Taps every amount/6 pixels of a 13-tap Gaussian of three steps: a standard deviation of amount/2.
    separable_blur(img, std::min(std::max(e.p[0], 0.f), 100.f) / 2, pool);
    return true;
  }
  if (e.type == "sharpen") {
    const size_t row = size_t(img.width) * 4;
    std::vector<uint8_t> src(row * img.height);
    for (uint32_t y = 0; y < img.height; ++y) std::copy_n(img.at(0, y), row, src.data() + y * row);
    const float k = e.p[0];
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y) {
        const uint8_t* cur = src.data() + y * row;
        const uint8_t* up = src.data() + (y ? y - 1 : 0) * row;
        const uint8_t* down = src.data() + std::min(y + 1, img.height - 1) * row;
        uint8_t* o = img.at(0, y);
        for (uint32_t x = 0; x < img.width; ++x) {
          const uint32_t l = x ? x - 1 : 0, rr = std::min(x + 1, img.width - 1);
          for (int i = 0; i < 3; ++i) {
            const float c = cur[x * 4 + i];
            const float nsum = float(cur[l * 4 + i]) + float(cur[rr * 4 + i]) + float(up[x * 4 + i]) + float(down[x * 4 + i]);
            o[x * 4 + i] = uint8_t(clamp255(c + k * (c - nsum * 0.25f)) + 0.5f);
          }
        }
      }
    });
    return true;
  }
  if (e.type == "lut") {
    auto tex = textures.get(e);
    if (!tex) return false;
    const float strength = e.p[0];
    if (auto planes = textures.expanded(e.key, *tex)) {
      BlueTaps bt;
      const uint32_t n = tex->width;
      for (uint32_t v = 0; v < 256; ++v) {
        const float pos = float(v) * kInv255 * float(n - 1);
        bt.plane[v] = std::min(uint32_t(pos), n - 1);
        bt.f[v] = pos - float(bt.plane[v]);
      }
      for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) { lut_rows_expanded(img, *tex, *planes, bt, strength, ya, yb); });
      return true;
    }
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
          uint8_t* o = img.at(x, y);
          const float c[3] = {o[0] * kInv255, o[1] * kInv255, o[2] * kInv255};
          float g[3];
          sample_lut(*tex, c, g);
          for (int i = 0; i < 3; ++i) o[i] = uint8_t(clamp255(float(o[i]) + (g[i] - float(o[i])) * strength) + 0.5f);
        }
    });
    return true;
  }
  if (e.type == "mask") {
    auto tex = textures.get(e);
    if (!tex) return false;
    const bool invert = e.p[0] > 0.5f;
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
          float m[4];
          sample(tex->bytes.data(), size_t(tex->width) * 4, tex->width, tex->height, (float(x) + 0.5f) / cw * float(tex->width),
                 (float(y) + 0.5f) / ch * float(tex->height), m);
          float k = luma601(m) * m[3];
          if (invert) k = 1 - k;
          uint8_t* o = img.at(x, y);
          o[3] = uint8_t(clamp255(float(o[3]) * k) + 0.5f);
        }
    });
    return true;
  }
  if (e.type == "vignette") {
    const float aspect = cw / ch;
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
          const float dx = ((float(x) + 0.5f) / cw - 0.5f) * aspect / (0.5f * std::max(aspect, 1.f));
          const float dy = ((float(y) + 0.5f) / ch - 0.5f) / (0.5f * std::max(aspect, 1.f));
          const float v = smoothstep(e.p[1], e.p[1] + e.p[2] + 0.001f, std::sqrt(dx * dx + dy * dy));
          const float k = 1 - e.p[0] * v;
          uint8_t* o = img.at(x, y);
          for (int i = 0; i < 3; ++i) o[i] = uint8_t(clamp255(float(o[i]) * k) + 0.5f);
        }
    });
    return true;
  }
  if (e.type == "flip") {
    const bool h = e.p[0] > 0.5f, v = e.p[1] > 0.5f;
    if (v)
      for (uint32_t y = 0; y < img.height / 2; ++y) std::swap_ranges(img.at(0, y), img.at(0, y) + size_t(img.width) * 4, img.at(0, img.height - 1 - y));
    if (h)
      for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
        for (uint32_t y = ya; y < yb; ++y) {
          uint32_t* row = reinterpret_cast<uint32_t*>(img.at(0, y));
          std::reverse(row, row + img.width);
        }
      });
    return true;
  }
  return false;
}

void background_pass(PictureRef img, int blur, float touch, const uint8_t* mask, uint32_t mask_w, uint32_t mask_h,
                     Pool* pool) {
  if (img.width == 0 || img.height == 0 || !mask || mask_w == 0 || mask_h == 0) return;
  touch = clamp01(touch);
  if (blur <= 0 && touch <= 0) return;
  const float s = float(img.width) / 1920.f;
  const size_t row = size_t(img.width) * 4;
  // The person mask at each pixel, bilinear like the mask texture the shaders read.
  auto mask_at = [&](uint32_t x, uint32_t y) {
    float mx = std::min(std::max((float(x) + 0.5f) / float(img.width) * float(mask_w) - 0.5f, 0.f), float(mask_w - 1));
    float my = std::min(std::max((float(y) + 0.5f) / float(img.height) * float(mask_h) - 0.5f, 0.f), float(mask_h - 1));
    const uint32_t x0 = uint32_t(mx), y0 = uint32_t(my), x1 = std::min(x0 + 1, mask_w - 1), y1 = std::min(y0 + 1, mask_h - 1);
    const float fx = mx - float(x0), fy = my - float(y0);
    const float a = mask[size_t(y0) * mask_w + x0], b = mask[size_t(y0) * mask_w + x1];
    const float c = mask[size_t(y1) * mask_w + x0], d = mask[size_t(y1) * mask_w + x1];
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return (top + (bottom - top) * fy) * kInv255;
  };
  // ps_bgmix: the over picture's colour brightened by `gain` and saturated by `sat`, mixed into the base
  // by the mask times `weight`.
  auto mix = [&](const uint8_t* base, const uint8_t* over, float weight, float gain, float sat, uint32_t x, uint32_t y,
                 uint8_t* out) {
    const float m = clamp01(mask_at(x, y) * weight);
    float g[3] = {over[0] * kInv255 * gain, over[1] * kInv255 * gain, over[2] * kInv255 * gain};
    const float l = luma601(g);
    for (int i = 0; i < 3; ++i) g[i] = clamp01(l + (g[i] - l) * sat);
    for (int i = 0; i < 3; ++i) out[i] = uint8_t(clamp255(float(base[i]) + (g[i] * 255.f - float(base[i])) * m) + 0.5f);
    out[3] = uint8_t(clamp255(float(base[3]) + (float(over[3]) - float(base[3])) * m) + 0.5f);
  };
  std::vector<uint8_t> original(row * img.height);
  for (uint32_t y = 0; y < img.height; ++y) std::copy_n(img.at(0, y), row, original.data() + y * row);
  WorkPicture scratch;
  scratch.width = img.width, scratch.height = img.height;
  if (blur > 0) {
    // The person, sharp, over the blurred picture.
    separable_blur(img, blur >= 2 ? 26 * s : 11 * s, pool);
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
          uint8_t* o = img.at(x, y);
          mix(o, original.data() + y * row + x * 4, 1, 1, 1, x, y, o);
        }
    });
  }
  if (touch > 0) {
    // A softened, 5 % brighter and more saturated copy of the person mixed over the result.
    scratch.px = original;
    separable_blur(scratch, std::max(3 * s, 1.f), pool);
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
      for (uint32_t y = ya; y < yb; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
          uint8_t* o = img.at(x, y);
          mix(o, scratch.at(x, y), touch * 0.55f, 1.05f, 1.05f, x, y, o);
        }
    });
  }
}

// ---- blur of an opaque picture ------------------------------------------------------------------------
//
// The same three boxes across and three down as separable_blur() (on the 2 x 2 means when the blur runs
// at half size), kept as exact sums of levels: each box adds, none divides, so the blurred cells are
// the exact means and only the last step rounds. A band of rows runs through stages (the boxes across a
// row, then each box down) that keep only the rows their next stage still reads; the picture is written
// in place, each band reading the rows it shares with its neighbours from copies taken before the bands
// start. Sums are unsigned 32-bit: a box's running sum may pass below zero on the way, never its result.

namespace {

// The 32-bit totals of the boxes across, as box_totals16() below (which says how they run), two cells a
// register.

// Two cells of what a box's totals sweep over: the row's cells, or the differences of the previous box's
// totals `rp` cells either side.
template <bool kCells>
__attribute__((target("avx2"), always_inline)) inline __m256i box_block32(const uint32_t* src, int32_t rp, int32_t x) {
  if (kCells) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(x) * 4));
  return _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(x + 2 * rp + 1) * 4)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(x) * 4)));
}
template <bool kCells>
__attribute__((target("avx2"), always_inline)) inline __m128i box_cell32(const uint32_t* src, int32_t rp, int32_t x) {
  if (kCells) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * 4));
  return _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x + 2 * rp + 1) * 4)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * 4)));
}

template <bool kCells>
__attribute__((target("avx2"))) void box_totals32(const uint32_t* src, int32_t rp, int32_t n, int32_t rr, uint32_t* total) {
  const __m128i first = box_cell32<kCells>(src, rp, 0), last = box_cell32<kCells>(src, rp, n - 1);
  __m128i t = _mm_setzero_si128();
  int32_t j = 0;
  auto put = [&](__m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(total + j * 4), t);
    t = _mm_add_epi32(t, v);
    ++j;
  };
  for (int32_t k = 0; k < rr; ++k) put(first);
  int32_t x = 0;
  if (n >= 2) {
    __m256i carry = _mm256_broadcastsi128_si256(t);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(total + j * 4), t);
    for (; x + 2 <= n; x += 2) {
      const __m256i v = box_block32<kCells>(src, rp, x);
      const __m256i s2 = _mm256_add_epi32(v, _mm256_permute2x128_si256(v, v, 0x08));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + (j + 1) * 4), _mm256_add_epi32(s2, carry));
      carry = _mm256_add_epi32(carry, _mm256_permute2x128_si256(s2, s2, 0x11));
      j += 2;
    }
    t = _mm256_castsi256_si128(carry);
  }
  for (; x < n; ++x) put(box_cell32<kCells>(src, rp, x));
  for (int32_t k = 0; k < rr; ++k) put(last);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(total + j * 4), t);
}

// Three clamped boxes along a row of n cells (RGBA), summed in place in `row`; `work` holds two rows of
// totals of (n + 2 r + 2) cells for the widest box. As opaque_row_boxes16(): each box the difference of
// running totals with the edges repeated out to its reach, fed straight into the next box's totals.
__attribute__((target("avx2"))) void opaque_row_boxes(uint32_t* row, uint32_t* work, int32_t n, const BoxRadii& r) {
  uint32_t* const t1 = work;
  uint32_t* const t2 = work + size_t(n + 2 * r.r[2] + 2) * 4;
  box_totals32<true>(row, 0, n, r.r[0], t1);
  box_totals32<false>(t1, r.r[0], n, r.r[1], t2);
  box_totals32<false>(t2, r.r[1], n, r.r[2], t1);
  const int32_t m = n * 4;
  const uint32_t* ahead = t1 + (2 * r.r[2] + 1) * 4;
  int32_t k = 0;
  for (; k + 8 <= m; k += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k),
                        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead + k)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1 + k))));
  for (; k < m; ++k) row[k] = ahead[k] - t1[k];
}

// The boxes across for full-size rows whose sums stay under 65536: 16-bit cells keep the row and its
// totals in the first-level cache. Totals wrap on the way as the 32-bit sums do; each box's result is
// exact. Each box is a difference of running totals (the edges repeated out to the box's reach): the
// totals are one serial sweep, and each box's differences go straight into the next box's totals, so
// the row is read once as bytes and written once as sums.

// Four cells (16 levels) of what a box's totals sweep over: the row's levels themselves, or the
// differences of the previous box's totals `rp` cells either side.
template <bool kBytes>
__attribute__((target("avx2"), always_inline)) inline __m256i box_block(const void* src, int32_t rp, int32_t x) {
  if (kBytes)
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint8_t*>(src) + size_t(x) * 4)));
  const uint16_t* t = static_cast<const uint16_t*>(src);
  return _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + size_t(x + 2 * rp + 1) * 4)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + size_t(x) * 4)));
}
template <bool kBytes>
__attribute__((target("avx2"), always_inline)) inline __m128i box_cell(const void* src, int32_t rp, int32_t x) {
  if (kBytes) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(src) + size_t(x) * 4, 4);
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(v));
  }
  const uint16_t* t = static_cast<const uint16_t*>(src);
  return _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + size_t(x + 2 * rp + 1) * 4)),
                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + size_t(x) * 4)));
}

// The running totals of a box of reach rr over n cells: total[j] holds the sum of the first j cells of the
// row with its ends repeated rr cells out (n + 2 rr + 1 totals).
template <bool kBytes>
__attribute__((target("avx2"))) void box_totals16(const void* src, int32_t rp, int32_t n, int32_t rr, uint16_t* total) {
  const __m128i first = box_cell<kBytes>(src, rp, 0), last = box_cell<kBytes>(src, rp, n - 1);
  __m128i t = _mm_setzero_si128();
  int32_t j = 0;
  auto put = [&](__m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(total + j * 4), t);
    t = _mm_add_epi16(t, v);
    ++j;
  };
  for (int32_t k = 0; k < rr; ++k) put(first);
  // Four cells a register: their totals within the register are summed apart from the running total,
  // which then takes one add per register.
  int32_t x = 0;
  if (n >= 4) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i carry = _mm256_broadcastq_epi64(t);
    // Totals through each of the four cells land one cell on from where the cell's own total goes.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(total + j * 4), t);
    for (; x + 4 <= n; x += 4) {
      const __m256i v = box_block<kBytes>(src, rp, x);
      const __m256i s1 = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
      const __m256i s2 = _mm256_add_epi16(s1, _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(s1, 0x50), 0xf0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(total + (j + 1) * 4), _mm256_add_epi16(s2, carry));
      carry = _mm256_add_epi16(carry, _mm256_permute4x64_epi64(s2, 0xff));
      j += 4;
    }
    t = _mm256_castsi256_si128(carry);
  }
  for (; x < n; ++x) put(box_cell<kBytes>(src, rp, x));
  for (int32_t k = 0; k < rr; ++k) put(last);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(total + j * 4), t);
}

// The three boxes across a row of n cells of levels `px`; the sums are left in `row`. `work` holds two
// rows of totals of (n + 2 r + 2) cells for the widest box.
__attribute__((target("avx2"))) void opaque_row_boxes16(const uint8_t* px, uint16_t* row, uint16_t* work, int32_t n,
                                                        const BoxRadii& r) {
  uint16_t* const t1 = work;
  uint16_t* const t2 = work + size_t(n + 2 * r.r[2] + 2) * 4;
  box_totals16<true>(px, 0, n, r.r[0], t1);
  box_totals16<false>(t1, r.r[0], n, r.r[1], t2);
  box_totals16<false>(t2, r.r[1], n, r.r[2], t1);
  const int32_t m = n * 4;
  const uint16_t* ahead = t1 + (2 * r.r[2] + 1) * 4;
  int32_t k = 0;
  for (; k + 16 <= m; k += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + k),
                        _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ahead + k)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1 + k))));
  for (; k < m; ++k) row[k] = uint16_t(ahead[k] - t1[k]);
}

__attribute__((target("avx2"), always_inline)) inline __m128i opaque_px(const uint8_t* p, int32_t x) {
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(p + x * 4)));
}

// The cells of a row: the levels themselves, or the sums of 2 x 2 pixels (rows a and b) at half size.
__attribute__((target("avx2"))) void opaque_cells(const uint8_t* a, const uint8_t* b, bool halved, int32_t w,
                                                  int32_t n, uint32_t* out) {
  int32_t x = 0;
  if (halved)
    // Two cells from four pixels of each row: the rows added as 16-bit levels, then each pixel pair.
    for (; 2 * x + 4 <= w && x + 2 <= n; x += 2) {
      const __m256i s = _mm256_add_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + size_t(x) * 8))),
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + size_t(x) * 8))));
      const __m256i pairs = _mm256_permute4x64_epi64(_mm256_add_epi16(s, _mm256_srli_si256(s, 8)), 0x08);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4),
                          _mm256_cvtepu16_epi32(_mm256_castsi256_si128(pairs)));
    }
  for (; x < n; ++x) {
    __m128i v;
    if (halved) {
      const int32_t x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
      v = _mm_add_epi32(_mm_add_epi32(opaque_px(a, x0), opaque_px(a, x1)), _mm_add_epi32(opaque_px(b, x0), opaque_px(b, x1)));
    } else {
      v = opaque_px(a, x);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), v);
  }
}

template <typename T>
inline __attribute__((always_inline)) void add_rows_t(uint32_t* __restrict out, const uint32_t* __restrict prev,
                                                      const T* __restrict add, const T* __restrict sub, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = prev[i] + (uint32_t(add[i]) - uint32_t(sub[i]));
}
TV_HOT void add_rows(uint32_t* out, const uint32_t* prev, const uint32_t* add, const uint32_t* sub, size_t n) {
  add_rows_t(out, prev, add, sub, n);
}
// The same over a stage of 16-bit sums.
TV_HOT void add_rows(uint32_t* out, const uint32_t* prev, const uint16_t* add, const uint16_t* sub, size_t n) {
  add_rows_t(out, prev, add, sub, n);
}

// The three boxes down in one sweep: each stage's new row goes straight into the next stage's sum while
// it is still in registers, so a row of output reads the rings once instead of stage by stage.
template <typename T>
inline __attribute__((always_inline)) void cascade_rows_t(
    uint32_t* __restrict o1, const uint32_t* __restrict p1, const T* __restrict add0, const T* __restrict sub0,
    const uint32_t* __restrict sub1, uint32_t* __restrict o2, const uint32_t* __restrict p2,
    const uint32_t* __restrict sub2, uint32_t* __restrict o3, const uint32_t* __restrict p3, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t s1 = p1[i] + (uint32_t(add0[i]) - uint32_t(sub0[i]));
    const uint32_t s2 = p2[i] + (s1 - sub1[i]);
    o1[i] = s1;
    o2[i] = s2;
    o3[i] = p3[i] + (s2 - sub2[i]);
  }
}
TV_HOT void cascade_rows(uint32_t* o1, const uint32_t* p1, const uint32_t* add0, const uint32_t* sub0,
                         const uint32_t* sub1, uint32_t* o2, const uint32_t* p2, const uint32_t* sub2, uint32_t* o3,
                         const uint32_t* p3, size_t n) {
  cascade_rows_t(o1, p1, add0, sub0, sub1, o2, p2, sub2, o3, p3, n);
}
TV_HOT void cascade_rows(uint32_t* o1, const uint32_t* p1, const uint16_t* add0, const uint16_t* sub0,
                         const uint32_t* sub1, uint32_t* o2, const uint32_t* p2, const uint32_t* sub2, uint32_t* o3,
                         const uint32_t* p3, size_t n) {
  cascade_rows_t(o1, p1, add0, sub0, sub1, o2, p2, sub2, o3, p3, n);
}

// Eight unsigned sums as floats. Sums that may reach the top bit take it through the signed conversion
// apart; below it the plain conversion gives the same floats.
template <bool kWide = true>
__attribute__((target("avx2"), always_inline)) inline __m256 sums_ps(const uint32_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if (!kWide) return _mm256_cvtepi32_ps(v);
  const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0x7fffffff)));
  const __m256 top = _mm256_and_ps(_mm256_castsi256_ps(_mm256_srai_epi32(v, 31)), _mm256_set1_ps(2147483648.f));
  return _mm256_add_ps(lo, top);
}

// Two straight RGBA8 pixels (one a 128-bit lane, 0..255 with the half added) stored opaque.
__attribute__((target("avx2"), always_inline)) inline void opaque_pair(__m256 v, uint8_t* o) {
  const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(v, _mm256_set1_ps(255.f)));
  const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(i, i), _mm256_setzero_si256());
  const uint32_t lo = uint32_t(_mm256_cvtsi256_si32(b)) | 0xff000000u, hi = uint32_t(_mm256_extract_epi32(b, 4)) | 0xff000000u;
  std::memcpy(o, &lo, 4);
  std::memcpy(o + 4, &hi, 4);
}

// Eight pixels of sums (two a register) as opaque levels: the packs leave the pixels in the order
// 0 2 4 6 | 1 3 5 7, put back in place by one permute.
template <bool kWide>
__attribute__((target("avx2"))) void store_opaque_sums_t(const uint32_t* sums, uint8_t* out, uint32_t n, float inv) {
  const __m256 k = _mm256_set1_ps(inv), half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(255.f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7), opaque = _mm256_set1_epi32(int32_t(0xff000000u));
#define TV_LEVEL(p) _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(sums_ps<kWide>(p), k), half), top))
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint32_t* s = sums + x * 4;
    const __m256i ab = _mm256_packus_epi32(TV_LEVEL(s), TV_LEVEL(s + 8));
    const __m256i cd = _mm256_packus_epi32(TV_LEVEL(s + 16), TV_LEVEL(s + 24));
    const __m256i px = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_or_si256(px, opaque));
  }
#undef TV_LEVEL
  for (; x + 2 <= n; x += 2) opaque_pair(_mm256_add_ps(_mm256_mul_ps(sums_ps(sums + x * 4), k), half), out + x * 4);
  for (; x < n; ++x) {
    for (int c = 0; c < 3; ++c) out[x * 4 + c] = uint8_t(std::min(float(sums[x * 4 + c]) * inv + 0.5f, 255.f));
    out[x * 4 + 3] = 255;
  }
}

void store_opaque_sums(const uint32_t* sums, uint8_t* out, uint32_t n, float inv, bool wide) {
  (wide ? store_opaque_sums_t<true> : store_opaque_sums_t<false>)(sums, out, n, inv);
}

// A row of the half-size blur enlarged as store_blurred() does: half rows a and b mixed by wy, then each
// pixel 3 : 1 between its own cell and the neighbour on its side. `mid` holds hw cells of work.
template <bool kWide>
__attribute__((target("avx2"))) void store_opaque_enlarged_t(const uint32_t* a, const uint32_t* b, float wy, float inv,
                                                             uint32_t hw, uint32_t w, float* mid, uint8_t* out) {
  const __m256 vw = _mm256_set1_ps(wy), k = _mm256_set1_ps(inv);
  uint32_t i = 0;
  for (; i + 8 <= hw * 4; i += 8) {
    const __m256 fa = sums_ps<kWide>(a + i), fb = sums_ps<kWide>(b + i);
    _mm256_storeu_ps(mid + i, _mm256_mul_ps(_mm256_add_ps(fa, _mm256_mul_ps(_mm256_sub_ps(fb, fa), vw)), k));
  }
  for (; i < hw * 4; ++i) {
    const float fa = float(a[i]), fb = float(b[i]);
    mid[i] = (fa + (fb - fa) * wy) * inv;
  }
  const __m256 near = _mm256_set1_ps(0.75f), far = _mm256_set1_ps(0.25f), half = _mm256_set1_ps(0.5f);
  auto cell = [&](uint32_t c) { return _mm_loadu_ps(mid + size_t(c) * 4); };
  // Pixels 2k and 2k + 1 share cell k; their far cells are k - 1 and k + 1.
  uint32_t from = 0;
  if (hw >= 4) {
    // Away from the ends, cells k and k + 1 make pixels 2k .. 2k + 3 in one go: the near halves and the
    // far halves on each side, packed back into pixel order.
    const __m128i opaque = _mm_set1_epi32(int32_t(0xff000000u));
    uint32_t c = 1;
    for (; c + 2 <= hw - 1 && 2 * c + 4 <= w; c += 2) {
      const __m256 nn = _mm256_mul_ps(_mm256_loadu_ps(mid + size_t(c) * 4), near);
      const __m256 e = _mm256_add_ps(_mm256_add_ps(nn, _mm256_mul_ps(_mm256_loadu_ps(mid + size_t(c - 1) * 4), far)), half);
      const __m256 o = _mm256_add_ps(_mm256_add_ps(nn, _mm256_mul_ps(_mm256_loadu_ps(mid + size_t(c + 1) * 4), far)), half);
      const __m256i ei = _mm256_cvttps_epi32(_mm256_min_ps(e, _mm256_set1_ps(255.f)));
      const __m256i oi = _mm256_cvttps_epi32(_mm256_min_ps(o, _mm256_set1_ps(255.f)));
      const __m256i b = _mm256_packus_epi16(_mm256_packus_epi32(ei, oi), _mm256_setzero_si256());
      const __m256i q = _mm256_permute4x64_epi64(b, 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(c) * 8),
                       _mm_or_si128(_mm256_castsi256_si128(q), opaque));
    }
    // Pixels 0 and 1 (cell 0) and from cell c on go the pair at a time.
    opaque_pair(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set_m128(cell(0), cell(0)), near),
                                            _mm256_mul_ps(_mm256_set_m128(cell(1), cell(0)), far)), half), out);
    from = 2 * c;
  }
  for (uint32_t x = from; x + 2 <= w; x += 2) {
    const uint32_t c = x / 2;
    const __m128 m = cell(c);
    const __m256 n = _mm256_set_m128(m, m);
    const __m256 f = _mm256_set_m128(cell(std::min(c + 1, hw - 1)), cell(c > 0 ? c - 1 : 0));
    opaque_pair(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n, near), _mm256_mul_ps(f, far)), half), out + size_t(x) * 4);
  }
  if (w % 2) {
    const uint32_t x = w - 1, c = x / 2, side = c > 0 ? c - 1 : 0;
    for (int ch = 0; ch < 3; ++ch)
      out[x * 4 + ch] = uint8_t(std::min(mid[c * 4 + ch] * 0.75f + mid[side * 4 + ch] * 0.25f + 0.5f, 255.f));
    out[x * 4 + 3] = 255;
  }
}

void store_opaque_enlarged(const uint32_t* a, const uint32_t* b, float wy, float inv, uint32_t hw, uint32_t w,
                           float* mid, uint8_t* out, bool wide) {
  (wide ? store_opaque_enlarged_t<true> : store_opaque_enlarged_t<false>)(a, b, wy, inv, hw, w, mid, out);
}

// The rows a stage has made, the last `size` of them by row number.
struct RowRing {
  std::vector<uint32_t> rows;
  size_t cells = 0;
  int32_t size = 0;
  void fit(int32_t n, size_t c) {
    size = n, cells = c;
    if (rows.size() < size_t(n) * c) rows.resize(size_t(n) * c);
  }
  uint32_t* at(int32_t y) { return rows.data() + size_t(y % size) * cells; }
};

}  // namespace

bool opaque_blur(PictureRef img, float radius, Pool* pool) {
  const int32_t W = int32_t(img.width), H = int32_t(img.height);
  const bool halved = radius >= kHalfSizeSigma && W >= 8 && H >= 8;
  const BoxRadii r = box_radii(halved ? radius / 2 : radius);
  if (!r.any() || W == 0 || H == 0) return true;  // nothing to blur
  // The cells' grid, and how far a cell's blur reads in output rows.
  const int32_t GW = halved ? (W + 1) / 2 : W, GH = halved ? (H + 1) / 2 : H;
  const int64_t box = int64_t(2 * r.r[0] + 1) * (2 * r.r[1] + 1) * (2 * r.r[2] + 1);
  const int32_t reach = halved ? 2 * (r.r[0] + r.r[1] + r.r[2] + 2) : r.r[0] + r.r[1] + r.r[2] + 1;
  if (double(box) * double(box) * (halved ? 1020 : 255) >= 4294967295.0 || H < 2 * reach) return false;
  const size_t cells = size_t(GW) * 4, in_bytes = size_t(W) * 4;
  const float inv = float(1.0 / (double(box) * double(box) * (halved ? 4 : 1)));
  // Whether a finished sum can reach the top bit of its 32.
  const bool wide = double(box) * double(box) * (halved ? 1020 : 255) >= 2147483648.0;
  // The sums across stay 16-bit when a row's box of levels cannot pass 65535.
  const bool narrow = !halved && 255 * box <= 65535;

  // Bands of at least twice the reach, so a band's shared rows come from its two neighbours only; even
  // tops, so a half-size band starts on a pair of rows.
  const int threads = pool ? pool->threads() : 1;
  const int32_t bands = std::max(1, std::min(threads * 2, H / (2 * reach + 2)));
  auto band_top = [&](int32_t b) { return int32_t(int64_t(H) * b / bands) & ~1; };
  // Rows [top - reach, top + reach) around each inner band edge, as they were.
  // Kept from call to call (a new one each time would be fresh pages to fault in and clear) and copied
  // on the workers.
  // (Named through a reference: the workers' lambdas must reach this thread's copy, not their own.)
  static thread_local std::vector<uint8_t> edge_rows;
  std::vector<uint8_t>& shared = edge_rows;
  if (shared.size() < size_t(bands) * 2 * reach * in_bytes) shared.resize(size_t(bands) * 2 * reach * in_bytes);
  auto keep_rows = [&](int64_t i0, int64_t i1) {
    for (int64_t i = i0; i < i1; ++i) {
      const int32_t b = 1 + int32_t(i / (2 * reach)), k = int32_t(i % (2 * reach));
      const int32_t y = band_top(b) - reach + k;
      if (y >= 0 && y < H) std::memcpy(&shared[(size_t(b) * 2 * reach + k) * in_bytes], img.at(0, uint32_t(y)), in_bytes);
    }
  };
  const int64_t kept_rows = int64_t(bands - 1) * 2 * reach;
  if (pool) pool->run(kept_rows, 8, keep_rows);
  else keep_rows(0, kept_rows);
  // Output row y of a half-size blur reads half rows r0 and r0 + 1 (clamped) mixed by wy.
  auto half_rows = [&](int32_t y, int32_t& r0, int32_t& r1, float& wy) {
    const float fy = std::clamp((float(y) + 0.5f) / 2 - 0.5f, 0.f, float(GH - 1));
    r0 = int32_t(fy), r1 = std::min(r0 + 1, GH - 1), wy = fy - float(r0);
  };

  auto run_band = [&](int32_t b) {
    const int32_t y0 = band_top(b), y1 = b + 1 < bands ? band_top(b + 1) : H;
    auto source = [&](int32_t y) -> const uint8_t* {
      if (y < y0) return &shared[(size_t(b) * 2 * reach + size_t(y - (y0 - reach))) * in_bytes];
      if (y >= y1) return &shared[(size_t(b + 1) * 2 * reach + size_t(y - (y1 - reach))) * in_bytes];
      return img.at(0, uint32_t(y));
    };
    static thread_local RowRing ring[4];
    static thread_local std::vector<uint32_t> work;
    static thread_local std::vector<float> mid;
    // The running totals run past the row by each box's reach.
    if (work.size() < 2 * (cells + size_t(2 * r.r[2] + 2) * 4)) work.resize(2 * (cells + size_t(2 * r.r[2] + 2) * 4));
    if (mid.size() < cells) mid.resize(cells);
    static thread_local std::vector<uint16_t> narrow_rows;
    // The running totals run past the row by each box's reach.
    const size_t narrow_size = 2 * (cells + size_t(2 * r.r[2] + 2) * 4);
    if (narrow && narrow_rows.size() < narrow_size) narrow_rows.resize(narrow_size);
    // Stage 0 makes cell rows across; stage k (1..3) the k-th box down, reading stage k - 1.
    int32_t first[4], next[4];
    first[3] = y0;
    if (halved) {
      int32_t h1;
      float wy;
      half_rows(y0, first[3], h1, wy);
    }
    for (int k = 3; k > 0; --k) first[k - 1] = std::max(0, first[k] - r.r[k - 1]);
    for (int k = 0; k < 3; ++k) ring[k].fit(2 * r.r[k] + 2, cells);
    ring[3].fit(3, cells);
    std::copy(first, first + 4, next);
    auto clampy = [&](int32_t y) { return std::min(std::max(y, 0), GH - 1); };
    // Row y of stage k, made on demand; rows are asked for in rising order.
    std::function<const uint32_t*(int, int32_t)> row = [&](int k, int32_t y) -> const uint32_t* {
      while (next[k] <= y) {
        const int32_t at = next[k]++;
        uint32_t* out = ring[k].at(at);
        if (k == 0) {
          if (halved) opaque_cells(source(2 * at), source(std::min(2 * at + 1, H - 1)), true, W, GW, out);
          else if (narrow) {
            // The first stage keeps its 16-bit sums: the boxes down read half the bytes.
            opaque_row_boxes16(source(at), reinterpret_cast<uint16_t*>(out), narrow_rows.data(), GW, r);
            continue;
          } else opaque_cells(source(at), nullptr, false, W, GW, out);
          opaque_row_boxes(out, work.data(), GW, r);
          continue;
        }
        // The running sum lives in the rows themselves: each is the one above it plus what enters less
        // what leaves.
        const int32_t rr = r.r[k - 1];
        if (at == first[k]) {
          std::fill_n(out, cells, 0u);
          for (int32_t i = -rr; i <= rr; ++i) {
            const uint32_t* p = row(k - 1, clampy(at + i));
            if (k == 1 && narrow) {
              const uint16_t* q = reinterpret_cast<const uint16_t*>(p);
              for (size_t c = 0; c < cells; ++c) out[c] += q[c];
            } else {
              for (size_t c = 0; c < cells; ++c) out[c] += p[c];
            }
          }
        } else {
          const uint32_t* add = row(k - 1, clampy(at + rr));
          const uint32_t* sub = row(k - 1, clampy(at - 1 - rr));
          if (k == 1 && narrow)
            add_rows(out, ring[k].at(at - 1), reinterpret_cast<const uint16_t*>(add),
                     reinterpret_cast<const uint16_t*>(sub), cells);
          else
            add_rows(out, ring[k].at(at - 1), add, sub, cells);
        }
      }
      return ring[k].at(y);
    };
    // Stage 3 row y once every stage is under way and no read reaches past an edge: the stages then
    // stand exactly one row behind what row y needs, and one sweep makes all three.
    const int32_t ra = r.r[0], rb = r.r[1], rc = r.r[2];
    auto stage3 = [&](int32_t y) -> const uint32_t* {
      const int32_t a1 = y + rc + rb, a0 = a1 + ra;
      if (next[3] != y || next[2] != y + rc || next[1] != a1 || y <= first[3] || y + rc <= first[2] ||
          a1 <= first[1] || a0 >= GH || y - 1 - rc < 0 || a1 - 1 - ra < 0 || y + rc - 1 - rb < 0)
        return row(3, y);
      const uint32_t* add0 = row(0, a0);
      const uint32_t* sub0 = ring[0].at(a1 - 1 - ra);
      if (narrow)
        cascade_rows(ring[1].at(a1), ring[1].at(a1 - 1), reinterpret_cast<const uint16_t*>(add0),
                     reinterpret_cast<const uint16_t*>(sub0), ring[1].at(y + rc - 1 - rb), ring[2].at(y + rc),
                     ring[2].at(y + rc - 1), ring[2].at(y - 1 - rc), ring[3].at(y), ring[3].at(y - 1), cells);
      else
        cascade_rows(ring[1].at(a1), ring[1].at(a1 - 1), add0, sub0, ring[1].at(y + rc - 1 - rb), ring[2].at(y + rc),
                     ring[2].at(y + rc - 1), ring[2].at(y - 1 - rc), ring[3].at(y), ring[3].at(y - 1), cells);
      next[1] = a1 + 1, next[2] = y + rc + 1, next[3] = y + 1;
      return ring[3].at(y);
    };
    for (int32_t y = y0; y < y1; ++y) {
      if (!halved) {
        store_opaque_sums(stage3(y), img.at(0, uint32_t(y)), img.width, inv, wide);
        continue;
      }
      int32_t h0, h1;
      float wy;
      half_rows(y, h0, h1, wy);
      const uint32_t* a = stage3(h0);
      store_opaque_enlarged(a, stage3(h1), wy, inv, uint32_t(GW), img.width, mid.data(), img.at(0, uint32_t(y)), wide);
    }
  };
  if (pool && bands > 1) pool->run(bands, 1, [&](int64_t b0, int64_t b1) {
      for (int64_t b = b0; b < b1; ++b) run_band(int32_t(b));
    });
  else run_band(0);
  return true;
}

}  // namespace raster
