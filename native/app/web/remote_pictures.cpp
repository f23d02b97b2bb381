/*
 * Makes small JPEG strings from engine textures in three steps: a view borrows the pixels, a
 * scaler writes an owned RGBA copy, and an encoder turns that into bytes. Program and portrait
 * pictures pass through a read-back object that keeps state between calls, while input cells are
 * read straight from the view. A missing picture travels through the steps as an empty value, so a
 * caller needs to test only the last result. Borrowed pixels must stay valid until the scaling
 * call returns; the scaled picture owns its bytes and can be encoded later.
 */
#include "app/web/remote_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/window/image.h"
#include "sys/texture.h"

namespace tavonel::web {

namespace {

std::string encode(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, float quality) {
  std::vector<uint8_t> jpeg = encodeJpeg(rgba.data(), w, h, quality, false);
  return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace

namespace {

// The four bytes of a pixel spread into four 16-bit lanes, so one 64-bit add sums all channels of up
// to 257 pixels at once without carries between them.
inline uint64_t spread(const uint8_t* p) {
  uint32_t v;
  // memcpy reads the pixel without asking for an aligned address.
  std::memcpy(&v, p, 4);
  uint64_t x = v;
  // Traced with v = 0x44332211: this step gives 0x0000443300002211 and the next gives
  // 0x0044003300220011, one byte at the bottom of each lane.
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
  return x;
}

// Takes the low byte of each lane, so the sum must already be shifted down to 0..255.
inline void store(uint8_t* o, uint64_t lanes) {
  o[0] = static_cast<uint8_t>(lanes);
  o[1] = static_cast<uint8_t>(lanes >> 16);
  o[2] = static_cast<uint8_t>(lanes >> 32);
  o[3] = static_cast<uint8_t>(lanes >> 48);
}

// One mip step: each result pixel is the rounded mean of a 2 x 2 block.
void halve(const uint8_t* src, size_t stride, int32_t w, int32_t h, uint8_t* dst) {
  // w and h are the size of the result. With an odd source size the last column or row is not
  // read.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = src + static_cast<size_t>(2 * y) * stride;
    const uint8_t* b = a + stride;
    uint8_t* o = dst + static_cast<size_t>(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* pa = a + 8 * x;
      const uint8_t* pb = b + 8 * x;
      // Adding 2 to each lane before the division by 4 rounds to nearest: 1, 2, 2, 2 sum to 7, and
      // (7 + 2) >> 2 is 2 where 7 >> 2 would be 1.
      uint64_t sum = spread(pa) + spread(pa + 4) + spread(pb) + spread(pb + 4) + 0x0002000200020002ull;
      // The shift pushes the low bits of each lane into the top of the lane below; the mask clears
      // them.
      store(o + 4 * x, (sum >> 2) & 0x00FF00FF00FF00FFull);
    }
  }
}

// Two mip steps at once: each result pixel is the rounded mean of a 4 x 4 block, read in one pass so
// the picture is walked once.
void quarter(const uint8_t* src, size_t stride, int32_t w, int32_t h, uint8_t* dst) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r0 = src + static_cast<size_t>(4 * y) * stride;
    uint8_t* o = dst + static_cast<size_t>(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      // Starts at 8 in each lane, half of the 16 pixels summed, to round the mean. The largest sum
      // is 16 x 255 + 8 = 4088, which fits a 16-bit lane.
      uint64_t sum = 0x0008000800080008ull;
      for (int r = 0; r < 4; ++r) {
        const uint8_t* p = r0 + static_cast<size_t>(r) * stride + 16 * x;
        sum += spread(p) + spread(p + 4) + spread(p + 8) + spread(p + 12);
      }
      store(o + 4 * x, (sum >> 4) & 0x00FF00FF00FF00FFull);
    }
  }
}

}  // namespace

// The engine's pixel format codes of its 8-bit four-channel textures.
constexpr uint32_t kFormatRgba8 = 28;
constexpr uint32_t kFormatBgra8 = 87;

// The view points into the texture's own memory and copies nothing, so it must not outlive that
// data.
PictureView pictureOfTexture(const sys::SharedTexture* texture) {
  PictureView v;
  if (texture == nullptr || texture->data() == nullptr) return v;
  // A monitor the engine drew at the window's size fills only part of its texture.
  const sys::SharedTextureInfo info = sys::pictureInfo(*texture);
  if (info.format != kFormatRgba8 && info.format != kFormatBgra8) return v;
  // A row pitch of 0 is taken as rows without gaps.
  const size_t pitch = info.rowPitch ? info.rowPitch : static_cast<size_t>(info.width) * 4;
  // A pitch shorter than a row, or rows that would run past the texture's bytes, give an empty
  // view, because the scalers trust the view's sizes and check no bounds themselves.
  if (pitch < static_cast<size_t>(info.width) * 4 || pitch * info.height > info.bytes) return v;
  v.pixels = texture->data();
  v.width = static_cast<int32_t>(info.width);
  v.height = static_cast<int32_t>(info.height);
  v.rowBytes = pitch;
  v.bgra = info.format == kFormatBgra8;
  return v;
}

PictureView cropOfTexture(const sys::SharedTexture* texture, float left, float top, float right, float bottom) {
  PictureView whole = pictureOfTexture(texture);
  if (whole.empty()) return {};
  auto px = [](float f, int32_t size) {
    // Rounds an edge to the nearest pixel and holds it inside the picture: 0.25 of 1920 is 480,
    // and 1.2 becomes 1920.
    return std::clamp(static_cast<int32_t>(std::lround(static_cast<double>(f) * size)), 0, size);
  };
  int32_t x0 = px(left, whole.width), x1 = px(right, whole.width);
  int32_t y0 = px(top, whole.height), y1 = px(bottom, whole.height);
  // Edges in the wrong order, or so close that they round to the same pixel, give an empty view.
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return {};
  PictureView v = whole;
  // Only the start moves. rowBytes stays that of the whole texture, since the next row of the crop
  // is still one full texture row further on.
  v.pixels = whole.pixels + static_cast<size_t>(y0) * whole.rowBytes + static_cast<size_t>(x0) * 4;
  v.width = x1 - x0;
  v.height = y1 - y0;
  return v;
}

Picture readScaled(const PictureView& view, int32_t width) {
  Picture p;
  if (view.empty()) return p;
  size_t stride = view.rowBytes ? view.rowBytes : static_cast<size_t>(view.width) * 4;
  int32_t w = view.width, h = view.height;
  p.bgra = view.bgra;
  const uint8_t* src = view.pixels;
  std::vector<uint8_t> level;
  // Halve while the next level would still be at least as wide as asked, never below 8 rows.
  while (w / 2 >= width && h / 2 >= 8) {
    // Takes two halvings in one pass when both keep within the limits. 1920 x 1080 asked at 480
    // goes to 480 x 270 in one quarter step; asked at 640 it is halved once to 960 x 540 and
    // stops.
    const bool two = w / 4 >= width && h / 4 >= 8;
    const int32_t f = two ? 4 : 2;
    // The result needs a buffer of its own, because from the second round on src points into
    // level.
    std::vector<uint8_t> next(static_cast<size_t>(w / f) * (h / f) * 4);
    if (two)
      quarter(src, stride, w / 4, h / 4, next.data());
    else
      halve(src, stride, w / 2, h / 2, next.data());
    level.swap(next);
    w /= f;
    h /= f;
    // Must follow the swap: src now reads the new level, whose rows have no gaps, so the stride
    // changes with it.
    src = level.data();
    stride = static_cast<size_t>(w) * 4;
  }
  p.width = w;
  p.height = h;
  // No halving took place, so the rows are copied one by one to drop any gaps between them.
  if (src == view.pixels) {
    p.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(p.pixels.data() + static_cast<size_t>(y) * w * 4, src + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(w) * 4);
  } else {
    p.pixels = std::move(level);
  }
  return p;
}

// The source rows must be without gaps, as the row step is taken from sw. With swap set, channels
// 0 and 2 change places, which turns BGRA into RGBA.
std::vector<uint8_t> scalePicture(const uint8_t* source, int32_t sw, int32_t sh, bool swap, int32_t width,
                                  int32_t height) {
  std::vector<uint8_t> out(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 4, 0);
  // Without a source the answer is a black, fully transparent picture of the asked size, not an
  // empty one.
  if (source == nullptr || sw <= 0 || sh <= 0) return out;
  for (int32_t i = 0; i < height; ++i) {
    // The two sample rows lie at the start and the middle of the result row's span. From 1080 to
    // 270 rows, i = 1 covers rows 4 to 7 and reads y0 = 2160 / 540 = 4 and y1 = 3240 / 540 = 6.
    // When enlarging, both can be the same row.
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
      // The sum of four bytes is computed as int, so it cannot overflow; the shift rounds down.
      o[0] = static_cast<uint8_t>((a[ch0] + b[ch0] + c[ch0] + d[ch0]) >> 2);
      o[1] = static_cast<uint8_t>((a[1] + b[1] + c[1] + d[1]) >> 2);
      o[2] = static_cast<uint8_t>((a[ch2] + b[ch2] + c[ch2] + d[ch2]) >> 2);
      // The source's alpha is dropped and the result is opaque.
      o[3] = 255;
    }
  }
  return out;
}

readback::TextureView textureOf(const PictureView& view) {
  if (view.empty()) return {};
  const uint32_t pitch = static_cast<uint32_t>(view.rowBytes ? view.rowBytes : static_cast<size_t>(view.width) * 4);
  return {view.pixels, static_cast<uint32_t>(view.width), static_cast<uint32_t>(view.height), pitch,
          view.bgra ? 87u : 28u};
}

ScaledPicture programPicture(const readback::ReadbackPicture& p) {
  ScaledPicture out;
  if (p.pixels.empty()) return out;
  // Stretches to the fixed size whatever the shape of the source.
  out.rgba = scalePicture(p.pixels.data(), p.width, p.height, p.bgra, 480, 270);
  out.width = 480;
  out.height = 270;
  out.quality = 0.5f;
  return out;
}

ScaledPicture portraitPicture(const readback::ReadbackPicture& p) {
  ScaledPicture out;
  if (p.pixels.empty()) return out;
  // One factor for both sides keeps the shape, and 1.0 stops enlargement. 1080 x 1920 gives 0.5
  // and so 540 x 960; 400 x 600 keeps its size.
  double k = std::min({1.0, 540.0 / p.width, 960.0 / p.height});
  // At least 2 pixels, so a very narrow picture does not round to nothing.
  out.width = std::max<int32_t>(2, static_cast<int32_t>(std::lround(p.width * k)));
  out.height = std::max<int32_t>(2, static_cast<int32_t>(std::lround(p.height * k)));
  out.rgba = scalePicture(p.pixels.data(), p.width, p.height, p.bgra, out.width, out.height);
  out.quality = 0.6f;
  return out;
}

ScaledPicture programPicture(readback::ScaledReadback& readback, const PictureView& view) {
  readback::ReadbackPicture p;
  // A read that has no picture to give is treated like an empty view, so the caller gets an empty
  // picture and no error.
  if (view.empty() || !readback.read(textureOf(view), 480, p)) return {};
  return programPicture(p);
}

ScaledPicture portraitPicture(readback::ScaledReadback& readback, const PictureView& view) {
  readback::ReadbackPicture p;
  if (view.empty() || !readback.read(textureOf(view), 540, p)) return {};
  return portraitPicture(p);
}

ScaledPicture inputPicture(const PictureView& view) {
  ScaledPicture out;
  if (view.empty() || view.width < 16 || view.height < 16) return out;
  // Asking for the view's own width rules out any halving; the call is made for its gap-free copy,
  // which scalePicture needs because a crop still has the atlas's row pitch.
  Picture p = readScaled(view, view.width);  // the crop at full size
  out.rgba = scalePicture(p.pixels.data(), p.width, p.height, p.bgra, 256, 144);
  out.width = 256;
  out.height = 144;
  out.quality = 0.5f;
  return out;
}

std::string encodePicture(const ScaledPicture& picture) {
  // Nothing reaches the encoder without pixels; the empty string then means no picture.
  if (picture.empty()) return {};
  return encode(picture.rgba, picture.width, picture.height, picture.quality);
}

std::string programJpeg(readback::ScaledReadback& readback, const PictureView& view) {
  return encodePicture(programPicture(readback, view));
}
std::string portraitJpeg(readback::ScaledReadback& readback, const PictureView& view) {
  return encodePicture(portraitPicture(readback, view));
}
std::string inputJpeg(const PictureView& view) { return encodePicture(inputPicture(view)); }

}  // namespace tavonel::web
