#pragma once
// RGBA to NV12 (limited-range BT.709, interleaved CbCr) on the software device, in two passes: Y at full
// size, CbCr at half size where one bilinear fetch at each target pixel centre averages a 2 x 2 block.
//
//   Y  = 16 + 219 * luma,  luma = 0.2126 R + 0.7152 G + 0.0722 B
//   Cb = 128 + 224 * (B - luma) / 1.8556,  Cr = 128 + 224 * (R - luma) / 1.5748
//
// A converter is made for one source texture and writes into any NV12 texture (or array slice) of the
// same size; the plane views of each (texture, slice) are made once and kept.
#include <memory>
#include <utility>
#include <vector>

#include "raster/device.h"

namespace convert {

class Nv12Converter {
 public:
  static raster::Result<std::unique_ptr<Nv12Converter>> make(raster::Device& device,
                                                                   const raster::TexturePtr& source,
                                                                   uint32_t width, uint32_t height);
  // Draws both planes into slice `slice` of the NV12 texture `target`. Returns false with the error text
  // when a view cannot be made.
  raster::Result<bool> convert(raster::Device& device, const raster::TexturePtr& target,
                                     uint32_t slice);
  size_t cached_views() const { return views_.size(); }
  // The Y and CbCr planes of a target slice through the view cache (made on first use).
  raster::Result<std::pair<raster::Plane, raster::Plane>> target_planes(
      raster::Device& device, const raster::TexturePtr& target, uint32_t slice);
  const raster::ViewPtr& source() const { return source_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  struct Views {
    const raster::Texture* texture;
    uint32_t slice;
    raster::ViewPtr y, uv;
  };
  raster::ViewPtr source_;
  uint32_t width_ = 0, height_ = 0;
  std::vector<Views> views_;
};

// The conversion kernels themselves: RGBA8 source plane into a Y (R8) and a CbCr (RG8) plane, drawn over
// viewports of width x height and (width / 2) x (height / 2).
void convert_planes(raster::Pool& pool, const raster::Plane& src, const raster::Plane& y,
                    const raster::Plane& uv, uint32_t width, uint32_t height);
// The same for source rows [y0, y1) (y0, y1 even) when source and viewport have the same even size, on the
// calling thread, so a composite can hand its rows over while they are in cache. False (nothing written)
// for any other size pairing.
bool convert_rows(const raster::Plane& src, const raster::Plane& y, const raster::Plane& uv,
                  uint32_t width, uint32_t height, uint32_t y0, uint32_t y1);

}  // namespace convert
