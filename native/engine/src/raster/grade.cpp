// The layer program's feed effects: a chroma key with spill suppression, then the grade (lift, gamma
// and gain per channel, temperature and tint, contrast about a pivot, saturation).
#include "raster/layer_rows.h"

namespace raster::kernels {

void feed_effects(const FeedEffects& settings, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied) {
  const FeedEffects fx = settings;  // a copy no write to the span can touch, so the loop keeps it in registers
  auto cc = [](float R, float G, float B, float& u, float& v) {
    u = -0.169f * R - 0.331f * G + 0.5f * B;
    v = 0.5f * R - 0.419f * G - 0.081f * B;
  };
  float ku, kv;
  cc(fx.key[0], fx.key[1], fx.key[2], ku, kv);
  float inv[3];
  for (int c = 0; c < 3; ++c) inv[c] = 1.f / std::max(fx.gamma[c], 0.04f);
  for (int32_t x = 0; x < n; ++x) {
    float A = a[x];
    float c[3] = {r[x], g[x], b[x]};
    if (premultiplied && A > 0.f)
      for (float& v : c) v /= A;
    if (fx.key_on) {
      float u, v;
      cc(c[0], c[1], c[2], u, v);
      float d = std::sqrt((u - ku) * (u - ku) + (v - kv) * (v - kv));
      A *= smoothstep(fx.similarity, fx.similarity + fx.smoothness + 0.001f, d);
      float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
      float t = fx.spill * (1.f - A);
      for (float& v2 : c) v2 = v2 + (l - v2) * t;
    }
    for (int k = 0; k < 3; ++k) {
      float v = c[k] + fx.lift[k] * (1.f - c[k]);
      v = std::pow(std::max(v, 0.f), inv[k]);
      c[k] = v * fx.gain[k];
    }
    c[0] += fx.temp, c[1] += fx.tint, c[2] -= fx.temp;
    for (float& v : c) v = (v - fx.pivot) * fx.contrast + fx.pivot;
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (float& v : c) v = clamp01(l + (v - l) * fx.saturation);
    if (premultiplied)
      for (float& v : c) v *= A;
    r[x] = c[0], g[x] = c[1], b[x] = c[2], a[x] = A;
  }
}

}  // namespace raster::kernels
