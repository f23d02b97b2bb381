// The separable path's scaled source rows: each output's level is its two taps' bilinear mix whichever
// vector form its group of eight takes, and rows a worker keeps from one band, or one call, to the next
// are only ever the rows of the picture being drawn.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "raster/layer_draw.h"
#include "raster/layer_rows.h"
#include "raster/pool.h"

namespace {

using namespace raster;
using namespace raster::kernels;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return v;
}

TEST(ScaledRows, EveryOutputIsItsTapsMix) {
  struct Case {
    int32_t texels, texel_bytes, x0, x1;  // outputs [x0, x1) of a quad `out` pixels wide from pixel 0
    float out, c0, c1;
    bool mirror;
  };
  const Case cases[] = {
      {1280, 1, 0, 1920, 1920, 0, 1, false},   // 720p luma to 1080p: 2:3
      {640, 2, 0, 1920, 1920, 0, 1, false},    // its chroma: 1:3
      {1280, 1, 0, 640, 640, 0, 1, false},     // halved, as a picture in a picture
      {640, 2, 0, 640, 640, 0, 1, false},      // its chroma, about one texel an output
      {1280, 1, 0, 1920, 1920, 0, 1, true},    // mirrored
      {1280, 1, 3, 1917, 1920, 0.1f, 0.9f, false},  // cropped, a span that ends mid-group
      {12, 1, 0, 20, 20, 0, 1, false},         // rows so short their windows start early, to end with the row
      {8, 2, 0, 24, 24, 0, 1, false},
      {1280, 1, 0, 320, 320, 0, 1, false},     // 4:1, wider than any window
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.texels << " texels of " << k.texel_bytes << " into " << k.x0 << ".." << k.x1
                                    << (k.mirror ? " mirrored" : ""));
    Taps t;
    build_taps(t, k.x0, k.x1, 0, k.out, k.c0, k.c1, k.mirror, k.texels);
    build_groups(t, k.texel_bytes, k.texels);
    // The row ends its buffer, so a read past it would be seen by the sanitizers.
    auto row = noise(size_t(k.texels) * k.texel_bytes, uint32_t(k.texels + k.x1));
    row.shrink_to_fit();
    const int32_t n = k.x1 - k.x0;
    std::vector<float> got[2] = {std::vector<float>(size_t(n)), std::vector<float>(size_t(n))};
    // The span in three pieces, a group's width apart and cut mid-group, scaled out of order: a piece
    // is only ever its own outputs' mix.
    const int32_t cut[4] = {0, std::min(n, 13), std::min(n, 29), n};
    for (int piece : {2, 0, 1}) {
      if (k.texel_bytes == 1) hscale_y(row.data(), t, cut[piece], cut[piece + 1], got[0].data());
      else hscale_uv(row.data(), t, cut[piece], cut[piece + 1], got[0].data(), got[1].data());
    }
    for (int c = 0; c < k.texel_bytes; ++c) {
      std::vector<float> want(static_cast<size_t>(n));
      for (int32_t x = 0; x < n; ++x) {
        const float a = row[size_t(t.i0[x]) * k.texel_bytes + c], b = row[size_t(t.i1[x]) * k.texel_bytes + c];
        want[size_t(x)] = (a + (b - a) * t.f[x]) * (1.f / 255.f);
      }
      EXPECT_EQ(got[c], want) << "channel " << c;
    }
  }
}

// An NV12 picture scaled to a frame of many bands, drawn opaque. Two rows high, every output row reads
// the same two source rows: rows kept from anything else would be taken for them.
struct Scaled {
  static constexpr uint32_t kW = 160, kH = 2, kOutW = 240, kOutH = 135;
  std::vector<uint8_t> px = noise(size_t(kW) * kH * 3 / 2, 7);
  LayerDraw draw(float left = 0) const {
    LayerDraw d;
    d.tex = Plane{const_cast<uint8_t*>(px.data()), kW, kW, kH, Format::R8};
    d.tex_uv = Plane{const_cast<uint8_t*>(px.data()) + size_t(kW) * kH, kW, kW / 2, kH / 2, Format::RG8};
    d.two_plane = true;
    d.dst[0] = left, d.dst[2] = 1 - left;
    return d;
  }
  // With one thread, the calling thread, whose scratch outlives the call.
  static std::vector<uint8_t> frame(const std::vector<LayerDraw>& draws, int threads = 1) {
    std::vector<uint8_t> out(size_t(kOutW) * kOutH * 4, 0);
    Pool pool(threads);
    draw_layers(pool, Plane{out.data(), kOutW * 4, kOutW, kOutH, Format::RGBA8}, draws, nullptr);
    return out;
  }
  // The same drawn by a thread of its own, which has kept no rows of anything.
  static std::vector<uint8_t> fresh(const std::vector<LayerDraw>& draws) {
    std::vector<uint8_t> out;
    std::thread([&] { out = frame(draws); }).join();
    return out;
  }
};

TEST(ScaledRows, KeptRowsAreOnlyThoseOfThePictureDrawn) {
  Scaled a, b;
  b.px = noise(b.px.size(), 99);
  // The same picture's bytes changed between two calls (a producer that writes its frames in place), and
  // a second picture drawn in the same place: each frame is what a thread that kept nothing draws.
  const auto first = Scaled::frame({a.draw()});
  EXPECT_EQ(first, Scaled::fresh({a.draw()}));
  a.px = noise(a.px.size(), 12345);
  EXPECT_EQ(Scaled::frame({a.draw()}), Scaled::fresh({a.draw()}));
  EXPECT_EQ(Scaled::frame({b.draw()}), Scaled::fresh({b.draw()}));
  // Two draws taking turns in every band, over each other in part: each draw's rows are its own.
  const std::vector<LayerDraw> both = {a.draw(), b.draw(0.25f)};
  EXPECT_EQ(Scaled::frame(both), Scaled::fresh(both));
  EXPECT_NE(Scaled::frame(both), Scaled::frame({a.draw()}));
}

// Workers taking turns at the bands each draw a run of neighbouring bands: every band is drawn once,
// whatever the number of workers and however the bands divide among them.
TEST(ScaledRows, BandsSharedAmongWorkersMakeTheSameFrame) {
  Scaled a, b;
  a.px = noise(a.px.size(), 3), b.px = noise(b.px.size(), 4);
  const std::vector<LayerDraw> both = {a.draw(), b.draw(0.4f)};
  const auto one = Scaled::frame(both);
  for (int threads : {2, 3, 5}) EXPECT_EQ(Scaled::frame(both, threads), one) << threads << " threads";
}

}  // namespace
