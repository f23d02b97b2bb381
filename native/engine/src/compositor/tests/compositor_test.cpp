#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "compositor/compositor.h"
#include "sys/texture.h"

namespace {

using namespace compositor;
using raster::Device;
using raster::Format;

struct Yuv {
  int y, cb, cr;
  bool operator==(const Yuv&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Yuv& v) { return o << "(" << v.y << "," << v.cb << "," << v.cr << ")"; }

// The levels of the conversion, worked out in double precision from 8-bit RGB.
Yuv levels(int r, int g, int b) {
  double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  double l = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  return {static_cast<int>(std::floor(16 + 219 * l + 0.5)), static_cast<int>(std::floor(128 + 224 * (B - l) / 1.8556 + 0.5)),
          static_cast<int>(std::floor(128 + 224 * (R - l) / 1.5748 + 0.5))};
}

std::vector<uint8_t> rgba(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) v[i] = r, v[i + 1] = g, v[i + 2] = b, v[i + 3] = a;
  return v;
}
std::vector<uint8_t> nv12(uint32_t w, uint32_t h, uint8_t y, uint8_t cb, uint8_t cr) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h + static_cast<size_t>(w) * h / 2, y);
  for (size_t i = static_cast<size_t>(w) * h; i + 1 < v.size(); i += 2) v[i] = cb, v[i + 1] = cr;
  return v;
}

struct Fixture : ::testing::Test {
  static constexpr uint32_t W = 64, H = 32;
  std::shared_ptr<Device> dev = std::make_shared<Device>("test device", 2);
  std::unique_ptr<Compositor> c;
  std::vector<uint8_t> out;
  void SetUp() override {
    auto b = make_backend(dev, W, H);
    ASSERT_TRUE(b) << b.error;
    c = std::make_unique<Compositor>(std::move(*b));
  }
  void render(const std::vector<DrawPart>& parts) {
    auto e = c->render_nv12_frame(parts, out);
    ASSERT_FALSE(e) << *e;
    ASSERT_EQ(out.size(), W * H * 3 / 2);
  }
  int Y(uint32_t x, uint32_t y) const { return out[y * W + x]; }
  // Checks that each pixel named has the luma `want`; a failure names the pixel.
  void expectLuma(int want, std::initializer_list<std::pair<uint32_t, uint32_t>> pixels) const {
    for (auto [x, y] : pixels) EXPECT_EQ(Y(x, y), want) << "luma at " << x << "," << y;
  }
  Yuv at(uint32_t x, uint32_t y) const {  // x, y even: the top-left pixel of a 2 x 2 block
    size_t o = W * H + (y / 2) * W + (x / 2) * 2;
    return {out[y * W + x], out[o], out[o + 1]};
  }
  // A side x side picture of one colour on `slot`.
  void fill(uint64_t slot, uint32_t side, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    auto px = rgba(side, side, r, g, b, a);
    c->upload_rgba(slot, px.data(), px.size(), side, side);
  }
  // The keys' pictures: green on slot 0 (the key colour), red on 1 (far from it), white on 2.
  void keyPictures() {
    fill(0, 8, 0, 255, 0);
    fill(1, 8, 255, 0, 0);
    fill(2, 8, 255, 255, 255);
  }
  DrawPart part(uint64_t slot, float x = 0, float y = 0, float w = 1, float h = 1) {
    DrawPart p;
    p.slot = slot;
    p.dst[0] = x, p.dst[1] = y, p.dst[2] = w, p.dst[3] = h;
    return p;
  }
};

TEST_F(Fixture, GoldenLevelsFromRgbaPictures) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
    Yuv want;
  } cases[] = {
      {"white", 255, 255, 255, {235, 128, 128}}, {"black", 0, 0, 0, {16, 128, 128}},
      {"red", 255, 0, 0, {63, 102, 240}},        {"green", 0, 255, 0, {173, 42, 26}},
      {"blue", 0, 0, 255, {32, 240, 118}},       {"yellow", 255, 255, 0, levels(255, 255, 0)},
      {"cyan", 0, 255, 255, levels(0, 255, 255)}, {"magenta", 255, 0, 255, levels(255, 0, 255)},
      {"grey 75%", 191, 191, 191, levels(191, 191, 191)},
  };
  for (const auto& k : cases) {
    auto px = rgba(16, 16, k.r, k.g, k.b, 255);
    c->upload_rgba(1, px.data(), px.size(), 16, 16);  // scaled up 4 x 2 to the frame
    render({part(1)});
    EXPECT_EQ(k.want, levels(k.r, k.g, k.b)) << k.name;
    for (uint32_t y : {0u, 14u, 30u})
      for (uint32_t x : {0u, 32u, 62u}) ASSERT_EQ(at(x, y), k.want) << k.name << " at " << x << "," << y;
  }
}

TEST_F(Fixture, NV12PicturesKeepTheirLevels) {
  // Limited-range white and black go through RGB exactly; 75% colour bars come back within one level.
  struct Case {
    const char* name;
    uint8_t y, cb, cr;
    int tolerance;
  } cases[] = {{"white", 235, 128, 128, 0}, {"black", 16, 128, 128, 0},  {"yellow 75%", 168, 44, 136, 1},
               {"cyan 75%", 145, 147, 44, 1}, {"green 75%", 134, 63, 52, 1}, {"magenta 75%", 63, 193, 204, 1},
               {"red 75%", 51, 109, 212, 1},  {"blue 75%", 28, 212, 120, 1}};
  for (const auto& k : cases) {
    auto px = nv12(32, 16, k.y, k.cb, k.cr);
    // The same picture from system memory (Y and CbCr textures) and as a decoded NV12 texture (plane views).
    raster::TextureDesc d;
    d.width = 32, d.height = 16, d.format = Format::NV12;
    auto tex = dev->create_texture(d);
    ASSERT_TRUE(tex);
    dev->upload(*tex, 0, px.data(), 32);
    c->set_layer_video(2, LayerPicture{px.data(), px.size(), nullptr, 32, 16, false});
    c->set_layer_video(3, LayerPicture{nullptr, 0, *tex, 32, 16, false});
    for (uint64_t slot : {2u, 3u}) {
      render({part(slot)});
      Yuv got = at(10, 10);
      EXPECT_LE(std::abs(got.y - k.y), k.tolerance) << k.name << " " << got << " slot " << slot;
      EXPECT_LE(std::abs(got.cb - k.cb), k.tolerance) << k.name << " " << got << " slot " << slot;
      EXPECT_LE(std::abs(got.cr - k.cr), k.tolerance) << k.name << " " << got << " slot " << slot;
    }
  }
}

// Video colours far outside what RGB holds, on both sides of each channel, come out at the clamped
// levels of the limited-range BT.709 formula: a picture at its own size, its chroma read between texels.
TEST_F(Fixture, OutOfGamutVideoIsClampedToTheFormulasLevels) {
  constexpr int kLevels[] = {0, 16, 60, 128, 200, 235, 255};
  std::vector<uint8_t> px(W * H * 3 / 2);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) px[y * W + x] = uint8_t(kLevels[(x + y) % 7]);
  for (uint32_t y = 0; y < H / 2; ++y)
    for (uint32_t x = 0; x < W / 2; ++x) {
      px[W * H + y * W + 2 * x] = uint8_t(kLevels[(x * 3 + y) % 7]);
      px[W * H + y * W + 2 * x + 1] = uint8_t(kLevels[(x + y * 5) % 7]);
    }
  c->set_layer_video(1, LayerPicture{px.data(), px.size(), nullptr, W, H, false});
  ReadbackTarget rb;
  std::vector<uint8_t> got;
  auto e = draw_and_read(*c, rb, W, H, {part(1)}, got);
  ASSERT_FALSE(e) << *e;
  int worst = 0, clamped = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      // The bilinear chroma sample at the pixel's centre, clamped to the plane's edges.
      auto chroma = [&](int c) {
        const double tx = x / 2.0 - 0.25, ty = y / 2.0 - 0.25;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        auto at = [&](int cx, int cy) {
          cx = std::clamp(cx, 0, int(W / 2) - 1), cy = std::clamp(cy, 0, int(H / 2) - 1);
          return double(px[W * H + cy * W + cx * 2 + c]);
        };
        const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        return top + (bottom - top) * fy;
      };
      const double l = (px[y * W + x] - 16) / 219.0, cb = (chroma(0) - 128) / 224.0, cr = (chroma(1) - 128) / 224.0;
      const double rgb[3] = {l + 1.5748 * cr, l - 0.1873 * cb - 0.4681 * cr, l + 1.8556 * cb};
      for (int k = 0; k < 3; ++k) {
        clamped += rgb[k] < 0 || rgb[k] > 1;
        const int want = int(std::floor(std::clamp(rgb[k], 0.0, 1.0) * 255 + 0.5));
        worst = std::max(worst, std::abs(int(got[(y * W + x) * 4 + k]) - want));
      }
      ASSERT_EQ(got[(y * W + x) * 4 + 3], 255);
    }
  EXPECT_LE(worst, 1);
  EXPECT_GT(clamped, int(W * H)) << "too few channels outside 0..1 to try the clamps";
}

TEST_F(Fixture, P010PicturesCompose) {
  // Ten-bit levels sit in the top bits of 16-bit words: white 940, black 64, neutral chroma 512.
  struct Case {
    uint16_t y, c;
    int want;
  } cases[] = {{940, 512, 235}, {64, 512, 16}};
  for (const auto& k : cases) {
    raster::TextureDesc d;
    d.width = 16, d.height = 8, d.format = Format::P010;
    auto tex = dev->create_texture(d);
    ASSERT_TRUE(tex);
    std::vector<uint16_t> words(16 * 8 + 16 * 4, static_cast<uint16_t>(k.c << 6));
    std::fill(words.begin(), words.begin() + 16 * 8, static_cast<uint16_t>(k.y << 6));
    dev->upload(*tex, 0, reinterpret_cast<const uint8_t*>(words.data()), 32);
    c->set_layer_video(4, LayerPicture{nullptr, 0, *tex, 16, 8, false});
    render({part(4)});
    EXPECT_LE(std::abs(Y(20, 10) - k.want), 1) << Y(20, 10);
    EXPECT_EQ(at(20, 10).cb, 128);
    EXPECT_EQ(at(20, 10).cr, 128);
  }
}

TEST_F(Fixture, EdgesFollowPixelCentres) {
  fill(0, 4, 255, 0, 0);
  // x from 16 to 48 pixels: pixel 16 (centre 16.5) is in, pixel 48 is out.
  render({part(0, 0.25f, 0.25f, 0.5f, 0.5f)});
  expectLuma(63, {{16, 16}, {47, 16}, {20, 8}, {20, 23}});
  expectLuma(16, {{15, 16}, {48, 16}, {20, 7}, {20, 24}});
  EXPECT_EQ(at(16, 8), (Yuv{63, 102, 240}));
  // A left edge exactly on a pixel centre takes that pixel (16.5 is 16's centre); a right edge on one does not.
  render({part(0, 16.5f / W, 0, 16.f / W, 1)});
  expectLuma(63, {{16, 4}, {31, 4}});
  expectLuma(16, {{15, 4}, {32, 4}});
}

TEST_F(Fixture, OpacityPremultipliedAndListOrder) {
  fill(0, 8, 255, 255, 255);
  DrawPart half = part(0);
  half.opacity = 0.5f;
  render({half});
  EXPECT_EQ(Y(5, 5), levels(128, 128, 128).y);

  // The same bytes as a straight picture and as a premultiplied shared texture.
  auto straight = rgba(8, 8, 128, 0, 0, 128);
  c->upload_rgba(1, straight.data(), straight.size(), 8, 8);
  raster::TextureDesc d;
  d.width = 8, d.height = 8, d.format = Format::RGBA8, d.shared = true;
  auto shared = dev->create_texture(d);
  ASSERT_TRUE(shared) << shared.error;
  std::memcpy((*shared)->data, straight.data(), straight.size());
  uint64_t id = (*shared)->shared->id();
  ASSERT_TRUE(sys::holdSharedHandle(id));
  auto size = c->set_layer_shared_texture(2, id);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (std::pair<uint32_t, uint32_t>{8, 8}));
  EXPECT_EQ(sys::sharedHandleCount(id), 0);  // the call consumed the handle
  render({part(1)});
  EXPECT_EQ(at(4, 4), levels(64, 0, 0));   // 128 x 128 / 255
  render({part(2)});
  EXPECT_EQ(at(4, 4), levels(128, 0, 0));  // already multiplied: taken as it is

  fill(3, 8, 0, 255, 0);
  render({part(0), part(3)});
  EXPECT_EQ(at(4, 4), levels(0, 255, 0));
  render({part(3), part(0)});
  EXPECT_EQ(at(4, 4), levels(255, 255, 255));
}

TEST_F(Fixture, AnEmptySharedPictureLeavesTheFrameAndOneWithAnyPixelIsDrawn) {
  // The graphics overlay with nothing on air is every byte 0; one lit pixel on a row between the
  // eighth rows, or colour with no alpha (which a premultiplied blend adds), must still be drawn.
  auto shared_picture = [&](uint64_t slot, int lit_x, int lit_y, std::array<uint8_t, 4> px) {
    raster::TextureDesc d;
    d.width = 8, d.height = 12, d.format = Format::RGBA8, d.shared = true;
    auto t = dev->create_texture(d);
    ASSERT_TRUE(t) << t.error;
    std::memset((*t)->data, 0, 8 * 12 * 4);
    if (lit_x >= 0) std::memcpy((*t)->data + (size_t(lit_y) * 8 + lit_x) * 4, px.data(), 4);
    uint64_t id = (*t)->shared->id();
    ASSERT_TRUE(sys::holdSharedHandle(id));
    ASSERT_TRUE(c->set_layer_shared_texture(slot, id));
  };
  fill(0, 8, 0, 0, 255);
  render({part(0)});
  const Yuv blue = at(4, 4);
  shared_picture(2, -1, 0, {});
  render({part(0), part(2)});
  EXPECT_EQ(at(4, 4), blue);
  EXPECT_EQ(at(0, 0), blue);
  DrawPart faded = part(2);
  faded.opacity = 0.5f;
  render({part(0), faded});
  EXPECT_EQ(at(4, 4), blue);
  // The same slot given a lit picture draws again, and a premultiplied pixel with colour and no alpha adds it.
  shared_picture(2, 5, 5, {255, 255, 255, 255});
  render({part(0), part(2)});
  EXPECT_NE(at(40, 14), blue);
  shared_picture(2, 3, 9, {255, 0, 0, 0});
  render({part(0), part(2)});
  EXPECT_NE(at(24, 24), blue);
}

TEST_F(Fixture, FeedEffectsKeyAndGradeInTheLayerProgram) {
  keyPictures();
  raster::FeedEffects key;
  key.key_on = true;
  key.key[1] = 1;
  key.similarity = 0.2f;
  DrawPart g = part(0, 0, 0, 0.5f, 1), r = part(1, 0.5f, 0, 0.5f, 1);
  g.fx = key, r.fx = key;
  render({g, r});
  EXPECT_EQ(at(8, 8), levels(0, 0, 0));      // the key colour is gone
  EXPECT_EQ(at(48, 8), levels(255, 0, 0));   // far from it: kept
  raster::FeedEffects grade;                                // neutral but for the gain
  grade.gain[0] = grade.gain[1] = grade.gain[2] = 0.5f;
  DrawPart w = part(2);
  w.fx = grade;
  render({w});
  EXPECT_EQ(at(8, 8), levels(128, 128, 128));
  w.fx = raster::FeedEffects{};  // all neutral: the picture as it is
  render({w});
  EXPECT_EQ(at(8, 8), levels(255, 255, 255));
}

TEST_F(Fixture, WipeKeepsThePartBelowTheEdge) {
  fill(0, 8, 255, 255, 255);
  DrawPart p = part(0);
  p.wipe = raster::Wipe{1, 0, 0.5f, 0};
  render({p});
  EXPECT_EQ(Y(31, 3), 235);
  EXPECT_EQ(Y(32, 3), 16);
  p.wipe.edge = -1;  // no wipe
  render({p});
  EXPECT_EQ(Y(63, 3), 235);
  // A soft edge fades across its band.
  p.wipe.edge = 0.75f, p.wipe.softness = 0.5f;
  render({p});
  EXPECT_EQ(Y(4, 3), 235);
  EXPECT_GT(Y(32, 3), 16);
  EXPECT_LT(Y(32, 3), 235);
  EXPECT_EQ(Y(63, 3), 16);
}

PartLook crop_look(float x0, float y0, float x1, float y1, bool mirror) {
  PartLook lk;
  lk.params.crop[0] = x0, lk.params.crop[1] = y0, lk.params.crop[2] = x1, lk.params.crop[3] = y1;
  lk.params.mirror = mirror;
  return lk;
}

// A placement of the frame centred at (x, y) with half extents hw, hh on a W x H output, not turned.
raster::Placement at_centre(float x, float y, float hw, float hh, float W, float H) {
  return raster::Placement{x, y, hw, hh, 1, 0, W, H};
}

TEST_F(Fixture, PlacementsThatAreNotNumbersDrawNothing) {
  fill(0, 4, 255, 255, 255);
  const float nan = std::nanf(""), inf = INFINITY;
  DrawPart a = part(0, nan, 0, 1, 1), b = part(0, 0, 0, inf, 1);
  render({a, b});
  EXPECT_EQ(Y(10, 10), 16);
  DrawPart huge = part(0, -1e30f, -1e30f, 2e30f, 2e30f);  // far beyond the frame on every side
  render({huge});
  EXPECT_EQ(Y(10, 10), 235);
  DrawPart look = part(0);
  look.look = crop_look(0, 0, 1e30f, 1, false);
  look.look->positioned = true;
  look.look->place = at_centre(1e30f, 0, 8, 8, W, H);
  render({look});
  EXPECT_EQ(Y(10, 10), 16);
}

TEST_F(Fixture, LookCropAndMirrorNameTheSameSourcePixels) {
  // Four 2-pixel columns: red, green, blue, white.
  std::vector<uint8_t> px(8 * 2 * 4);
  const uint8_t cols[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 3; ++k) px[(y * 8 + x) * 4 + k] = cols[x / 2][k], px[(y * 8 + x) * 4 + 3] = 255;
  c->upload_rgba(0, px.data(), px.size(), 8, 2);
  DrawPart p = part(0);
  // Right half: blue then white, each stretched to 32 pixels (the sampler blends across column edges).
  p.look = crop_look(0.5f, 0, 1, 1, false);
  render({p});
  EXPECT_EQ(at(16, 4), levels(0, 0, 255));
  EXPECT_EQ(at(58, 4), levels(255, 255, 255));
  p.look = crop_look(0.5f, 0, 1, 1, true);
  render({p});
  EXPECT_EQ(at(4, 4), levels(255, 255, 255));
  EXPECT_EQ(at(46, 4), levels(0, 0, 255));
  // An alpha multiplier of 0 draws nothing.
  p.look->params.alpha = 0;
  render({p});
  EXPECT_EQ(at(4, 4), levels(0, 0, 0));
}

TEST_F(Fixture, LookKeysAndColourCorrection) {
  keyPictures();
  PartLook key = crop_look(0, 0, 1, 1, false);
  key.params.chroma_key = true;
  key.params.key_colour[1] = 1, key.params.similarity = 0.1f;  // green
  for (int smooth : {0, 1, 2}) {
    key.params.key_smoothing = smooth;
    key.params.texel[0] = 1.f / 8, key.params.texel[1] = 1.f / 8;
    DrawPart g = part(0, 0, 0, 0.5f, 1), r = part(1, 0.5f, 0, 0.5f, 1);
    g.look = key, r.look = key;
    render({g, r});
    EXPECT_EQ(at(8, 8), levels(0, 0, 0)) << smooth;
    EXPECT_EQ(at(48, 8), levels(255, 0, 0)) << smooth;
  }
  PartLook luma = crop_look(0, 0, 1, 1, false);
  luma.params.luma_key = true, luma.params.luma_threshold = 0.5f;  // luma key above one half
  DrawPart w = part(2);
  w.look = luma;
  render({w});
  EXPECT_EQ(at(8, 8), levels(255, 255, 255));
  w.look->params.luma_key_inverted = true;  // inverted: the bright picture goes
  render({w});
  EXPECT_EQ(at(8, 8), levels(0, 0, 0));
  // Correction with neutral wheels keeps the picture; chroma multiplier 0 leaves its luma.
  PartLook cc = crop_look(0, 0, 1, 1, false);
  cc.params.correct = true;
  DrawPart rr = part(1);
  rr.look = cc;
  render({rr});
  EXPECT_EQ(at(8, 8), levels(255, 0, 0));
  rr.look->params.chroma = 0;
  render({rr});
  EXPECT_EQ(at(8, 8), levels(76, 76, 76));
}

TEST_F(Fixture, PlacedLookRotatesAboutItsCentre) {
  fill(0, 4, 255, 255, 255);
  DrawPart p = part(0);
  PartLook lk = crop_look(0, 0, 1, 1, false);
  lk.positioned = true;
  // A 16 x 8 frame centred at (32, 16) on the 64 x 32 output.
  lk.place = at_centre(32, 16, 8, 4, W, H);
  p.look = lk;
  render({p});
  expectLuma(235, {{24, 12}, {39, 19}});
  expectLuma(16, {{23, 12}, {30, 10}});
  // Turned 90 degrees it stands 8 wide and 16 high, keeping its shape.
  p.look->place.cos = 0, p.look->place.sin = 1;
  render({p});
  expectLuma(235, {{30, 10}, {28, 8}, {35, 23}});
  expectLuma(16, {{24, 16}, {36, 16}, {32, 7}});
  // Zoom 0 has no size and draws nothing.
  p.look->place.half_w = 0, p.look->place.half_h = 0;
  render({p});
  EXPECT_EQ(Y(32, 16), 16);
}

TEST_F(Fixture, LetterboxBlackIsNotWiped) {
  fill(0, 4, 255, 255, 255);
  auto target = make_target(*dev, W, H);
  ASSERT_TRUE(target);
  DrawPart p = part(0, 0.25f, 0, 0.5f, 1);
  p.look = crop_look(0, 0, 1, 1, false);
  p.look->letterbox = true;
  p.wipe.dx = 1, p.wipe.edge = 0.0f;  // wipes the frame away entirely
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  c->draw_parts(target->view, W, H, {p}, grey, nullptr);
  const uint8_t* t = target->texture->data;
  EXPECT_EQ(t[0], 0);                    // black over everything, frame wiped
  EXPECT_EQ(t[(10 * W + 32) * 4], 0);
  EXPECT_EQ(t[3], 255);
  // Without a background the target keeps what it held; an empty list draws nothing.
  c->draw_parts(target->view, W, H, {}, grey, nullptr);
  EXPECT_EQ(t[0], 128);
  c->draw_parts(target->view, W, H, {}, nullptr, nullptr);
  EXPECT_EQ(t[0], 128);
  // A scissor keeps the draw inside it.
  const int32_t sc[4] = {0, 0, 8, 8};
  c->draw_parts(target->view, W, H, {part(0)}, nullptr, sc);
  EXPECT_EQ(t[(4 * W + 4) * 4], 255);
  EXPECT_EQ(t[(4 * W + 9) * 4], 128);
}

TEST_F(Fixture, LayerSlotsGuardsGrowthAndReuse) {
  RasterBackend& b = c->backend();
  auto px = rgba(4, 2, 9, 9, 9, 255);
  c->upload_rgba(3, px.data(), px.size() - 1, 4, 2);  // one byte short: nothing
  EXPECT_TRUE(b.slots.size() <= 3 || b.slots[3].kind == SlotKind::Empty);
  c->upload_rgba(3, px.data(), px.size(), 4, 2);
  ASSERT_EQ(b.slots.size(), 4u);
  EXPECT_EQ(b.slots[3].kind, SlotKind::Picture);
  auto first = b.slots[3].texture;
  c->upload_rgba(3, px.data(), px.size(), 4, 2);
  EXPECT_EQ(b.slots[3].texture, first);  // same size and kind: reused

  // A GPU video picture into slot 7 of a four-slot list: the list grows with empty slots.
  raster::TextureDesc d;
  d.width = 8, d.height = 4, d.format = Format::NV12;
  auto v1 = dev->create_texture(d);
  d.format = Format::P010;
  auto v2 = dev->create_texture(d);
  ASSERT_TRUE(v1 && v2);
  c->set_layer_video(7, LayerPicture{nullptr, 0, *v1, 8, 4, false});
  ASSERT_EQ(b.slots.size(), 8u);
  for (int i = 4; i < 7; ++i) EXPECT_EQ(b.slots[i].kind, SlotKind::Empty);
  EXPECT_EQ(b.slots[7].kind, SlotKind::Video);
  auto nvTex = b.slots[7].texture;
  c->set_layer_video(7, LayerPicture{nullptr, 0, *v2, 8, 4, false});
  EXPECT_NE(b.slots[7].texture, nvTex);  // P010 after NV12: remade
  auto p010Tex = b.slots[7].texture;
  c->set_layer_video(7, LayerPicture{nullptr, 0, *v2, 8, 4, false});
  EXPECT_EQ(b.slots[7].texture, p010Tex);
  EXPECT_EQ(b.slots[7].view->format, Format::R16);

  // NV12 bytes of odd width: chroma width rounds down; short bytes do nothing.
  auto odd = nv12(5, 4, 100, 120, 130);
  c->set_layer_video(8, LayerPicture{odd.data(), odd.size() - 1, nullptr, 5, 4, false});
  EXPECT_EQ(b.slots.size(), 8u);
  c->set_layer_video(8, LayerPicture{odd.data(), odd.size(), nullptr, 5, 4, false});
  ASSERT_EQ(b.slots.size(), 9u);
  EXPECT_TRUE(b.slots[8].two_plane);
  EXPECT_EQ(b.slots[8].chroma_texture->desc.width, 2u);

  // Release: the list never shrinks; a number past the end still drops a composite-into-layer entry.
  c->release_layer(3);
  EXPECT_EQ(b.slots[3].kind, SlotKind::Empty);
  EXPECT_EQ(b.slots.size(), 9u);
  b.layer_targets[40] = *make_target(*dev, 4, 4);
  c->release_layer(40);
  EXPECT_EQ(b.slots.size(), 9u);
  EXPECT_EQ(b.layer_targets.count(40), 0u);
}

// Pictures handed over are drawn from their own bytes: the same frame as when they are copied in, the
// bytes kept for as long as the slot shows them and never written, not even by the next picture into
// that slot; a picture of a shape the slot cannot lie over (NV12 of odd sides) is copied in instead.
TEST_F(Fixture, HandedOverPicturesAreDrawnAsCopiedOnesAndLeftUntouched) {
  std::vector<uint8_t> video(32 * 16 * 3 / 2), over(W * H * 4);
  for (size_t i = 0; i < video.size(); ++i) video[i] = uint8_t(40 + (i * 37) % 180);
  for (size_t i = 0; i < over.size(); ++i) over[i] = uint8_t((i * 53 + i / 256) % 256);
  const std::vector<DrawPart> parts = {part(1), part(2, 0.25f, 0.125f, 0.5f, 0.75f)};
  c->set_layer_video(1, LayerPicture{video.data(), video.size(), nullptr, 32, 16, false});
  c->set_layer_video(2, LayerPicture{over.data(), over.size(), nullptr, W, H, true});
  render(parts);
  const std::vector<uint8_t> copied = out;

  auto v = std::make_shared<std::vector<uint8_t>>(video);
  auto o = std::make_shared<std::vector<uint8_t>>(over);
  c->set_layer_video(1, LayerPicture{v->data(), v->size(), nullptr, 32, 16, false, v});
  c->set_layer_video(2, LayerPicture{o->data(), o->size(), nullptr, W, H, true, o});
  RasterBackend& b = c->backend();
  EXPECT_EQ(b.slots[1].view->get().data, v->data());
  EXPECT_EQ(b.slots[2].view->get().data, o->data());
  std::weak_ptr<std::vector<uint8_t>> held_v = v, held_o = o;
  v.reset(), o.reset();  // the producer lets go: the slots keep the pictures
  ASSERT_FALSE(held_v.expired() || held_o.expired());
  render(parts);
  EXPECT_EQ(out, copied);

  // The next pictures into those slots are copied in beside the handed-over bytes, not over them.
  v = held_v.lock(), o = held_o.lock();
  auto grey = nv12(32, 16, 120, 128, 128);
  auto clear = rgba(W, H, 0, 0, 0, 0);
  c->set_layer_video(1, LayerPicture{grey.data(), grey.size(), nullptr, 32, 16, false});
  c->upload_rgba(2, clear.data(), clear.size(), W, H);
  EXPECT_EQ(*v, video);
  EXPECT_EQ(*o, over);
  EXPECT_TRUE(v.use_count() == 1 && o.use_count() == 1) << "a slot still holds a picture it no longer shows";
  render(parts);
  expectLuma(120, {{0, 0}, {W / 2, H / 2}, {W - 1, H - 1}});

  auto odd = std::make_shared<std::vector<uint8_t>>(nv12(5, 4, 100, 128, 128));
  c->set_layer_video(1, LayerPicture{odd->data(), odd->size(), nullptr, 5, 4, false, odd});
  EXPECT_NE(b.slots[1].view->get().data, odd->data());
  render({part(1)});
  expectLuma(100, {{0, 0}, {W - 1, H - 1}});
}

TEST_F(Fixture, SharedTextureFailureClosesTheHandleAndSaysSo) {
  raster::TextureDesc d;
  d.width = 4, d.height = 4, d.format = Format::RGBA8, d.shared = true;
  auto t = dev->create_texture(d);
  ASSERT_TRUE(t);
  uint64_t id = (*t)->shared->id();
  ASSERT_TRUE(sys::holdSharedHandle(id));
  t->reset();  // the creator lets go: the name is gone, but this process still holds a handle
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c->set_layer_shared_texture(5, id));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("engine: shared texture for layer 5: No such file or directory (os error 2)", 0), 0u) << err;
  EXPECT_EQ(sys::sharedHandleCount(id), 0);
}

TEST(Nv12, FullHdFrameIsPackedAndViewsAreCached) {
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, 1920, 1080);
  ASSERT_TRUE(b) << b.error;
  Compositor c(std::move(*b));
  std::vector<uint8_t> out;
  ASSERT_FALSE(c.render_nv12_frame({}, out));
  ASSERT_EQ(out.size(), 3110400u);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1920 * 1080 - 1], 16);
  EXPECT_EQ(out[1920 * 1080], 128);
  EXPECT_EQ(out.back(), 128);

  auto& conv = *c.backend().converter;
  size_t before = conv.cached_views();
  raster::TextureDesc d;
  d.width = 1920, d.height = 1080, d.format = Format::NV12, d.array_size = 4;
  auto arr = dev->create_texture(d);
  ASSERT_TRUE(arr);
  ASSERT_TRUE(conv.convert(*dev, *arr, 3));
  EXPECT_EQ(conv.cached_views(), before + 1);
  ASSERT_TRUE(conv.convert(*dev, *arr, 3));
  EXPECT_EQ(conv.cached_views(), before + 1);
  EXPECT_EQ((*arr)->plane(0, 3).data[0], 16);
  EXPECT_EQ((*arr)->plane(0, 2).data[0], 0);  // other slices untouched
  // A plain texture gets plain views whatever slice is asked for.
  ASSERT_TRUE(conv.convert(*dev, c.backend().nv12_target, 5));
  ASSERT_TRUE(conv.convert(*dev, c.backend().nv12_target, 0));
  EXPECT_EQ(conv.cached_views(), before + 2);
}

TEST_F(Fixture, ReadBackOfTheNV12TargetMatchesTheRenderedFrame) {
  // render_nv12_frame converts straight into its output; the converter plus read_nv12 (the output
  // threads' road) must give the very same bytes.
  auto px = nv12(32, 16, 90, 100, 160);
  for (size_t i = 0; i < 32 * 16; ++i) px[i] = static_cast<uint8_t>(16 + (i * 7) % 219);
  auto over = rgba(8, 8, 200, 30, 60, 120);
  c->set_layer_video(0, LayerPicture{px.data(), px.size(), nullptr, 32, 16, false});
  c->upload_rgba(1, over.data(), over.size(), 8, 8);
  render({part(0), part(1, 0.1f, 0.2f, 0.5f, 0.5f)});
  std::vector<uint8_t> direct = out, again;
  RasterBackend& b = c->backend();
  ASSERT_TRUE(b.converter->convert(*b.device, b.nv12_target, 0));
  ASSERT_FALSE(c->read_nv12(again));
  EXPECT_EQ(again, direct);
}

TEST(Nv12, FrameNotKeptGivesTheKeptFramesBytes) {
  // Composed a band at a time in the workers' own rows, the frame must come out as composed into the frame:
  // 84 rows make two whole bands and a short one, and every part below reaches across a band's edge.
  constexpr uint32_t w = 96, h = 84, sw = 40, sh = 30;
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, w, h);
  ASSERT_TRUE(b) << b.error;
  Compositor c(std::move(*b));
  std::vector<uint8_t> video(sw * sh * 3 / 2), pip(sw * sh * 3 / 2);
  for (size_t i = 0; i < video.size(); ++i) {
    video[i] = static_cast<uint8_t>(16 + (i * 37) % 220);
    pip[i] = static_cast<uint8_t>(30 + (i * 11) % 200);
  }
  std::vector<uint8_t> overlay(w * h * 4, 0);
  for (uint32_t y = 20; y < 70; ++y)
    for (uint32_t x = 10; x < 90; ++x) {
      uint8_t* q = &overlay[(y * w + x) * 4];
      q[0] = uint8_t(x * 2), q[1] = uint8_t(200 - y), q[2] = 90, q[3] = uint8_t((x * 7 + y * 3) % 256);
    }
  c.set_layer_video(0, LayerPicture{video.data(), video.size(), nullptr, sw, sh, false});
  c.set_layer_video(1, LayerPicture{pip.data(), pip.size(), nullptr, sw, sh, false});
  c.set_layer_video(2, LayerPicture{overlay.data(), overlay.size(), nullptr, w, h, true});
  auto part = [](uint64_t slot, float x, float y, float pw, float ph, float opacity = 1) {
    DrawPart p;
    p.slot = slot, p.opacity = opacity;
    p.dst[0] = x, p.dst[1] = y, p.dst[2] = pw, p.dst[3] = ph;
    return p;
  };
  DrawPart wiped = part(1, 0, 0, 1, 1);
  wiped.wipe = raster::Wipe{1, 0.4f, 0.5f, 0.2f};
  struct Case {
    const char* name;
    std::vector<DrawPart> parts;
  } cases[] = {
      {"video, picture-in-picture and graphic", {part(0, 0, 0, 1, 1), part(1, 0.6f, 0.3f, 0.3f, 0.5f), part(2, 0, 0, 1, 1)}},
      {"clear around a see-through video", {part(0, 0.1f, 0.2f, 0.7f, 0.6f, 0.6f), part(2, 0, 0, 1, 1)}},
      {"wiped video over video", {part(0, 0, 0, 1, 1), wiped}},
      {"nothing but the clear", {}},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> kept, dropped;
    ASSERT_FALSE(c.render_nv12_frame(k.parts, kept, true)) << k.name;
    ASSERT_FALSE(c.render_nv12_frame(k.parts, dropped, false)) << k.name;
    ASSERT_EQ(kept.size(), size_t(w) * h * 3 / 2) << k.name;
    EXPECT_EQ(dropped, kept) << k.name;
  }
}

struct Ring : Fixture {
  sys::FakeClock clock;
  std::vector<uint64_t> handles;
  void SetUp() override {
    Fixture::SetUp();
    c->backend().clock = &clock;
    auto e = c->make_ring(handles);
    ASSERT_FALSE(e) << *e;
    ASSERT_EQ(handles.size(), 12u);
  }
};

TEST_F(Ring, LeasesRunTwelveThenWaitForReleaseOrTwoSeconds) {
  c->release_monitor(12);  // out of range: nothing
  for (int i = 0; i < 12; ++i) {
    auto k = c->render_to_monitor_slot({});
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, i);
  }
  EXPECT_FALSE(c->render_to_monitor_slot({}));
  c->release_monitor(5);
  EXPECT_EQ(c->render_to_monitor_slot({}), std::optional<int>(5));
  // The search starts after the last index given.
  c->release_monitor(2);
  c->release_monitor(8);
  EXPECT_EQ(c->render_to_monitor_slot({}), std::optional<int>(8));
  EXPECT_EQ(c->render_to_monitor_slot({}), std::optional<int>(2));
  // Exactly 2 s later the leases still hold; a nanosecond more and the oldest come back.
  clock.advance(std::chrono::seconds(2));
  EXPECT_FALSE(c->render_to_monitor_slot({}));
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(c->render_to_monitor_slot({}), std::optional<int>(3));
}

// A still graphic drawn into the monitors is scaled once per size shown and kept while it is drawn at
// it; a size not drawn for a while goes when another comes, as the sizes a resize passes through do.
TEST_F(Ring, AStillGraphicScaledForASizeNoLongerShownGoes) {
  // A graphic as the renderer hands it over: a shared texture, its tiles known.
  raster::TextureDesc d;
  d.width = 128, d.height = 64, d.format = Format::RGBA8, d.shared = true;
  auto t = dev->create_texture(d);
  ASSERT_TRUE(t) << t.error;
  const auto px = rgba(128, 64, 10, 200, 30, 255);
  std::memcpy((*t)->data, px.data(), px.size());
  ASSERT_TRUE(sys::holdSharedHandle((*t)->shared->id()));
  ASSERT_TRUE(c->set_layer_shared_texture(0, (*t)->shared->id()));
  auto& scaled = c->backend().scaled;
  const auto shown = [&](uint32_t w, uint32_t h) {
    for (int i = 0; i < 2; ++i) {  // made on the second draw of one picture at one size
      auto at = c->render_to_monitor_slot({part(0)}, w, h);
      ASSERT_TRUE(at);
      c->release_monitor(uint64_t(*at));
    }
  };
  shown(32, 16);
  shown(48, 24);
  EXPECT_EQ(scaled.size(), 2u) << "both sizes drawn within the last moment";
  clock.advance(std::chrono::seconds(1));
  shown(48, 24);  // still shown
  clock.advance(std::chrono::milliseconds(1500));
  shown(40, 20);
  EXPECT_EQ(scaled.size(), 2u) << "the size not drawn for 2.5 s went, the one drawn 1.5 s ago stays";
  EXPECT_EQ(scaled.count({0, 32, 16}), 0u);
  EXPECT_EQ(scaled.count({0, 48, 24}), 1u);
  EXPECT_EQ(scaled.count({0, 40, 20}), 1u);
}

// A monitor shown smaller than the ring is drawn at the size shown, from the ring texture's top left
// corner, and the texture says so beside its pixels; a picture of nothing but black carries the black
// stamp, any other none. A size the ring cannot hold leaves the ring's own size.
TEST_F(Ring, AMonitorShownSmallerIsDrawnAtThatSizeAndNoted) {
  fill(0, 4, 10, 200, 30);
  const uint32_t rw = c->backend().monitor_ring->width, rh = c->backend().monitor_ring->height;
  ASSERT_GT(rw, 40u);
  ASSERT_GT(rh, 20u);
  struct Case {
    uint32_t w, h;
    bool black;
    uint32_t drawnW, drawnH;
  };
  for (const Case& k : {Case{0, 0, false, rw, rh}, Case{32, 16, false, 32, 16}, Case{32, 16, true, 32, 16},
                        Case{rw + 2, 16, false, rw, rh}}) {
    std::vector<DrawPart> parts;
    if (!k.black) parts.push_back(part(0));
    auto at = c->render_to_monitor_slot(parts, k.w, k.h);
    ASSERT_TRUE(at);
    auto t = sys::openSharedTexture(handles[size_t(*at)]);
    ASSERT_TRUE(t) << t.error;
    const sys::PictureNote n = sys::pictureNote(**t);
    EXPECT_EQ(n.width, k.drawnW) << k.w << "x" << k.h;
    EXPECT_EQ(n.height, k.drawnH) << k.w << "x" << k.h;
    EXPECT_EQ(n.stamp, k.black ? kBlackMonitorStamp : 0u) << k.w << "x" << k.h;
    // Drawn at the size shown, the picture is in the window's BGRA order; at the ring's size, in its own.
    const bool shown = k.drawnW < rw;
    EXPECT_EQ(n.format, shown ? uint32_t(Format::BGRA8) : 0u) << k.w << "x" << k.h;
    const uint32_t pitch = (*t)->info().rowPitch;
    const uint8_t* corner = (*t)->data() + size_t(k.drawnH - 1) * pitch + size_t(k.drawnW - 1) * 4;
    EXPECT_EQ(corner[0], k.black ? 0 : shown ? 30 : 10);
    EXPECT_EQ(corner[1], k.black ? 0 : 200);
    EXPECT_EQ(corner[2], k.black ? 0 : shown ? 10 : 30);
    EXPECT_EQ(corner[3], 255);
    // Past the part drawn, a fresh texture is as it was made.
    if (k.drawnW < rw) EXPECT_EQ((*t)->data()[size_t(k.drawnH) * pitch + size_t(k.drawnW) * 4 + 3], 0);
  }
}

// Parts that draw nothing over the black (the graphics overlay with nothing on air, a part with no
// opacity, a slot with no picture) leave a black picture, and it carries the black stamp: the window
// need not look at its pixels every frame. Any part that draws takes the stamp away.
TEST_F(Ring, AMonitorOfPartsThatDrawNothingCarriesTheBlackStamp) {
  fill(0, 4, 10, 200, 30);
  raster::TextureDesc d;
  d.width = 64, d.height = 32, d.format = Format::RGBA8, d.shared = true;
  auto overlay = dev->create_texture(d);
  ASSERT_TRUE(overlay) << overlay.error;
  std::memset((*overlay)->data, 0, size_t(d.width) * d.height * 4);
  ASSERT_TRUE(sys::holdSharedHandle((*overlay)->shared->id()));
  ASSERT_TRUE(c->set_layer_shared_texture(1, (*overlay)->shared->id()));
  DrawPart hidden = part(0);
  hidden.opacity = 0;
  const std::vector<DrawPart> nothing = {part(1), hidden, part(6)};
  auto stamp_of = [&](const std::vector<DrawPart>& parts) {
    auto at = c->render_to_monitor_slot(parts);
    EXPECT_TRUE(at);
    if (!at) return uint64_t(~0ull);
    auto t = sys::openSharedTexture(handles[size_t(*at)]);
    EXPECT_TRUE(t) << t.error;
    if (!t) return uint64_t(~0ull);
    EXPECT_EQ((*t)->data()[0], 0);
    c->release_monitor(uint64_t(*at));
    return sys::pictureNote(**t).stamp;
  };
  EXPECT_EQ(stamp_of(nothing), kBlackMonitorStamp);
  auto drawn = nothing;
  drawn.push_back(part(0, 0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(stamp_of(drawn), 0u);
}

TEST_F(Ring, NoRingNoSlotAndReleaseIsIgnored) {
  auto b = make_backend(dev, W, H);
  Compositor fresh(std::move(*b));
  fresh.release_monitor(0);
  EXPECT_FALSE(fresh.render_to_monitor_slot({}));
}

TEST_F(Ring, AnotherProcessReadsTheMonitorPictureByHandle) {
  fill(0, 4, 10, 200, 30);
  c->render_to_monitor_slot({});  // index 0: black
  auto k = c->render_to_monitor_slot({part(0, 0.5f, 0, 0.5f, 1)});
  ASSERT_EQ(k, std::optional<int>(1));
  uint64_t fence = c->insert_fence();
  ASSERT_GE(fence, 1u);
  ASSERT_TRUE(c->fence_done(fence));  // announced only once the fence has passed
  std::string id = std::to_string(handles[*k]);
  pid_t child = fork();
  if (child == 0) {
    Device other("main program", 1);
    auto t = other.open_shared(std::stoull(id));
    if (!t) _exit(2);
    const uint8_t* d = (*t)->data;
    uint32_t pitch = (*t)->row_pitch;
    bool ok = (*t)->desc.width == W && (*t)->desc.height == H;
    ok = ok && d[5 * pitch + 4 * 4] == 0 && d[5 * pitch + 4 * 4 + 3] == 255;             // left: black
    ok = ok && d[5 * pitch + 40 * 4] == 10 && d[5 * pitch + 40 * 4 + 1] == 200 && d[5 * pitch + 40 * 4 + 2] == 30;
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << WEXITSTATUS(st);
  // Making the ring again replaces it; the old textures' names go with them.
  std::vector<uint64_t> again;
  ASSERT_FALSE(c->make_ring(again));
  EXPECT_FALSE(sys::openSharedTexture(handles[0]));
  EXPECT_TRUE(sys::openSharedTexture(again[0]));
}

TEST_F(Fixture, FencesPassAndArePooled) {
  EXPECT_TRUE(c->fence_done(0));
  dev->set_fence_delay(1);
  uint64_t f = c->insert_fence();
  EXPECT_EQ(f, 1u);
  EXPECT_FALSE(c->fence_done(f));
  EXPECT_TRUE(c->fence_done(f));
  EXPECT_TRUE(c->fence_done(f));  // no longer pending
  dev->set_fence_delay(0);
  std::vector<uint64_t> fs;
  for (int i = 0; i < 17; ++i) fs.push_back(c->insert_fence());
  EXPECT_EQ(fs.front(), 2u);
  EXPECT_EQ(fs.back(), 18u);
  for (uint64_t x : fs) EXPECT_TRUE(c->fence_done(x));
  EXPECT_EQ(c->backend().fence_pool.size(), 16u);
}

TEST(CompositorThread, OddSizeAndFallbackChoice) {
  auto slot = std::make_shared<CompositorSlot>();
  std::FILE* err = std::tmpfile();
  GpuOutcome o = compositor_thread(1921, 1080, slot, err);
  std::rewind(err);
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, err));
  std::fclose(err);
  EXPECT_STREQ(line, "engine: compositor device unavailable (output size must be even for NV12); using xapi\n");
  EXPECT_FALSE(o.adapter);
  EXPECT_EQ(o.error, std::optional<std::string>("output size must be even for NV12"));
  EXPECT_FALSE(compositor::wait_for_compositor(*slot, 1));

  setenv("TAVONEL_ENGINE_COMPOSITOR", "xapi", 1);
  slot = std::make_shared<CompositorSlot>();
  err = std::tmpfile();
  o = compositor_thread(64, 32, slot, err);
  EXPECT_EQ(std::ftell(err), 0);  // no line when the GPU compositor is asked for and made
  std::fclose(err);
  ASSERT_TRUE(o.adapter) << o.error.value_or("");
  EXPECT_NE(o.adapter->find(" (OpenGL ES)"), std::string::npos) << *o.adapter;
  EXPECT_FALSE(o.error);
  {
    // Program frames come from the GPU compositor.
    std::lock_guard lk(slot->mu);
    ASSERT_TRUE(slot->compositor);
    std::vector<uint8_t> out;
    EXPECT_FALSE(slot->compositor->render_nv12_frame({}, out));
    ASSERT_EQ(out.size(), 64u * 32 * 3 / 2);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out.back(), 128);
  }

  setenv("TAVONEL_ENGINE_COMPOSITOR", "XAPI", 1);  // other letter case: no effect
  slot = std::make_shared<CompositorSlot>();
  o = compositor_thread(64, 32, slot, nullptr);
  unsetenv("TAVONEL_ENGINE_COMPOSITOR");
  ASSERT_TRUE(o.adapter) << o.error.value_or("");
  EXPECT_EQ(*o.adapter, std::string(raster::kAdapterDescription) + " (D3D11)");
  EXPECT_FALSE(o.error);
  EXPECT_TRUE(compositor::wait_for_compositor(*slot, 1));
  std::lock_guard lk(slot->mu);
  ASSERT_TRUE(slot->compositor);
  auto ps = slot->compositor->backend().portrait;
  ASSERT_EQ(ps.parts.size(), 1u);
}

TEST(Portrait, DefaultIsTheLargestCentredNineBySixteenCrop) {
  auto s = default_portrait_spec(1920, 1080);
  ASSERT_EQ(s.parts.size(), 1u);
  EXPECT_NEAR(s.parts[0].src[0], 0.3418f, 1e-4);
  EXPECT_NEAR(s.parts[0].src[1], 0.0f, 1e-6);
  EXPECT_NEAR(s.parts[0].src[2], 0.3164f, 1e-4);
  EXPECT_NEAR(s.parts[0].src[3], 1.0f, 1e-6);
  EXPECT_TRUE(s.bars.empty());
}

}  // namespace

namespace {

// The row-scaled path (rectangles) and the per-pixel path (placed frames) are two roads to the same
// pictures: for random sizes, placements and crops they must agree inside the frame.
TEST(CompositePaths, RowScaledAndPerPixelAgree) {
  constexpr uint32_t W = 96, H = 54;
  auto dev = std::make_shared<Device>("t", 2);
  auto b = make_backend(dev, W, H);
  ASSERT_TRUE(b);
  Compositor c(std::move(*b));
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int compared = 0;
  for (int round = 0; round < 40; ++round) {
    uint32_t sw = 2 + 2 * rnd(60), sh = 2 + 2 * rnd(40);
    bool two = round % 2 == 0;
    std::vector<uint8_t> px(two ? sw * sh * 3 / 2 : sw * sh * 4);
    for (auto& v : px) v = static_cast<uint8_t>(60 + rnd(120));
    if (two) c.set_layer_video(0, LayerPicture{px.data(), px.size(), nullptr, sw, sh, false});
    else {
      for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
      c.upload_rgba(0, px.data(), px.size(), sw, sh);
    }
    float x0 = rnd(60) / 100.f, y0 = rnd(60) / 100.f, w = 0.1f + rnd(90) / 100.f, h = 0.1f + rnd(90) / 100.f;
    PartLook lk;
    lk.params.crop[0] = rnd(30) / 100.f, lk.params.crop[1] = rnd(30) / 100.f;
    lk.params.crop[2] = 0.7f + rnd(30) / 100.f, lk.params.crop[3] = 0.7f + rnd(30) / 100.f;
    lk.params.mirror = rnd(2) != 0;
    DrawPart rect;
    rect.slot = 0;
    rect.dst[0] = x0, rect.dst[1] = y0, rect.dst[2] = w, rect.dst[3] = h;
    rect.look = lk;
    DrawPart placed = rect;
    placed.look->positioned = true;
    float X0 = x0 * W, X1 = (x0 + w) * W, Y0 = y0 * H, Y1 = (y0 + h) * H;
    placed.look->place = at_centre((X0 + X1) / 2, (Y0 + Y1) / 2, (X1 - X0) / 2, (Y1 - Y0) / 2, W, H);
    std::vector<uint8_t> a, p;
    ASSERT_FALSE(c.render_nv12_frame({rect}, a));
    ASSERT_FALSE(c.render_nv12_frame({placed}, p));
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        if (x + 0.5f < X0 + 2 || x + 0.5f > X1 - 2 || y + 0.5f < Y0 + 2 || y + 0.5f > Y1 - 2) continue;
        ASSERT_LE(std::abs(a[y * W + x] - p[y * W + x]), 1) << "round " << round << " at " << x << "," << y;
        ++compared;
      }
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace

namespace {

// `rect` (a part with a look) drawn into its rectangle, and again placed at the rectangle's centre at the
// same size: the two ways a look reaches the frame, which must give the same pixels. The W x H RGBA
// pictures in `byRect` and `byPlace`.
void drawBothWays(Compositor& c, const DrawPart& rect, uint32_t W, uint32_t H, std::vector<uint8_t>& byRect,
                  std::vector<uint8_t>& byPlace) {
  const float X0 = rect.dst[0] * W, X1 = (rect.dst[0] + rect.dst[2]) * W;
  const float Y0 = rect.dst[1] * H, Y1 = (rect.dst[1] + rect.dst[3]) * H;
  DrawPart placed = rect;
  placed.look->positioned = true;
  placed.look->place = at_centre((X0 + X1) / 2, (Y0 + Y1) / 2, (X1 - X0) / 2, (Y1 - Y0) / 2, W, H);
  ASSERT_FALSE(c.render_rgba({rect}, W, H, byRect));
  ASSERT_FALSE(c.render_rgba({placed}, W, H, byPlace));
  ASSERT_EQ(byRect.size(), byPlace.size());
}

// Pictures made several times smaller (the interface's cells and monitors) take the row-scaled path's
// gathered taps: they must name the same source texels as the per-pixel path, luma and chroma alike,
// mirrored too, out to the right edge of the source rows.
TEST(CompositePaths, LargeReductionsAgreeWithThePerPixelPath) {
  struct Case {
    uint32_t sw, sh, W, H;
    float dst[4];
    bool mirror;
  };
  const Case cases[] = {
      {1920, 1080, 480, 270, {0, 0, 1, 1}, false},        // a thumbnail cell
      {1920, 1080, 480, 270, {0, 0, 1, 1}, true},
      {1280, 720, 160, 90, {0.1f, 0.05f, 0.8f, 0.9f}, false},  // an eighth, placed off the corner
      {1000, 600, 96, 54, {0, 0.2f, 1, 0.6f}, true},           // a ratio that is no whole number
  };
  for (const Case& k : cases) {
    auto dev = std::make_shared<Device>("t", 2);
    auto b = make_backend(dev, k.W, k.H);
    ASSERT_TRUE(b);
    Compositor c(std::move(*b));
    std::vector<uint8_t> px(size_t(k.sw) * k.sh * 3 / 2);
    // Detail in every column and row, different in luma and both chroma channels.
    for (uint32_t y = 0; y < k.sh; ++y)
      for (uint32_t x = 0; x < k.sw; ++x) px[size_t(y) * k.sw + x] = static_cast<uint8_t>(16 + (x * 37 + y * 11) % 220);
    uint8_t* uv = px.data() + size_t(k.sw) * k.sh;
    for (uint32_t y = 0; y < k.sh / 2; ++y)
      for (uint32_t x = 0; x < k.sw / 2; ++x) {
        uv[(size_t(y) * (k.sw / 2) + x) * 2] = static_cast<uint8_t>(16 + (x * 53 + y * 7) % 224);
        uv[(size_t(y) * (k.sw / 2) + x) * 2 + 1] = static_cast<uint8_t>(16 + (x * 19 + y * 29) % 224);
      }
    c.set_layer_video(0, LayerPicture{px.data(), px.size(), nullptr, k.sw, k.sh, false});
    DrawPart rect;
    rect.slot = 0;
    std::copy(k.dst, k.dst + 4, rect.dst);
    PartLook lk;
    lk.params.mirror = k.mirror;
    rect.look = lk;
    std::vector<uint8_t> a, p;
    ASSERT_NO_FATAL_FAILURE(drawBothWays(c, rect, k.W, k.H, a, p));
    const float X0 = k.dst[0] * k.W, X1 = (k.dst[0] + k.dst[2]) * k.W, Y0 = k.dst[1] * k.H, Y1 = (k.dst[1] + k.dst[3]) * k.H;
    int worst = 0;
    for (uint32_t y = 0; y < k.H; ++y)
      for (uint32_t x = 0; x < k.W; ++x) {
        if (x + 0.5f < X0 + 1 || x + 0.5f > X1 - 1 || y + 0.5f < Y0 + 1 || y + 0.5f > Y1 - 1) continue;
        for (int ch = 0; ch < 3; ++ch) {
          size_t i = (size_t(y) * k.W + x) * 4 + ch;
          worst = std::max(worst, std::abs(a[i] - p[i]));
        }
      }
    EXPECT_LE(worst, 1) << k.sw << "x" << k.sh << " into " << k.W << "x" << k.H << (k.mirror ? " mirrored" : "");
  }
}

}  // namespace

namespace {

// A keyed picture at its own size with smoothed key edges (four neighbours one texel away, eight one and
// a half away) is drawn from rows of texels; the per-pixel path (a positioned frame in the same place)
// samples each neighbour itself. They must agree across the soft edge of the key, for RGBA and NV12
// pictures, whole and cropped to whole texels, and at the picture's borders, where the neighbours are
// clamped to the edge.
TEST(CompositePaths, SmoothedKeyAtOwnSizeAgreesWithThePerPixelPath) {
  struct Case {
    bool nv12;
    uint32_t W, H;  // the target; the picture is 64 x 36
    float dst[4];
    float crop[4];
  };
  const Case cases[] = {
      {false, 64, 36, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {true, 64, 36, {0, 0, 1, 1}, {0, 0, 1, 1}},
      // the middle half of the picture, at its own size in the middle of a larger target
      {false, 96, 54, {32.f / 96, 18.f / 54, 32.f / 96, 18.f / 54}, {0.25f, 0.25f, 0.75f, 0.75f}},
      {true, 96, 54, {16.f / 96, 8.f / 54, 32.f / 96, 18.f / 54}, {0.25f, 0.25f, 0.75f, 0.75f}},
  };
  constexpr uint32_t sw = 64, sh = 36;
  for (int smooth : {1, 2})
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.nv12 ? "NV12 " : "RGBA ") << k.W << "x" << k.H << ", smoothing " << smooth);
    auto dev = std::make_shared<Device>("t", 2);
    auto b = make_backend(dev, k.W, k.H);
    ASSERT_TRUE(b);
    Compositor c(std::move(*b));
    // A green screen with a soft-edged disc of skin tone and a few green specks inside it.
    std::vector<uint8_t> px(sw * sh * 4);
    for (uint32_t y = 0; y < sh; ++y)
      for (uint32_t x = 0; x < sw; ++x) {
        float d = std::hypot(float(x) - 30.f, float(y) - 17.f), m = std::clamp((14.f - d) / 4.f, 0.f, 1.f);
        if ((x * 7 + y * 3) % 23 == 0) m = 0;
        uint8_t* p = &px[(y * sw + x) * 4];
        p[0] = uint8_t(20 + m * 200), p[1] = uint8_t(200 - m * 80), p[2] = uint8_t(30 + m * 100), p[3] = 255;
      }
    std::vector<uint8_t> yuv;
    if (k.nv12) {
      yuv.assign(sw * sh * 3 / 2, 0);
      for (uint32_t y = 0; y < sh; ++y)
        for (uint32_t x = 0; x < sw; ++x) {
          const uint8_t* p = &px[(y * sw + x) * 4];
          yuv[y * sw + x] = uint8_t(16 + (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) * 219 / 255);
        }
      for (uint32_t y = 0; y < sh / 2; ++y)
        for (uint32_t x = 0; x < sw / 2; ++x) {
          const uint8_t* p = &px[(2 * y * sw + 2 * x) * 4];
          double l = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
          yuv[sw * sh + (y * (sw / 2) + x) * 2] = uint8_t(128 + 224 * (p[2] / 255.0 - l) / 1.8556);
          yuv[sw * sh + (y * (sw / 2) + x) * 2 + 1] = uint8_t(128 + 224 * (p[0] / 255.0 - l) / 1.5748);
        }
      c.set_layer_video(0, LayerPicture{yuv.data(), yuv.size(), nullptr, sw, sh, false});
    } else {
      c.upload_rgba(0, px.data(), px.size(), sw, sh);
    }
    PartLook lk;
    std::copy(k.crop, k.crop + 4, lk.params.crop);
    lk.params.chroma_key = true, lk.params.key_smoothing = smooth;
    lk.params.key_colour[0] = 20 / 255.f, lk.params.key_colour[1] = 200 / 255.f, lk.params.key_colour[2] = 30 / 255.f;
    lk.params.similarity = 0.08f, lk.params.smoothness = 0.1f, lk.params.spill = 0.4f;
    lk.params.texel[0] = 1.f / sw, lk.params.texel[1] = 1.f / sh;
    DrawPart rect;
    rect.slot = 0;
    std::copy(k.dst, k.dst + 4, rect.dst);
    rect.look = lk;
    std::vector<uint8_t> a, p;
    ASSERT_NO_FATAL_FAILURE(drawBothWays(c, rect, k.W, k.H, a, p));
    int worst = 0, soft = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(a[i + ch] - p[i + ch]));
      if (p[i] > 8 && p[i] < 150) ++soft;  // pixels the key's soft edge or the smoothing keeps partly
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(soft, 20) << "the picture has no soft key edge to compare";
  }
}

}  // namespace
