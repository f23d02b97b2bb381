#pragma once
// The small JPEG pictures the web remote's pages show: Program and Preview at 480 x 270, the portrait
// output fitted into 540 x 960, and the first 16 inputs at 256 x 144.
//
//   PictureView          pixels the frame loop lends for one call (4 bytes a pixel, BGRA or RGBA)
//   readScaled (view, w) the largest halving of the picture that is still at least w wide (the
//                        inputs' cells, read whole)
//   scalePicture (...)   the four-point average to an exact size; the result is always RGBA
//   programPicture / portraitPicture   through the channel's scaled read-back (services/engine_readback),
//                        which answers the copy its previous call made: nothing on a channel's first
//                        call and after a size change
//   ...Jpeg (...)        scaled and encoded, empty when there is no picture
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/services/engine_readback/engine_readback.h"

namespace sys {
class SharedTexture;
}

namespace tavonel::web {

struct PictureView {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t rowBytes = 0;  // 0: width x 4
  bool bgra = false;
  bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

// A view of a shared texture of 8-bit BGRA or RGBA pixels (the engine's monitor and atlas textures);
// empty for any other format. `crop` in 0..1 texture coordinates (left, top, right, bottom), rounded
// to whole pixels; the thumbnail atlas's cell of an input.
PictureView pictureOfTexture(const sys::SharedTexture* texture);
PictureView cropOfTexture(const sys::SharedTexture* texture, float left, float top, float right, float bottom);

struct Picture {
  std::vector<uint8_t> pixels;  // width x height x 4, rows without gaps
  int32_t width = 0;
  int32_t height = 0;
  bool bgra = false;
};

Picture readScaled(const PictureView& view, int32_t width);

std::vector<uint8_t> scalePicture(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, bool swap,
                                  int32_t width, int32_t height);

// A picture made small on the frame's thread, to be encoded elsewhere: RGBA, and its JPEG quality.
struct ScaledPicture {
  std::vector<uint8_t> rgba;
  int32_t width = 0;
  int32_t height = 0;
  float quality = 0.5f;
  bool empty() const { return rgba.empty(); }
};
// The view as a read-back takes it (format 87 for B, G, R, A, else 28).
readback::TextureView textureOf(const PictureView& view);
ScaledPicture programPicture(const readback::ReadbackPicture& picture);   // 480 x 270, quality 0.5
ScaledPicture portraitPicture(const readback::ReadbackPicture& picture);  // fitted into 540 x 960, quality 0.6
// Read at 480 (Program, Preview) and 540 (the portrait output) wide, then as above.
ScaledPicture programPicture(readback::ScaledReadback& readback, const PictureView& view);
ScaledPicture portraitPicture(readback::ScaledReadback& readback, const PictureView& view);
ScaledPicture inputPicture(const PictureView& view);     // 256 x 144, quality 0.5; nothing below 16 x 16
std::string encodePicture(const ScaledPicture& picture);

// 480 x 270 at quality 0.5 (Program, Preview).
std::string programJpeg(readback::ScaledReadback& readback, const PictureView& view);
// The portrait picture fitted into 540 x 960, never enlarged, at quality 0.6.
std::string portraitJpeg(readback::ScaledReadback& readback, const PictureView& view);
// 256 x 144 at quality 0.5; views smaller than 16 x 16 give nothing.
std::string inputJpeg(const PictureView& view);

}  // namespace tavonel::web
