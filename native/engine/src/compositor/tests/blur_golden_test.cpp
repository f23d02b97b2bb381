// Every blur the engine draws against the blur shader's own kernel, written out here plainly: 13 taps
// i = -6..6 weighted exp(-i^2 / 18) at uv + i x step, each read through the bilinear clamp sampler from
// the straight picture, colour weighted by alpha (black where the weights' alpha is 0.0001 or less),
// alpha the weights' mean; once across into an 8-bit picture, then once down. A region's, a look's and
// the background's blurs give that picture within 2 levels, on opaque pictures with hard edges and on a
// keyed picture, at full size and where the wide blurs of opaque pictures run at half size; so does a
// blur transition's frame, the two sides blurred and one mixed over the other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "compositor/tests/painted.h"
#include "raster/background.h"
#include "raster/blur_taps.h"
#include "raster/effect_passes.h"
#include "raster/pool.h"

namespace raster {
namespace {

// One pass of the shader, step (dx, dy) in pixels.
WorkPicture shader_pass(const WorkPicture& in, double dx, double dy) {
  WorkPicture out;
  out.resize(in.width, in.height);
  auto texel = [&](int32_t x, int32_t y, int c) {
    x = std::clamp(x, 0, int32_t(in.width) - 1), y = std::clamp(y, 0, int32_t(in.height) - 1);
    return in.at(uint32_t(x), uint32_t(y))[c] / 255.0;
  };
  for (uint32_t y = 0; y < in.height; ++y)
    for (uint32_t x = 0; x < in.width; ++x) {
      double rgb[3] = {0, 0, 0}, aw = 0, wsum = 0;
      for (int i = -6; i <= 6; ++i) {
        const double w = std::exp(-double(i * i) / 18.0);
        // Texel coordinates of uv + i x step: the pixel's centre less half a texel.
        const double tx = x + i * dx, ty = y + i * dy;
        const double fx0 = std::floor(tx), fy0 = std::floor(ty), fx = tx - fx0, fy = ty - fy0;
        const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
        double s[4];
        for (int c = 0; c < 4; ++c) {
          const double top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
          const double bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
          s[c] = top * (1 - fy) + bottom * fy;
        }
        for (int c = 0; c < 3; ++c) rgb[c] += s[c] * s[3] * w;
        aw += s[3] * w, wsum += w;
      }
      uint8_t* o = out.at(x, y);
      for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::lround(aw > 0.0001 ? std::clamp(rgb[c] / aw, 0.0, 1.0) * 255 : 0));
      o[3] = uint8_t(std::lround(aw / wsum * 255));
    }
  return out;
}

// The shader's separable blur of radius r: taps every r/3 pixels, across then down.
WorkPicture shader_blur(const WorkPicture& in, double r) { return shader_pass(shader_pass(in, r / 3, 0), 0, r / 3); }

// Opaque, with hard edges of every contrast and detail down to the pixel.
WorkPicture edges(uint32_t w, uint32_t h) {
  return painted(w, h, [&](uint32_t x, uint32_t y, uint8_t* o) {
    const bool cell = ((x / 23) + (y / 17)) % 2;
    o[0] = cell ? 255 : 0, o[1] = uint8_t((x * 37 + y * 11) % 256), o[2] = x < w / 3 ? 250 : uint8_t(y * 255 / h);
    o[3] = 255;
  });
}

// A keyed picture: an opaque orange disc with a soft rim on green pixels keyed out to alpha 0.
WorkPicture keyed(uint32_t w, uint32_t h) {
  return keyedDisc(w, h, 0.35f, [](uint32_t) { return uint8_t(20); });
}

// The largest difference in levels; colour only where the reference is at least 16 levels opaque (below
// that the composite multiplies it away).
int worst_levels(const WorkPicture& got, const WorkPicture& want, uint32_t x0 = 0, uint32_t y0 = 0,
                 uint32_t x1 = ~0u, uint32_t y1 = ~0u) {
  int worst = 0;
  for (uint32_t y = y0; y < std::min(y1, want.height); ++y)
    for (uint32_t x = x0; x < std::min(x1, want.width); ++x) {
      const uint8_t *g = got.at(x, y), *w = want.at(x, y);
      worst = std::max(worst, std::abs(int(g[3]) - int(w[3])));
      if (w[3] >= 16)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(g[c]) - int(w[c])));
    }
  return worst;
}

// Radii across the engine's blurs: a region of strength 0, the ends of a blur transition's moves
// (effect amounts 3.75 and 20.25, so radii of half that), the background's, up to a strong region's 20.
constexpr float kRadii[] = {1.f, 1.875f, 3.2f, 5.9f, 6.f, 8.f, 10.125f, 12.f, 20.f};

TEST(BlurGolden, TheGeneralBlurGivesTheShadersPicture) {
  Pool pool(3);
  for (float r : kRadii)
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "radius " << r << (opaque ? " opaque" : " keyed"));
      const WorkPicture in = opaque ? edges(181, 133) : keyed(181, 133);
      const WorkPicture want = shader_blur(in, r);
      WorkPicture got = in;
      separable_blur(got, r, &pool);
      EXPECT_LE(worst_levels(got, want), 2);
    }
}

TEST(BlurGolden, TheOpaqueBlurAndALooksBlurGiveTheShadersPicture) {
  for (int threads : {1, 4}) {
    Pool pool(threads);
    for (float r : kRadii) {
      SCOPED_TRACE(::testing::Message() << "radius " << r << " on " << threads);
      const WorkPicture in = edges(203, 119);
      const WorkPicture want = shader_blur(in, r);
      WorkPicture got = in;
      ASSERT_TRUE(opaque_blur(got, r, &pool));
      EXPECT_LE(worst_levels(got, want), 2);
      // A look's "blur" of amount a has taps every a/6 pixels: the radius is a/2.
      EffectTextures tex;
      WorkPicture look = in;
      ASSERT_TRUE(effect_pass(look, EffectSpec{"blur", {2 * r, 0, 0, 0}}, tex, &pool));
      EXPECT_LE(worst_levels(look, want), 2);
    }
  }
}

TEST(BlurGolden, ABlurRegionShowsTheShadersBlurOfTheWholePicture) {
  Pool pool(2);
  for (float strength : {0.f, 0.1f, 0.3f, 0.5f})
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "strength " << strength << (opaque ? " opaque" : " keyed"));
      const WorkPicture in = opaque ? edges(240, 160) : keyed(240, 160);
      const float r = std::max(std::round(strength * 40), 1.f);
      const WorkPicture want = shader_blur(in, r);
      WorkPicture got = in;
      RegionSpec region;
      region.x = 0.3f, region.y = 0.25f, region.w = 0.45f, region.h = 0.5f, region.type = "blur", region.strength = strength;
      region_pass(got, region, &pool);
      // Inside the rectangle the blur; outside the picture as it was.
      EXPECT_LE(worst_levels(got, want, 73, 41, 180, 119), 2);
      EXPECT_EQ(std::memcmp(got.at(0, 0), in.at(0, 0), size_t(240) * 4 * 30), 0);
    }
}

TEST(BlurGolden, ABlurTransitionsTwoSidesMixedGiveTheShadersPictures) {
  // Sides whose rows are not a whole number of the vector steps' blocks, bands and groups of rows with
  // rows left over, blurs that reach past the picture; opacities of an eased move and of a T-bar.
  struct Case {
    uint32_t w, h;
    float under, over, opacity;
    int threads;
  } cases[] = {
      {181, 133, 1.875f, 10.125f, 0.15625f, 3}, {181, 133, 10.125f, 1.875f, 0.84375f, 1},
      {203, 45, 6.f, 3.2f, 0.5f, 2},            {203, 45, 0.f, 12.f, 0.3217f, 2},
      {12, 9, 12.f, 5.9f, 0.77f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radii " << c.under << ", " << c.over << " at "
                                      << c.opacity << " on " << c.threads);
    Pool pool(c.threads);
    const WorkPicture a = edges(c.w, c.h);
    // The other side: the same edges turned about, so the two differ everywhere.
    const WorkPicture b = painted(c.w, c.h, [&](uint32_t x, uint32_t y, uint8_t* o) {
      std::memcpy(o, a.at(c.w - 1 - x, c.h - 1 - y), 4);
      std::swap(o[0], o[2]);
    });
    auto rows = [](const WorkPicture& p) {
      return [&p](int32_t y, uint8_t* out) {
        for (uint32_t x = 0; x < p.width; ++x) std::memcpy(out + size_t(x) * 3, p.at(x, uint32_t(y)), 3);
      };
    };
    const WorkPicture under = c.under > 0 ? shader_blur(a, c.under) : a, over = c.over > 0 ? shader_blur(b, c.over) : b;
    WorkPicture want = painted(c.w, c.h, [&](uint32_t x, uint32_t y, uint8_t* o) {
      for (int ch = 0; ch < 3; ++ch)
        o[ch] = uint8_t(std::lround(over.at(x, y)[ch] * double(c.opacity) + under.at(x, y)[ch] * (1 - double(c.opacity))));
      o[3] = 255;
    });
    WorkPicture got;
    got.resize(c.w, c.h);
    tap_blur_opaque_mix(rows(a), c.under / 3, rows(b), c.over / 3, c.opacity, c.w, c.h, got.px.data(), size_t(c.w) * 4,
                        &pool);
    EXPECT_LE(worst_levels(got, want), 2);
  }
}

TEST(BlurGolden, AStrongBackgroundIsTwoBlursOfItsRadiusOverTheRootOfTwo) {
  // No person in the mask: what shows is the blurred picture. 480 wide: s = 0.25 of the 1920 radii.
  Pool pool(2);
  const WorkPicture in = edges(480, 90);
  const std::vector<uint8_t> mask(16, 0);
  const double s = 480.0 / 1920.0;
  struct Case {
    int blur;
    WorkPicture want;
  } cases[] = {
      {1, shader_blur(in, 11 * s)},
      {2, shader_blur(shader_blur(in, 26 * s / std::sqrt(2.0)), 26 * s / std::sqrt(2.0))},
  };
  for (const Case& c : cases) {
    WorkPicture got = in;
    background_pass(got, c.blur, 0, mask.data(), 4, 4, &pool);
    EXPECT_LE(worst_levels(got, c.want), 2) << "blur " << c.blur;
    // A video picture, known to be opaque, is blurred as packed colour from one blur to the next.
    Background bg;
    bg.blur = c.blur, bg.mask = std::make_shared<const std::vector<uint8_t>>(mask), bg.mask_w = 4, bg.mask_h = 4;
    BackgroundWork work;
    WorkPicture video = in;
    background_treatment(video, bg, work, false, true, &pool);
    EXPECT_LE(worst_levels(video, c.want), 2) << "blur " << c.blur << ", opaque";
  }
}

}  // namespace
}  // namespace raster
