// The blur of an opaque picture against the general blur: the same levels, on every thread count, for
// blurs of any width and pictures of any size; and a video picture blurred as its rows are converted
// against the converted picture blurred; and two video pictures blurred and mixed in one sweep against
// the frame of their two draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "compositor/tests/painted.h"
#include "raster/effect_passes.h"
#include "raster/layer_draw.h"
#include "raster/pool.h"

namespace raster {
namespace {

// Opaque, with detail down to the pixel, so a box that reads the wrong row or column shows.
WorkPicture busy(uint32_t w, uint32_t h) {
  return painted(w, h, [&](uint32_t x, uint32_t y, uint8_t* o) {
    o[0] = uint8_t((x * 37 + y * 11) % 256), o[1] = uint8_t((x * y + 5 * y) % 251), o[2] = uint8_t(x < w / 3 ? 250 : 8);
    o[3] = 255;
  });
}

// A picture's size, a radius, and the threads of the pool that blurs it.
struct BlurCase {
  uint32_t w, h;
  float radius;
  int threads;
};
std::ostream& operator<<(std::ostream& o, const BlurCase& c) {
  return o << c.w << "x" << c.h << " radius " << c.radius << " on " << c.threads;
}

TEST(OpaqueBlur, GivesTheGeneralBlursLevelsOnEveryThreadCount) {
  const BlurCase cases[] = {
      {97, 61, 0.8f, 1}, {97, 61, 1.875f, 3}, {64, 200, 3.2f, 4}, {33, 150, 5.9f, 2}, {200, 40, 2.5f, 8},
      {101, 203, 6.f, 3}, {96, 400, 10.1f, 4}, {255, 129, 12.f, 1},  // wide, odd sides included
      {3, 40, 1.5f, 1}, {99, 50, 2.f, 2}, {1922, 30, 3.f, 2},  // rows shorter than, or past, a register of cells
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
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

// Luma and chroma planes of a w x h picture with detail down to the sample; `seed` tells pictures apart.
struct Video {
  std::vector<uint8_t> luma, chroma;
  Plane y, uv;
  Video(uint32_t w, uint32_t h, uint32_t seed) : luma(size_t(w) * h), chroma(size_t(w) * (h / 2)) {
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(16 + (i * (37 + seed) + i / w * 11) % 220);
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = uint8_t(16 + (i * 53 + i / w * (29 + seed)) % 225);
    y = Plane{luma.data(), w, w, h, Format::R8}, uv = Plane{chroma.data(), w, w / 2, h / 2, Format::RG8};
  }
};

TEST(OpaqueBlur, AVideoPictureBlurredAsItIsConvertedGivesTheConvertedPicturesBlur) {
  const BlurCase cases[] = {
      {202, 60, 1.875f, 2}, {202, 60, 9.f, 2}, {46, 38, 3.f, 1}, {130, 96, 10.125f, 4}, {64, 200, 0.f, 3},
      {8, 4, 40.f, 2},  // a blur far wider than the picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    Pool pool(c.threads);
    const Video v(c.w, c.h, 0);  // detail down to the sample, so a row converted from the wrong lines shows
    // Targets with room past each row, which neither path may touch.
    const uint32_t pitch = c.w * 4 + 36;
    std::vector<uint8_t> want(size_t(pitch) * c.h, 7), got = want;
    ASSERT_TRUE(own_size_nv12(pool, v.y, v.uv, Plane{want.data(), pitch, c.w, c.h, Format::RGBA8}));
    const std::vector<uint8_t> sharp = want;
    ASSERT_TRUE(opaque_blur(PictureRef{want.data(), pitch, c.w, c.h}, c.radius, &pool));
    ASSERT_TRUE(own_size_nv12_blurred(pool, v.y, v.uv, Plane{got.data(), pitch, c.w, c.h, Format::RGBA8}, c.radius));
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

TEST(OpaqueBlur, TwoVideoPicturesBlurredAndMixedGiveTheFrameOfTheirTwoDraws) {
  struct Case {
    uint32_t w, h;
    float under, over, opacity;
    int threads;
  } cases[] = {
      {202, 60, 1.875f, 10.125f, 0.4f, 2},  // a blur transition's two sides
      {1920, 1080, 1.875f, 10.125f, 0.15625f, 2},
      {130, 96, 10.125f, 1.875f, 0.93f, 4}, {46, 38, 3.f, 3.f, 0.1f, 1}, {64, 200, 0.f, 9.f, 0.75f, 3},
      {8, 4, 40.f, 2.f, 0.5f, 2},  // a blur far wider than the picture
      {96, 64, 6.f, 0.f, 1.f, 2},  // the top picture whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radii " << c.under << ", " << c.over << " at "
                                      << c.opacity << " on " << c.threads);
    Pool pool(c.threads);
    const Video a(c.w, c.h, 0), b(c.w, c.h, 7);
    const uint32_t pitch = c.w * 4 + 36;  // room past each row, which neither path may touch
    std::vector<uint8_t> want(size_t(pitch) * c.h, 7), over = want, got = want;
    const Plane want_plane{want.data(), pitch, c.w, c.h, Format::RGBA8}, over_plane{over.data(), pitch, c.w, c.h, Format::RGBA8};
    ASSERT_TRUE(own_size_nv12_blurred(pool, a.y, a.uv, want_plane, c.under));
    ASSERT_TRUE(own_size_nv12_blurred(pool, b.y, b.uv, over_plane, c.over));
    LayerDraw d;
    d.tex = d.tex_uv = over_plane, d.opacity = c.opacity;
    draw_layers(pool, want_plane, {d}, nullptr);
    // Each group of rows is finished when it is handed on.
    std::mutex mu;
    std::vector<uint8_t> handed(c.h, 0), seen(size_t(pitch) * c.h, 0);
    ASSERT_TRUE(own_size_nv12_blurred_mix(pool, a.y, a.uv, c.under, b.y, b.uv, c.over, c.opacity,
                                          Plane{got.data(), pitch, c.w, c.h, Format::RGBA8}, [&](int32_t y0, int32_t y1) {
                                            std::lock_guard lk(mu);
                                            EXPECT_EQ(y0 % 2, 0);
                                            for (int32_t y = y0; y < y1; ++y) ++handed[size_t(y)];
                                            std::memcpy(&seen[size_t(y0) * pitch], &got[size_t(y0) * pitch], size_t(y1 - y0) * pitch);
                                          }));
    // The layer draw takes some rows of a picture at its own size a hair off the row (float rounding of
    // the row's place) and mixes them with the next at a 500th or less; the two sweeps mix each row
    // itself. Past each row nothing is touched.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, 1);
    for (uint32_t y = 0; y < c.h; ++y)
      EXPECT_TRUE(std::all_of(&got[size_t(y) * pitch + c.w * 4], &got[size_t(y + 1) * pitch], [](uint8_t v) { return v == 7; }));
    EXPECT_EQ(handed, std::vector<uint8_t>(c.h, 1));
    for (uint32_t y = 0; y < c.h; ++y)
      EXPECT_EQ(std::memcmp(&seen[size_t(y) * pitch], &got[size_t(y) * pitch], size_t(c.w) * 4), 0) << "row " << y;
  }
}

}  // namespace
}  // namespace raster
