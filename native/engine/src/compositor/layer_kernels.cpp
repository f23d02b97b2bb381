#include "compositor/layer_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "raster/kernel_math.h"

namespace compositor {

using raster::Format;
using raster::Plane;

using raster::clamp01;
using raster::clamp255;

namespace {

constexpr int kBandRows = 32;  // even, so a band holds whole CbCr rows

float sat(float v) { return clamp01(v); }
float smoothstep(float e0, float e1, float x) {
  float t = sat((x - e0) / (e1 - e0));
  return t * t * (3.f - 2.f * t);
}

// Source rows scaled horizontally to the span, kept while the next output rows still need them.
struct RowCache {
  int32_t id[2] = {-1, -1};
  std::vector<float> ch[2][4];  // per slot, per channel (0..1)
  void reset() { id[0] = id[1] = -1; }
  void fit(size_t n, int channels) {
    for (auto& slot : ch)
      for (int c = 0; c < channels; ++c)
        if (slot[c].size() < n) slot[c].resize(n);
  }
};

// Per-thread rows of work, sized to the widest span.
struct Scratch {
  std::vector<float> r, g, b, a;  // the span's colour, one array per channel
  std::vector<float> su, sv;      // where each pixel sampled its layer (per-pixel path)
  RowCache tex, uv;
  void fit(size_t span) {
    if (r.size() < span) r.resize(span), g.resize(span), b.resize(span), a.resize(span), su.resize(span), sv.resize(span);
  }
};
thread_local Scratch tls;

// One tap pair of the bilinear sampler along an axis: texel index i0, i1 and the weight of i1.
struct Taps {
  std::vector<int32_t> i0, i1;
  std::vector<float> f;
  // Groups of 8 outputs whose taps fall inside one 16-byte window of the row: the window's first texel
  // (-1 when the group does not fit) and byte shuffles that pick the i0 and i1 texels of each channel.
  std::vector<int32_t> gbase;
  std::vector<uint8_t> gmask;  // 16 bytes per channel per group: 8 at i0, then 8 at i1
};

// Builds the 16-byte windows for planes of 1 (Y) or 2 (CbCr) bytes a texel.
void build_groups(Taps& t, int32_t texel_bytes, int32_t row_texels) {
  int32_t n = static_cast<int32_t>(t.i0.size()), groups = n / 8, channels = texel_bytes;
  t.gbase.assign(groups, -1);
  t.gmask.assign(static_cast<size_t>(groups) * 16 * channels, 0);
  if (texel_bytes != 1 && texel_bytes != 2) return;
  for (int32_t g = 0; g < groups; ++g) {
    int32_t base = std::min(t.i0[g * 8], t.i1[g * 8]);
    bool fits = (base + 16 / texel_bytes) <= row_texels;
    for (int32_t k = 0; k < 8 && fits; ++k) {
      int32_t a = t.i0[g * 8 + k] - base, b = t.i1[g * 8 + k] - base;
      if (a < 0 || b < 0 || a * texel_bytes + texel_bytes > 16 || b * texel_bytes + texel_bytes > 16) fits = false;
    }
    if (!fits) continue;
    t.gbase[g] = base;
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t k = 0; k < 8; ++k) {
        uint8_t* m = &t.gmask[(static_cast<size_t>(g) * channels + c) * 16];
        m[k] = static_cast<uint8_t>((t.i0[g * 8 + k] - base) * texel_bytes + c);
        m[8 + k] = static_cast<uint8_t>((t.i1[g * 8 + k] - base) * texel_bytes + c);
      }
  }
}

void taps_at(float t, int32_t size, int32_t& i0, int32_t& i1, float& f) {
  t = t > -1e7f ? t : -1e7f;  // far outside (or not a number) clamps to the edge texel all the same
  t = t < 1e7f ? t : 1e7f;
  float fl = std::floor(t);
  f = t - fl;
  int32_t a = static_cast<int32_t>(fl);
  i0 = std::clamp(a, 0, size - 1);
  i1 = std::clamp(a + 1, 0, size - 1);
}

enum class Kind { Rgba, Bgra, Nv12, P010, Generic };

// A draw made ready for the rows: its kind, its pixel range and its tables.
struct Prepared {
  const LayerDraw* d = nullptr;
  bool solid = false;   // letterbox black
  bool placed = false;  // per-pixel path through the inverse of the quad's mapping
  Kind kind = Kind::Generic;
  bool opaque = false;  // every covered pixel ends up with alpha 1: no need to read the target
  bool identity = false;  // one source texel per pixel across the span (graphics at their own size)
  bool blend_rgba = false;  // a scaled RGBA layer blended straight from the scaled rows
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // covered pixels (x1, y1 exclusive) after clipping
  // axis-aligned: pixel rectangle and source mapping
  float X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
  float cx0 = 0, cy0 = 0, cx1 = 1, cy1 = 1;  // source uv window (crop)
  bool mirror = false;
  Taps cols, ccols;  // columns of tex and of tex_uv
  // placed: pixel = M * c + t; c = Minv * (pixel - t)
  float m00 = 0, m01 = 0, m10 = 0, m11 = 0, tx = 0, ty = 0;
  float i00 = 0, i01 = 0, i10 = 0, i11 = 0;
};

// ---- sampling -------------------------------------------------------------------------------------------

// Generic bilinear clamp sample of a plane at uv: up to 4 channels as 0..1 floats.
void sample(const Plane& p, float u, float v, float out[4]) {
  int32_t w = static_cast<int32_t>(p.width), h = static_cast<int32_t>(p.height);
  int32_t x0, x1, y0, y1;
  float fx, fy;
  taps_at(u * w - 0.5f, w, x0, x1, fx);
  taps_at(v * h - 0.5f, h, y0, y1, fy);
  auto fetch = [&](int32_t x, int32_t y, float c[4]) {
    const uint8_t* row = p.data + static_cast<uint64_t>(y) * p.pitch;
    switch (p.format) {
      case Format::RGBA8: for (int k = 0; k < 4; ++k) c[k] = row[x * 4 + k] / 255.f; break;
      case Format::BGRA8:
        c[0] = row[x * 4 + 2] / 255.f, c[1] = row[x * 4 + 1] / 255.f, c[2] = row[x * 4] / 255.f, c[3] = row[x * 4 + 3] / 255.f;
        break;
      case Format::R8: c[0] = row[x] / 255.f, c[1] = c[2] = 0, c[3] = 1; break;
      case Format::RG8: c[0] = row[x * 2] / 255.f, c[1] = row[x * 2 + 1] / 255.f, c[2] = 0, c[3] = 1; break;
      case Format::R16: {
        uint16_t s;
        std::memcpy(&s, row + x * 2, 2);
        c[0] = s / 65535.f, c[1] = c[2] = 0, c[3] = 1;
        break;
      }
      case Format::RG16: {
        uint16_t s[2];
        std::memcpy(s, row + x * 4, 4);
        c[0] = s[0] / 65535.f, c[1] = s[1] / 65535.f, c[2] = 0, c[3] = 1;
        break;
      }
      case Format::UYVY: {
        // Read as its picture: the pair's chroma with this pixel's luma, limited-range BT.709.
        const uint8_t* q = row + (x / 2) * 4;
        float yy = q[1 + 2 * (x & 1)], cb = q[0], cr = q[2];
        float l = (yy - 16.f) / 219.f, bb = (cb - 128.f) / 224.f, rr = (cr - 128.f) / 224.f;
        c[0] = sat(l + 1.5748f * rr), c[1] = sat(l - 0.1873f * bb - 0.4681f * rr), c[2] = sat(l + 1.8556f * bb), c[3] = 1;
        break;
      }
      default: c[0] = c[1] = c[2] = 0, c[3] = 0; break;
    }
  };
  float a[4], b[4], c[4], d[4];
  fetch(x0, y0, a);
  fetch(x1, y0, b);
  fetch(x0, y1, c);
  fetch(x1, y1, d);
  for (int k = 0; k < 4; ++k) {
    float top = a[k] + (b[k] - a[k]) * fx, bot = c[k] + (d[k] - c[k]) * fx;
    out[k] = top + (bot - top) * fy;
  }
}

// The layer's colour at uv as the layer programs read it: two-plane layers converted with the
// limited-range BT.709 formula (alpha 1), one-plane layers as sampled.
void fetch_colour(const LayerDraw& d, float su, float sv, float out[4]) {
  sample(d.tex, su, sv, out);
  if (d.params[1] <= 0.5f) return;
  float uv[4];
  sample(d.tex_uv, su, sv, uv);
  float l = (255.f * out[0] - 16.f) / 219.f, cb = (255.f * uv[0] - 128.f) / 224.f, cr = (255.f * uv[1] - 128.f) / 224.f;
  out[0] = clamp01(l + 1.5748f * cr), out[1] = clamp01(l - 0.1873f * cb - 0.4681f * cr), out[2] = clamp01(l + 1.8556f * cb);
  out[3] = 1.f;
}

// Horizontal taps of one source row into channel rows (0..1): t0 = index i0, t1 = i1, f = weight of i1.
TV_HOT void hscale_rgba(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n,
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
    c3[x] = (a3 + (b3 - a3) * w) * k;
  }
}

TV_HOT void hscale_r8(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0) {
  constexpr float k = 1.f / 255.f;
  for (int32_t x = 0; x < n; ++x) {
    float a = row[i0[x]], b = row[i1[x]];
    c0[x] = (a + (b - a) * f[x]) * k;
  }
}

TV_HOT void hscale_rg8(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0,
                       float* c1) {
  const uint16_t* p = reinterpret_cast<const uint16_t*>(row);
  constexpr float k = 1.f / 255.f;
  for (int32_t x = 0; x < n; ++x) {
    uint16_t a = p[i0[x]], b = p[i1[x]];
    float w = f[x];
    float a0 = static_cast<float>(a & 255), a1 = static_cast<float>(a >> 8);
    float b0 = static_cast<float>(b & 255), b1 = static_cast<float>(b >> 8);
    c0[x] = (a0 + (b0 - a0) * w) * k;
    c1[x] = (a1 + (b1 - a1) * w) * k;
  }
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

// One group of 8 outputs from a 16-byte window: bilinear taps of channel c, scaled to 0..1.
__attribute__((target("avx2"))) inline __m256 group_taps(__m128i window, const uint8_t* mask, const float* f) {
  __m128i sh = _mm_shuffle_epi8(window, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
  __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sh));
  __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sh, 8)));
  __m256 r = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_loadu_ps(f)));
  return _mm256_mul_ps(r, _mm256_set1_ps(1.f / 255.f));
}

__attribute__((target("avx2"))) void hscale_r8_avx2(const uint8_t* row, const Taps& t, int32_t n, float* c0) {
  int32_t groups = static_cast<int32_t>(t.gbase.size());
  for (int32_t g = 0; g < groups; ++g) {
    int32_t base = t.gbase[g], x = g * 8;
    if (base < 0) {
      hscale_r8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, 8, c0 + x);
      continue;
    }
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base));
    _mm256_storeu_ps(c0 + x, group_taps(w, &t.gmask[static_cast<size_t>(g) * 16], t.f.data() + x));
  }
  int32_t x = groups * 8;
  hscale_r8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, n - x, c0 + x);
}

__attribute__((target("avx2"))) void hscale_rg8_avx2(const uint8_t* row, const Taps& t, int32_t n, float* c0, float* c1) {
  int32_t groups = static_cast<int32_t>(t.gbase.size());
  for (int32_t g = 0; g < groups; ++g) {
    int32_t base = t.gbase[g], x = g * 8;
    if (base < 0) {
      hscale_rg8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, 8, c0 + x, c1 + x);
      continue;
    }
    __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base * 2));
    const uint8_t* m = &t.gmask[static_cast<size_t>(g) * 32];
    _mm256_storeu_ps(c0 + x, group_taps(w, m, t.f.data() + x));
    _mm256_storeu_ps(c1 + x, group_taps(w, m + 16, t.f.data() + x));
  }
  int32_t x = groups * 8;
  hscale_rg8(row, t.i0.data() + x, t.i1.data() + x, t.f.data() + x, n - x, c0 + x, c1 + x);
}

void hscale_y(const uint8_t* row, const Taps& t, int32_t n, float* c0) {
  if (kAvx2) hscale_r8_avx2(row, t, n, c0);
  else hscale_r8(row, t.i0.data(), t.i1.data(), t.f.data(), n, c0);
}

void hscale_uv(const uint8_t* row, const Taps& t, int32_t n, float* c0, float* c1) {
  if (kAvx2) hscale_rg8_avx2(row, t, n, c0, c1);
  else hscale_rg8(row, t.i0.data(), t.i1.data(), t.f.data(), n, c0, c1);
}

// 16-bit planes (P010: ten bits at the top of each word), read as unsigned normalised values.
TV_HOT void hscale_r16(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n, float* c0) {
  const uint16_t* p = reinterpret_cast<const uint16_t*>(row);
  constexpr float k = 1.f / 65535.f;
  for (int32_t x = 0; x < n; ++x) {
    float a = p[i0[x]], b = p[i1[x]];
    c0[x] = (a + (b - a) * f[x]) * k;
  }
}

TV_HOT void hscale_rg16(const uint8_t* row, const int32_t* i0, const int32_t* i1, const float* f, int32_t n,
                        float* c0, float* c1) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(row);
  constexpr float k = 1.f / 65535.f;
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = p[i0[x]], b = p[i1[x]];
    float w = f[x];
    float a0 = static_cast<float>(a & 0xffff), a1 = static_cast<float>(a >> 16);
    float b0 = static_cast<float>(b & 0xffff), b1 = static_cast<float>(b >> 16);
    c0[x] = (a0 + (b0 - a0) * w) * k;
    c1[x] = (a1 + (b1 - a1) * w) * k;
  }
}

TV_HOT void vlerp(const float* a, const float* b, float fy, int32_t n, float* out) {
  for (int32_t x = 0; x < n; ++x) out[x] = a[x] + (b[x] - a[x]) * fy;
}

TV_HOT void yuv_to_rgb(float* r, float* g, float* b, float* a, int32_t n) {
  // r holds Y, g holds Cb, b holds Cr, all 0..1 of 8-bit levels.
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

// ps_layer's output for a span: premultiplied colour at the part's opacity.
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

// The feed effects (keyer and grade) on straight colour, as ps_layer runs them when keyp.w > 0.5. A
// premultiplied picture is divided by its alpha first and multiplied again after.
void feed_effects(const float fx[6][4], float* r, float* g, float* b, float* a, int32_t n, bool premultiplied) {
  const float *key = fx[0], *keyp = fx[1], *lift = fx[2], *gam = fx[3], *gain = fx[4], *tt = fx[5];
  auto cc = [](float R, float G, float B, float& u, float& v) {
    u = -0.169f * R - 0.331f * G + 0.5f * B;
    v = 0.5f * R - 0.419f * G - 0.081f * B;
  };
  float ku, kv;
  cc(key[0], key[1], key[2], ku, kv);
  float inv[3];
  for (int c = 0; c < 3; ++c) inv[c] = 1.f / std::max(gam[c], 0.04f);
  for (int32_t x = 0; x < n; ++x) {
    float A = a[x];
    float c[3] = {r[x], g[x], b[x]};
    if (premultiplied && A > 0.f)
      for (float& v : c) v /= A;
    if (key[3] > 0.5f) {
      float u, v;
      cc(c[0], c[1], c[2], u, v);
      float d = std::sqrt((u - ku) * (u - ku) + (v - kv) * (v - kv));
      A *= smoothstep(keyp[0], keyp[0] + keyp[1] + 0.001f, d);
      float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
      float t = keyp[2] * (1.f - A);
      for (float& v2 : c) v2 = v2 + (l - v2) * t;
    }
    for (int k = 0; k < 3; ++k) {
      float v = c[k] + lift[k] * (1.f - c[k]);
      v = std::pow(std::max(v, 0.f), inv[k]);
      c[k] = v * gain[k];
    }
    c[0] += tt[0], c[1] += tt[1], c[2] -= tt[0];
    for (float& v : c) v = (v - gam[3]) * lift[3] + gam[3];
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (float& v : c) v = clamp01(l + (v - l) * gain[3]);
    if (premultiplied)
      for (float& v : c) v *= A;
    r[x] = c[0], g[x] = c[1], b[x] = c[2], a[x] = A;
  }
}

// ps_look's colour work for a span (mirror and crop are in the sampling): straight colour in, premultiplied
// out. Keys, adjustment and colour correction follow the look numbers L[0..12]. Key edge smoothing reads
// the layer again around each pixel, so it needs the sample positions (su, sv) of the per-pixel path.
void shade_look(const LayerDraw& d, float* r, float* g, float* b, float* a, int32_t n, bool premultiplied,
                const float* su, const float* sv) {
  const auto& L = d.L;
  float op = d.params[0];
  auto luma601 = [](const float c[3]) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; };
  auto cbcr = [](const float c[3], float ch[2]) {
    ch[0] = -0.168736f * c[0] - 0.331264f * c[1] + 0.5f * c[2];
    ch[1] = 0.5f * c[0] - 0.418688f * c[1] - 0.081312f * c[2];
  };
  auto rgb = [](float y, const float ch[2], float c[3]) {
    c[0] = y + 1.402f * ch[1], c[1] = y - 0.344136f * ch[0] - 0.714136f * ch[1], c[2] = y + 1.772f * ch[0];
  };
  auto wheels = [](float c, float l, float g, float nn, float o) { return std::pow(std::max(c + l * (1.f - c), 0.f), 1.f / g) * nn + o; };
  const bool chroma_key = L[2][3] > 0.5f, luma_key = L[6][3] > 0.5f, correct = L[1][3] > 0.5f;
  const int smooth = static_cast<int>(L[8][3]);
  float kc[2];
  cbcr(L[11], kc);
  auto keyA = [&](const float c[3]) {
    float ch[2];
    cbcr(c, ch);
    float d0 = ch[0] - kc[0], d1 = ch[1] - kc[1];
    return smoothstep(L[11][3], L[11][3] + L[12][0] + 0.001f, std::sqrt(d0 * d0 + d1 * d1));
  };
  auto keyA_at = [&](float u, float v) {
    float c[4];
    fetch_colour(d, u, v, c);
    if (premultiplied && c[3] > 0.f) c[0] /= c[3], c[1] /= c[3], c[2] /= c[3];
    return keyA(c);
  };
  const int sw = static_cast<int>(L[2][2]);
  for (int32_t x = 0; x < n; ++x) {
    float c[3] = {r[x], g[x], b[x]}, A = a[x];
    if (premultiplied && A > 0.f) c[0] /= A, c[1] /= A, c[2] /= A;
    if (chroma_key) {
      float k = keyA(c);
      if (smooth >= 1 && su && sv) {
        float tx = L[14][0] * (smooth >= 2 ? 1.5f : 1.f), ty = L[14][1] * (smooth >= 2 ? 1.5f : 1.f);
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
      if (len > 0.001f && L[12][1] > 0.f) {
        float dir[2] = {kc[0] / len, kc[1] / len}, ch[2];
        cbcr(c, ch);
        float pr = ch[0] * dir[0] + ch[1] * dir[1];
        if (pr > 0.f) {
          ch[0] -= dir[0] * pr * L[12][1], ch[1] -= dir[1] * pr * L[12][1];
          rgb(luma601(c), ch, c);
        }
      }
    }
    if (luma_key) {
      float k = smoothstep(L[9][2], L[9][2] + L[9][3] + 0.001f, luma601(c));
      A *= L[12][2] > 0.5f ? 1.f - k : k;
    }
    for (int i = 0; i < 3; ++i) c[i] = (c[i] + L[0][i] + L[0][3] - 0.5f) * L[1][0] + 0.5f;
    float y = luma601(c);
    float span = std::max(L[2][1] - L[2][0], 0.004f);
    for (int i = 0; i < 3; ++i) c[i] = (y + (c[i] - y) * L[1][1] - L[2][0]) / span;
    if (correct) {
      for (int i = 0; i < 3; ++i) {
        c[i] = clamp01(c[i]);
        if (sw & 1) c[i] *= L[8][i];
      }
      float c0[3] = {c[0], c[1], c[2]};
      for (int i = 0; i < 3; ++i) c[i] = wheels(c[i], L[3][i], L[4][i], L[5][i], L[6][i]);
      if (sw & 8) {
        float m[3] = {wheels(c0[0], L[10][0], L[10][1], L[10][2], L[10][3]),
                      wheels(c0[1], L[10][0], L[10][1], L[10][2], L[10][3]),
                      wheels(c0[2], L[10][0], L[10][1], L[10][2], L[10][3])};
        float yM = luma601(m), ch[2];
        cbcr(c, ch);
        rgb(yM + (luma601(c) - yM) * L[3][3], ch, c);
      }
      for (int i = 0; i < 3; ++i) c[i] = (c[i] - L[7][1]) * L[7][0] + L[7][1];
      if (sw & 4) {
        float yy = luma601(c);
        float add = L[9][0] * (1.f - smoothstep(0.f, 0.55f, yy)) + L[9][1] * smoothstep(0.45f, 1.f, yy);
        for (int i = 0; i < 3; ++i) c[i] += add;
      }
      float ch[2], rot[2];
      cbcr(c, ch);
      rot[0] = (ch[0] * L[7][2] - ch[1] * L[7][3]) * L[5][3];
      rot[1] = (ch[0] * L[7][3] + ch[1] * L[7][2]) * L[5][3];
      if (sw & 2) {
        float boost = 1.f + L[4][3] * (1.f - smoothstep(0.f, 0.22f, std::sqrt(rot[0] * rot[0] + rot[1] * rot[1])));
        rot[0] *= boost, rot[1] *= boost;
      }
      rgb(luma601(c), rot, c);
    }
    for (float& v : c) v = clamp01(v);
    float al = clamp01(A * L[1][2]);
    if (L[14][2] > 0.5f) {  // straight output for a preparation pass
      r[x] = c[0], g[x] = c[1], b[x] = c[2], a[x] = al;
      continue;
    }
    al *= op;
    r[x] = c[0] * al, g[x] = c[1] * al, b[x] = c[2] * al, a[x] = al;
  }
}

void apply_wipe(const LayerDraw& d, int32_t x0, int32_t y, int32_t n, float W, float H, float* r, float* g, float* b,
                float* a) {
  float wx = d.wipe[0], wy = d.wipe[1], z = d.wipe[2], s = d.wipe[3];
  float py = (y + 0.5f) / H - 0.5f;
  float e0 = z - s, e1 = z + 0.0001f;
  for (int32_t i = 0; i < n; ++i) {
    float px = (x0 + i + 0.5f) / W - 0.5f;
    float e = px * wx + py * wy + 0.5f;
    float m = 1.f - smoothstep(e0, e1, e);
    r[i] *= m, g[i] *= m, b[i] *= m, a[i] *= m;
  }
}

// Premultiplied over into RGBA8: out = src + dst * (1 - src alpha), rounded to the nearest level.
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

// ---- preparation ----------------------------------------------------------------------------------------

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

// True when every tap lands on one texel, in order: weights below half a step of the sampler's 8-bit
// filter precision change no level, so the span is a plain copy of source texels.
bool one_to_one(const Taps& t) {
  for (size_t i = 0; i < t.f.size(); ++i)
    if (t.f[i] > 1.f / 512.f || t.i0[i] != t.i0[0] + static_cast<int32_t>(i)) return false;
  return true;
}

// Pixel positions far outside any target are pulled in before they become integers.
int32_t to_px(float v) {
  v = v > -1e7f ? v : -1e7f;  // not-a-number lands here too
  return static_cast<int32_t>(v < 1e7f ? v : 1e7f);
}

bool finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool prepare(const LayerDraw& d, const Plane& target, const int32_t* sc, Prepared& p) {
  p.d = &d;
  float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  int32_t cl = 0, ct = 0, cr = static_cast<int32_t>(target.width), cb = static_cast<int32_t>(target.height);
  if (sc) cl = std::max(cl, sc[0]), ct = std::max(ct, sc[1]), cr = std::min(cr, sc[2]), cb = std::min(cb, sc[3]);
  if (cl >= cr || ct >= cb) return false;
  float mode = d.params[3];
  if (mode > 2.5f) {  // letterbox black over the whole target
    p.solid = true;
    p.x0 = cl, p.x1 = cr, p.y0 = ct, p.y1 = cb;
    return true;
  }
  bool look = d.program == PixelProgram::Look;
  // Placement from a command that is not a number draws nothing.
  if (!finite(d.dst, 4) || !finite(d.place, 4) || !finite(d.rotv, 4) || !finite(d.wipe, 4) ||
      (look && !finite(d.L[13], 4)))
    return false;
  p.mirror = look && d.L[12][3] > 0.5f;
  if (look) p.cx0 = d.L[13][0], p.cy0 = d.L[13][1], p.cx1 = d.L[13][2], p.cy1 = d.L[13][3];
  bool two = d.params[1] > 0.5f;
  if (!d.tex.data || d.tex.width == 0 || d.tex.height == 0) return false;
  if (two && (!d.tex_uv.data || d.tex_uv.width == 0 || d.tex_uv.height == 0)) return false;
  if (two) {
    if (d.tex.format == Format::R8 && d.tex_uv.format == Format::RG8) p.kind = Kind::Nv12;
    else if (d.tex.format == Format::R16 && d.tex_uv.format == Format::RG16) p.kind = Kind::P010;
    else p.kind = Kind::Generic;
  }
  else if (d.tex.format == Format::RGBA8) p.kind = Kind::Rgba;
  else if (d.tex.format == Format::BGRA8) p.kind = Kind::Bgra;
  else p.kind = Kind::Generic;

  // The quad's corners, as vs_layer makes them: c in the unit square maps to pixel M * c + t.
  if (mode > 0.5f && mode < 1.5f) {
    float px = d.place[0], py = d.place[1], hw = d.place[2], hh = d.place[3];
    float cs = d.rotv[0], sn = d.rotv[1], ow = d.rotv[2], oh = d.rotv[3];
    if (ow == 0.f || oh == 0.f) return false;
    // q = (c - 0.5) * 2 * (hw, hh); r = rotate(q); p = (place + r) / (ow, oh); pixel = p * (W, H)
    float ax = 2 * hw, ay = 2 * hh;
    float sx = W / ow, sy = H / oh;
    p.m00 = cs * ax * sx, p.m01 = -sn * ay * sx;
    p.m10 = sn * ax * sy, p.m11 = cs * ay * sy;
    p.tx = (px - cs * hw + sn * hh) * sx;
    p.ty = (py - sn * hw - cs * hh) * sy;
    p.placed = true;
  } else {
    p.X0 = d.dst[0] * W, p.X1 = (d.dst[0] + d.dst[2]) * W;
    p.Y0 = d.dst[1] * H, p.Y1 = (d.dst[1] + d.dst[3]) * H;
    // Key edge smoothing reads around each pixel's sample position: the per-pixel path keeps those.
    bool smoothed_key = look && d.L[2][3] > 0.5f && static_cast<int>(d.L[8][3]) >= 1;
    if (p.X1 < p.X0 || p.Y1 < p.Y0 || p.kind == Kind::Generic || smoothed_key) {
      p.m00 = p.X1 - p.X0, p.m01 = 0, p.m10 = 0, p.m11 = p.Y1 - p.Y0, p.tx = p.X0, p.ty = p.Y0;
      p.placed = true;
    }
  }
  if (p.placed) {
    float det = p.m00 * p.m11 - p.m01 * p.m10;
    if (std::fabs(det) < 1e-9f) return false;  // a quad with no area draws nothing
    p.i00 = p.m11 / det, p.i01 = -p.m01 / det, p.i10 = -p.m10 / det, p.i11 = p.m00 / det;
    float xs[4] = {p.tx, p.tx + p.m00, p.tx + p.m01, p.tx + p.m00 + p.m01};
    float ys[4] = {p.ty, p.ty + p.m10, p.ty + p.m11, p.ty + p.m10 + p.m11};
    float minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    float miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    p.x0 = std::max(cl, to_px(std::floor(minx)));
    p.x1 = std::min(cr, to_px(std::ceil(maxx)) + 1);
    p.y0 = std::max(ct, to_px(std::floor(miny)));
    p.y1 = std::min(cb, to_px(std::ceil(maxy)) + 1);
    return p.x0 < p.x1 && p.y0 < p.y1;
  }
  // Pixel centres inside [X0, X1) x [Y0, Y1): left and top edges are in, right and bottom out.
  p.x0 = std::max(cl, to_px(std::ceil(p.X0 - 0.5f)));
  p.x1 = std::min(cr, to_px(std::ceil(p.X1 - 0.5f)));
  p.y0 = std::max(ct, to_px(std::ceil(p.Y0 - 0.5f)));
  p.y1 = std::min(cb, to_px(std::ceil(p.Y1 - 0.5f)));
  if (p.x0 >= p.x1 || p.y0 >= p.y1) return false;
  build_taps(p.cols, p.x0, p.x1, p.X0, p.X1, p.cx0, p.cx1, p.mirror, static_cast<int32_t>(d.tex.width));
  if (p.kind == Kind::Nv12 || p.kind == Kind::P010) {
    build_taps(p.ccols, p.x0, p.x1, p.X0, p.X1, p.cx0, p.cx1, p.mirror, static_cast<int32_t>(d.tex_uv.width));
    if (p.kind == Kind::Nv12) {
      build_groups(p.cols, 1, static_cast<int32_t>(d.tex.width));
      build_groups(p.ccols, 2, static_cast<int32_t>(d.tex_uv.width));
    }
  }
  bool effects = !look && d.fx[1][3] > 0.5f;
  p.opaque = (p.kind == Kind::Nv12 || p.kind == Kind::P010) && !look && !effects && d.params[0] >= 1.f && d.wipe[2] < 0.f;
  p.identity = (p.kind == Kind::Rgba || p.kind == Kind::Bgra) && !look && !effects && d.wipe[2] < 0.f &&
               one_to_one(p.cols);
  p.blend_rgba = (p.kind == Kind::Rgba || p.kind == Kind::Bgra) && !look && !effects && d.wipe[2] < 0.f;
  return true;
}

// ---- rows -----------------------------------------------------------------------------------------------

void row_taps(float sv, const Plane& pl, int32_t& r0, int32_t& r1, float& fy) {
  int32_t h = static_cast<int32_t>(pl.height);
  taps_at(sv * h - 0.5f, h, r0, r1, fy);
}

// Makes sure the cache holds rows r0 and r1 of the plane scaled to the span; gives their slots.
template <class Fill>
void cached_rows(RowCache& c, int32_t r0, int32_t r1, int& s0, int& s1, Fill fill) {
  auto find = [&](int32_t r) { return c.id[0] == r ? 0 : (c.id[1] == r ? 1 : -1); };
  s0 = find(r0);
  if (s0 < 0) {
    s0 = (c.id[0] == r1) ? 1 : 0;
    fill(r0, s0);
    c.id[s0] = r0;
  }
  s1 = find(r1);
  if (s1 < 0) {
    s1 = 1 - s0;
    fill(r1, s1);
    c.id[s1] = r1;
  }
}

// An opaque two-plane layer at full opacity without a wipe: vertical taps, the BT.709 conversion and the
// store in one pass over the cached rows (the colour needs no shading and covers the target).
TV_HOT void nv12_opaque_row(const float* __restrict y0, const float* __restrict y1, float fy,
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

// The same with the vector instructions spelled out: the compiler's own version of the loop above keeps
// compare-and-blend sequences for the clamps. Same operations in the same order, so the same levels.
__attribute__((target("avx2"))) void nv12_opaque_row_avx2(const float* y0, const float* y1, float fy, const float* b0,
                                                          const float* b1, const float* r0, const float* r1, float fc,
                                                          int32_t n, uint8_t* dst) {
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  const __m256 vfy = _mm256_set1_ps(fy), vfc = _mm256_set1_ps(fc), k255 = _mm256_set1_ps(255.f);
  const __m256 k16 = _mm256_set1_ps(16.f), k128 = _mm256_set1_ps(128.f), i219 = _mm256_set1_ps(1.f / 219.f);
  const __m256 i224 = _mm256_set1_ps(1.f / 224.f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f);
  const __m256 half = _mm256_set1_ps(0.5f), kr = _mm256_set1_ps(1.5748f), kgb = _mm256_set1_ps(0.1873f);
  const __m256 kgr = _mm256_set1_ps(0.4681f), kb = _mm256_set1_ps(1.8556f);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xff000000u));
#define TV_LERP(a, b, w) \
  _mm256_add_ps(_mm256_loadu_ps(a), _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(b), _mm256_loadu_ps(a)), w))
#define TV_LEVEL(v) \
  _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), one), k255), half))
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256 Y = TV_LERP(y0 + x, y1 + x, vfy), U = TV_LERP(b0 + x, b1 + x, vfc), V = TV_LERP(r0 + x, r1 + x, vfc);
    __m256 l = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(k255, Y), k16), i219);
    __m256 cb = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(k255, U), k128), i224);
    __m256 cr = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(k255, V), k128), i224);
    __m256 R = _mm256_add_ps(l, _mm256_mul_ps(kr, cr));
    __m256 G = _mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(kgb, cb)), _mm256_mul_ps(kgr, cr));
    __m256 B = _mm256_add_ps(l, _mm256_mul_ps(kb, cb));
    __m256i px = _mm256_or_si256(_mm256_or_si256(TV_LEVEL(R), _mm256_slli_epi32(TV_LEVEL(G), 8)),
                                 _mm256_or_si256(_mm256_slli_epi32(TV_LEVEL(B), 16), opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), px);
  }
  if (x < n) nv12_opaque_row(y0 + x, y1 + x, fy, b0 + x, b1 + x, r0 + x, r1 + x, fc, n - x, dst + x * 4);
}
#undef TV_LERP
#undef TV_LEVEL

// A scaled RGBA layer under ps_layer without feed effects or wipe: vertical taps, opacity and
// premultiplied "over" in one pass over the cached rows.
template <bool kPremultiplied>
TV_HOT void rgba_blend_row(const float* __restrict r0, const float* __restrict r1, const float* __restrict g0,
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

// The span's colour for an axis-aligned quad. Source rows are scaled horizontally once and kept while the
// following output rows blend between them.
// With `direct`, an opaque two-plane layer is stored into that row at once; returns true when it was.
bool fill_separable(const Prepared& p, int32_t y, Scratch& s, uint8_t* direct = nullptr) {
  const LayerDraw& d = *p.d;
  int32_t n = p.x1 - p.x0;
  float v = (y + 0.5f - p.Y0) / (p.Y1 - p.Y0);
  float sv = p.cy0 + (p.cy1 - p.cy0) * v;
  int32_t r0, r1, s0, s1;
  float fy;
  row_taps(sv, d.tex, r0, r1, fy);
  const Taps& t = p.cols;
  auto row = [&](const Plane& pl, int32_t r) { return pl.data + static_cast<uint64_t>(r) * pl.pitch; };
  if (p.kind == Kind::Nv12 || p.kind == Kind::P010) {
    const bool p010 = p.kind == Kind::P010;
    cached_rows(s.tex, r0, r1, s0, s1, [&](int32_t r, int slot) {
      if (p010) hscale_r16(row(d.tex, r), t.i0.data(), t.i1.data(), t.f.data(), n, s.tex.ch[slot][0].data());
      else hscale_y(row(d.tex, r), t, n, s.tex.ch[slot][0].data());
    });
    const int ys0 = s0, ys1 = s1;
    const float yfy = fy;
    const Taps& ct = p.ccols;
    row_taps(sv, d.tex_uv, r0, r1, fy);
    cached_rows(s.uv, r0, r1, s0, s1, [&](int32_t r, int slot) {
      if (p010)
        hscale_rg16(row(d.tex_uv, r), ct.i0.data(), ct.i1.data(), ct.f.data(), n, s.uv.ch[slot][0].data(),
                    s.uv.ch[slot][1].data());
      else hscale_uv(row(d.tex_uv, r), ct, n, s.uv.ch[slot][0].data(), s.uv.ch[slot][1].data());
    });
    if (direct) {
      (kAvx2 ? nv12_opaque_row_avx2 : nv12_opaque_row)(s.tex.ch[ys0][0].data(), s.tex.ch[ys1][0].data(), yfy, s.uv.ch[s0][0].data(),
                      s.uv.ch[s1][0].data(), s.uv.ch[s0][1].data(), s.uv.ch[s1][1].data(), fy, n, direct);
      return true;
    }
    vlerp(s.tex.ch[ys0][0].data(), s.tex.ch[ys1][0].data(), yfy, n, s.r.data());
    vlerp(s.uv.ch[s0][0].data(), s.uv.ch[s1][0].data(), fy, n, s.g.data());
    vlerp(s.uv.ch[s0][1].data(), s.uv.ch[s1][1].data(), fy, n, s.b.data());
    yuv_to_rgb(s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
    return false;
  }
  cached_rows(s.tex, r0, r1, s0, s1, [&](int32_t r, int slot) {
    auto& c = s.tex.ch[slot];
    hscale_rgba(row(d.tex, r), t.i0.data(), t.i1.data(), t.f.data(), n, c[0].data(), c[1].data(), c[2].data(),
                c[3].data());
  });
  const auto &A = s.tex.ch[s0], &B = s.tex.ch[s1];
  int ir = p.kind == Kind::Bgra ? 2 : 0, ib = 2 - ir;
  if (direct && p.blend_rgba) {
    bool pre = d.params[2] > 0.5f;
    (pre ? rgba_blend_row<true> : rgba_blend_row<false>)(A[ir].data(), B[ir].data(), A[1].data(), B[1].data(),
                                                         A[ib].data(), B[ib].data(), A[3].data(), B[3].data(), fy, n,
                                                         d.params[0], direct);
    return true;
  }
  float* out[4] = {s.r.data(), s.g.data(), s.b.data(), s.a.data()};
  if (p.kind == Kind::Bgra) std::swap(out[0], out[2]);
  for (int c = 0; c < 4; ++c) vlerp(A[c].data(), B[c].data(), fy, n, out[c]);
  return false;
}

// ps_layer for a picture drawn at its own size: straight from the source texels into the target.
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

void blend_direct_run(uint8_t* dst, const uint8_t* src, int32_t n, float op, bool premultiplied, bool bgra) {
  if (premultiplied) bgra ? blend_direct_t<true, true>(dst, src, n, op) : blend_direct_t<true, false>(dst, src, n, op);
  else bgra ? blend_direct_t<false, true>(dst, src, n, op) : blend_direct_t<false, false>(dst, src, n, op);
}

// Graphics are mostly transparent: runs of fully transparent texels leave the target exactly as it is
// (alpha 0 adds nothing and keeps all of it), so only the rest is blended.
void blend_direct(uint8_t* dst, const uint8_t* src, int32_t n, float op, bool premultiplied, bool bgra) {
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

// The covered span of a placed quad on row y, and its colour per pixel. Returns false when empty.
bool fill_placed(const Prepared& p, int32_t y, int32_t& xa, int32_t& xb, Scratch& s) {
  const LayerDraw& d = *p.d;
  float cy = y + 0.5f - p.ty;
  // c(x) = (a_u * x + b_u, a_v * x + b_v) at pixel centre x + 0.5
  float au = p.i00, bu = p.i01 * cy - p.i00 * p.tx;
  float av = p.i10, bv = p.i11 * cy - p.i10 * p.tx;
  float lo = -1e30f, hi = 1e30f;
  auto limit = [&](float a, float b) {  // 0 <= a * X + b < 1 for X = x + 0.5
    if (std::fabs(a) < 1e-12f) {
      if (b < 0.f || b >= 1.f) lo = 1e30f;
      return;
    }
    float e0 = -b / a, e1 = (1.f - b) / a;
    if (a > 0) lo = std::max(lo, e0), hi = std::min(hi, e1);
    else lo = std::max(lo, e1), hi = std::min(hi, e0);
  };
  limit(au, bu);
  limit(av, bv);
  if (!(lo < hi)) return false;
  xa = std::max(p.x0, to_px(std::ceil(lo - 0.5f)));
  xb = std::min(p.x1, to_px(std::ceil(hi - 0.5f)));
  if (xa >= xb) return false;
  for (int32_t x = xa; x < xb; ++x) {
    float X = x + 0.5f;
    float u = sat(au * X + bu), v = sat(av * X + bv);
    if (p.mirror) u = 1.f - u;
    float su = p.cx0 + (p.cx1 - p.cx0) * u, sv = p.cy0 + (p.cy1 - p.cy0) * v;
    float c[4];
    fetch_colour(d, su, sv, c);
    int32_t i = x - xa;
    s.r[i] = c[0], s.g[i] = c[1], s.b[i] = c[2], s.a[i] = c[3];
    s.su[i] = su, s.sv[i] = sv;
  }
  return true;
}

void draw_rows(const Prepared& p, const Plane& target, int32_t ya, int32_t yb) {
  const LayerDraw& d = *p.d;
  Scratch& s = tls;
  float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  s.fit(static_cast<size_t>(target.width));
  s.tex.reset(), s.uv.reset();
  size_t span = static_cast<size_t>(p.x1 - p.x0);
  s.tex.fit(span, 4), s.uv.fit(span, 2);
  bool premultiplied = d.params[2] > 0.5f && d.params[1] <= 0.5f;
  for (int32_t y = std::max(ya, p.y0); y < std::min(yb, p.y1); ++y) {
    uint8_t* row = target.data + static_cast<uint64_t>(y) * target.pitch;
    if (p.solid) {
      int32_t n = p.x1 - p.x0;
      std::fill_n(s.r.data(), n, 0.f), std::fill_n(s.g.data(), n, 0.f), std::fill_n(s.b.data(), n, 0.f);
      std::fill_n(s.a.data(), n, d.params[0]);
      blend_over(row + p.x0 * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
      continue;
    }
    if (p.identity) {
      float v = (y + 0.5f - p.Y0) / (p.Y1 - p.Y0);
      int32_t r0, r1;
      float fy;
      row_taps(p.cy0 + (p.cy1 - p.cy0) * v, d.tex, r0, r1, fy);
      if (fy <= 1.f / 512.f || r0 == r1) {
        const uint8_t* src = d.tex.data + static_cast<uint64_t>(r0) * d.tex.pitch + static_cast<uint64_t>(p.cols.i0[0]) * 4;
        blend_direct(row + p.x0 * 4, src, p.x1 - p.x0, d.params[0], premultiplied, p.kind == Kind::Bgra);
        continue;
      }
    }
    int32_t xa = p.x0, xb = p.x1;
    if (p.placed) {
      if (!fill_placed(p, y, xa, xb, s)) continue;
    } else if (fill_separable(p, y, s, (p.opaque || p.blend_rgba) ? row + p.x0 * 4 : nullptr)) {
      continue;
    }
    int32_t n = xb - xa;
    if (d.program == PixelProgram::Look)
      shade_look(d, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, premultiplied, p.placed ? s.su.data() : nullptr,
                 p.placed ? s.sv.data() : nullptr);
    else {
      if (d.fx[1][3] > 0.5f) feed_effects(d.fx, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, premultiplied);
      shade_layer(s.r.data(), s.g.data(), s.b.data(), s.a.data(), n, d.params[0], premultiplied);
    }
    if (d.wipe[2] >= 0.f) apply_wipe(d, xa, y, n, W, H, s.r.data(), s.g.data(), s.b.data(), s.a.data());
    if (p.opaque) store_opaque(row + xa * 4, s.r.data(), s.g.data(), s.b.data(), n);
    else blend_over(row + xa * 4, s.r.data(), s.g.data(), s.b.data(), s.a.data(), n);
  }
}

}  // namespace

void neutral_look(float L[15][4]) {
  static const float n[15][4] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0},
                                  {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0.5f, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 0},
                                  {0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
  std::memcpy(L, n, sizeof n);
}

void draw_layers(raster::Pool& pool, const Plane& target, const std::vector<LayerDraw>& draws, const int32_t* scissor,
                 const float* clear, const std::function<void(int32_t, int32_t)>& after_band) {
  if (!target.data || target.format != Format::RGBA8) return;
  std::vector<Prepared> prepared(draws.size());
  std::vector<const Prepared*> live;
  for (size_t i = 0; i < draws.size(); ++i)
    if (prepare(draws[i], target, scissor, prepared[i])) live.push_back(&prepared[i]);
  if (live.empty() && !clear && !after_band) return;
  uint32_t fill = 0;
  if (clear) {
    auto u8 = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    fill = u8(clear[0]) | (u8(clear[1]) << 8) | (u8(clear[2]) << 16) | (u8(clear[3]) << 24);
    // An opaque first layer over the whole target leaves nothing of the clear to see.
    const Prepared* f = live.empty() ? nullptr : live.front();
    if (f && f->opaque && !f->placed && f->x0 == 0 && f->y0 == 0 && f->x1 == static_cast<int32_t>(target.width) &&
        f->y1 == static_cast<int32_t>(target.height))
      clear = nullptr;
  }
  // Bands of rows go to the workers; each band is cleared, gets every layer in order and is handed on while
  // its rows are still in cache.
  int64_t bands = (static_cast<int64_t>(target.height) + kBandRows - 1) / kBandRows;
  pool.run(bands, 1, [&](int64_t b0, int64_t b1) {
    for (int64_t band = b0; band < b1; ++band) {
      int32_t ya = static_cast<int32_t>(band * kBandRows);
      int32_t yb = static_cast<int32_t>(std::min<int64_t>((band + 1) * kBandRows, target.height));
      if (clear)
        for (int32_t y = ya; y < yb; ++y) {
          auto* r = reinterpret_cast<uint32_t*>(target.data + static_cast<uint64_t>(y) * target.pitch);
          std::fill(r, r + target.width, fill);
        }
      for (const Prepared* p : live) draw_rows(*p, target, ya, yb);
      if (after_band) after_band(ya, yb);
    }
  });
}

}  // namespace compositor
