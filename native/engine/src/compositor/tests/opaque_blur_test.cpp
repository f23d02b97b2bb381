// The blur of an opaque picture against the general blur: the same levels, on every thread count, for
// blurs of any width and pictures of any size.
#include <gtest/gtest.h>

#include "raster/effect_passes.h"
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

}  // namespace
}  // namespace raster
