#include "raster/effect_passes.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"
#include "sys/base64.h"

namespace raster {

namespace {

// Runs fn(y0, y1) over the rows in bands, on the pool when there is one.
void for_rows(Pool* pool, uint32_t rows, const std::function<void(uint32_t, uint32_t)>& fn) {
  if (!pool || pool->threads() <= 1 || rows < 32) return fn(0, rows);
  pool->run(int64_t(rows), 16, [&](int64_t a, int64_t b) { fn(uint32_t(a), uint32_t(b)); });
}

float clamp01(float v) { return std::min(std::max(v, 0.f), 1.f); }
float smoothstep(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}
float luma601(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// The bilinear clamp sampler at a position in pixels (pixel centres at +0.5).
void sample(const WorkPicture& p, float x, float y, float out[4]) {
  x = std::min(std::max(x - 0.5f, 0.f), float(p.width - 1));
  y = std::min(std::max(y - 0.5f, 0.f), float(p.height - 1));
  const uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
  const uint32_t x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  const float *a = p.at(x0, y0), *b = p.at(x1, y0), *c = p.at(x0, y1), *d = p.at(x1, y1);
  for (int i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * fx, bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
}

void sample_rgba8(const EffectTexture& t, float u, float v, float out[4]) {
  float x = std::min(std::max(u * float(t.width) - 0.5f, 0.f), float(t.width - 1));
  float y = std::min(std::max(v * float(t.height) - 0.5f, 0.f), float(t.height - 1));
  const uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
  const uint32_t x1 = std::min(x0 + 1, t.width - 1), y1 = std::min(y0 + 1, t.height - 1);
  const float fx = x - float(x0), fy = y - float(y0);
  auto px = [&](uint32_t xx, uint32_t yy, int i) { return float(t.bytes[(size_t(yy) * t.width + xx) * 4 + i]) / 255.f; };
  for (int i = 0; i < 4; ++i) {
    const float top = px(x0, y0, i) + (px(x1, y0, i) - px(x0, y0, i)) * fx;
    const float bottom = px(x0, y1, i) + (px(x1, y1, i) - px(x0, y1, i)) * fx;
    out[i] = top + (bottom - top) * fy;
  }
}

// Trilinear lookup in an n-cube at colour c (0..1), texel centres at the cube's ends.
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
  for (int ch = 0; ch < 3; ++ch) out[ch] = acc[ch] / 255.f;
}

// Round half away from zero.
float round_away(float v) { return std::round(v); }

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

void blur_pass(const WorkPicture& src, WorkPicture& dst, float step_x, float step_y, Pool* pool) {
  dst.resize(src.width, src.height);
  if (src.width == 0 || src.height == 0) return;
  // The taps lie on one axis at the same distances from every pixel centre, so each reads two texels of
  // that axis at a fixed offset and weight.
  const bool along_x = step_x != 0;
  const float step = along_x ? step_x : step_y;
  const int32_t n = int32_t(along_x ? src.width : src.height);
  float w[13], frac[13];
  int32_t off[13];
  float wsum = 0;
  for (int i = -6; i <= 6; ++i) {
    const float d = float(i) * step;
    off[i + 6] = int32_t(std::floor(d));
    frac[i + 6] = d - std::floor(d);
    wsum += (w[i + 6] = std::exp(-float(i * i) / 18.f));
  }
  for_rows(pool, src.height, [&](uint32_t ya, uint32_t yb) {
  for (uint32_t y = ya; y < yb; ++y)
    for (uint32_t x = 0; x < src.width; ++x) {
      const int32_t at = int32_t(along_x ? x : y);
      float rgb[3] = {0, 0, 0}, aw = 0;
      for (int t = 0; t < 13; ++t) {
        const int32_t i0 = std::min(std::max(at + off[t], 0), n - 1), i1 = std::min(std::max(at + off[t] + 1, 0), n - 1);
        const float* a = along_x ? src.at(uint32_t(i0), y) : src.at(x, uint32_t(i0));
        const float* b = along_x ? src.at(uint32_t(i1), y) : src.at(x, uint32_t(i1));
        const float f = frac[t];
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = a[k] + (b[k] - a[k]) * f;
        const float k = c[3] * w[t];
        rgb[0] += c[0] * k, rgb[1] += c[1] * k, rgb[2] += c[2] * k, aw += k;
      }
      float* o = dst.at(x, y);
      if (aw <= 0.0001f) o[0] = o[1] = o[2] = 0;
      else o[0] = rgb[0] / aw, o[1] = rgb[1] / aw, o[2] = rgb[2] / aw;
      o[3] = aw / wsum;
    }
  });
}

void separable_blur(WorkPicture& img, float radius, Pool* pool) {
  WorkPicture tmp;
  blur_pass(img, tmp, radius / 3, 0, pool);
  blur_pass(tmp, img, 0, radius / 3, pool);
}

void region_pass(WorkPicture& img, const RegionSpec& r, Pool* pool) {
  if (!(r.w * r.h > 0) || img.width == 0 || img.height == 0) return;
  const int shape = r.shape == "rounded" ? 1 : r.shape == "ellipse" ? 2 : r.shape == "triangle" ? 3 : r.shape == "diamond" ? 4 : 0;
  const int kind = r.type == "pixelate" ? 1 : r.type == "solid" ? 2 : 0;
  const float W = float(img.width), H = float(img.height);
  const float pw = r.w * W, ph = r.h * H;
  // The box of pixels the region can touch; a blur also reads up to twice its radius around it.
  const float radius = std::max(round_away(r.strength * 40), 1.f);
  const int32_t margin = kind == 0 ? int32_t(std::ceil(2 * radius)) + 2 : 1;
  const uint32_t bx0 = uint32_t(std::clamp(int32_t(std::floor(r.x * W)) - margin, 0, int32_t(img.width)));
  const uint32_t by0 = uint32_t(std::clamp(int32_t(std::floor(r.y * H)) - margin, 0, int32_t(img.height)));
  const uint32_t bx1 = uint32_t(std::clamp(int32_t(std::ceil((r.x + r.w) * W)) + margin, 0, int32_t(img.width)));
  const uint32_t by1 = uint32_t(std::clamp(int32_t(std::ceil((r.y + r.h) * H)) + margin, 0, int32_t(img.height)));
  if (bx1 <= bx0 || by1 <= by0) return;
  const WorkPicture src = kind == 1 ? img : WorkPicture{};
  WorkPicture blurred;
  float bu = 0, bv = 0;
  if (kind == 0) {
    blurred.resize(bx1 - bx0, by1 - by0);
    for (uint32_t y = by0; y < by1; ++y) std::copy_n(img.at(bx0, y), size_t(bx1 - bx0) * 4, blurred.at(0, y - by0));
    separable_blur(blurred, radius, pool);
  } else if (kind == 1) {
    const float b = std::max(round_away(r.strength * 48), 2.f);
    const float nx = std::max(round_away(pw / b), 1.f), ny = std::max(round_away(ph / b), 1.f);
    bu = r.w / nx, bv = r.h / ny;
  }
  for_rows(pool, by1 - by0, [&](uint32_t ya, uint32_t yb) {
  for (uint32_t y = by0 + ya; y < by0 + yb; ++y)
    for (uint32_t x = bx0; x < bx1; ++x) {
      const float u = (float(x) + 0.5f) / W, v = (float(y) + 0.5f) / H;
      if (!inside_shape(shape, (u - r.x) / r.w, (v - r.y) / r.h, pw, ph)) continue;
      float* o = img.at(x, y);
      if (kind == 2) {
        for (int i = 0; i < 3; ++i) o[i] = o[i] + (r.rgb[i] - o[i]) * r.opacity;
        o[3] = std::max(o[3], r.opacity);
      } else if (kind == 1) {
        const float cu = r.x + (std::floor((u - r.x) / bu) + 0.5f) * bu, cv = r.y + (std::floor((v - r.y) / bv) + 0.5f) * bv;
        sample(src, cu * W, cv * H, o);
      } else {
        std::copy_n(blurred.at(x - bx0, y - by0), 4, o);
      }
    }
  });
}

bool effect_pass(WorkPicture& img, const EffectSpec& e, EffectTextures& textures, Pool* pool) {
  if (img.width == 0 || img.height == 0) return false;
  const float cw = float(img.width), ch = float(img.height);
  if (e.type == "blur") {
    const float amount = std::min(std::max(e.p[0], 0.f), 100.f);
    WorkPicture tmp;
    blur_pass(img, tmp, amount / 6, 0, pool);
    blur_pass(tmp, img, 0, amount / 6, pool);
    return true;
  }
  if (e.type == "sharpen") {
    const WorkPicture src = img;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        const float* c = src.at(x, y);
        const float *l = src.at(x ? x - 1 : 0, y), *r = src.at(std::min(x + 1, img.width - 1), y);
        const float *u = src.at(x, y ? y - 1 : 0), *d = src.at(x, std::min(y + 1, img.height - 1));
        float* o = img.at(x, y);
        for (int i = 0; i < 3; ++i) o[i] = clamp01(c[i] + e.p[0] * (c[i] - (l[i] + r[i] + u[i] + d[i]) / 4));
      }
    return true;
  }
  if (e.type == "lut" || e.type == "mask") {
    auto tex = textures.get(e);
    if (!tex) return false;
    for_rows(pool, img.height, [&](uint32_t ya, uint32_t yb) {
    for (uint32_t y = ya; y < yb; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        float* o = img.at(x, y);
        if (e.type == "lut") {
          float g[3];
          sample_lut(*tex, o, g);
          for (int i = 0; i < 3; ++i) o[i] = o[i] + (g[i] - o[i]) * e.p[0];
        } else {
          float m[4];
          sample_rgba8(*tex, (float(x) + 0.5f) / cw, (float(y) + 0.5f) / ch, m);
          float k = luma601(m) * m[3];
          if (e.p[0] > 0.5f) k = 1 - k;
          o[3] *= k;
        }
      }
    });
    return true;
  }
  if (e.type == "vignette") {
    const float aspect = cw / ch;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        const float dx = ((float(x) + 0.5f) / cw - 0.5f) * aspect / (0.5f * std::max(aspect, 1.f));
        const float dy = ((float(y) + 0.5f) / ch - 0.5f) / (0.5f * std::max(aspect, 1.f));
        const float v = smoothstep(e.p[1], e.p[1] + e.p[2] + 0.001f, std::sqrt(dx * dx + dy * dy));
        float* o = img.at(x, y);
        for (int i = 0; i < 3; ++i) o[i] *= 1 - e.p[0] * v;
      }
    return true;
  }
  if (e.type == "flip") {
    const WorkPicture src = img;
    const bool h = e.p[0] > 0.5f, v = e.p[1] > 0.5f;
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x)
        std::copy_n(src.at(h ? img.width - 1 - x : x, v ? img.height - 1 - y : y), 4, img.at(x, y));
    return true;
  }
  return false;
}

}  // namespace raster
