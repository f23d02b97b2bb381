#pragma once
// A source's background treatment through its person mask, as the composite pass draws it every frame:
// the background blurred ("light" one blur of 11 s, "strong" two of 26 s / sqrt 2, s = width / 1920)
// with the person kept sharp over it, and a skin touch-up (a 3 s blur, 5 % brighter and more saturated)
// mixed into the person at touch x 0.55.
//
// What one source keeps from frame to frame is in its BackgroundWork: the mask stretched over the
// picture, made again only when a new mask comes or the picture's size changes, and the picture's
// blurs, which a caller that knows the picture has not changed since the last call (a new mask on the
// same frame, another draw of the same frame) lets the treatment use again.
//
//   background_treatment(img, bg, work, same_picture, opaque, pool, may_lag)
//                                                                      the treatment of img, in place
//   mask_weights(work, mask, ...)                                      the stretched mask, in 15 bits
//   blur_mix_rows / blur_mix_packed_rows / touch_mix_rows              the mixes of a row, as the
//                                                                      treatment runs them (AVX2 where
//                                                                      the processor has it)
#include <cstdint>
#include <vector>

#include "raster/effect_passes.h"

namespace raster {

class Pool;

// One person share in 15 bits: 0 the background, kMaskOne the person.
inline constexpr uint16_t kMaskOne = 32767;

struct BackgroundWork {
  // The mask over a width x height picture, a share a pixel, rows top to bottom; for the mask bytes of
  // mask_seq (and the record that holds them) of mask_w x mask_h.
  std::vector<uint16_t> weights;
  uint32_t width = 0, height = 0, mask_w = 0, mask_h = 0;
  uint64_t mask_seq = 0;
  const void* mask_bytes = nullptr;
  // The blurs of the picture last treated: the background's at blur level `blurred_level` (0 none), of
  // a blurred_w x blurred_h picture, packed colour (3 bytes a pixel, what the blur of an opaque picture
  // gives) when `blurred_packed`, else RGBA; the touch-up's in `softened` while `soft` is set.
  std::vector<uint8_t> blurred, first_pass;
  uint32_t blurred_w = 0, blurred_h = 0;
  bool blurred_packed = false;
  int blurred_level = 0;
  bool lagged = false;  // the last treatment used the blur of the picture before it
  WorkPicture softened;
  bool soft = false;
};

// Stretches the mask over a width x height picture (bilinear, edges clamped, as the mask texture is
// sampled) into work.weights, unless it already holds this mask at that size.
void mask_weights(BackgroundWork& work, const Background& bg, uint32_t width, uint32_t height, Pool* pool);

// out = blurred + (sharp - blurred) x share for every channel of `px` RGBA pixels: the person sharp over
// the blurred background. `out` may be either picture.
void blur_mix_rows(const uint8_t* blurred, const uint8_t* sharp, const uint16_t* share, uint32_t px, uint8_t* out);
// The same with the blurred row as packed colour, opaque (read up to 8 bytes past its end). `out` may be
// `sharp`.
void blur_mix_packed_rows(const uint8_t* blurred, const uint8_t* sharp, const uint16_t* share, uint32_t px, uint8_t* out);
// The touch-up: each pixel of `soft` made 5 % brighter and 5 % more saturated and mixed over `base` by
// share x weight (weight touch x 0.55). `out` may be `base`.
void touch_mix_rows(const uint8_t* base, const uint8_t* soft, const uint16_t* share, float weight, uint32_t px,
                    uint8_t* out);

// The treatment of `img` in place. `same_picture`: img holds the very picture of the last call with this
// work, so its blurs may be used again. `opaque`: every alpha of img is 255 (a video picture), so the
// blurs skip weighting colour by alpha. `may_lag`: Program is short of time, and the background's blur of
// the last picture may serve this one, never two pictures running (the person and the touch-up are
// always this picture's). Nothing happens without a mask or with blur off and no touch-up.
void background_treatment(PictureRef img, const Background& bg, BackgroundWork& work, bool same_picture, bool opaque,
                          Pool* pool, bool may_lag = false);

}  // namespace raster
