#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "compositor/tests/painted.h"
#include "raster/effect_passes.h"
#include "sys/base64.h"

namespace raster {
namespace {

// Left half red, right half blue, opaque.
WorkPicture halves(uint32_t w = 16, uint32_t h = 8) {
  return painted(w, h, [&](uint32_t x, uint32_t, uint8_t* o) { o[x < w / 2 ? 0 : 2] = 255, o[3] = 255; });
}

// A channel of a pixel as 0..1.
float at(const WorkPicture& p, uint32_t x, uint32_t y, int channel) { return p.at(x, y)[channel] / 255.f; }
// Within one 8-bit level.
constexpr float kLevel = 1.f / 255 + 1e-6f;

TEST(EffectPasses, EffectChainGoldenPixels) {
  struct Case {
    const char* name;
    EffectSpec effect;
    uint32_t x, y;
    float rgba[4];
  } cases[] = {
      {"flip h swaps the halves", {"flip", {1, 0, 0, 0}}, 1, 1, {0, 0, 1, 1}},
      {"flip v keeps them", {"flip", {0, 1, 0, 0}}, 1, 1, {1, 0, 0, 1}},
      {"blur mixes the edge", {"blur", {12, 0, 0, 0}}, 7, 3, {0.55f, 0, 0.45f, 1}},
      {"blur leaves far pixels", {"blur", {1, 0, 0, 0}}, 0, 0, {1, 0, 0, 1}},
      {"sharpen keeps a flat area", {"sharpen", {2, 0, 0, 0}}, 2, 4, {1, 0, 0, 1}},
      {"sharpen overshoots at the edge", {"sharpen", {2, 0, 0, 0}}, 7, 4, {1, 0, 0, 1}},
      {"vignette darkens the corner", {"vignette", {1, 0.2f, 0.1f, 0}}, 0, 0, {0, 0, 0, 1}},
      {"vignette spares the centre", {"vignette", {1, 0.5f, 0.1f, 0}}, 8, 4, {0, 0, 1, 1}},
      {"an unknown type draws nothing", {"glow", {1, 1, 1, 1}}, 0, 0, {1, 0, 0, 1}},
  };
  EffectTextures tex;
  for (const Case& c : cases) {
    WorkPicture p = halves();
    const bool ran = effect_pass(p, c.effect, tex);
    EXPECT_EQ(ran, c.effect.type != "glow") << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(at(p, c.x, c.y, i), c.rgba[i], 0.06f) << c.name << " channel " << i;
  }
}

TEST(EffectPasses, LutAndMaskTexturesAndBadData) {
  // A 2-cube that swaps red and blue.
  std::vector<uint8_t> lut;
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) lut.insert(lut.end(), {uint8_t(b * 255), uint8_t(g * 255), uint8_t(r * 255)});
  // The effect borrows its texture text, so the texts live here.
  const std::string lutText = sys::base64Encode(lut.data(), lut.size());
  EffectTextures tex;
  WorkPicture p = halves();
  EffectSpec swap{"lut", {1, 0, 0, 0}, "lut:swap", {2, 0}, lutText};
  ASSERT_TRUE(effect_pass(p, swap, tex));
  EXPECT_NEAR(at(p, 0, 0, 2), 1, kLevel);
  EXPECT_NEAR(at(p, 15, 0, 0), 1, kLevel);
  // Half strength mixes the two.
  WorkPicture half = halves();
  swap.p[0] = 0.5f;
  ASSERT_TRUE(effect_pass(half, swap, tex));
  EXPECT_NEAR(at(half, 0, 0, 0), 0.5f, kLevel);

  // A mask: white on the left (kept), black on the right (cut); inverted the other way round.
  std::vector<uint8_t> mask = {255, 255, 255, 255, 0, 0, 0, 255};
  const std::string maskText = sys::base64Encode(mask.data(), mask.size());
  EffectSpec m{"mask", {0, 0, 0, 0}, "mask:lr", {2, 1}, maskText};
  WorkPicture a = halves();
  ASSERT_TRUE(effect_pass(a, m, tex));
  EXPECT_NEAR(at(a, 0, 0, 3), 1, kLevel);
  EXPECT_NEAR(at(a, 15, 0, 3), 0, kLevel);
  m.p[0] = 1;
  WorkPicture inv = halves();
  ASSERT_TRUE(effect_pass(inv, m, tex));
  EXPECT_NEAR(at(inv, 0, 0, 3), 0, kLevel);

  // Too few bytes, or no base64 at all: nothing drawn, nothing cached, the picture as it was.
  const size_t cached = tex.size();
  const std::string mixedText = "_" + lutText;  // the whole table, with a character of another alphabet in it
  for (EffectSpec bad : {EffectSpec{"lut", {1, 0, 0, 0}, "lut:short", {3, 0}, lutText},
                         EffectSpec{"lut", {1, 0, 0, 0}, "lut:text", {2, 0}, "!!!"},
                         EffectSpec{"lut", {1, 0, 0, 0}, "lut:mixed", {2, 0}, mixedText},
                         EffectSpec{"mask", {0, 0, 0, 0}, "mask:short", {4, 4}, "AAAA"}}) {
    WorkPicture q = halves();
    EXPECT_FALSE(effect_pass(q, bad, tex)) << bad.key;
    EXPECT_EQ(q.px, halves().px) << bad.key;
  }
  EXPECT_EQ(tex.size(), cached);
}

TEST(EffectPasses, RegionsEveryShapeAndKind) {
  struct Case {
    const char* shape;
    uint32_t in_x, in_y, out_x, out_y;
  } shapes[] = {
      {"rect", 1, 1, 12, 12},     {"rounded", 8, 8, 0, 0},  {"ellipse", 8, 8, 1, 1},
      {"triangle", 8, 14, 1, 2},  {"diamond", 8, 8, 1, 1},
  };
  for (const Case& c : shapes) {
    WorkPicture p;
    p.resize(16, 16);
    for (uint8_t& v : p.px) v = 255;
    RegionSpec r;
    r.x = 0, r.y = 0, r.w = 1, r.h = 1, r.shape = c.shape, r.type = "solid", r.rgb[0] = 1;
    if (std::string(c.shape) == "rect") r.w = r.h = 0.5f;
    region_pass(p, r);
    EXPECT_EQ(p.at(c.in_x, c.in_y)[1], 0) << c.shape << " inside";
    EXPECT_EQ(p.at(c.out_x, c.out_y)[1], 255) << c.shape << " outside";
  }
  // Pixelate: every pixel of a block is the block centre's colour; strength 0 still makes 2-pixel blocks.
  WorkPicture g;
  g.resize(16, 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 16; ++x) g.at(x, y)[0] = uint8_t(x * 17), g.at(x, y)[3] = 255;
  RegionSpec px{0, 0, 1, 1, "rect", "pixelate", 0, 1, {}};
  region_pass(g, px);
  EXPECT_EQ(g.at(0, 0)[0], g.at(1, 0)[0]);
  EXPECT_NE(g.at(1, 0)[0], g.at(2, 0)[0]);
  // Blur inside the rectangle only; a region of no size is skipped; opacity acts on solid regions.
  WorkPicture b = halves();
  region_pass(b, RegionSpec{0.25f, 0, 0.5f, 1, "rect", "blur", 0.2f, 1, {}});
  EXPECT_GT(at(b, 7, 4, 2), 0.1f);
  EXPECT_EQ(b.at(0, 4)[2], 0);
  WorkPicture z = halves();
  region_pass(z, RegionSpec{0, 0, 0, 1, "rect", "solid", 0.5f, 1, {0, 1, 0}});
  EXPECT_EQ(z.px, halves().px);
  region_pass(z, RegionSpec{0, 0, 1, 1, "rect", "solid", 0.5f, 0.5f, {0, 1, 0}});
  EXPECT_NEAR(at(z, 0, 0, 0), 0.5f, kLevel);
  EXPECT_NEAR(at(z, 0, 0, 1), 0.5f, kLevel);
}

// A curved LUT through the expanded planes (and, past 65 points, the direct lookup) against trilinear
// interpolation done here in doubles: within one level everywhere, and only four expansions kept.
TEST(EffectPasses, LutsMatchTrilinearWithinALevel) {
  auto curve = [](int n, int i, int k) { return 255.0 * std::pow(double(i) / (n - 1), 0.5 + 0.4 * k); };
  auto reference = [&](int n, const uint8_t* c, int k, const std::vector<uint8_t>& cube) {
    double pos[3], f[3];
    int i0[3], i1[3];
    for (int a = 0; a < 3; ++a) {
      pos[a] = c[a] / 255.0 * (n - 1);
      i0[a] = std::min(int(pos[a]), n - 1), i1[a] = std::min(i0[a] + 1, n - 1), f[a] = pos[a] - i0[a];
    }
    double v = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const int r = corner & 1 ? i1[0] : i0[0], g = corner & 2 ? i1[1] : i0[1], b = corner & 4 ? i1[2] : i0[2];
      const double w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
      v += w * cube[((size_t(b) * n + g) * n + r) * 3 + k];
    }
    return v;
  };
  EffectTextures tex;
  for (int n : {2, 17, 33, 66}) {
    std::vector<uint8_t> cube;
    for (int b = 0; b < n; ++b)
      for (int g = 0; g < n; ++g)
        for (int r = 0; r < n; ++r)
          cube.insert(cube.end(), {uint8_t(std::lround(curve(n, g, 0))), uint8_t(std::lround(curve(n, b, 1))),
                                   uint8_t(std::lround(curve(n, r, 2)))});
    const std::string text = sys::base64Encode(cube.data(), cube.size());
    const std::string key = "lut:curve" + std::to_string(n);
    WorkPicture p = painted(61, 37, [](uint32_t x, uint32_t y, uint8_t* o) {
      o[0] = uint8_t(x * 255 / 60), o[1] = uint8_t((x * 7 + y * 13) % 256), o[2] = uint8_t(y * 255 / 36), o[3] = 255;
    });
    const WorkPicture before = p;
    ASSERT_TRUE(effect_pass(p, EffectSpec{"lut", {1, 0, 0, 0}, key, {uint32_t(n), 0}, text}, tex)) << n;
    int worst = 0;
    for (uint32_t y = 0; y < 37; ++y)
      for (uint32_t x = 0; x < 61; ++x)
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(int(p.at(x, y)[k]) - int(std::lround(reference(n, before.at(x, y), k, cube)))));
    EXPECT_LE(worst, 1) << n << "-point LUT";
  }
  for (int i = 0; i < 3; ++i) {
    WorkPicture q = halves();
    std::vector<uint8_t> id = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255};
    const std::string text = sys::base64Encode(id.data(), id.size()), key = "lut:id" + std::to_string(i);
    ASSERT_TRUE(effect_pass(q, EffectSpec{"lut", {1, 0, 0, 0}, key, {2, 0}, text}, tex));
  }
  EXPECT_EQ(tex.expanded_count(), 4u);
}

// Across an edge between pixels e - 1 and e, the share of the far side that a blur of radius r gives
// pixel x: the 13 taps every r/3 pixels, each read bilinearly (so it sees clamp(t - (e - 1), 0, 1) of
// the far side at texel position t).
float edge_share(float x, float e, float r) {
  float far = 0, all = 0;
  for (int i = -6; i <= 6; ++i) {
    const float w = std::exp(-float(i * i) / 18);
    far += w * std::clamp(x + float(i) * r / 3 - (e - 1), 0.f, 1.f);
    all += w;
  }
  return far / all;
}

TEST(EffectPasses, BlurFollowsItsKernelAndIgnoresTransparentPixels) {
  // A red-blue edge in the middle of a wide picture: the blue share near the edge is the kernel's, for
  // narrow and wide blurs; red and blue add up to the whole.
  for (float sigma : {2.f, 5.f, 12.f, 30.f}) {
    WorkPicture p = halves(512, 8);
    separable_blur(p, sigma);
    for (float d : {-2.f, -1.f, -0.5f, 0.f, 0.5f, 1.f, 2.f}) {
      const int x = int(std::lround(256 + d * sigma - 0.5f));
      EXPECT_NEAR(at(p, uint32_t(x), 4, 2), edge_share(float(x), 256, sigma), 2 * kLevel) << "sigma " << sigma << " at " << d;
      EXPECT_NEAR(at(p, uint32_t(x), 4, 0) + at(p, uint32_t(x), 4, 2), 1, 2 * kLevel) << sigma;
    }
  }
  // Red beside fully transparent pixels: the colour stays red to the last pixel, only alpha fades.
  for (float sigma : {3.f, 12.f}) {
    WorkPicture k;
    k.resize(256, 4);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 128; ++x) k.at(x, y)[0] = 255, k.at(x, y)[3] = 255;
    separable_blur(k, sigma);
    for (uint32_t x : {120u, 127u, 128u, 133u}) {
      EXPECT_EQ(k.at(x, 1)[0], 255) << sigma << " " << x;
      EXPECT_EQ(k.at(x, 1)[1], 0);
    }
    EXPECT_NEAR(at(k, 128, 1, 3), 1 - edge_share(128, 128, sigma), 2 * kLevel) << sigma;
  }
}

TEST(EffectPasses, BackgroundBlurAndTouchUpThroughThePersonMask) {
  // 1920 wide so the blur radii are the full-size ones. Columns of 8 black and 8 white pixels; the mask
  // marks the left half as the person.
  constexpr uint32_t W = 1920, H = 48;
  auto stripes = [] {
    return painted(W, H, [](uint32_t x, uint32_t, uint8_t* o) { o[0] = o[1] = o[2] = (x / 8) % 2 ? 255 : 0, o[3] = 255; });
  };
  std::vector<uint8_t> mask(16 * 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) mask[y * 16 + x] = 255;
  // How far a pixel's level lies from its original black or white: 0 sharp, about 128 fully grey.
  auto softness = [](const WorkPicture& p, uint32_t x) {
    const int v = p.at(x, 24)[0];
    return (x / 8) % 2 ? 255 - v : v;
  };
  struct Case {
    const char* name;
    int blur;
    float touch;
    bool person_soft, background_grey;
  } cases[] = {
      {"light blur keeps the person sharp", 1, 0, false, true},
      {"strong blur", 2, 0, false, true},
      {"touch-up alone softens the person only", 0, 1, true, false},
      {"both", 1, 1, true, true},
      {"neither changes nothing", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    WorkPicture p = stripes();
    background_pass(p, c.blur, c.touch, mask.data(), 16, 4);
    // Away from the mask's edge, in the middle of a stripe where a 3-pixel touch-up blur shows.
    if (c.person_soft) EXPECT_GT(softness(p, 300), 15) << c.name;
    else EXPECT_LE(softness(p, 300), 2) << c.name;
    if (c.background_grey) EXPECT_GT(softness(p, 1500), 90) << c.name;
    else EXPECT_LE(softness(p, 1500), 2) << c.name;
    EXPECT_EQ(p.at(300, 24)[3], 255) << c.name;
  }
  // Without a mask nothing is drawn.
  WorkPicture p = stripes();
  background_pass(p, 2, 1, nullptr, 16, 4);
  EXPECT_EQ(p.px, stripes().px);
}

}  // namespace
}  // namespace raster
