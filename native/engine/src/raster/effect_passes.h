#pragma once
// The picture passes a part needs before it is drawn, on straight (not premultiplied) RGBA work pictures:
// the blur, pixelate and solid regions over the source, and a look's effect chain (blur, sharpen, 3D LUT,
// mask, vignette, flip). Each pass reads one picture through a bilinear clamp sampler and writes another
// of the same size.
//
//   separable_blur(img, r)        a Gaussian blur with a standard deviation of r pixels
//   region_pass(img, region)      one region drawn into the picture
//   effect_pass(img, effect, tex) one effect of a chain; false when the effect draws nothing
//   EffectTextures                the decoded LUTs and masks, by the effect's key
#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace raster {

struct WorkPicture {
  uint32_t width = 0, height = 0;
  std::vector<float> px;  // straight RGBA, 0..1, rows top to bottom
  void resize(uint32_t w, uint32_t h) { width = w, height = h, px.assign(size_t(w) * h * 4, 0.f); }
  float* at(uint32_t x, uint32_t y) { return px.data() + (size_t(y) * width + x) * 4; }
  const float* at(uint32_t x, uint32_t y) const { return px.data() + (size_t(y) * width + x) * 4; }
};

// A region over the picture: its rectangle in picture fractions, shape, kind and numbers.
struct RegionSpec {
  float x = 0, y = 0, w = 0, h = 0;
  std::string shape, type;
  float strength = 0.5f, opacity = 1;
  float rgb[3] = {};
};

struct EffectSpec {
  std::string type;
  float p[4] = {};
  std::string_view key;
  uint32_t size[2] = {};
  std::string_view data;  // standard base64 of the texture bytes (both views borrowed for the call)
};

// A decoded LUT (n x n x n RGB, red fastest) or mask (w x h RGBA) picture.
struct EffectTexture {
  uint32_t width = 0, height = 0, depth = 0;
  std::vector<uint8_t> bytes;  // RGBA8
};

// Decoded once per key; emptied whole when a new texture would make it hold more than 33.
class EffectTextures {
 public:
  std::shared_ptr<const EffectTexture> get(const EffectSpec& e);
  size_t size() const { return cache_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const EffectTexture>, std::less<>> cache_;
};

// One 13-tap pass along (step_x, step_y) pixels; colour weighted by alpha.
// The passes split their rows over the pool when one is given.
class Pool;
void blur_pass(const WorkPicture& src, WorkPicture& dst, float step_x, float step_y, Pool* pool = nullptr);
void separable_blur(WorkPicture& img, float radius, Pool* pool = nullptr);
void region_pass(WorkPicture& img, const RegionSpec& region, Pool* pool = nullptr);
bool effect_pass(WorkPicture& img, const EffectSpec& effect, EffectTextures& textures, Pool* pool = nullptr);

}  // namespace raster
