/*
 * Rewrites RGBA8 pictures in place, one pass per call, with effect_pass() choosing by the effect's
 * type and region_pass() by the region's. Rows are handed out in bands that may run side by side,
 * so sharpen and pixelate read from a copy taken before the first write, while passes that need
 * just the pixel itself write straight over it. LUTs and masks come out of EffectTextures, which
 * holds no lock and is therefore asked on the calling thread before the bands start. Cubes of up
 * to 65 points are looked up through a table expanded along red and green, with AVX2 where the CPU
 * has it; larger ones are interpolated directly.
 */
#include "raster/effect_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <immintrin.h>

#include "raster/blur_taps.h"
#include "raster/kernel_math.h"
#include "raster/pool.h"
#include "sys/base64.h"

namespace raster {

namespace {

// Runs fn(y0, y1) over the rows in bands, on the pool when there is one.
template <class F>
void for_rows(Pool* pool, uint32_t rows, F&& fn) {
  // Small pictures and single-threaded pools run inline as one band. A band may start at any row,
  // so fn must not rely on what another band has written.
  if (!pool || pool->threads() <= 1 || rows < 32) return fn(0u, rows);
  pool->run(int64_t(rows), 16, [&](int64_t a, int64_t b) { fn(uint32_t(a), uint32_t(b)); });
}

// Needs a != b, as their difference is the divisor; the vignette adds 0.001 to its upper edge for
// that reason.
float smoothstep(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}
float luma601(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
// Clamps before scaling, and the 0.5 turns truncation into rounding: 0.5 gives 127.5 + 0.5 = 128,
// and 1 gives 255.5, which still truncates to 255.
uint8_t level(float v01) { return uint8_t(clamp01(v01) * 255.f + 0.5f); }
constexpr float kInv255 = 1.f / 255.f;

// The bilinear clamp sampler at a position in pixels (pixel centres at +0.5), channels 0..1.
void sample(const uint8_t* data, size_t pitch, uint32_t w, uint32_t h, float x, float y, float out[4]) {
  // Taking off 0.5 puts pixel centres on whole numbers, so the fraction is the distance from the
  // left pixel's centre. Clamping repeats the edge pixels: x = 0.25 becomes -0.25, then 0. w and h
  // must be at least 1, since w - 1 is unsigned and would wrap.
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

// Tested once at start-up. lut_row_avx2() is built for AVX2 whatever the rest is built for, so it
// may be called only when this is true; another CPU would stop on an illegal instruction.
const bool kEffectsAvx2 = __builtin_cpu_supports("avx2");

// ---- LUT ----------------------------------------------------------------------------------------

constexpr uint32_t kExpandedLutMax = 65;

// Trilinear lookup in an n-cube at colour c (0..1), texel centres at the cube's ends; out 0..255.
void sample_lut(const EffectTexture& t, const float c[3], float out[3]) {
  const uint32_t n = t.width;
  float f[3];
  uint32_t i0[3], step[3];
  // Byte distance to the next cell along red, green and blue: red runs fastest, then green, then
  // blue.
  const uint32_t stride[3] = {4, 4 * n, 4 * n * n};
  for (int k = 0; k < 3; ++k) {
    const float pos = clamp01(c[k]) * float(n - 1);
    i0[k] = std::min(uint32_t(pos), n - 1);
    // At the last point there is no next cell, so the step is 0 and both corners read the same
    // one. With n = 33, c = 1 gives pos 32, index 32 and fraction 0; without the zero step the
    // read would go past the cube.
    step[k] = i0[k] + 1 < n ? stride[k] : 0;
    f[k] = pos - float(i0[k]);
  }
  const uint8_t* base = t.bytes.data() + i0[0] * stride[0] + i0[1] * stride[1] + i0[2] * stride[2];
  float acc[3] = {0, 0, 0};
  // Bits 0, 1 and 2 of the corner number choose the lower or upper neighbour along red, green and
  // blue. The eight weights add up to 1, so the result stays in the cells' own 0..255 range.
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
  // Needs n of at least 2 because of the division by n - 1 below; expanded() turns smaller cubes
  // away.
  const uint32_t n = t.width;
  ExpandedLut planes(size_t(n) * 65536);
  for (uint32_t bz = 0; bz < n; ++bz)
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t r = 0; r < 256; ++r) {
        // bz / (n - 1) lands on a blue point of the cube, so the trilinear lookup mixes in
        // practically nothing of the next plane.
        const float c[3] = {float(r) * kInv255, float(g) * kInv255, float(bz) / float(n - 1)};
        float o[3];
        sample_lut(t, c, o);
        uint32_t packed = 0;
        // Two fractional bits survive this way: 100.25 is stored as 401. The largest value, 255 *
        // 4 = 1020, fits in ten bits, so no channel spills into its neighbour.
        for (int k = 0; k < 3; ++k) packed |= uint32_t(std::lround(o[k] * 4.f)) << (10 * k);
        planes[(size_t(bz) * 256 + g) * 256 + r] = packed;
      }
  return planes;
}

// For each 8-bit blue level, the plane at or below it and the way towards the next one. With n =
// 33, blue 100 sits at 100 / 255 * 32 = 12.55: plane 12, fraction 0.55.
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
  // Takes whole groups of eight only, so a load never runs past the row. A width of 21 returns 16
  // and leaves five pixels to the caller.
  for (; x + 8 <= width; x += 8) {
    uint8_t* o = row + size_t(x) * 4;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o));
    // All bits set in each lane whose alpha is 0; it drives both the early skip and the final
    // blend.
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(v, 24), _mm256_setzero_si256());
    if (_mm256_movemask_epi8(clear) == -1) continue;  // all keyed out
    const __m256i bl = _mm256_and_si256(_mm256_srli_epi32(v, 16), lo8);
    // The low 16 bits are green * 256 + red, which is exactly the index inside one expanded plane;
    // adding plane << 16 completes it.
    const __m256i rg = _mm256_and_si256(v, lo16);
    const __m256i p0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(bt.plane), bl, 4);
    // Blue 255 sits on the last plane, so its upper neighbour is held there; otherwise the gather
    // would read beyond the table.
    const __m256i p1 = _mm256_min_epi32(_mm256_add_epi32(p0, one), last);
    const __m256 f = _mm256_i32gather_ps(bt.f, bl, 4);
    const __m256i A = _mm256_i32gather_epi32(reinterpret_cast<const int*>(planes), _mm256_add_epi32(_mm256_slli_epi32(p0, 16), rg), 4);
    const __m256i B = _mm256_i32gather_epi32(reinterpret_cast<const int*>(planes), _mm256_add_epi32(_mm256_slli_epi32(p1, 16), rg), 4);
    __m256i out = _mm256_andnot_si256(_mm256_set1_epi32(0x00ffffff), v);  // alpha as it was
    for (int c = 0; c < 3; ++c) {
      const __m256 va = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(A, 10 * c), lo10));
      const __m256 vb = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(B, 10 * c), lo10));
      // Interpolates along blue, then the quarter undoes the factor of four the table was stored
      // with.
      const __m256 g = _mm256_mul_ps(_mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(vb, va), f)), quarter);
      const __m256 cv = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8 * c), lo8));
      __m256 r = _mm256_add_ps(cv, _mm256_mul_ps(_mm256_sub_ps(g, cv), k));
      // strength is not limited to 0..1, so the mix can leave the byte range. Clamping before the
      // half is added keeps the truncated value at 255 or less, and no bits reach the next
      // channel.
      r = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(r, zero), top), half);
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_cvttps_epi32(r), 8 * c));
    }
    // Keyed-out pixels keep their bytes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_blendv_epi8(out, v, clear));
  }
  return x;
}

// bt and expanded must be built for the same cube as t, since bt's plane numbers index the table
// unchecked. The scalar loop finishes what the AVX2 code left, or does the whole row without it,
// by the same steps, so no seam shows where one takes over.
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
        // Strength 0 keeps the colour and 1 takes the LUT's: from 100 towards 200 at 0.25 gives
        // 125.
        o[k] = uint8_t(clamp255(c + (g - c) * strength) + 0.5f);
      }
    }
  }
}

// ---- regions --------------------------------------------------------------------------------------

bool inside_shape(int shape, float qx, float qy, float pw, float ph) {
  // qx and qy are fractions of the region's rectangle; pw and ph, its size in pixels, matter only
  // for the rounded corners, which must stay circular on any rectangle.
  if (qx < 0 || qx > 1 || qy < 0 || qy > 1) return false;
  switch (shape) {
    case 1: {  // rounded: corners of 20 % of the shorter side
      const float r = 0.2f * std::min(pw, ph);
      const float px = qx * pw, py = qy * ph;
      // The nearest point of the rectangle shrunk by r on each side; a pixel is inside when it
      // lies within r of that point. For 100 x 50 pixels r is 10: (5, 5) is nearest to (10, 10),
      // squared distance 50 <= 100, so inside, while (2, 2) has 128 and is outside.
      const float cx = std::min(std::max(px, r), pw - r), cy = std::min(std::max(py, r), ph - r);
      const float dx = px - cx, dy = py - cy;
      return dx * dx + dy * dy <= r * r;
    }
    case 2: {
      const float dx = 2 * (qx - 0.5f), dy = 2 * (qy - 0.5f);
      return dx * dx + dy * dy <= 1;
    }
    // The tip is at the top centre and the base fills the bottom edge; halfway down, qx runs from
    // 0.25 to 0.75.
    case 3: return qy >= 2 * std::fabs(qx - 0.5f);
    case 4: return std::fabs(qx - 0.5f) + std::fabs(qy - 0.5f) <= 0.5f;
    default: return true;
  }
}


}  // namespace

std::shared_ptr<const EffectTexture> EffectTextures::get(const EffectSpec& e) {
  // The key alone decides a hit; data, size and type are not compared, so a changed texture needs
  // a new key. Failures are not stored, and a bad texture is decoded again on each call.
  if (auto it = cache_.find(e.key); it != cache_.end()) return it->second;
  const auto decoded = sys::base64DecodeStrict(e.data);
  if (!decoded) return nullptr;  // not base64: the effect leaves the picture as it is
  const std::vector<uint8_t>& bytes = *decoded;
  auto t = std::make_shared<EffectTexture>();
  if (e.type == "lut") {
    const uint32_t n = std::max<uint32_t>(e.size[0], 2);
    if (n > 256) return nullptr;
    const size_t cells = size_t(n) * n * n;
    // Too few bytes reject the LUT, while surplus bytes are ignored. The cells are then widened
    // from three bytes to four, the spacing sample_lut() steps by.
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
  // Emptying the map does not pull a texture from under a pass that is using it, because get()
  // hands out shared ownership.
  if (cache_.size() > 32) cache_.clear();
  cache_[std::string(e.key)] = t;
  return t;
}

std::shared_ptr<const ExpandedLut> EffectTextures::expanded(std::string_view key, const EffectTexture& lut) {
  if (lut.width > kExpandedLutMax || lut.width < 2) return nullptr;
  for (size_t i = 0; i < expanded_.size(); ++i)
    if (expanded_[i].first == key) {
      // Copied before the erase, which destroys the element. Moving a hit to the back keeps the
      // front the least recently used, the one dropped when a fifth table is needed.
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
  // Written as !(radius > 0) so that a NaN radius is turned away along with zero and negative
  // ones.
  if (img.width == 0 || img.height == 0 || !(radius > 0)) return;
  tap_blur_box(img, 0, 0, img.width, img.height, radius / 3, img.data, img.pitch, pool);
}

void region_pass(PictureRef img, const RegionSpec& r, Pool* pool) {
  // A zero or NaN area ends here, since r.w and r.h are divisors further down.
  if (!(r.w * r.h > 0) || img.width == 0 || img.height == 0) return;
  // Unknown names are not errors: an unknown shape becomes the plain rectangle, an unknown type a
  // blur.
  const int shape = r.shape == "rounded" ? 1 : r.shape == "ellipse" ? 2 : r.shape == "triangle" ? 3 : r.shape == "diamond" ? 4 : 0;
  const int kind = r.type == "pixelate" ? 1 : r.type == "solid" ? 2 : 0;
  const float W = float(img.width), H = float(img.height);
  const float pw = r.w * W, ph = r.h * H;
  // The box of pixels the region can touch; a blur also reads around it.
  const float radius = std::max(std::round(r.strength * 40), 1.f);
  // The box only bounds the work and inside_shape() decides which pixels change, so a margin that
  // is too wide costs time but never alters the result.
  const int32_t margin = kind == 0 ? tap_reach(radius / 3) : 1;
  const uint32_t bx0 = uint32_t(std::clamp(int32_t(std::floor(r.x * W)) - margin, 0, int32_t(img.width)));
  const uint32_t by0 = uint32_t(std::clamp(int32_t(std::floor(r.y * H)) - margin, 0, int32_t(img.height)));
  const uint32_t bx1 = uint32_t(std::clamp(int32_t(std::ceil((r.x + r.w) * W)) + margin, 0, int32_t(img.width)));
  const uint32_t by1 = uint32_t(std::clamp(int32_t(std::ceil((r.y + r.h) * H)) + margin, 0, int32_t(img.height)));
  if (bx1 <= bx0 || by1 <= by0) return;
  // Pixelate reads the picture as it was; the blocks' centres may lie outside the rows being written.
  std::vector<uint8_t> src;
  float bu = 0, bv = 0;
  // The blurred box, kept from call to call. (Named through a reference: the workers' lambdas must reach
  // this thread's copy, not their own.)
  static thread_local std::vector<uint8_t> blurred_box;
  std::vector<uint8_t>& blurred = blurred_box;
  const size_t box_pitch = size_t(bx1 - bx0) * 4;
  if (kind == 0) {
    // The buffer grows but does not shrink, so it may be larger than this box and hold rows of an
    // earlier one; address it by box_pitch, not by its size.
    if (blurred.size() < box_pitch * (by1 - by0)) blurred.resize(box_pitch * (by1 - by0));
    tap_blur_box(img, bx0, by0, bx1, by1, radius / 3, blurred.data(), box_pitch, pool);
  } else if (kind == 1) {
    src.resize(size_t(img.width) * img.height * 4);
    for (uint32_t y = 0; y < img.height; ++y) std::copy_n(img.at(0, y), size_t(img.width) * 4, src.data() + size_t(y) * img.width * 4);
    const float b = std::max(std::round(r.strength * 48), 2.f);
    // Rounds to a whole number of blocks so they fill the region exactly. Strength 0.5 asks for 24
    // pixels; a region 200 wide gets round(8.33) = 8 blocks of 25. At least one block keeps bu and
    // bv from being zero.
    const float nx = std::max(std::round(pw / b), 1.f), ny = std::max(std::round(ph / b), 1.f);
    bu = r.w / nx, bv = r.h / ny;
  }
  uint8_t solid[3];
  for (int i = 0; i < 3; ++i) solid[i] = level(r.rgb[i]);
  // Only solid regions use the opacity; blur and pixelate replace the pixels outright.
  const float op = clamp01(r.opacity);
  // Tests the pixel's centre, hence the 0.5, after turning it into a fraction of the region.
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
        // Copies all four channels, so the blurred alpha replaces the old one too. The source
        // offset is counted from the box's corner, not the picture's.
        std::memcpy(o, blurred.data() + size_t(y - by0) * box_pitch + size_t(xa - bx0) * 4, size_t(xb - xa) * 4);
        continue;
      }
      for (uint32_t x = xa; x < xb; ++x, o += 4) {
        if (kind == 2) {
          for (int i = 0; i < 3; ++i) o[i] = uint8_t(float(o[i]) + (float(solid[i]) - float(o[i])) * op + 0.5f);
          // Alpha is only ever raised, so a solid region also shows over keyed-out pixels: 0 at
          // opacity 0.5 becomes 128, while 255 stays.
          o[3] = std::max(o[3], level(op));
        } else {
          const float u = (float(x) + 0.5f) / W;
          // Finds the block the pixel falls in and takes its centre. With 25-pixel blocks starting
          // at 100, pixel 130 is in block 1 and reads at 100 + 1.5 * 25 = 137.5, as does every
          // other pixel of that column of blocks.
          const float cu = r.x + (std::floor((u - r.x) / bu) + 0.5f) * bu, cv = r.y + (std::floor((v - r.y) / bv) + 0.5f) * bv;
          float c[4];
          sample(src.data(), size_t(img.width) * 4, img.width, img.height, cu * W, cv * H, c);
          for (int i = 0; i < 4; ++i) o[i] = level(c[i]);
        }
      }
    }
  });
}

// What p holds depends on the type. On false the picture is untouched: it is empty, the type is
// unknown, or the LUT or mask could not be decoded.
bool effect_pass(PictureRef img, const EffectSpec& e, EffectTextures& textures, Pool* pool) {
  if (img.width == 0 || img.height == 0) return false;
  const float cw = float(img.width), ch = float(img.height);
  if (e.type == "blur") {
    // Taps every amount/6 pixels: a standard deviation of amount/2, reaching amount pixels.
    separable_blur(img, std::min(std::max(e.p[0], 0.f), 100.f) / 2, pool);
    return true;
  }
  if (e.type == "sharpen") {
    const size_t row = size_t(img.width) * 4;
    // Each pixel needs its unsharpened neighbours above and below, which this band or another may
    // already have overwritten in img.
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
            // Pushes the pixel away from the mean of its four neighbours: 100 among neighbours
            // averaging 80 with k = 0.5 becomes 110. On a flat area the difference is 0 and
            // nothing changes.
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
    // Null means the cube is over 65 points a side, and the slower direct lookup below takes over.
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
          // A mask pixel counts by brightness and by its own alpha, so black and transparent both
          // hide the picture. Inverting comes afterwards, which makes both of them keep it.
          float k = luma601(m) * m[3];
          if (invert) k = 1 - k;
          uint8_t* o = img.at(x, y);
          // Scales the alpha already there, so masks in a chain multiply and keyed-out pixels stay
          // out.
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
          // Distances are scaled so that the middle of the longer sides' ends is at 1. At 16:9 the
          // left and right edges lie at 1, top and bottom at 0.5625 and the corners at about 1.15;
          // equal pixel distances count equally both ways.
          const float dx = ((float(x) + 0.5f) / cw - 0.5f) * aspect / (0.5f * std::max(aspect, 1.f));
          const float dy = ((float(y) + 0.5f) / ch - 0.5f) / (0.5f * std::max(aspect, 1.f));
          // Darkening starts at p[1] and is complete p[2] further out, where colours are
          // multiplied by 1 - p[0].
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
    // Stops at half the height: going on would swap the rows back. The middle row of an odd height
    // stays where it is.
    if (v)
      for (uint32_t y = 0; y < img.height / 2; ++y) std::swap_ranges(img.at(0, y), img.at(0, y) + size_t(img.width) * 4, img.at(0, img.height - 1 - y));
    if (h)
      for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
        for (uint32_t y = ya; y < yb; ++y) {
          // Reversing whole 32-bit pixels keeps the channel order inside each; reversing bytes
          // would turn RGBA into ABGR.
          uint32_t* row = reinterpret_cast<uint32_t*>(img.at(0, y));
          std::reverse(row, row + img.width);
        }
      });
    return true;
  }
  return false;
}

bool opaque_blur(PictureRef img, float radius, Pool* pool) {
  // True here as well, though nothing was blurred: the result does not tell whether the picture
  // changed.
  if (img.width == 0 || img.height == 0 || !(radius > 0)) return true;
  tap_blur_box(img, 0, 0, img.width, img.height, radius / 3, img.data, img.pitch, pool, true);
  return true;
}

}  // namespace raster
