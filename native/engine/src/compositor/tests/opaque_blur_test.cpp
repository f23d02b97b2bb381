// The blur of an opaque picture against the general blur: the same levels, on every thread count, for
// blurs of any width and pictures of any size; and a video picture blurred as its rows are converted
// against the converted picture blurred.
#include <gtest/gtest.h>

#include <vector>

#include "raster/effect_passes.h"
#include "raster/layer_draw.h"
#include "raster/pool.h"

namespace raster {
namespace {

// Opaque, with detail down to the pixel, so a box that reads the wrong row or column shows.
WorkPicture busy(uint32_t w, uint32_t h) {
  WorkPicture p;
  p.resize(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* o = p.at(x, y);
      o[0] = uint8_t((x * 37 + y * 11) % 256), o[1] = uint8_t((x * y + 5 * y) % 251), o[2] = uint8_t(x < w / 3 ? 250 : 8);
      o[3] = 255;
    }
  return p;
}

TEST(OpaqueBlur, GivesTheGeneralBlursLevelsOnEveryThreadCount) {
  struct Case {
    uint32_t w, h;
    float radius;
    int threads;
  } cases[] = {
      {97, 61, 0.8f, 1}, {97, 61, 1.875f, 3}, {64, 200, 3.2f, 4}, {33, 150, 5.9f, 2}, {200, 40, 2.5f, 8},
      {101, 203, 6.f, 3}, {96, 400, 10.1f, 4}, {255, 129, 12.f, 1},  // wide, odd sides included
      {3, 40, 1.5f, 1}, {99, 50, 2.f, 2}, {1922, 30, 3.f, 2},  // rows shorter than, or past, a register of cells
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius << " on " << c.threads);
    Pool pool(c.threads);
    WorkPicture want = busy(c.w, c.h), got = want;
    separable_blur(want, c.radius, &pool);
    ASSERT_TRUE(opaque_blur(got, c.radius, &pool));
    int worst = 0;
    for (size_t i = 0; i < got.px.size(); ++i) worst = std::max(worst, std::abs(int(got.px[i]) - int(want.px[i])));
    EXPECT_LE(worst, 1);
    EXPECT_NE(got.px, busy(c.w, c.h).px);  // it did blur
  }
}

TEST(OpaqueBlur, BlursWiderThanThePictureAndPicturesShorterThanTheReach) {
  Pool pool(2);
  for (auto [w, h, radius] : {std::tuple{400u, 400u, 50.f}, std::tuple{40u, 9u, 3.f}, std::tuple{7u, 5u, 300.f}}) {
    WorkPicture want = busy(w, h), got = want;
    separable_blur(want, radius, &pool);
    EXPECT_TRUE(opaque_blur(got, radius, &pool)) << w << "x" << h << " radius " << radius;
    EXPECT_EQ(got.px, want.px);
    EXPECT_NE(got.px, busy(w, h).px);
  }
}

TEST(OpaqueBlur, AVideoPictureBlurredAsItIsConvertedGivesTheConvertedPicturesBlur) {
  struct Case {
    uint32_t w, h;
    float radius;
    int threads;
  } cases[] = {
      {202, 60, 1.875f, 2}, {202, 60, 9.f, 2}, {46, 38, 3.f, 1}, {130, 96, 10.125f, 4}, {64, 200, 0.f, 3},
      {8, 4, 40.f, 2},  // a blur far wider than the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radius " << c.radius << " on " << c.threads);
    Pool pool(c.threads);
    // Luma and chroma with detail down to the sample, so a row converted from the wrong lines shows.
    std::vector<uint8_t> luma(size_t(c.w) * c.h), chroma(size_t(c.w) * (c.h / 2));
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(16 + (i * 37 + i / c.w * 11) % 220);
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = uint8_t(16 + (i * 53 + i / c.w * 29) % 225);
    const Plane y{luma.data(), c.w, c.w, c.h, Format::R8}, uv{chroma.data(), c.w, c.w / 2, c.h / 2, Format::RG8};
    // Targets with room past each row, which neither path may touch.
    const uint32_t pitch = c.w * 4 + 36;
    std::vector<uint8_t> want(size_t(pitch) * c.h, 7), got = want;
    ASSERT_TRUE(own_size_nv12(pool, y, uv, Plane{want.data(), pitch, c.w, c.h, Format::RGBA8}));
    const std::vector<uint8_t> sharp = want;
    ASSERT_TRUE(opaque_blur(PictureRef{want.data(), pitch, c.w, c.h}, c.radius, &pool));
    ASSERT_TRUE(own_size_nv12_blurred(pool, y, uv, Plane{got.data(), pitch, c.w, c.h, Format::RGBA8}, c.radius));
    EXPECT_EQ(got, want);
    if (c.radius > 0) {
      EXPECT_NE(got, sharp);
    }
  }
  // Planes the conversion does not take are left to the caller's other path.
  Pool pool(2);
  std::vector<uint8_t> luma(15 * 8), chroma(16 * 4), out(15 * 8 * 4);
  EXPECT_FALSE(own_size_nv12_blurred(pool, Plane{luma.data(), 15, 15, 8, Format::R8},
                                     Plane{chroma.data(), 16, 8, 4, Format::RG8}, Plane{out.data(), 60, 15, 8, Format::RGBA8}, 3.f));
}

}  // namespace
}  // namespace raster
