// The interface's pictures (monitors, thumbnail cells, previews) of opaque video take the fixed-point
// rows; Program's frames and render_rgba keep the exact float rows. The two must agree within one level
// on pictures with detail in every texel, at the sizes the interface uses and at awkward ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "compositor/compositor.h"
#include "raster/layer_rows.h"

namespace {

using namespace compositor;
using raster::Device;

// Every texel different and the full range of levels, below 16 and above 235 included, so the clamp,
// the hard edges between neighbours and the chroma extremes are all met.
std::vector<uint8_t> busy_nv12(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> px(size_t(w) * h * 3 / 2);
  for (auto& v : px) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return px;
}

int worst_difference(const std::vector<uint8_t>& a, const uint8_t* b, uint32_t w, uint32_t h, size_t b_pitch) {
  int worst = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w * 4; ++x) worst = std::max(worst, std::abs(a[size_t(y) * w * 4 + x] - b[y * b_pitch + x]));
  return worst;
}

TEST(InterfacePictures, FixedPointRowsAgreeWithTheExactOnesWithinALevel) {
  struct Case {
    uint32_t sw, sh, W, H;
    float dst[4];
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720, {0, 0, 1, 1}},          // a monitor
      {1920, 1080, 480, 270, {0, 0, 1, 1}},           // a thumbnail cell
      {1280, 720, 1280, 720, {0, 0, 1, 1}},           // at its own size
      {320, 180, 1280, 720, {0, 0, 1, 1}},            // enlarged
      {720, 1280, 480, 270, {0.359f, 0, 0.281f, 1}},  // portrait, pillarboxed
      {1000, 600, 198, 54, {0.05f, 0.1f, 0.83f, 0.8f}},  // no whole ratio, a width that is no multiple of 16
      {64, 36, 22, 14, {0, 0, 1, 1}},                 // narrower than one vector of pixels
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.sw << "x" << k.sh << " into " << k.W << "x" << k.H);
    auto dev = std::make_shared<Device>("t", 2);
    auto b = make_backend(dev, k.W, k.H);
    ASSERT_TRUE(b);
    Compositor c(std::move(*b));
    auto px = busy_nv12(k.sw, k.sh, k.sw * 7 + k.W);
    c.set_layer_video(3, LayerPicture{px.data(), px.size(), nullptr, k.sw, k.sh, false});
    DrawPart part;
    part.slot = 3;
    std::copy(k.dst, k.dst + 4, part.dst);
    std::vector<uint8_t> exact;
    ASSERT_FALSE(c.render_rgba({part}, k.W, k.H, exact));
    // Drawn into a plane whose rows are longer than the picture, as a cell of the grid is.
    const uint32_t pitch = (k.W + 5) * 4;
    std::vector<uint8_t> cell(size_t(pitch) * k.H, 7);
    static const float kBlack[4] = {0, 0, 0, 1};
    c.draw_parts_into(raster::Plane{cell.data() + 4, pitch, k.W, k.H, raster::Format::RGBA8}, {part}, kBlack);
    EXPECT_LE(worst_difference(exact, cell.data() + 4, k.W, k.H, pitch), 1);
    // Nothing past the plane's own pixels is written.
    for (uint32_t y = 0; y < k.H; ++y) {
      EXPECT_EQ(cell[size_t(y) * pitch], 7);
      EXPECT_EQ(cell[size_t(y) * pitch + (k.W + 1) * 4], 7);
    }
  }
}

TEST(InterfacePictures, MonitorsArePicturesOfTheirPartsWithinALevel) {
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, 1920, 1080);
  ASSERT_TRUE(b);
  Compositor c(std::move(*b));
  std::vector<uint64_t> handles;
  ASSERT_FALSE(c.make_ring(handles));
  auto px = busy_nv12(1920, 1080, 99);
  c.set_layer_video(1, LayerPicture{px.data(), px.size(), nullptr, 1920, 1080, false});
  DrawPart part;
  part.slot = 1;
  part.dst[0] = 0.1f, part.dst[2] = 0.8f;  // black bars left and right
  std::vector<uint8_t> exact;
  ASSERT_FALSE(c.render_rgba({part}, 1280, 720, exact));
  auto i = c.render_to_monitor_slot({part});
  ASSERT_TRUE(i);
  raster::Plane m = c.backend().monitor_ring->textures[*i]->plane(0);
  EXPECT_LE(worst_difference(exact, m.data, 1280, 720, m.pitch), 1);
  EXPECT_EQ(m.data[0], 0);  // the bars are black
  EXPECT_EQ(m.data[3], 255);
}

// A picture in a picture: the one below is drawn in pieces around the one on top, each piece from the
// middle of its rows.
TEST(InterfacePictures, PiecesAroundAPictureOnTopAgreeWithinALevel) {
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, 480, 270);
  ASSERT_TRUE(b);
  Compositor c(std::move(*b));
  auto below = busy_nv12(1920, 1080, 1), above = busy_nv12(640, 360, 2);
  c.set_layer_video(1, LayerPicture{below.data(), below.size(), nullptr, 1920, 1080, false});
  c.set_layer_video(2, LayerPicture{above.data(), above.size(), nullptr, 640, 360, false});
  DrawPart full, inset;
  full.slot = 1;
  inset.slot = 2;
  inset.dst[0] = 0.31f, inset.dst[1] = 0.27f, inset.dst[2] = 0.37f, inset.dst[3] = 0.4f;
  std::vector<uint8_t> exact;
  ASSERT_FALSE(c.render_rgba({full, inset}, 480, 270, exact));
  std::vector<uint8_t> cell(exact.size());
  static const float kBlack[4] = {0, 0, 0, 1};
  c.draw_parts_into(raster::Plane{cell.data(), 480 * 4, 480, 270, raster::Format::RGBA8}, {full, inset}, kBlack);
  EXPECT_LE(worst_difference(exact, cell.data(), 480, 270, 480 * 4), 1);
}

// Program's frame is the exact draw's, whatever the interface's pictures take.
TEST(InterfacePictures, ProgramKeepsTheExactLevels) {
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, 640, 360);
  ASSERT_TRUE(b);
  Compositor c(std::move(*b));
  auto px = busy_nv12(960, 540, 5);
  c.set_layer_video(2, LayerPicture{px.data(), px.size(), nullptr, 960, 540, false});
  DrawPart part;
  part.slot = 2;
  std::vector<uint8_t> rgba, frame, again;
  ASSERT_FALSE(c.render_rgba({part}, 640, 360, rgba));
  ASSERT_FALSE(c.render_nv12_frame({part}, frame));
  // The frame is the conversion of the exact picture: drawing the exact RGBA picture itself at its own
  // size gives the very same frame.
  c.upload_rgba(4, rgba.data(), rgba.size(), 640, 360);
  DrawPart own;
  own.slot = 4;
  ASSERT_FALSE(c.render_nv12_frame({own}, again));
  EXPECT_EQ(frame, again);
  // And that exact picture is not the interface's: somewhere a level lands one away.
  std::vector<uint8_t> cell(rgba.size());
  static const float kBlack[4] = {0, 0, 0, 1};
  c.draw_parts_into(raster::Plane{cell.data(), 640 * 4, 640, 360, raster::Format::RGBA8}, {part}, kBlack);
  EXPECT_NE(cell, rgba);
}

}  // namespace

// Taps on whole eighths of a texel (the monitor's 3:2, the cell's 4:1, their chroma) take the rows'
// shuffle-and-multiply-add path; it must give exactly what the general fixed rows give, tail and
// mirrored rows included, and must be taken where the ratios allow it and only there.
TEST(InterfacePictures, RowsOnWholeEighthsScaleAsTheGeneralRowsDo) {
  using namespace raster::kernels;
  struct Case {
    int32_t texels, texel_bytes, x1;  // outputs [0, x1) of a quad `out` pixels wide
    float out, c0, c1;
    bool mirror, eighths;
  };
  const Case cases[] = {
      {1920, 1, 1280, 1280, 0, 1, false, true},   // a monitor's luma
      {960, 2, 1280, 1280, 0, 1, false, true},    // its chroma
      {1920, 1, 480, 480, 0, 1, false, true},     // a cell's luma
      {960, 2, 480, 480, 0, 1, false, true},      // its chroma
      {1920, 1, 960, 960, 0, 1, true, true},      // halved, mirrored
      {1920, 1, 1270, 1280, 0, 1, false, true},   // a span that ends inside a run of 16
      {32, 1, 16, 16, 0, 1, false, true},         // rows so short their last windows start early,
      {16, 2, 16, 16, 0, 1, false, true},         // so as to end with the row
      {1920, 1, 1200, 1200, 0, 1, false, false},  // 8:5 is no whole eighth
      {1000, 2, 198, 198, 0.1f, 0.9f, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.texels << " texels of " << k.texel_bytes << " into " << k.x1);
    Taps t;
    build_taps(t, 0, k.x1, 0, k.out, k.c0, k.c1, k.mirror, k.texels);
    build_groups(t, k.texel_bytes, k.texels);
    build_fixed(t, k.texel_bytes, k.texels);
    EXPECT_EQ(!t.qbase.empty(), k.eighths);
    Taps general = t;
    general.qbase.clear();
    // The row sits at the end of its buffer, so a read past it would be seen by the sanitizers.
    auto row = busy_nv12(uint32_t(k.texels * k.texel_bytes), 1, uint32_t(k.x1));
    row.resize(size_t(k.texels) * k.texel_bytes);
    row.shrink_to_fit();
    const size_t n = size_t(k.x1) + 16;
    std::vector<int16_t> a0(n, 0), a1(n, 0), b0(n, 0), b1(n, 0);
    if (k.texel_bytes == 1) {
      hscale_y16(row.data(), t, k.x1, a0.data());
      hscale_y16(row.data(), general, k.x1, b0.data());
    } else {
      hscale_uv16(row.data(), t, k.x1, a0.data(), a1.data());
      hscale_uv16(row.data(), general, k.x1, b0.data(), b1.data());
    }
    a0.resize(size_t(k.x1)), a1.resize(size_t(k.x1)), b0.resize(size_t(k.x1)), b1.resize(size_t(k.x1));
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
  }
}
