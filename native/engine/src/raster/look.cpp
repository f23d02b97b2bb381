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
// camera (no smoothing, luma key or correction) on straight colour. Returns how many pixels were done.
__attribute__((target("avx2"))) int32_t chroma_key_avx2(const LookParams& L, float op, float* r, float* g, float* b,
                                                        float* a, int32_t n) {
  float kc[2];
  cbcr(L.key_colour, kc);
  const float len = std::sqrt(kc[0] * kc[0] + kc[1] * kc[1]);
  const bool spill = len > 0.001f && L.spill > 0.f;
  const float dir0 = spill ? kc[0] / len : 0.f, dir1 = spill ? kc[1] / len : 0.f;
  const __m256 zero = _mm256_setzero_ps(), two = _mm256_set1_ps(2.f), three = _mm256_set1_ps(3.f);
  const __m256 c00 = _mm256_set1_ps(-0.168736f), c01 = _mm256_set1_ps(-0.331264f), c02 = _mm256_set1_ps(0.5f);
  const __m256 c10 = _mm256_set1_ps(0.5f), c11 = _mm256_set1_ps(-0.418688f), c12 = _mm256_set1_ps(-0.081312f);
  const __m256 k0 = _mm256_set1_ps(kc[0]), k1 = _mm256_set1_ps(kc[1]);
  const __m256 e0 = _mm256_set1_ps(L.similarity), einv = _mm256_set1_ps(1.f / (L.smoothness + 0.001f));
  const __m256 d0v = _mm256_set1_ps(dir0), d1v = _mm256_set1_ps(dir1), sp = _mm256_set1_ps(L.spill);
  const __m256 kr = _mm256_set1_ps(0.299f), kg = _mm256_set1_ps(0.587f), kb = _mm256_set1_ps(0.114f);
  const __m256 half = _mm256_set1_ps(0.5f), contrast = _mm256_set1_ps(L.contrast), sat = _mm256_set1_ps(L.saturation);
  const __m256 o0 = _mm256_set1_ps(L.offset[0] + L.offset_all - 0.5f), o1 = _mm256_set1_ps(L.offset[1] + L.offset_all - 0.5f);
  const __m256 o2 = _mm256_set1_ps(L.offset[2] + L.offset_all - 0.5f);
  const __m256 black = _mm256_set1_ps(L.black), inv_span = _mm256_set1_ps(1.f / std::max(L.white - L.black, 0.004f));
  const __m256 alpha = _mm256_set1_ps(L.alpha), vop = _mm256_set1_ps(L.straight ? 1.f : op);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 R = _mm256_loadu_ps(r + x), G = _mm256_loadu_ps(g + x), B = _mm256_loadu_ps(b + x), A = _mm256_loadu_ps(a + x);
    __m256 h0 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c00, R), _mm256_mul_ps(c01, G)), _mm256_mul_ps(c02, B));
    __m256 h1 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c10, R), _mm256_mul_ps(c11, G)), _mm256_mul_ps(c12, B));
    __m256 dx = _mm256_sub_ps(h0, k0), dy = _mm256_sub_ps(h1, k1);
    __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
    __m256 t = clamp8(_mm256_mul_ps(_mm256_sub_ps(d, e0), einv));
    A = _mm256_mul_ps(A, _mm256_mul_ps(_mm256_mul_ps(t, t), _mm256_sub_ps(three, _mm256_mul_ps(two, t))));
    if (spill) {
      __m256 pr = _mm256_add_ps(_mm256_mul_ps(h0, d0v), _mm256_mul_ps(h1, d1v));
      __m256 cut = _mm256_mul_ps(_mm256_max_ps(pr, zero), sp);  // nothing where the colour leans away
      __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, R), _mm256_mul_ps(kg, G)), _mm256_mul_ps(kb, B));
      __m256 s0 = _mm256_sub_ps(h0, _mm256_mul_ps(d0v, cut)), s1 = _mm256_sub_ps(h1, _mm256_mul_ps(d1v, cut));
      __m256 mask = _mm256_cmp_ps(pr, zero, _CMP_GT_OQ);
      __m256 nr = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.402f), s1));
      __m256 ng = _mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(_mm256_set1_ps(0.344136f), s0)),
                                _mm256_mul_ps(_mm256_set1_ps(0.714136f), s1));
      __m256 nb = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(1.772f), s0));
      R = _mm256_blendv_ps(R, nr, mask), G = _mm256_blendv_ps(G, ng, mask), B = _mm256_blendv_ps(B, nb, mask);
    }
    R = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(R, o0), contrast), half);
    G = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(G, o1), contrast), half);
    B = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(B, o2), contrast), half);
    __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, R), _mm256_mul_ps(kg, G)), _mm256_mul_ps(kb, B));
#define TV_LEVEL(c) clamp8(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(y, _mm256_mul_ps(_mm256_sub_ps(c, y), sat)), black), inv_span))
    R = TV_LEVEL(R), G = TV_LEVEL(G), B = TV_LEVEL(B);
#undef TV_LEVEL
    __m256 al = _mm256_mul_ps(clamp8(_mm256_mul_ps(A, alpha)), vop);
    if (!L.straight) R = _mm256_mul_ps(R, al), G = _mm256_mul_ps(G, al), B = _mm256_mul_ps(B, al);
    _mm256_storeu_ps(r + x, R), _mm256_storeu_ps(g + x, G), _mm256_storeu_ps(b + x, B), _mm256_storeu_ps(a + x, al);
  }
  return x;
}

}  // namespace

void shade_look(const LayerDraw& d, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied,
                const float* su, const float* sv) {
  const LookParams L = d.look;  // a copy no write to the span can touch, so the loop keeps it in registers
  const float op = d.opacity;
  if (kAvx2 && !premultiplied && !L.chroma_key && !L.luma_key && !L.correct && !L.straight) {
    int32_t done = look_adjust_avx2(L, op, r, g, b, a, n);
    r += done, g += done, b += done, a += done, n -= done;
    if (su) su += done;
    if (sv) sv += done;
  }
  const int smooth = L.key_smoothing;
  if (kAvx2 && !premultiplied && L.chroma_key && !L.luma_key && !L.correct && !(smooth >= 1 && su && sv)) {
    int32_t done = chroma_key_avx2(L, op, r, g, b, a, n);
    r += done, g += done, b += done, a += done, n -= done;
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
      float k = keyA(c);
      if (smooth >= 1 && su && sv) {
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
