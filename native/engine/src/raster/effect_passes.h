#pragma once
// The picture passes a part needs before it is drawn, on straight (not premultiplied) RGBA8 work
// pictures: the blur, pixelate and solid regions over the source, a look's effect chain (blur, sharpen,
// 3D LUT, mask, vignette, flip) and the background treatment through a person mask. Each pass works in
// place on the picture and splits its rows over the pool when one is given.
//
//   separable_blur(img, r)        a Gaussian blur with a standard deviation of r pixels
//   region_pass(img, region)      one region drawn into the picture
//   effect_pass(img, effect, tex) one effect of a chain; false when the effect draws nothing
//   background_pass(img, ...)     background blur and skin touch-up through a person mask
//   EffectTextures                the decoded LUTs and masks, by the effect's key
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace raster {

// A picture owned by the caller: straight RGBA8 rows of `pitch` bytes, top to bottom.
struct PictureRef {
  uint8_t* data = nullptr;
  size_t pitch = 0;
  uint32_t width = 0, height = 0;
  uint8_t* at(uint32_t x, uint32_t y) const { return data + size_t(y) * pitch + size_t(x) * 4; }
};

struct WorkPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;  // straight RGBA8, rows top to bottom
  void resize(uint32_t w, uint32_t h) { width = w, height = h, px.assign(size_t(w) * h * 4, 0); }
  uint8_t* at(uint32_t x, uint32_t y) { return px.data() + (size_t(y) * width + x) * 4; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return px.data() + (size_t(y) * width + x) * 4; }
  operator PictureRef() { return PictureRef{px.data(), size_t(width) * 4, width, height}; }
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

// A LUT's blue planes expanded to every 8-bit red and green level (10 bits a channel, packed): a pixel
// then costs two reads and one interpolation along blue. [blue point][green level][red level].
using ExpandedLut = std::vector<uint32_t>;

// Decoded once per key; emptied whole when a new texture would make it hold more than 33. The expanded
// planes (up to 17 MB for a 65-point LUT) are kept for the four LUTs used last.
class EffectTextures {
 public:
  std::shared_ptr<const EffectTexture> get(const EffectSpec& e);
  // None for a LUT too big to expand (more than 65 points a side).
  std::shared_ptr<const ExpandedLut> expanded(std::string_view key, const EffectTexture& lut);
  size_t size() const { return cache_.size(); }
  size_t expanded_count() const { return expanded_.size(); }

 private:
  std::map<std::string, std::shared_ptr<const EffectTexture>, std::less<>> cache_;
  std::vector<std::pair<std::string, std::shared_ptr<const ExpandedLut>>> expanded_;  // most recent last
};

// A source's background treatment as the commands left it: blur 0 off, 1 light, 2 strong; touch 0..1; the
// person mask (one byte a pixel, 255 the person) with its size and the number that changes with it.
struct Background {
  int blur = 0;
  float touch = 0;
  std::shared_ptr<const std::vector<uint8_t>> mask;
  uint32_t mask_w = 0, mask_h = 0;
  uint64_t mask_seq = 0;
  // Whether drawing the source changes anything.
  bool draws() const {
    return mask && mask_w && mask_h && mask->size() / mask_w / mask_h >= 1 && (blur > 0 || touch > 0);
  }
};

class Pool;
// A Gaussian of standard deviation `radius` pixels: the 13-tap kernel of raster/blur_taps.h with taps
// every radius/3 pixels, reaching 2 radius; colour weighted by alpha so transparent pixels do not darken
// the edges of a keyed picture.
void separable_blur(PictureRef img, float radius, Pool* pool = nullptr);
// separable_blur() of a picture the caller knows is opaque everywhere; always true (the blur is done).
bool opaque_blur(PictureRef img, float radius, Pool* pool = nullptr);
void region_pass(PictureRef img, const RegionSpec& region, Pool* pool = nullptr);
bool effect_pass(PictureRef img, const EffectSpec& effect, EffectTextures& textures, Pool* pool = nullptr);

// The background treatment of a source: blur 0 (off), 1 ("light") or 2 ("strong") of what the person
// mask leaves out, and a skin touch-up of 0..100 inside it. The mask is w x h single-channel bytes
// (255 the person) stretched over the picture; touch is 0..1. Nothing happens without a mask.
void background_pass(PictureRef img, int blur, float touch, const uint8_t* mask, uint32_t mask_w, uint32_t mask_h,
                     Pool* pool = nullptr);

}  // namespace raster
