#include "app/platform/outputs/readback_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavonel::platform {

void paintPicture(const PixelsView& s, uint8_t* out, int32_t w, int32_t h, bool rgba) {
  std::memset(out, 0, static_cast<size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) out[(static_cast<size_t>(y) * w + x) * 4 + 3] = 255;
  if (s.empty()) return;
  const size_t pitch = s.rowBytes ? s.rowBytes : static_cast<size_t>(s.width) * 4;
  // The picture's place: the largest rectangle of its shape that fits, centred.
  const double scale = std::min(static_cast<double>(w) / s.width, static_cast<double>(h) / s.height);
  const int32_t pw = std::clamp(static_cast<int32_t>(std::lround(s.width * scale)), 1, w);
  const int32_t ph = std::clamp(static_cast<int32_t>(std::lround(s.height * scale)), 1, h);
  const int32_t ox = (w - pw) / 2, oy = (h - ph) / 2;
  // Source byte offsets of red and blue in the output's order.
  const int r = s.bgra == rgba ? 2 : 0, b = s.bgra == rgba ? 0 : 2;
  std::vector<int32_t> x0(pw), x1(pw);
  std::vector<uint16_t> fx(pw);
  for (int32_t x = 0; x < pw; ++x) {
    const double sx = std::max(0.0, (x + 0.5) * s.width / pw - 0.5);
    x0[x] = std::min(static_cast<int32_t>(sx), s.width - 1);
    x1[x] = std::min(x0[x] + 1, s.width - 1);
    fx[x] = static_cast<uint16_t>((sx - x0[x]) * 256);
  }
  for (int32_t y = 0; y < ph; ++y) {
    const double sy = std::max(0.0, (y + 0.5) * s.height / ph - 0.5);
    const int32_t y0 = std::min(static_cast<int32_t>(sy), s.height - 1), y1 = std::min(y0 + 1, s.height - 1);
    const uint32_t fy = static_cast<uint32_t>((sy - y0) * 256);
    const uint8_t* row0 = s.pixels + static_cast<size_t>(y0) * pitch;
    const uint8_t* row1 = s.pixels + static_cast<size_t>(y1) * pitch;
    uint8_t* o = out + (static_cast<size_t>(y + oy) * w + ox) * 4;
    for (int32_t x = 0; x < pw; ++x, o += 4) {
      const uint8_t *a = row0 + x0[x] * 4, *bb = row0 + x1[x] * 4, *c = row1 + x0[x] * 4, *d = row1 + x1[x] * 4;
      const uint32_t f = fx[x];
      auto mix = [&](int k) {
        const uint32_t top = a[k] * (256 - f) + bb[k] * f, bottom = c[k] * (256 - f) + d[k] * f;
        return static_cast<uint8_t>((top * (256 - fy) + bottom * fy + (1u << 15)) >> 16);
      };
      o[0] = mix(r);
      o[1] = mix(1);
      o[2] = mix(b);
      o[3] = 255;
    }
  }
}

bool TextureReadbackCache::render(const std::string& name, const PixelsView& source, int32_t width, int32_t height,
                                  bool rgba) {
  if (width < 2 || height < 2 || width > 7680 || height > 4320) return false;
  Entry& e = entries_[name];
  const int next = e.drawn < 0 ? 0 : 1 - e.drawn;
  ReadbackPicture& p = e.copies[next];
  if (e.drawn >= 0) {
    const ReadbackPicture& last = e.copies[e.drawn];
    if (last.width != width || last.height != height || last.rgba != rgba) e = Entry{};
  }
  // What was drawn last time has had a whole frame to come back: it becomes the finished picture.
  e.finished = e.drawn;
  ReadbackPicture& target = e.drawn < 0 ? e.copies[0] : p;
  target.width = width;
  target.height = height;
  target.rgba = rgba;
  target.pixels.resize(static_cast<size_t>(width) * height * 4);
  paintPicture(source, target.pixels.data(), width, height, rgba);
  target.serial = ++e.renders;
  e.drawn = static_cast<int>(&target - e.copies);
  return true;
}

const ReadbackPicture* TextureReadbackCache::read(const std::string& name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end() || it->second.finished < 0) return nullptr;
  return &it->second.copies[it->second.finished];
}

void TextureReadbackCache::erase(const std::string& name) { entries_.erase(name); }

}  // namespace tavonel::platform
