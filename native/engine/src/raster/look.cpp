// The look program's colour work: chroma key (with edge smoothing and spill suppression), luma key, the
// adjustment (offsets, contrast, saturation, input levels), the colour correction (channel gains, colour
// wheels, a second wheel set for luma, contrast about a pivot, shadow and highlight offsets, hue
// rotation, chroma and boost of weakly coloured pixels), then alpha and opacity.
#include <immintrin.h>

#include "raster/layer_rows.h"

namespace raster::kernels {

namespace {

float luma601(const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
void cbcr(const float c[3], float ch[2]) {
  ch[0] = -0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2];
  ch[1] = 0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2];
}
void rgb(float y, const float ch[2], float c[3]) {
  c[0] = y + 1.402f * ch[1], c[1] = y - 0.344136f * ch[0] - 0.714136f * ch[1], c[2] = y + 1.772f * ch[0];
}
float wheels(float c, float l, float g, float nn, float o) { return std::pow(std::max(c + l * (1.f - c), 0.f), 1.f / g) * nn + o; }

__attribute__((target("avx2"))) inline __m256 clamp8(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));
}

// A chroma key with spill suppression, then the adjustment, eight pixels at a time: the common keyed
// camera (no smoothing, luma key or correction) on straight colour.
struct KeySetup {
  bool spill = false, straight = false;
  bool vanish = false;  // premultiplied output with finite factors: alpha 0 leaves nothing of a pixel
  __m256 zero, two, three, c00, c01, c02, c10, c11, c12, k0, k1, e0, einv, d0v, d1v, sp, kr, kg, kb, half, contrast, sat;
  __m256 o0, o1, o2, black, inv_span, alpha, vop;
  // Squared distances below lo2 key fully (t 0), above hi2 not at all (t 1): there the root and the
  // smooth step give exactly those, so groups that lie wholly outside the soft edge skip them.
  __m256 lo2, hi2;
};

__attribute__((target("avx2"))) inline KeySetup key_setup(const LookParams& L, float op) {
  KeySetup k;
  float kc[2];
  cbcr(L.key_colour, kc);
  const float len = std::sqrt(kc[0] * kc[0] + kc[1] * kc[1]);
  k.spill = len > 0.001f && L.spill > 0.f;
  k.straight = L.straight;
  k.vanish = !L.straight && std::isfinite(L.alpha) && std::isfinite(op);
  const float dir0 = k.spill ? kc[0] / len : 0.f, dir1 = k.spill ? kc[1] / len : 0.f;
  k.zero = _mm256_setzero_ps(), k.two = _mm256_set1_ps(2.f), k.three = _mm256_set1_ps(3.f);
  k.c00 = _mm256_set1_ps(-0.168736f), k.c01 = _mm256_set1_ps(-0.331264f), k.c02 = _mm256_set1_ps(0.5f);
  k.c10 = _mm256_set1_ps(0.5f), k.c11 = _mm256_set1_ps(-0.418688f), k.c12 = _mm256_set1_ps(-0.081312f);
  k.k0 = _mm256_set1_ps(kc[0]), k.k1 = _mm256_set1_ps(kc[1]);
  k.e0 = _mm256_set1_ps(L.similarity), k.einv = _mm256_set1_ps(1.f / (L.smoothness + 0.001f));
  k.d0v = _mm256_set1_ps(dir0), k.d1v = _mm256_set1_ps(dir1), k.sp = _mm256_set1_ps(L.spill);
  k.kr = _mm256_set1_ps(0.299f), k.kg = _mm256_set1_ps(0.587f), k.kb = _mm256_set1_ps(0.114f);
  k.half = _mm256_set1_ps(0.5f), k.contrast = _mm256_set1_ps(L.contrast), k.sat = _mm256_set1_ps(L.saturation);
  k.o0 = _mm256_set1_ps(L.offset[0] + L.offset_all - 0.5f), k.o1 = _mm256_set1_ps(L.offset[1] + L.offset_all - 0.5f);
  k.o2 = _mm256_set1_ps(L.offset[2] + L.offset_all - 0.5f);
  k.black = _mm256_set1_ps(L.black), k.inv_span = _mm256_set1_ps(1.f / std::max(L.white - L.black, 0.004f));
  k.alpha = _mm256_set1_ps(L.alpha), k.vop = _mm256_set1_ps(L.straight ? 1.f : op);
  // Margins far above the rounding of the distance keep the shortcuts on the right side of the edge.
  const float width = L.smoothness + 0.001f, e0 = L.similarity;
  const bool sound = width > 0.f && std::isfinite(1.f / width) && std::isfinite(e0);
  const float lo = e0 * 0.9999f - 1e-6f, hi = (e0 + width) * 1.0001f + 1e-6f;
  k.lo2 = _mm256_set1_ps(sound && lo > 0.f ? lo * lo : -1.f);
  k.hi2 = _mm256_set1_ps(sound && hi > 0.f ? hi * hi : INFINITY);
  return k;
}

// The key's alpha of eight colours (the smooth step of their chroma distance from the key colour), with
// their chroma (h0, h1) for the spill suppression.
__attribute__((target("avx2"), always_inline)) inline __m256 key_alpha8(const KeySetup& k, __m256 R, __m256 G, __m256 B,
                                                                        __m256& h0, __m256& h1) {
  h0 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.c00, R), _mm256_mul_ps(k.c01, G)), _mm256_mul_ps(k.c02, B));
  h1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.c10, R), _mm256_mul_ps(k.c11, G)), _mm256_mul_ps(k.c12, B));
  __m256 dx = _mm256_sub_ps(h0, k.k0), dy = _mm256_sub_ps(h1, k.k1);
  const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
  const __m256 out = _mm256_cmp_ps(d2, k.hi2, _CMP_GT_OQ);
  if (_mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(d2, k.lo2, _CMP_LT_OQ), out)) == 0xff)
    return _mm256_and_ps(out, _mm256_set1_ps(1.f));
  __m256 d = _mm256_sqrt_ps(d2);
  __m256 t = clamp8(_mm256_mul_ps(_mm256_sub_ps(d, k.e0), k.einv));
  return _mm256_mul_ps(_mm256_mul_ps(t, t), _mm256_sub_ps(k.three, _mm256_mul_ps(k.two, t)));
}

// Returns true when the eight pixels are keyed out entirely in premultiplied output: all four channels
// are 0 then and the rest of the work is skipped (it would multiply everything by 0). With `given`, the
// key's alpha is that (smoothed over neighbours) instead of the pixels' own.
__attribute__((target("avx2"), always_inline)) inline bool key8(const KeySetup& k, __m256& R, __m256& G, __m256& B,
                                                                __m256& A, const float* given = nullptr) {
  __m256 h0, h1;
  const __m256 own = key_alpha8(k, R, G, B, h0, h1);
  A = _mm256_mul_ps(A, given ? _mm256_loadu_ps(given) : own);
  if (k.vanish && _mm256_movemask_ps(_mm256_cmp_ps(A, k.zero, _CMP_EQ_OQ)) == 0xff) {
    R = G = B = A = k.zero;
    return true;
  }
  if (k.spill) {
    __m256 pr = _mm256_add_ps(_mm256_mul_ps(h0, k.d0v), _mm256_mul_ps(h1, k.d1v));
    __m256 cut = _mm256_mul_ps(_mm256_max_ps(pr, k.zero), k.sp);  // nothing where the colour leans away
    __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.kr, R), _mm256_mul_ps(k.kg, G)), _mm256_mul_ps(k.kb, B));
    __m256 s0 = _mm256_sub_ps(h0, _mm256_mul_ps(k.d0v, cut)), s1 = _mm256_sub_ps(h1, _mm256_mul_ps(k.d1v, cut));
    __m256 mask = _mm256_cmp_ps(pr, k.zero, _CMP_GT_OQ);
    __m256 nr = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.402f), s1));
    __m256 ng = _mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(_mm256_set1_ps(0.344136f), s0)),
                              _mm256_mul_ps(_mm256_set1_ps(0.714136f), s1));
    __m256 nb = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.772f), s0));
    R = _mm256_blendv_ps(R, nr, mask), G = _mm256_blendv_ps(G, ng, mask), B = _mm256_blendv_ps(B, nb, mask);
  }
  R = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(R, k.o0), k.contrast), k.half);
  G = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(G, k.o1), k.contrast), k.half);
  B = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(B, k.o2), k.contrast), k.half);
  __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.kr, R), _mm256_mul_ps(k.kg, G)), _mm256_mul_ps(k.kb, B));
#define TV_LEVEL(c) \
  clamp8(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(c, y), k.sat)), k.black), k.inv_span))
  R = TV_LEVEL(R), G = TV_LEVEL(G), B = TV_LEVEL(B);
#undef TV_LEVEL
  __m256 al = _mm256_mul_ps(clamp8(_mm256_mul_ps(A, k.alpha)), k.vop);
  if (!k.straight) R = _mm256_mul_ps(R, al), G = _mm256_mul_ps(G, al), B = _mm256_mul_ps(B, al);
  A = al;
  return false;
}

// Returns how many pixels were done.
__attribute__((target("avx2"))) int32_t chroma_key_avx2(const LookParams& L, float op, float* r, float* g, float* b,
                                                        float* a, int32_t n, const float* given) {
  const KeySetup k = key_setup(L, op);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 R = _mm256_loadu_ps(r + x), G = _mm256_loadu_ps(g + x), B = _mm256_loadu_ps(b + x), A = _mm256_loadu_ps(a + x);
    key8(k, R, G, B, A, given ? given + x : nullptr);
    _mm256_storeu_ps(r + x, R), _mm256_storeu_ps(g + x, G), _mm256_storeu_ps(b + x, B), _mm256_storeu_ps(a + x, A);
  }
  return x;
}

// Byte `shift` bits up in each pixel, as the sampler's 0..1 value.
__attribute__((target("avx2"), always_inline)) inline __m256 unit8(__m256i px, int shift) {
  __m256i v = _mm256_and_si256(_mm256_srli_epi32(px, shift), _mm256_set1_epi32(255));
  return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(1.f / 255.f));
}

// hscale_rgba() of one channel at eight taps: texels a and b (`shift` bits up), b weighted by f.
__attribute__((target("avx2"), always_inline)) inline __m256 tap8(__m256i a, __m256i b, __m256 f, int shift) {
  const __m256i byte = _mm256_set1_epi32(255);
  __m256 x = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(a, shift), byte));
  __m256 y = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(b, shift), byte));
  return _mm256_mul_ps(_mm256_add_ps(x, _mm256_mul_ps(_mm256_sub_ps(y, x), f)), _mm256_set1_ps(1.f / 255.f));
}

// One channel of two source rows' taps, blended as vlerp() blends them; with one row (fy 0, which
// leaves the upper row's value as it is) only the upper row's taps.
template <bool kTwoRows>
__attribute__((target("avx2"), always_inline)) inline __m256 rows8(const __m256i t[4], __m256 f, __m256 fy, int shift) {
  __m256 a = tap8(t[0], t[1], f, shift);
  if (!kTwoRows) return a;
  __m256 b = tap8(t[2], t[3], f, shift);
  return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fy));
}

// One channel of blend_over()'s "over" for eight pixels, its level back in place. Over a clear target
// (kClear) the target's part is 0 and adds nothing.
template <bool kClear>
__attribute__((target("avx2"), always_inline)) inline __m256i over_level(__m256 c, __m256i o, int shift, __m256 keep) {
  const __m256 k255 = _mm256_set1_ps(255.f), zero = _mm256_setzero_ps(), half = _mm256_set1_ps(0.5f);
  __m256 v = _mm256_mul_ps(c, k255);
  if (!kClear) {
    __m256 p = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(o, shift), _mm256_set1_epi32(255)));
    v = _mm256_add_ps(v, _mm256_mul_ps(p, keep));
  }
  v = _mm256_add_ps(v, half);
  v = _mm256_min_ps(_mm256_max_ps(v, zero), k255);
  return _mm256_slli_epi32(_mm256_cvttps_epi32(v), shift);
}

// Eight pixels from their taps (t: first and second texels of the upper row, then of the lower one):
// the steps of the separable path (hscale_rgba, vlerp, the key, blend_over) with their operations in the
// same order, so the levels are theirs.
template <bool kTwoRows>
__attribute__((target("avx2"), always_inline)) inline void key_over8(const KeySetup& k, const __m256i t[4], __m256 f,
                                                                     __m256 fy, bool bgra, uint8_t* dst) {
  const int ir = bgra ? 16 : 0, ib = bgra ? 0 : 16;
  __m256 R = rows8<kTwoRows>(t, f, fy, ir), G = rows8<kTwoRows>(t, f, fy, 8), B = rows8<kTwoRows>(t, f, fy, ib);
  __m256 A = rows8<kTwoRows>(t, f, fy, 24);
  if (key8(k, R, G, B, A)) return;  // "over" with nothing leaves the target as it is
  __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.f), A);
  __m256i px;
  if (_mm256_testz_si256(o, o))
    px = _mm256_or_si256(_mm256_or_si256(over_level<true>(R, o, 0, keep), over_level<true>(G, o, 8, keep)),
                         _mm256_or_si256(over_level<true>(B, o, 16, keep), over_level<true>(A, o, 24, keep)));
  else
    px = _mm256_or_si256(_mm256_or_si256(over_level<false>(R, o, 0, keep), over_level<false>(G, o, 8, keep)),
                         _mm256_or_si256(over_level<false>(B, o, 16, keep), over_level<false>(A, o, 24, keep)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
}

// Taps that advance one texel a pixel (second texel the next one) are read as two runs of eight; the
// rest, the right edge's clamped taps and the last few pixels, texel by texel.
template <bool kTwoRows>
__attribute__((target("avx2"))) void rgba_key_over_t(const LookParams& L, float op, const uint8_t* row0,
                                                        const uint8_t* row1, const int32_t* i0, const int32_t* i1,
                                                        const float* f, float fy, int32_t n, bool bgra, uint8_t* dst) {
  const KeySetup k = key_setup(L, op);
  const __m256 vfy = _mm256_set1_ps(fy);
  const uint32_t* u0 = reinterpret_cast<const uint32_t*>(row0);
  const uint32_t* u1 = reinterpret_cast<const uint32_t*>(row1);
  for (int32_t x = 0; x < n; x += 8) {
    const int32_t m = std::min(8, n - x);
    __m256i t[4] = {};
    __m256 w;
    uint8_t* out = dst + x * 4;
    alignas(32) uint32_t o[8] = {};
    if (m == 8 && i0[x + 7] == i0[x] + 7 && i1[x] == i0[x] + 1 && i1[x + 7] == i0[x] + 8) {
      t[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u0 + i0[x]));
      t[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u0 + i0[x] + 1));
      if (kTwoRows) {
        t[2] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u1 + i0[x]));
        t[3] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u1 + i0[x] + 1));
      }
      w = _mm256_loadu_ps(f + x);
    } else {
      alignas(32) uint32_t a[8] = {}, b[8] = {}, c[8] = {}, d[8] = {};
      alignas(32) float g[8] = {};
      for (int32_t j = 0; j < m; ++j)
        a[j] = u0[i0[x + j]], b[j] = u0[i1[x + j]], c[j] = u1[i0[x + j]], d[j] = u1[i1[x + j]], g[j] = f[x + j];
      t[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
      t[1] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
      t[2] = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
      t[3] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d));
      w = _mm256_load_ps(g);
    }
    if (m == 8) {
      key_over8<kTwoRows>(k, t, w, vfy, bgra, out);
      continue;
    }
    std::memcpy(o, out, size_t(m) * 4);
    key_over8<kTwoRows>(k, t, w, vfy, bgra, reinterpret_cast<uint8_t*>(o));
    std::memcpy(out, o, size_t(m) * 4);
  }
}

void rgba_key_over_avx2(const LookParams& L, float op, const uint8_t* row0, const uint8_t* row1, const int32_t* i0,
                        const int32_t* i1, const float* f, float fy, int32_t n, bool bgra, uint8_t* dst) {
  (fy == 0.f ? rgba_key_over_t<false> : rgba_key_over_t<true>)(L, op, row0, row1, i0, i1, f, fy, n, bgra, dst);
}

}  // namespace

bool rgba_key_over(const LayerDraw& d, const uint8_t* row0, const uint8_t* row1, const int32_t* i0, const int32_t* i1,
                   const float* f, float fy, int32_t n, bool bgra, uint8_t* dst) {
  const LookParams& L = d.look;
  if (!kAvx2 || d.program != PixelProgram::Look || !L.chroma_key || L.luma_key || L.correct || d.wipe.edge >= 0.f ||
      d.premultiplied || d.two_plane)
    return false;
  rgba_key_over_avx2(L, d.opacity, row0, row1, i0, i1, f, fy, n, bgra, dst);
  return true;
}

__attribute__((target("avx2"))) void key_alphas_avx2(const LookParams& L, const float* r, const float* g,
                                                    const float* b, int32_t n, float* out) {
  const KeySetup k = key_setup(L, 1.f);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 h0, h1;
    _mm256_storeu_ps(out + x, key_alpha8(k, _mm256_loadu_ps(r + x), _mm256_loadu_ps(g + x), _mm256_loadu_ps(b + x), h0, h1));
  }
  float kc[2];
  cbcr(L.key_colour, kc);
  for (; x < n; ++x) {
    const float c[3] = {r[x], g[x], b[x]};
    float ch[2];
    cbcr(c, ch);
    const float d0 = ch[0] - kc[0], d1 = ch[1] - kc[1];
    out[x] = smoothstep(L.similarity, L.similarity + L.smoothness + 0.001f, std::sqrt(d0 * d0 + d1 * d1));
  }
}

void key_alphas(const LookParams& L, const float* r, const float* g, const float* b, int32_t n, float* out) {
  key_alphas_avx2(L, r, g, b, n, out);
}

void shade_look(const LayerDraw& d, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied,
                const float* su, const float* sv, const float* key) {
  const LookParams L = d.look;  // a copy no write to the span can touch, so the loop keeps it in registers
  const float op = d.opacity;
  if (kAvx2 && !premultiplied && !L.chroma_key && !L.luma_key && !L.correct && !L.straight) {
    int32_t done = look_adjust_avx2(L, op, r, g, b, a, n);
    r += done, g += done, b += done, a += done, n -= done;
    if (su) su += done;
    if (sv) sv += done;
  }
  const int smooth = L.key_smoothing;
  if (kAvx2 && !premultiplied && L.chroma_key && !L.luma_key && !L.correct && (key || !(smooth >= 1 && su && sv))) {
    int32_t done = chroma_key_avx2(L, op, r, g, b, a, n, key);
    r += done, g += done, b += done, a += done, n -= done;
    if (key) key += done;
  }
  float kc[2];
  cbcr(L.key_colour, kc);
  auto keyA = [&](const float c[3]) {
    float ch[2];
    cbcr(c, ch);
    float d0 = ch[0] - kc[0], d1 = ch[1] - kc[1];
    return smoothstep(L.similarity, L.similarity + L.smoothness + 0.001f, std::sqrt(d0 * d0 + d1 * d1));
  };
  auto keyA_at = [&](float u, float v) {
    float c[4];
    fetch_colour(d, u, v, c);
    if (premultiplied && c[3] > 0.f) c[0] /= c[3], c[1] /= c[3], c[2] /= c[3];
    return keyA(c);
  };
  const int sw = L.switches;
  for (int32_t x = 0; x < n; ++x) {
    float c[3] = {r[x], g[x], b[x]}, A = a[x];
    if (premultiplied && A > 0.f) c[0] /= A, c[1] /= A, c[2] /= A;
    if (L.chroma_key) {
      float k = key ? key[x] : keyA(c);
      if (!key && smooth >= 1 && su && sv) {
        float tx = L.texel[0] * (smooth >= 2 ? 1.5f : 1.f), ty = L.texel[1] * (smooth >= 2 ? 1.5f : 1.f);
        float u = su[x], v = sv[x];
        float sum = keyA_at(u + tx, v) + keyA_at(u - tx, v) + keyA_at(u, v + ty) + keyA_at(u, v - ty);
        if (smooth >= 2) {
          sum += keyA_at(u + tx, v + ty) + keyA_at(u - tx, v - ty) + keyA_at(u + tx, v - ty) + keyA_at(u - tx, v + ty);
          k = (4.f * k + sum) / 12.f;
        } else {
          k = (2.f * k + sum) / 6.f;
        }
      }
      A *= k;
      float len = std::sqrt(kc[0] * kc[0] + kc[1] * kc[1]);
      if (len > 0.001f && L.spill > 0.f) {
        float dir[2] = {kc[0] / len, kc[1] / len}, ch[2];
        cbcr(c, ch);
        float pr = ch[0] * dir[0] + ch[1] * dir[1];
        if (pr > 0.f) {
          ch[0] -= dir[0] * pr * L.spill, ch[1] -= dir[1] * pr * L.spill;
          rgb(luma601(c), ch, c);
        }
      }
    }
    if (L.luma_key) {
      float k = smoothstep(L.luma_threshold, L.luma_threshold + L.luma_softness + 0.001f, luma601(c));
      A *= L.luma_key_inverted ? 1.f - k : k;
    }
    for (int i = 0; i < 3; ++i) c[i] = (c[i] + L.offset[i] + L.offset_all - 0.5f) * L.contrast + 0.5f;
    float y = luma601(c);
    float span = std::max(L.white - L.black, 0.004f);
    for (int i = 0; i < 3; ++i) c[i] = (y + (c[i] - y) * L.saturation - L.black) / span;
    if (L.correct) {
      for (int i = 0; i < 3; ++i) {
        c[i] = clamp01(c[i]);
        if (sw & LookParams::kChannelGain) c[i] *= L.channel_gain[i];
      }
      float c0[3] = {c[0], c[1], c[2]};
      for (int i = 0; i < 3; ++i) c[i] = wheels(c[i], L.lift[i], L.gamma[i], L.gain[i], L.wheel_offset[i]);
      if (sw & LookParams::kSecondWheels) {
        float m[3];
        for (int i = 0; i < 3; ++i) m[i] = wheels(c0[i], L.second_lift, L.second_gamma, L.second_gain, L.second_offset);
        float yM = luma601(m), ch[2];
        cbcr(c, ch);
        rgb(yM + (luma601(c) - yM) * L.luma_mix, ch, c);
      }
      for (int i = 0; i < 3; ++i) c[i] = (c[i] - L.correct_pivot) * L.correct_contrast + L.correct_pivot;
      if (sw & LookParams::kShadowsHighlights) {
        float yy = luma601(c);
        float add = L.shadows * (1.f - smoothstep(0.f, 0.55f, yy)) + L.highlights * smoothstep(0.45f, 1.f, yy);
        for (int i = 0; i < 3; ++i) c[i] += add;
      }
      float ch[2], rot[2];
      cbcr(c, ch);
      rot[0] = (ch[0] * L.hue_cos - ch[1] * L.hue_sin) * L.chroma;
      rot[1] = (ch[0] * L.hue_sin + ch[1] * L.hue_cos) * L.chroma;
      if (sw & LookParams::kBoost) {
        float boost = 1.f + L.boost * (1.f - smoothstep(0.f, 0.22f, std::sqrt(rot[0] * rot[0] + rot[1] * rot[1])));
        rot[0] *= boost, rot[1] *= boost;
      }
      rgb(luma601(c), rot, c);
    }
    for (float& v : c) v = clamp01(v);
    float al = clamp01(A * L.alpha);
    if (L.straight) {
      r[x] = c[0], g[x] = c[1], b[x] = c[2], a[x] = al;
      continue;
    }
    al *= op;
    r[x] = c[0] * al, g[x] = c[1] * al, b[x] = c[2] * al, a[x] = al;
  }
}

}  // namespace raster::kernels
