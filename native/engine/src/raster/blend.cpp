// From shaded spans into the target: the layer program's opacity, wipes, premultiplied "over" blending,
// and the fused row loops of the common cases (an opaque video layer stored straight, a scaled RGBA
// layer blended from its cached rows, a picture at its own size blended from its texels).
#include <immintrin.h>

#include "raster/layer_rows.h"

namespace raster::kernels {

TV_HOT void shade_layer(float* r, float* g, float* b, float* a, int32_t n, float op, bool premultiplied) {
  if (premultiplied) {
    for (int32_t x = 0; x < n; ++x) r[x] *= op, g[x] *= op, b[x] *= op, a[x] *= op;
  } else {
    for (int32_t x = 0; x < n; ++x) {
      float al = a[x] * op;
      a[x] = al, r[x] *= al, g[x] *= al, b[x] *= al;
    }
  }
}

TV_HOT void blend_over(uint8_t* dst, const float* r, const float* g, const float* b, const float* a, int32_t n) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  for (int32_t x = 0; x < n; ++x) {
    uint32_t p = d[x];
    float k = 1.f - a[x];
    float R = r[x] * 255.f + static_cast<float>(p & 255) * k + 0.5f;
    float G = g[x] * 255.f + static_cast<float>((p >> 8) & 255) * k + 0.5f;
    float B = b[x] * 255.f + static_cast<float>((p >> 16) & 255) * k + 0.5f;
    float A = a[x] * 255.f + static_cast<float>(p >> 24) * k + 0.5f;
    R = clamp255(R);
    G = clamp255(G);
    B = clamp255(B);
    A = clamp255(A);
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(R)) | (static_cast<uint32_t>(static_cast<int32_t>(G)) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(B)) << 16) |
           (static_cast<uint32_t>(static_cast<int32_t>(A)) << 24);
  }
}

TV_HOT void store_opaque(uint8_t* dst, const float* r, const float* g, const float* b, int32_t n) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  for (int32_t x = 0; x < n; ++x) {
    float R = r[x] * 255.f + 0.5f, G = g[x] * 255.f + 0.5f, B = b[x] * 255.f + 0.5f;
    R = clamp255(R);
    G = clamp255(G);
    B = clamp255(B);
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(R)) | (static_cast<uint32_t>(static_cast<int32_t>(G)) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(B)) << 16) | 0xff000000u;
  }
}

namespace {

TV_HOT void nv12_opaque_scalar(const float* __restrict y0, const float* __restrict y1, float fy,
                               const float* __restrict b0, const float* __restrict b1, const float* __restrict r0,
                               const float* __restrict r1, float fc, int32_t n, uint8_t* dst) {
  uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dst);
  for (int32_t x = 0; x < n; ++x) {
    float Y = y0[x] + (y1[x] - y0[x]) * fy;
    float U = b0[x] + (b1[x] - b0[x]) * fc;
    float V = r0[x] + (r1[x] - r0[x]) * fc;
    float l = (255.f * Y - 16.f) * (1.f / 219.f);
    float cb = (255.f * U - 128.f) * (1.f / 224.f);
    float cr = (255.f * V - 128.f) * (1.f / 224.f);
    float R = l + 1.5748f * cr, G = l - 0.1873f * cb - 0.4681f * cr, B = l + 1.8556f * cb;
    R = clamp01(R) * 255.f + 0.5f;
    G = clamp01(G) * 255.f + 0.5f;
    B = clamp01(B) * 255.f + 0.5f;
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(R)) | (static_cast<uint32_t>(static_cast<int32_t>(G)) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(B)) << 16) | 0xff000000u;
  }
}

struct Rgb8 {
  __m256 r, g, b;
};
// The video formula of an opaque picture folded into one multiply-add a term, straight to levels plus a
// half: each channel is ky Y + kc (its weights of Cb and Cr) plus one offset, as (255 Y - 16) / 219 and
// (255 C - 128) / 224 through the matrix, times 255, plus 0.5 come to. Folded and fused it rounds fewer
// times than the step by step formula, so a level moves by one only where that lands within a rounding of
// a half.
struct VideoLevels {
  static constexpr double kY = 255.0 * 255.0 / 219.0, kC = 255.0 * 255.0 / 224.0;
  static constexpr double kL = -255.0 * 16.0 / 219.0, kC0 = 255.0 * 128.0 / 224.0;
  static constexpr float y = float(kY);
  static constexpr float r_cr = float(1.5748 * kC), g_cb = float(-0.1873 * kC), g_cr = float(-0.4681 * kC);
  static constexpr float b_cb = float(1.8556 * kC);
  static constexpr float r0 = float(kL - 1.5748 * kC0 + 0.5), g0 = float(kL + (0.1873 + 0.4681) * kC0 + 0.5);
  static constexpr float b0 = float(kL - 1.8556 * kC0 + 0.5);
};

__attribute__((target("avx2,fma"), always_inline)) inline __m256 flerp8(const float* a, const float* b, __m256 w) {
  const __m256 va = _mm256_loadu_ps(a);
  return _mm256_fmadd_ps(_mm256_sub_ps(_mm256_loadu_ps(b), va), w, va);
}
// With kChromaOnRow the chroma is rows b0's and r0's as they are: a tap of no weight on the row below,
// which the multiply-add leaves as the upper row's value exactly (a chroma row of an upscaled picture
// that lands on an output row, a third of a 1080p frame's rows from 720p).
template <bool kChromaOnRow = false>
__attribute__((target("avx2,fma"), always_inline)) inline Rgb8 video_levels8(const float* y0, const float* y1,
                                                                              __m256 vfy, const float* b0,
                                                                              const float* b1, const float* r0,
                                                                              const float* r1, __m256 vfc) {
  using K = VideoLevels;
  const __m256 Y = flerp8(y0, y1, vfy);
  const __m256 U = kChromaOnRow ? _mm256_loadu_ps(b0) : flerp8(b0, b1, vfc);
  const __m256 V = kChromaOnRow ? _mm256_loadu_ps(r0) : flerp8(r0, r1, vfc);
  const __m256 ky = _mm256_set1_ps(K::y);
  return {_mm256_fmadd_ps(Y, ky, _mm256_fmadd_ps(V, _mm256_set1_ps(K::r_cr), _mm256_set1_ps(K::r0))),
          _mm256_fmadd_ps(Y, ky, _mm256_fmadd_ps(U, _mm256_set1_ps(K::g_cb),
                                                 _mm256_fmadd_ps(V, _mm256_set1_ps(K::g_cr), _mm256_set1_ps(K::g0)))),
          _mm256_fmadd_ps(Y, ky, _mm256_fmadd_ps(U, _mm256_set1_ps(K::b_cb), _mm256_set1_ps(K::b0)))};
}

// Eight opaque pixels from their levels plus a half: the saturating packs clamp each level to 0..255
// (below 0.5 the truncation gives 0 or less, from 255.5 on more than 255).
__attribute__((target("avx2"), always_inline)) inline __m256i opaque_pixels8(const Rgb8& c, __m256i order) {
  const __m256i rg = _mm256_packus_epi32(_mm256_cvttps_epi32(c.r), _mm256_cvttps_epi32(c.g));
  const __m256i ba = _mm256_packus_epi32(_mm256_cvttps_epi32(c.b), _mm256_set1_epi32(255));
  return _mm256_shuffle_epi8(_mm256_packus_epi16(rg, ba), order);
}

// Eight pixels a step of video_levels8().
template <bool kChromaOnRow>
__attribute__((target("avx2,fma"))) void nv12_opaque_avx2(const float* y0, const float* y1, float fy, const float* b0,
                                                          const float* b1, const float* r0, const float* r1, float fc,
                                                          int32_t n, uint8_t* dst, const uint8_t* ahead = nullptr,
                                                          int32_t ahead_bytes = 0) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const __m256 vfy = _mm256_set1_ps(fy), vfc = _mm256_set1_ps(fc);
  // Each 128-bit lane's R, G, B and A bytes of its four pixels, in pixel order.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                         13, 2, 6, 10, 14, 3, 7, 11, 15);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    if (x % 16 == 0 && x * 4 < ahead_bytes) _mm_prefetch(reinterpret_cast<const char*>(ahead + x * 4), _MM_HINT_T1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                        opaque_pixels8(video_levels8<kChromaOnRow>(y0 + x, y1 + x, vfy, b0 + x, b1 + x, r0 + x, r1 + x, vfc),
                                       order));
  }
  if (x == n) return;
  // The last pixels the same way, read and written under a mask: the pieces of a row cut by many wipes
  // are short, and their ends would otherwise go one pixel at a time.
  const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  alignas(32) float t[6][8];
  const float* in[6] = {y0 + x, y1 + x, b0 + x, b1 + x, r0 + x, r1 + x};
  for (int i = 0; i < 6; ++i) _mm256_store_ps(t[i], _mm256_maskload_ps(in[i], mask));
  _mm256_maskstore_epi32(reinterpret_cast<int*>(d + x), mask,
                         opaque_pixels8(video_levels8<kChromaOnRow>(t[0], t[1], vfy, t[2], t[3], t[4], t[5], vfc), order));
}

// Byte `b` (0, 1 or 2) of each pixel of eight, as a float: the low one by a mask, the others by one
// shuffle that brings the byte down with zeros above it.
__attribute__((target("avx2"), always_inline)) inline __m256 byte8(__m256i v, int b) {
  if (b == 0) return _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(255)));
  const char z = char(0x80);
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
      v, _mm256_setr_epi8(char(b), z, z, z, char(4 + b), z, z, z, char(8 + b), z, z, z, char(12 + b), z, z, z, char(b), z,
                          z, z, char(4 + b), z, z, z, char(8 + b), z, z, z, char(12 + b), z, z, z)));
}

// Eight pixels from their whole levels in pixel order, each clamped to 0..255 by the saturating packs.
__attribute__((target("avx2"), always_inline)) inline __m256i pixels8(__m256i r, __m256i g, __m256i b, __m256i a) {
  // Each 128-bit lane's R, G, B and A bytes of its four pixels, in pixel order.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                         13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_packus_epi32(r, g), _mm256_packus_epi32(b, a)), order);
}

// The "over" blend of an NV12 layer at opacity op, folded as VideoLevels folds the opaque store: each
// channel's level times the opacity is one multiply-add a term (op times the matrix, op times its
// offset), clamped to 0 .. 255 op, which is the level clamped to 0..255 and then taken op times; what the
// target keeps of its own level, plus the half that rounds, is one more multiply-add. It rounds fewer
// times than the step by step blend_over() of the layer program, so a level differs from that one by at
// most one, and only where the sum lands within a rounding of a half.
struct BlendLevels {
  float y, r_cr, g_cb, g_cr, b_cb, r0, g0, b0;  // the matrix and offsets, times the opacity
  float top;    // 255 op: the highest a channel's share may be
  float keep;   // 1 - op of the target's levels
  float alpha;  // 255 op, for the alpha of "over"
  explicit BlendLevels(float op) {
    using K = VideoLevels;
    const double o = op;
    y = float(K::kY * o);
    r_cr = float(1.5748 * K::kC * o), g_cb = float(-0.1873 * K::kC * o), g_cr = float(-0.4681 * K::kC * o);
    b_cb = float(1.8556 * K::kC * o);
    r0 = float((K::kL - 1.5748 * K::kC0) * o), g0 = float((K::kL + (0.1873 + 0.4681) * K::kC0) * o);
    b0 = float((K::kL - 1.8556 * K::kC0) * o);
    top = float(255.0 * o);
    keep = 1.f - op;
    alpha = op * 255.f;
  }
};

struct BlendLevels8 {
  __m256 y, r_cr, g_cb, g_cr, b_cb, r0, g0, b0, top, keep, alpha;
};
__attribute__((target("avx2"), always_inline)) inline BlendLevels8 blend_levels8(const BlendLevels& L) {
  return {_mm256_set1_ps(L.y),   _mm256_set1_ps(L.r_cr), _mm256_set1_ps(L.g_cb),  _mm256_set1_ps(L.g_cr),
          _mm256_set1_ps(L.b_cb), _mm256_set1_ps(L.r0),   _mm256_set1_ps(L.g0),    _mm256_set1_ps(L.b0),
          _mm256_set1_ps(L.top),  _mm256_set1_ps(L.keep), _mm256_set1_ps(L.alpha)};
}

// One channel of eight pixels: the layer's share (its level times op, unclamped) over `kept`, the
// target's level times 1 - op plus a half, as a whole level (the packs clamp it to 0..255).
__attribute__((target("avx2"), always_inline)) inline __m256i share_over(__m256 share, __m256 top, __m256 kept) {
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(share, _mm256_setzero_ps()), top), kept));
}

// Eight texels' levels as 0..1, as a bilinear tap gives a texel it lands on.
__attribute__((target("avx2"), always_inline)) inline __m256 texel_levels8(const uint8_t* t) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v)), _mm256_set1_ps(1.f / 255.f));
}

// Eight pixels of the blend from the layer's Y, Cb and Cr (0..1) and what the target keeps of each
// channel (kept), with alpha A.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i blend_pixels8(const BlendLevels8& L, __m256 Y, __m256 U,
                                                                               __m256 V, const __m256 kept[3],
                                                                               __m256i A) {
  const __m256 R = _mm256_fmadd_ps(Y, L.y, _mm256_fmadd_ps(V, L.r_cr, L.r0));
  const __m256 G = _mm256_fmadd_ps(Y, L.y, _mm256_fmadd_ps(U, L.g_cb, _mm256_fmadd_ps(V, L.g_cr, L.g0)));
  const __m256 B = _mm256_fmadd_ps(Y, L.y, _mm256_fmadd_ps(U, L.b_cb, L.b0));
  return pixels8(share_over(R, L.top, kept[0]), share_over(G, L.top, kept[1]), share_over(B, L.top, kept[2]), A);
}

// What the target's pixels o keep of their levels, plus the half that rounds, and the alpha of "over"
// them (255 over pixels that are all opaque: 255 op + 255 (1 - op) + 0.5 lies within a 10000th of 255.5,
// which the clamp takes to 255).
__attribute__((target("avx2,fma"), always_inline)) inline __m256i kept_of8(const BlendLevels8& L, __m256i o,
                                                                          __m256 kept[3]) {
  const __m256 half = _mm256_set1_ps(0.5f);
  for (int c = 0; c < 3; ++c) kept[c] = _mm256_fmadd_ps(byte8(o, c), L.keep, half);
  const __m256i opaque = _mm256_set1_epi32(int32_t(0xff000000u));
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(o, opaque), opaque)) == -1) return _mm256_set1_epi32(255);
  const __m256 v = _mm256_add_ps(_mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(o, 24)), L.keep, L.alpha), half);
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.f)));
}

// An NV12 layer at an opacity within 0..1 over the target, eight pixels a step of BlendLevels: the
// vertical taps, the conversion, the opacity and "over" in one pass. With kFill the target holds `fill`
// at every pixel (the clear under the first layer) and is not read: what it keeps is worked out once,
// by the same operations each pixel would take, so the levels are those of the blend over the clear.
// kLuma: where the luma comes from: Luma::taps, between rows y0 and y1; Luma::on_row, row y0 as it is (fy
// is 0, and a multiply-add by 0 leaves it so); Luma::texels, the source plane's own levels from `texels`.
enum class Luma { taps, on_row, texels };
template <bool kFill, Luma kLuma>
__attribute__((target("avx2,fma"))) void nv12_blend_avx2(const float* y0, const float* y1, float fy, const float* b0,
                                                         const float* b1, const float* r0, const float* r1, float fc,
                                                         int32_t n, const BlendLevels& levels, uint8_t* dst,
                                                         uint32_t fill, const uint8_t* texels) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const BlendLevels8 L = blend_levels8(levels);
  const __m256 vfy = _mm256_set1_ps(fy), vfc = _mm256_set1_ps(fc);
  __m256 fill_kept[3];
  const __m256i fill_alpha = kept_of8(L, _mm256_set1_epi32(int32_t(fill)), fill_kept);
  // Eight pixels from x on; with `masked` only the first lanes under `mask`, read and written under it
  // (the row's last pixels, the same way).
  auto step = [&](int32_t x, bool masked, __m256i mask) __attribute__((target("avx2,fma"), always_inline)) {
    auto load = [&](const float* p) __attribute__((target("avx2,fma"), always_inline)) {
      return masked ? _mm256_maskload_ps(p + x, mask) : _mm256_loadu_ps(p + x);
    };
    auto lerp = [&](const float* a, const float* b, __m256 w) __attribute__((target("avx2,fma"), always_inline)) {
      const __m256 va = load(a);
      return _mm256_fmadd_ps(_mm256_sub_ps(load(b), va), w, va);
    };
    __m256 Y;
    if constexpr (kLuma == Luma::texels) {
      uint8_t last[8] = {};
      if (masked) std::memcpy(last, texels + x, size_t(n - x));
      Y = texel_levels8(masked ? last : texels + x);
    } else {
      Y = kLuma == Luma::on_row ? load(y0) : lerp(y0, y1, vfy);
    }
    const __m256 U = lerp(b0, b1, vfc), V = lerp(r0, r1, vfc);
    __m256i px;
    if (kFill) {
      px = blend_pixels8(L, Y, U, V, fill_kept, fill_alpha);
    } else {
      __m256 kept[3];
      const __m256i o = masked ? _mm256_maskload_epi32(reinterpret_cast<const int*>(d + x), mask)
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
      const __m256i A = kept_of8(L, o, kept);
      px = blend_pixels8(L, Y, U, V, kept, A);
    }
    if (masked) _mm256_maskstore_epi32(reinterpret_cast<int*>(d + x), mask, px);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), px);
  };
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) step(x, false, __m256i{});
  if (x < n) step(x, true, _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// ---- the same blend, sixteen pixels a step ------------------------------------------------------------
//
// nv12_blend_avx2()'s operations in its order on each lane of the wider registers, where the processor
// has them: the levels are the same, in half the instructions.

// The narrow kernels fuse only the multiply-adds they spell out, so the wide ones may fuse no others.
TV_WIDE_KERNELS_BEGIN

const bool kAvx512 = wide_registers();

// Byte `b` (0, 1 or 2) of each lane, as a float: the low one by a mask, the others by one shuffle that
// brings the byte down with zeros above it.
TV_WIDE_EXACT inline __m512 byte16(__m512i v, int b) {
  if (b == 0) return _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(255)));
  const int32_t z = int32_t(0x80808000u);
  return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(v, _mm512_set4_epi32(z | (12 + b), z | (8 + b), z | (4 + b), z | b)));
}

TV_WIDE_EXACT inline __m512 flerp16(const float* a, const float* b, __m512 w) {
  const __m512 va = _mm512_loadu_ps(a);
  return _mm512_fmadd_ps(_mm512_sub_ps(_mm512_loadu_ps(b), va), w, va);
}

// One channel's whole level (share_over() and the packs' clamp), `shift` bits up.
TV_WIDE_EXACT inline __m512i share_over16(__m512 share, __m512 top, __m512 kept, unsigned shift) {
  const __m512i v = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_min_ps(_mm512_max_ps(share, _mm512_setzero_ps()), top), kept));
  return _mm512_slli_epi32(_mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(255)), shift);
}

// Returns how many pixels it drew: whole groups of sixteen.
TV_WIDE_EXACT int32_t nv12_blend_wide(const float* y0, const float* y1, float fy, const float* b0, const float* b1,
                                      const float* r0, const float* r1, float fc, int32_t n, const BlendLevels& levels,
                                      uint8_t* dst, const uint8_t* texels) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const __m512 vfy = _mm512_set1_ps(fy), vfc = _mm512_set1_ps(fc), half = _mm512_set1_ps(0.5f);
  const __m512 ky = _mm512_set1_ps(levels.y), r_cr = _mm512_set1_ps(levels.r_cr), g_cb = _mm512_set1_ps(levels.g_cb);
  const __m512 g_cr = _mm512_set1_ps(levels.g_cr), b_cb = _mm512_set1_ps(levels.b_cb);
  const __m512 kr0 = _mm512_set1_ps(levels.r0), kg0 = _mm512_set1_ps(levels.g0), kb0 = _mm512_set1_ps(levels.b0);
  const __m512 top = _mm512_set1_ps(levels.top), keep = _mm512_set1_ps(levels.keep), alpha = _mm512_set1_ps(levels.alpha);
  const __m512i opaque = _mm512_set1_epi32(int32_t(0xff000000u));
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512 Y = texels ? _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + x)))),
                                              _mm512_set1_ps(1.f / 255.f))
                            : flerp16(y0 + x, y1 + x, vfy);
    const __m512 U = flerp16(b0 + x, b1 + x, vfc), V = flerp16(r0 + x, r1 + x, vfc);
    const __m512i o = _mm512_loadu_si512(d + x);
    __m512i A = opaque;
    if (_mm512_cmplt_epu32_mask(o, opaque)) {
      __m512 v = _mm512_add_ps(_mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(o, 24)), keep, alpha), half);
      v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(255.f));
      A = _mm512_slli_epi32(_mm512_cvttps_epi32(v), 24);
    }
    const __m512 R = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(V, r_cr, kr0));
    const __m512 G = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(U, g_cb, _mm512_fmadd_ps(V, g_cr, kg0)));
    const __m512 B = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(U, b_cb, kb0));
    const __m512i px = _mm512_or_si512(
        _mm512_or_si512(share_over16(R, top, _mm512_fmadd_ps(byte16(o, 0), keep, half), 0),
                        share_over16(G, top, _mm512_fmadd_ps(byte16(o, 1), keep, half), 8)),
        _mm512_or_si512(share_over16(B, top, _mm512_fmadd_ps(byte16(o, 2), keep, half), 16), A));
    _mm512_storeu_si512(d + x, px);
  }
  return x;
}

// nv12_opaque_avx2() sixteen pixels a step, its operations in its order; returns how many pixels it did
// (whole groups of sixteen).
TV_WIDE_EXACT int32_t nv12_opaque_wide(const float* y0, const float* y1, float fy, const float* b0, const float* b1,
                                       const float* r0, const float* r1, float fc, int32_t n, uint8_t* dst,
                                       const uint8_t* ahead, int32_t ahead_bytes) {
  using K = VideoLevels;
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const __m512 vfy = _mm512_set1_ps(fy), vfc = _mm512_set1_ps(fc);
  const __m512 ky = _mm512_set1_ps(K::y), r_cr = _mm512_set1_ps(K::r_cr), g_cb = _mm512_set1_ps(K::g_cb);
  const __m512 g_cr = _mm512_set1_ps(K::g_cr), b_cb = _mm512_set1_ps(K::b_cb);
  const __m512 kr0 = _mm512_set1_ps(K::r0), kg0 = _mm512_set1_ps(K::g0), kb0 = _mm512_set1_ps(K::b0);
  const __m512i alpha = _mm512_set1_epi32(255);
  const __m512i order = _mm512_set4_epi32(0x0f0b0703, 0x0e0a0602, 0x0d090501, 0x0c080400);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    if (x * 4 < ahead_bytes) _mm_prefetch(reinterpret_cast<const char*>(ahead + x * 4), _MM_HINT_T1);
    const __m512 Y = flerp16(y0 + x, y1 + x, vfy), U = flerp16(b0 + x, b1 + x, vfc), V = flerp16(r0 + x, r1 + x, vfc);
    const __m512 R = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(V, r_cr, kr0));
    const __m512 G = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(U, g_cb, _mm512_fmadd_ps(V, g_cr, kg0)));
    const __m512 B = _mm512_fmadd_ps(Y, ky, _mm512_fmadd_ps(U, b_cb, kb0));
    const __m512i rg = _mm512_packus_epi32(_mm512_cvttps_epi32(R), _mm512_cvttps_epi32(G));
    const __m512i ba = _mm512_packus_epi32(_mm512_cvttps_epi32(B), alpha);
    _mm512_storeu_si512(d + x, _mm512_shuffle_epi8(_mm512_packus_epi16(rg, ba), order));
  }
  return x;
}

// blend_direct_avx2() sixteen texels a step, the same operations in the same order; returns how many
// texels it did (whole groups of sixteen). A group is left alone only when none of its texels changes
// anything; a texel of alpha 0 among others that do comes out as the target was (the target's level
// plus a half, cut down), and an opaque one at an opacity whose alpha comes out whole as its own colour,
// so the levels are those of the narrow loop whichever way it took a group.
template <bool kPremultiplied, bool kBgra>
TV_WIDE_EXACT int32_t blend_direct_wide(uint8_t* dst, const uint8_t* src, int32_t n, float op) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(src);
  const bool whole = !kPremultiplied && 255.f * (op / 255.f) == 1.f;
  const __m512 vop = _mm512_set1_ps(op), scale = _mm512_set1_ps(op / 255.f), one = _mm512_set1_ps(1.f);
  const __m512 half = _mm512_set1_ps(0.5f), k255 = _mm512_set1_ps(255.f);
  const __m512i top = _mm512_set1_epi32(int32_t(0xff000000u));
  // Bytes 2 1 0 3 of each lane: red and blue change places.
  const __m512i swap = _mm512_set4_epi32(0x0f0c0d0e, 0x0b08090a, 0x07040506, 0x03000102);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m512i q = _mm512_loadu_si512(p + x);
    if (kBgra) q = _mm512_shuffle_epi8(q, swap);
    if (!(kPremultiplied ? _mm512_test_epi32_mask(q, q) : _mm512_test_epi32_mask(q, top))) continue;
    if (whole && _mm512_cmpeq_epi32_mask(_mm512_and_si512(q, top), top) == 0xffff) {
      _mm512_storeu_si512(d + x, q);
      continue;
    }
    const __m512i o = _mm512_loadu_si512(d + x);
    const __m512 a = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(q, 24)), scale);
    const __m512 m = kPremultiplied ? vop : a;
    const __m512 k = _mm512_sub_ps(one, a);
    __m512i out = _mm512_setzero_si512();
    for (int c = 0; c < 3; ++c) {
      const __m512 v = _mm512_min_ps(
          _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(byte16(q, c), m), _mm512_mul_ps(byte16(o, c), k)), half), k255);
      out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_cvttps_epi32(v), unsigned(8 * c)));
    }
    const __m512 oa = _mm512_cvtepi32_ps(_mm512_srli_epi32(o, 24));
    const __m512 A = _mm512_min_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(a, k255), _mm512_mul_ps(oa, k)), half), k255);
    out = _mm512_or_si512(out, _mm512_slli_epi32(_mm512_cvttps_epi32(A), 24));
    _mm512_storeu_si512(d + x, out);
  }
  return x;
}

TV_WIDE_KERNELS_END

template <bool kPremultiplied>
TV_HOT void rgba_blend_t(const float* __restrict r0, const float* __restrict r1, const float* __restrict g0,
                         const float* __restrict g1, const float* __restrict b0, const float* __restrict b1,
                         const float* __restrict a0, const float* __restrict a1, float fy, int32_t n, float op,
                         uint8_t* dst) {
  uint32_t* __restrict d = reinterpret_cast<uint32_t*>(dst);
  for (int32_t x = 0; x < n; ++x) {
    float R = r0[x] + (r1[x] - r0[x]) * fy, G = g0[x] + (g1[x] - g0[x]) * fy;
    float B = b0[x] + (b1[x] - b0[x]) * fy, A = a0[x] + (a1[x] - a0[x]) * fy;
    float al = A * op;
    float m = kPremultiplied ? op : al;
    float k = 1.f - al;
    uint32_t o = d[x];
    float oR = R * m * 255.f + static_cast<float>(o & 255) * k + 0.5f;
    float oG = G * m * 255.f + static_cast<float>((o >> 8) & 255) * k + 0.5f;
    float oB = B * m * 255.f + static_cast<float>((o >> 16) & 255) * k + 0.5f;
    float oA = al * 255.f + static_cast<float>(o >> 24) * k + 0.5f;
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(clamp255(oR))) |
           (static_cast<uint32_t>(static_cast<int32_t>(clamp255(oG))) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(clamp255(oB))) << 16) |
           (static_cast<uint32_t>(static_cast<int32_t>(clamp255(oA))) << 24);
  }
}

template <bool kPremultiplied, bool kBgra>
TV_HOT void blend_direct_t(uint8_t* dst, const uint8_t* src, int32_t n, float op) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(src);
  for (int32_t x = 0; x < n; ++x) {
    uint32_t q = p[x], o = d[x];
    float c0 = static_cast<float>((q >> (kBgra ? 16 : 0)) & 255), c1 = static_cast<float>((q >> 8) & 255);
    float c2 = static_cast<float>((q >> (kBgra ? 0 : 16)) & 255);
    float a = static_cast<float>(q >> 24) * (op / 255.f);
    float m = kPremultiplied ? op : a;  // colour scale: by opacity for premultiplied, else by alpha
    float k = 1.f - a;
    float R = c0 * m + static_cast<float>(o & 255) * k + 0.5f;
    float G = c1 * m + static_cast<float>((o >> 8) & 255) * k + 0.5f;
    float B = c2 * m + static_cast<float>((o >> 16) & 255) * k + 0.5f;
    float A = a * 255.f + static_cast<float>(o >> 24) * k + 0.5f;
    R = std::min(R, 255.f), G = std::min(G, 255.f), B = std::min(B, 255.f), A = std::min(A, 255.f);
    d[x] = static_cast<uint32_t>(static_cast<int32_t>(R)) | (static_cast<uint32_t>(static_cast<int32_t>(G)) << 8) |
           (static_cast<uint32_t>(static_cast<int32_t>(B)) << 16) |
           (static_cast<uint32_t>(static_cast<int32_t>(A)) << 24);
  }
}

// blend_direct_t() eight texels at a time, the same operations in the same order. Groups that change
// nothing (straight texels of alpha 0, premultiplied ones of nothing at all) are left alone, and groups of opaque straight texels at an
// opacity whose alpha comes out exactly 1 are their own colour: the target's part is multiplied by 0.
template <bool kPremultiplied, bool kBgra>
__attribute__((target("avx2"))) void blend_direct_avx2(uint8_t* dst, const uint8_t* src, int32_t n, float op) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const uint32_t* p = reinterpret_cast<const uint32_t*>(src);
  const bool whole = !kPremultiplied && 255.f * (op / 255.f) == 1.f;
  const __m256 vop = _mm256_set1_ps(op), scale = _mm256_set1_ps(op / 255.f), one = _mm256_set1_ps(1.f);
  const __m256 half = _mm256_set1_ps(0.5f), k255 = _mm256_set1_ps(255.f);
  const __m256i byte = _mm256_set1_epi32(255), top = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9,
                                        8, 11, 14, 13, 12, 15);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
    if (kBgra) q = _mm256_shuffle_epi8(q, swap);
    const __m256i qa = _mm256_and_si256(q, top);
    if (kPremultiplied ? _mm256_testz_si256(q, q) : _mm256_testz_si256(qa, qa)) continue;
    if (whole && _mm256_movemask_epi8(_mm256_cmpeq_epi32(qa, top)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), q);
      continue;
    }
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
    __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(q, 24)), scale);
    __m256 m = kPremultiplied ? vop : a;
    __m256 k = _mm256_sub_ps(one, a);
    __m256i out = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      __m256 cv = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q, 8 * c), byte));
      __m256 ov = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(o, 8 * c), byte));
      __m256 v = _mm256_min_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(cv, m), _mm256_mul_ps(ov, k)), half), k255);
      out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_cvttps_epi32(v), 8 * c));
    }
    __m256 oa = _mm256_cvtepi32_ps(_mm256_srli_epi32(o, 24));
    __m256 A = _mm256_min_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, k255), _mm256_mul_ps(oa, k)), half), k255);
    out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_cvttps_epi32(A), 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), out);
  }
  if (x < n) blend_direct_t<kPremultiplied, kBgra>(dst + x * 4, src + x * 4, n - x, op);
}

void blend_direct_run(uint8_t* dst, const uint8_t* src, int32_t n, float op, bool premultiplied, bool bgra) {
  if (kAvx512) {
    int32_t done;
    if (premultiplied) done = bgra ? blend_direct_wide<true, true>(dst, src, n, op) : blend_direct_wide<true, false>(dst, src, n, op);
    else done = bgra ? blend_direct_wide<false, true>(dst, src, n, op) : blend_direct_wide<false, false>(dst, src, n, op);
    dst += size_t(done) * 4, src += size_t(done) * 4, n -= done;
    if (n == 0) return;
  }
  if (kAvx2) {
    if (premultiplied) bgra ? blend_direct_avx2<true, true>(dst, src, n, op) : blend_direct_avx2<true, false>(dst, src, n, op);
    else bgra ? blend_direct_avx2<false, true>(dst, src, n, op) : blend_direct_avx2<false, false>(dst, src, n, op);
    return;
  }
  if (premultiplied) bgra ? blend_direct_t<true, true>(dst, src, n, op) : blend_direct_t<true, false>(dst, src, n, op);
  else bgra ? blend_direct_t<false, true>(dst, src, n, op) : blend_direct_t<false, false>(dst, src, n, op);
}

}  // namespace


TV_HOT void apply_wipe(const Wipe& w, int32_t x0, int32_t y, int32_t n, float W, float H, float* __restrict r,
                       float* __restrict g, float* __restrict b, float* __restrict a) {
  // Copied out first: the spans are floats too, so the loop could not keep reading the settings otherwise.
  const float wx = w.dx, wy = w.dy;
  const float py = (y + 0.5f) / H - 0.5f;
  const float e0 = w.edge - w.softness, e1 = w.edge + 0.0001f;
  for (int32_t i = 0; i < n; ++i) {
    float px = (x0 + i + 0.5f) / W - 0.5f;
    float e = px * wx + py * wy + 0.5f;
    float m = 1.f - smoothstep(e0, e1, e);
    r[i] *= m, g[i] *= m, b[i] *= m, a[i] *= m;
  }
}



void nv12_opaque_row(const float* y0, const float* y1, float fy, const float* b0, const float* b1, const float* r0,
                     const float* r1, float fc, int32_t n, uint8_t* dst, const uint8_t* ahead, int32_t ahead_bytes) {
  if (!ahead) ahead_bytes = 0;
  const int32_t done = kAvx512 ? nv12_opaque_wide(y0, y1, fy, b0, b1, r0, r1, fc, n, dst, ahead, ahead_bytes) : 0;
  if (done == n) return;
  if (!kAvx2)
    return nv12_opaque_scalar(y0 + done, y1 + done, fy, b0 + done, b1 + done, r0 + done, r1 + done, fc, n - done,
                              dst + size_t(done) * 4);
  const int32_t skip = std::min(ahead_bytes, done * 4);
  (fc == 0.f ? nv12_opaque_avx2<true> : nv12_opaque_avx2<false>)(y0 + done, y1 + done, fy, b0 + done, b1 + done,
                                                                 r0 + done, r1 + done, fc, n - done,
                                                                 dst + size_t(done) * 4, ahead ? ahead + skip : nullptr,
                                                                 ahead_bytes - skip);
}

void nv12_blend_row(const float* y0, const float* y1, float fy, const float* b0, const float* b1, const float* r0,
                    const float* r1, float fc, int32_t n, float op, uint8_t* dst, const uint32_t* fill,
                    const uint8_t* texels) {
  // The vector kernels take opacities within 0..1, the only ones a blended video layer has.
  if (!kAvx2 || !(op >= 0.f && op <= 1.f)) {
    for (int32_t x = 0; x < n; ++x) {
      if (fill) std::memcpy(dst + size_t(x) * 4, fill, 4);
      float r = texels ? texels[x] * (1.f / 255.f) : y0[x] + (y1[x] - y0[x]) * fy;
      float g = b0[x] + (b1[x] - b0[x]) * fc, b = r0[x] + (r1[x] - r0[x]) * fc, a;
      yuv_to_rgb(&r, &g, &b, &a, 1);
      shade_layer(&r, &g, &b, &a, 1, op, false);
      blend_over(dst + size_t(x) * 4, &r, &g, &b, &a, 1);
    }
    return;
  }
  const BlendLevels levels(op);
  if (fill && kAvx512) {
    // The wide kernel reads the target: it is given the clear it stands for.
    std::fill_n(reinterpret_cast<uint32_t*>(dst), n, *fill);
    fill = nullptr;
  }
  const int32_t done = kAvx512 ? nv12_blend_wide(y0, y1, fy, b0, b1, r0, r1, fc, n, levels, dst, texels) : 0;
  if (done == n) return;
  const Luma luma = texels ? Luma::texels : (fy == 0.f ? Luma::on_row : Luma::taps);
  auto* kernel = luma == Luma::texels ? (fill ? nv12_blend_avx2<true, Luma::texels> : nv12_blend_avx2<false, Luma::texels>)
                 : luma == Luma::on_row ? (fill ? nv12_blend_avx2<true, Luma::on_row> : nv12_blend_avx2<false, Luma::on_row>)
                                        : (fill ? nv12_blend_avx2<true, Luma::taps> : nv12_blend_avx2<false, Luma::taps>);
  kernel(y0 ? y0 + done : nullptr, y1 ? y1 + done : nullptr, fy, b0 + done, b1 + done, r0 + done, r1 + done, fc,
         n - done, levels, dst + size_t(done) * 4, fill ? *fill : 0u, texels ? texels + done : nullptr);
}

void rgba_blend_row(const float* r0, const float* r1, const float* g0, const float* g1, const float* b0,
                    const float* b1, const float* a0, const float* a1, float fy, int32_t n, float op,
                    bool premultiplied, uint8_t* dst) {
  (premultiplied ? rgba_blend_t<true> : rgba_blend_t<false>)(r0, r1, g0, g1, b0, b1, a0, a1, fy, n, op, dst);
}

// Graphics are mostly transparent: runs of fully transparent texels leave the target exactly as it is
// (alpha 0 adds nothing and keeps all of it), so only the rest is blended.
void blend_direct(uint8_t* dst, const uint8_t* src, int32_t n, float op, bool premultiplied, bool bgra) {
  // The vector form looks at each group of eight itself.
  if (kAvx2) return blend_direct_run(dst, src, n, op, premultiplied, bgra);
  constexpr int32_t kRun = 32;
  const uint32_t* p = reinterpret_cast<const uint32_t*>(src);
  int32_t start = -1;  // first texel of the pending run to blend
  for (int32_t x = 0; x < n; x += kRun) {
    int32_t e = std::min(n, x + kRun);
    uint32_t alpha = 0;
    for (int32_t i = x; i < e; ++i) alpha |= p[i];
    bool empty = (alpha >> 24) == 0 && (premultiplied ? alpha == 0 : true);
    if (!empty && start < 0) start = x;
    if (empty && start >= 0) {
      blend_direct_run(dst + start * 4, src + start * 4, x - start, op, premultiplied, bgra);
      start = -1;
    }
  }
  if (start >= 0) blend_direct_run(dst + start * 4, src + start * 4, n - start, op, premultiplied, bgra);
}

}  // namespace raster::kernels
