#include "app/web/remote_pictures.h"

#include <algorithm>
#include <cmath>

#include "app/window/image.h"

namespace tavonel::webremote {

namespace {

std::string encode(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, float quality) {
  std::vector<uint8_t> jpeg = encodeJpeg(rgba.data(), w, h, quality, false);
  return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace

Picture readScaled(const PictureView& view, int32_t width) {
  Picture p;
  if (view.empty()) return p;
  const size_t stride = view.rowBytes ? view.rowBytes : static_cast<size_t>(view.width) * 4;
  int32_t w = view.width, h = view.height;
  int levels = 0;
  // Halve while the next level would still be at least as wide as asked, never below 8 rows.
  while (w / 2 >= width && h / 2 >= 8 && levels < 8) {
    w /= 2;
    h /= 2;
    ++levels;
  }
  p.width = w;
  p.height = h;
  p.bgra = view.bgra;
  p.pixels.resize(static_cast<size_t>(w) * h * 4);
  const int32_t f = 1 << levels;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = p.pixels.data() + static_cast<size_t>(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int32_t dy = 0; dy < f; ++dy) {
        const uint8_t* row = view.pixels + static_cast<size_t>(y * f + dy) * stride + static_cast<size_t>(x * f) * 4;
        for (int32_t dx = 0; dx < f; ++dx)
          for (int k = 0; k < 4; ++k) sum[k] += row[dx * 4 + k];
      }
      for (int k = 0; k < 4; ++k) out[x * 4 + k] = static_cast<uint8_t>(sum[k] / static_cast<uint32_t>(f * f));
    }
  }
  return p;
}

std::vector<uint8_t> scalePicture(const uint8_t* source, int32_t sw, int32_t sh, bool swap, int32_t width,
                                  int32_t height) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
  if (source == nullptr || sw <= 0 || sh <= 0) return out;
  for (int32_t i = 0; i < height; ++i) {
    int32_t y0 = std::min((2 * i * sh) / (2 * height), sh - 1);
    int32_t y1 = std::min(((2 * i + 1) * sh) / (2 * height), sh - 1);
    for (int32_t j = 0; j < width; ++j) {
      int32_t x0 = std::min((2 * j * sw) / (2 * width), sw - 1);
      int32_t x1 = std::min(((2 * j + 1) * sw) / (2 * width), sw - 1);
      const uint8_t* a = source + 4 * (static_cast<size_t>(y0) * sw + x0);
      const uint8_t* b = source + 4 * (static_cast<size_t>(y0) * sw + x1);
      const uint8_t* c = source + 4 * (static_cast<size_t>(y1) * sw + x0);
      const uint8_t* d = source + 4 * (static_cast<size_t>(y1) * sw + x1);
      uint8_t* o = out.data() + 4 * (static_cast<size_t>(i) * width + j);
      int ch0 = swap ? 2 : 0, ch2 = swap ? 0 : 2;
      o[0] = static_cast<uint8_t>((a[ch0] + b[ch0] + c[ch0] + d[ch0]) >> 2);
      o[1] = static_cast<uint8_t>((a[1] + b[1] + c[1] + d[1]) >> 2);
      o[2] = static_cast<uint8_t>((a[ch2] + b[ch2] + c[ch2] + d[ch2]) >> 2);
      o[3] = 255;
    }
  }
  return out;
}

std::string programJpeg(const PictureView& view) {
  Picture p = readScaled(view, 480);
  if (p.pixels.empty()) return {};
  return encode(scalePicture(p.pixels.data(), p.width, p.height, p.bgra, 480, 270), 480, 270, 0.5f);
}

std::string portraitJpeg(const PictureView& view) {
  Picture p = readScaled(view, 540);
  if (p.pixels.empty()) return {};
  double k = std::min({1.0, 540.0 / p.width, 960.0 / p.height});
  int32_t w = std::max<int32_t>(2, static_cast<int32_t>(std::lround(p.width * k)));
  int32_t h = std::max<int32_t>(2, static_cast<int32_t>(std::lround(p.height * k)));
  return encode(scalePicture(p.pixels.data(), p.width, p.height, p.bgra, w, h), w, h, 0.6f);
}

std::string inputJpeg(const PictureView& view) {
  if (view.empty() || view.width < 16 || view.height < 16) return {};
  Picture p = readScaled(view, view.width);  // the crop at full size
  return encode(scalePicture(p.pixels.data(), p.width, p.height, p.bgra, 256, 144), 256, 144, 0.5f);
}

}  // namespace tavonel::webremote
