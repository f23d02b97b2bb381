/*
 * Turns protocol effects into the settings the raster passes read, holding no state between calls.
 * feed_effects copies a feed's key and grade across field by field. look_constants resolves the
 * crop in source pixels, unpacks the look's number list through Rows and params_of, then works out
 * either a placement with rotation or a centred rectangle on the output.
 */
#include "compositor/looks.h"

#include <algorithm>
#include <cmath>

namespace compositor {

// The std::copy calls take the whole source range, so each array in the result must be at least as
// long as its source.
raster::FeedEffects feed_effects(const protocol::Fx& fx) {
  raster::FeedEffects e;
  e.key_on = fx.key_on;
  std::copy(fx.key.begin(), fx.key.end(), e.key);
  e.similarity = fx.similarity, e.smoothness = fx.smoothness, e.spill = fx.spill;
  std::copy(fx.lift.begin(), fx.lift.end(), e.lift);
  std::copy(fx.gamma.begin(), fx.gamma.end(), e.gamma);
  std::copy(fx.gain.begin(), fx.gain.end(), e.gain);
  e.contrast = fx.contrast, e.pivot = fx.pivot, e.saturation = fx.saturation, e.temp = fx.temp, e.tint = fx.tint;
  return e;
}

namespace {

// The look numbers L[0..12] as four-value rows; values the list does not hold are 0.
struct Rows {
  float v[52] = {};
  const float* operator[](int row) const { return v + 4 * row; }
};

// Flags are stored as floats and count as set above 0.5. Crop and texel size are not in the list,
// so the caller fills them in afterwards.
raster::LookParams params_of(const Rows& L) {
  raster::LookParams p;
  std::copy(L[0], L[0] + 3, p.offset);
  p.offset_all = L[0][3];
  p.contrast = L[1][0], p.saturation = L[1][1], p.alpha = L[1][2], p.correct = L[1][3] > 0.5f;
  p.black = L[2][0], p.white = L[2][1];
  p.switches = static_cast<int>(L[2][2]);
  p.chroma_key = L[2][3] > 0.5f;
  std::copy(L[3], L[3] + 3, p.lift);
  p.luma_mix = L[3][3];
  std::copy(L[4], L[4] + 3, p.gamma);
  p.boost = L[4][3];
  std::copy(L[5], L[5] + 3, p.gain);
  p.chroma = L[5][3];
  std::copy(L[6], L[6] + 3, p.wheel_offset);
  p.luma_key = L[6][3] > 0.5f;
  p.correct_contrast = L[7][0], p.correct_pivot = L[7][1], p.hue_cos = L[7][2], p.hue_sin = L[7][3];
  std::copy(L[8], L[8] + 3, p.channel_gain);
  p.key_smoothing = static_cast<int>(L[8][3]);
  p.shadows = L[9][0], p.highlights = L[9][1], p.luma_threshold = L[9][2], p.luma_softness = L[9][3];
  p.second_lift = L[10][0], p.second_gamma = L[10][1], p.second_gain = L[10][2], p.second_offset = L[10][3];
  std::copy(L[11], L[11] + 3, p.key_colour);
  p.similarity = L[11][3];
  p.smoothness = L[12][0], p.spill = L[12][1], p.luma_key_inverted = L[12][2] > 0.5f, p.mirror = L[12][3] > 0.5f;
  return p;
}

}  // namespace

LookConstants look_constants(const protocol::Look& look, uint32_t src_w, uint32_t src_h, uint32_t out_w,
                             uint32_t out_h, std::optional<uint8_t> fit_mode) {
  LookConstants r;
  const float W = static_cast<float>(std::max<uint32_t>(src_w, 2)), H = static_cast<float>(std::max<uint32_t>(src_h, 2));
  const float oW = static_cast<float>(out_w), oH = static_cast<float>(out_h);
  // Crop edges in source pixels: right or bottom 0 is the picture's own edge, and at least 2 pixels stay.
  const auto& c = look.crop;
  // W and H are at least 2, which keeps the clamp bounds in order. With W = 1920, a left edge of
  // 1919 becomes 1918, and a right edge of 5 then becomes 1920.
  const float x0 = std::clamp(c[0], 0.f, W - 2), y0 = std::clamp(c[1], 0.f, H - 2);
  const float x1 = c[2] > 0 ? std::clamp(c[2], x0 + 2, W) : W;
  const float y1 = c[3] > 0 ? std::clamp(c[3], y0 + 2, H) : H;
  const float cw = x1 - x0, ch = y1 - y0;

  Rows L;
  // Numbers past 52 are dropped. A missing one reads as 0, not as neutral: a list without a
  // contrast gives contrast 0, not 1.
  std::copy_n(look.consts.begin(), std::min<size_t>(look.consts.size(), 52), L.v);
  PartLook& pl = r.look;
  pl.params = params_of(L);
  // Must follow the params_of assignment, which replaces the whole struct. Edges become fractions:
  // 480 of 1920 is 0.25.
  pl.params.crop[0] = x0 / W, pl.params.crop[1] = y0 / H, pl.params.crop[2] = x1 / W, pl.params.crop[3] = y1 / H;
  pl.params.texel[0] = 1.f / W, pl.params.texel[1] = 1.f / H;

  pl.positioned = look.pos;
  pl.letterbox = look.pos && look.aspect == "letterbox";
  if (look.pos) {
    float fw, fh;
    if (look.aspect == "crop") {
      // The larger ratio covers the output: a 1920x1080 crop on 1080x1920 scales by 1.778 to about
      // 3413x1920.
      float s = std::max(oW / cw, oH / ch);
      fw = s * cw, fh = s * ch;
    } else if (look.aspect == "stretch") {
      fw = oW, fh = oH;
    } else {
      // Letterbox and any unlisted aspect land here.
      float s = std::min(oW / cw, oH / ch);
      fw = s * cw, fh = s * ch;
    }
    const float rad = look.rot * 0.017453292f;
    raster::Placement& p = pl.place;
    // Pan counts in half outputs from the centre; a vertical pan of 1 puts the centre at y = 0.
    p.x = oW / 2 + look.pan[0] * oW / 2, p.y = oH / 2 - look.pan[1] * oH / 2;
    p.half_w = look.zoom[0] * fw / 2, p.half_h = look.zoom[1] * fh / 2;
    p.cos = std::cos(rad), p.sin = std::sin(rad), p.out_w = oW, p.out_h = oH;
  }

  const float cwi = std::trunc(std::max(cw, 2.f)), chi = std::trunc(std::max(ch, 2.f));
  float s;
  if (fit_mode && !look.pos && *fit_mode == 1) {
    if (!out_w || !out_h) return r;
    s = std::max(oW / cwi, oH / chi);
  } else if (fit_mode && !look.pos && *fit_mode == 2) {
    // Stretch keeps the default rectangle, the whole output.
    return r;
  } else {
    // Also taken by positioned looks, whatever the fit mode.
    s = std::min(oW / cwi, oH / chi);
  }
  const float w = s * cwi / oW, h = s * chi / oH;
  // Fill makes w or h exceed 1, so the origin turns negative and the overhang is equal on both
  // sides.
  r.dst[0] = (1 - w) / 2, r.dst[1] = (1 - h) / 2, r.dst[2] = w, r.dst[3] = h;
  return r;
}

}  // namespace compositor
