#include "convert/nv12_converter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "sys/os_error.h"

#include "raster/kernel_math.h"

namespace convert {

using raster::Format;
using raster::Plane;
using raster::Result;

using raster::clamp01;
using raster::clamp255;

namespace {

constexpr float kYr = 0.2126f, kYg = 0.7152f, kYb = 0.0722f;

inline uint8_t level(float v) {
  v += 0.5f;
  v = clamp255(v);
  return static_cast<uint8_t>(v);
}

// One Y row from an RGBA8 row of the same width.
TV_HOT void y_row(const uint32_t* s, uint8_t* y, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t p = s[x];
    float r = static_cast<float>(p & 255), g = static_cast<float>((p >> 8) & 255), b = static_cast<float>((p >> 16) & 255);
    float l = (kYr * r + kYg * g + kYb * b) * (1.f / 255.f);
    float v = 16.f + 219.f * l + 0.5f;
    v = std::min(v, 255.f);
    y[x] = static_cast<uint8_t>(static_cast<int32_t>(v));
  }
}

// One CbCr row from two RGBA8 rows: each output pixel averages a 2 x 2 block.
TV_HOT void uv_row(const uint32_t* s0, const uint32_t* s1, uint8_t* uv, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
    float r = static_cast<float>((a & 255) + (b & 255) + (c & 255) + (d & 255)) * (0.25f / 255.f);
    float g = static_cast<float>(((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255)) *
              (0.25f / 255.f);
    float bl = static_cast<float>(((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255)) *
               (0.25f / 255.f);
    float l = kYr * r + kYg * g + kYb * bl;
    float cb = 128.f + 224.f * (bl - l) * (1.f / 1.8556f) + 0.5f;
    float cr = 128.f + 224.f * (r - l) * (1.f / 1.5748f) + 0.5f;
    cb = clamp255(cb);
    cr = clamp255(cr);
    uv[2 * x] = static_cast<uint8_t>(static_cast<int32_t>(cb));
    uv[2 * x + 1] = static_cast<uint8_t>(static_cast<int32_t>(cr));
  }
}

// Bilinear clamp fetch of an RGBA8 plane at texel coordinates (tx, ty), as 0..1 floats.
void fetch(const Plane& p, float tx, float ty, float c[3]) {
  int32_t w = static_cast<int32_t>(p.width), h = static_cast<int32_t>(p.height);
  float fx0 = std::floor(tx), fy0 = std::floor(ty);
  float fx = tx - fx0, fy = ty - fy0;
  int32_t x0 = std::clamp(static_cast<int32_t>(fx0), 0, w - 1), x1 = std::clamp(static_cast<int32_t>(fx0) + 1, 0, w - 1);
  int32_t y0 = std::clamp(static_cast<int32_t>(fy0), 0, h - 1), y1 = std::clamp(static_cast<int32_t>(fy0) + 1, 0, h - 1);
  const uint8_t* r0 = p.data + static_cast<uint64_t>(y0) * p.pitch;
  const uint8_t* r1 = p.data + static_cast<uint64_t>(y1) * p.pitch;
  for (int k = 0; k < 3; ++k) {
    float a = r0[x0 * 4 + k], b = r0[x1 * 4 + k], cc = r1[x0 * 4 + k], d = r1[x1 * 4 + k];
    float top = a + (b - a) * fx, bot = cc + (d - cc) * fx;
    c[k] = (top + (bot - top) * fy) / 255.f;
  }
}

// Any size pairing: sample the source at each target pixel centre of the viewport.
void convert_general(raster::Pool& pool, const Plane& src, const Plane& y, const Plane& uv, uint32_t width,
                     uint32_t height) {
  uint32_t yw = std::min(width, y.width), yh = std::min(height, y.height);
  pool.run(yh, 16, [&](int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r)
      for (uint32_t x = 0; x < yw; ++x) {
        float c[3];
        fetch(src, (x + 0.5f) / width * src.width - 0.5f, (r + 0.5f) / height * src.height - 0.5f, c);
        y.data[r * y.pitch + x] = level(16.f + 219.f * (kYr * c[0] + kYg * c[1] + kYb * c[2]));
      }
  });
  uint32_t hw = width / 2, hh = height / 2;
  if (hw == 0 || hh == 0) return;
  uint32_t cw = std::min(hw, uv.width), ch = std::min(hh, uv.height);
  pool.run(ch, 16, [&](int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r)
      for (uint32_t x = 0; x < cw; ++x) {
        float c[3];
        fetch(src, (x + 0.5f) / hw * src.width - 0.5f, (r + 0.5f) / hh * src.height - 0.5f, c);
        float l = kYr * c[0] + kYg * c[1] + kYb * c[2];
        uv.data[r * uv.pitch + 2 * x] = level(128.f + 224.f * (c[2] - l) / 1.8556f);
        uv.data[r * uv.pitch + 2 * x + 1] = level(128.f + 224.f * (c[0] - l) / 1.5748f);
      }
  });
}

}  // namespace

namespace {
bool exact_pair(const Plane& src, const Plane& y, const Plane& uv, uint32_t width, uint32_t height) {
  return src.data && y.data && uv.data && src.format == Format::RGBA8 && src.width == width && src.height == height &&
         width % 2 == 0 && height % 2 == 0 && y.width >= width && y.height >= height && uv.width >= width / 2 &&
         uv.height >= height / 2;
}
}  // namespace

bool convert_rows(const Plane& src, const Plane& y, const Plane& uv, uint32_t width, uint32_t height, uint32_t y0,
                  uint32_t y1) {
  if (!exact_pair(src, y, uv, width, height) || y0 % 2 || y1 % 2 || y1 > height) return false;
  // At the same size every fetch lands on texel centres (Y) or between four of them (CbCr), so the
  // passes reduce to per-pixel sums: two Y rows and the CbCr row between them at a time.
  for (uint32_t r = y0 / 2; r < y1 / 2; ++r) {
    auto* s0 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r) * src.pitch);
    auto* s1 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r + 1) * src.pitch);
    y_row(s0, y.data + static_cast<uint64_t>(2 * r) * y.pitch, static_cast<int32_t>(width));
    y_row(s1, y.data + static_cast<uint64_t>(2 * r + 1) * y.pitch, static_cast<int32_t>(width));
    uv_row(s0, s1, uv.data + static_cast<uint64_t>(r) * uv.pitch, static_cast<int32_t>(width / 2));
  }
  return true;
}

void convert_planes(raster::Pool& pool, const Plane& src, const Plane& y, const Plane& uv, uint32_t width,
                    uint32_t height) {
  if (!src.data || !y.data || !uv.data || src.format != Format::RGBA8) return;
  if (!exact_pair(src, y, uv, width, height)) return convert_general(pool, src, y, uv, width, height);
  pool.run(height / 2, 8, [&](int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r) {
      auto* s0 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r) * src.pitch);
      auto* s1 = reinterpret_cast<const uint32_t*>(src.data + static_cast<uint64_t>(2 * r + 1) * src.pitch);
      y_row(s0, y.data + static_cast<uint64_t>(2 * r) * y.pitch, static_cast<int32_t>(width));
      y_row(s1, y.data + static_cast<uint64_t>(2 * r + 1) * y.pitch, static_cast<int32_t>(width));
      uv_row(s0, s1, uv.data + static_cast<uint64_t>(r) * uv.pitch, static_cast<int32_t>(width / 2));
    }
  });
}

Result<std::unique_ptr<Nv12Converter>> Nv12Converter::make(raster::Device& device,
                                                            const raster::TexturePtr& source, uint32_t width,
                                                            uint32_t height) {
  using R = Result<std::unique_ptr<Nv12Converter>>;
  std::unique_ptr<Nv12Converter> c(new Nv12Converter());
  auto v = device.view(source);
  if (!v) return R::fail(v.error);
  c->source_ = *v;
  c->width_ = width, c->height_ = height;
  return R::ok(std::move(c));
}

Result<bool> Nv12Converter::convert(raster::Device& device, const raster::TexturePtr& target,
                                    uint32_t slice) {
  auto planes = target_planes(device, target, slice);
  if (!planes) return Result<bool>::fail(planes.error);
  convert_planes(device.pool(), source_->get(), planes->first, planes->second, width_, height_);
  return Result<bool>::ok(true);
}

Result<std::pair<Plane, Plane>> Nv12Converter::target_planes(raster::Device& device,
                                                            const raster::TexturePtr& target, uint32_t slice) {
  using R = Result<std::pair<Plane, Plane>>;
  if (!target || target->desc.format != Format::NV12) return R::fail(sys::osErrorText(EINVAL));
  // A texture without array slices gets plain views whatever slice is asked for.
  uint32_t s = target->desc.array_size == 1 ? 0 : slice;
  const Views* found = nullptr;
  for (const auto& v : views_)
    if (v.texture == target.get() && v.slice == s) found = &v;
  if (!found) {
    auto y = device.view(target, Format::R8, 0, s);
    if (!y) return R::fail(y.error);
    auto uv = device.view(target, Format::RG8, 1, s);
    if (!uv) return R::fail(uv.error);
    views_.push_back(Views{target.get(), s, *y, *uv});
    found = &views_.back();
  }
  return R::ok({found->y->get(), found->uv->get()});
}

}  // namespace convert
