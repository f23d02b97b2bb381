// Pictures drawn at their own size take fused row passes. A keyed one (taps, key and "over" in one pass)
// must give the levels the step-by-step path gives: that path draws the same picture mirrored (its
// columns run backwards, so it never takes the fused pass) when the picture itself is stored mirrored.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "convert/nv12_converter.h"
#include "raster/device.h"
#include "raster/layer_draw.h"
#include "raster/pool.h"

namespace {

using namespace raster;

constexpr uint32_t kRowsW = 45, kRowsH = 7;  // spans end mid-vector

// Key green, soft edge colours, spill-tinted ones and opaque others, with a little alpha variation.
std::vector<uint8_t> picture(bool mirrored, bool bgra) {
  std::vector<uint8_t> v(size_t(kRowsW) * kRowsH * 4);
  for (uint32_t y = 0; y < kRowsH; ++y)
    for (uint32_t x = 0; x < kRowsW; ++x) {
      const uint32_t sx = mirrored ? kRowsW - 1 - x : x;
      uint8_t* p = &v[(size_t(y) * kRowsW + x) * 4];
      const uint32_t k = (sx * 5 + y * 3) % 6;
      const uint8_t cols[6][3] = {{20, 230, 25}, {60, 200, 70}, {110, 170, 90}, {200, 40, 30}, {90, 140, 220}, {128, 180, 128}};
      p[bgra ? 2 : 0] = uint8_t(cols[k][0] + sx % 3), p[1] = cols[k][1], p[bgra ? 0 : 2] = uint8_t(cols[k][2] + y);
      p[3] = uint8_t(sx % 7 == 3 ? 120 : 255);
    }
  return v;
}

std::vector<uint8_t> backdrop(bool clear) {
  std::vector<uint8_t> v(size_t(kRowsW) * kRowsH * 4, 0);
  if (!clear)
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 37) % 256);
  return v;
}

std::vector<uint8_t> draw(bool mirrored, bool bgra, bool straight, bool clear, float opacity) {
  auto pic = picture(mirrored, bgra);
  auto out = backdrop(clear);
  LayerDraw d;
  d.tex = Plane{pic.data(), kRowsW * 4, kRowsW, kRowsH, bgra ? Format::BGRA8 : Format::RGBA8};
  d.tex_uv = d.tex;
  d.program = PixelProgram::Look;
  d.opacity = opacity;
  LookParams& L = d.look;
  L.chroma_key = true;
  L.key_colour[0] = 0.1f, L.key_colour[1] = 0.9f, L.key_colour[2] = 0.1f;
  L.similarity = 0.15f, L.smoothness = 0.12f, L.spill = 0.5f;
  L.contrast = 1.1f, L.saturation = 0.9f, L.offset[0] = 0.02f;
  L.straight = straight;
  L.mirror = mirrored;
  Pool pool(2);
  draw_layers(pool, Plane{out.data(), kRowsW * 4, kRowsW, kRowsH, Format::RGBA8}, {d}, nullptr);
  return out;
}

TEST(OwnSizeRows, OwnSizeGivesTheStepByStepLevels) {
  struct Case {
    bool bgra, straight, clear;
    float opacity;
  } cases[] = {{false, false, false, 1.f}, {false, false, false, 0.6f}, {true, false, true, 1.f},
               {false, true, true, 1.f},   {true, true, false, 1.f}};
  for (const Case& c : cases) {
    auto fused = draw(false, c.bgra, c.straight, c.clear, c.opacity);
    auto steps = draw(true, c.bgra, c.straight, c.clear, c.opacity);
    EXPECT_EQ(fused, steps) << "bgra " << c.bgra << " straight " << c.straight << " clear " << c.clear << " opacity "
                            << c.opacity;
    // The key took something out and left something, so the comparison says something.
    bool keyed = false, kept = false;
    for (size_t i = 3; i < fused.size(); i += 4) keyed |= fused[i] < 250, kept |= fused[i] == 255;
    EXPECT_TRUE(keyed && kept);
  }
}

}  // namespace

// Graphics at their own size are blended straight from their texels, eight at a time: opaque runs take
// their own colour, transparent runs leave the target, the rest blend; whole vectors, mixed ones and the
// last few texels alike.
TEST(OwnSizeRows, OwnSizeGraphicsBlendTheirTexels) {
  constexpr uint32_t n = 29;
  const uint8_t colour[3] = {10, 20, 30}, under[4] = {200, 100, 50, 255};
  auto kind = [](uint32_t x) { return x < 8 ? 0 : x < 16 ? 1 : x < 24 ? (x % 2 ? 2 : 0) : 2; };  // opaque, clear, half
  for (bool bgra : {false, true}) {
    std::vector<uint8_t> pic(n * 4), out(n * 4);
    for (uint32_t x = 0; x < n; ++x) {
      uint8_t* p = &pic[x * 4];
      p[bgra ? 2 : 0] = colour[0], p[1] = colour[1], p[bgra ? 0 : 2] = colour[2];
      p[3] = kind(x) == 0 ? 255 : kind(x) == 1 ? 0 : 128;
      std::copy(under, under + 4, &out[x * 4]);
    }
    LayerDraw d;
    d.tex = Plane{pic.data(), n * 4, n, 1, bgra ? Format::BGRA8 : Format::RGBA8};
    d.tex_uv = d.tex;
    Pool pool(1);
    draw_layers(pool, Plane{out.data(), n * 4, n, 1, Format::RGBA8}, {d}, nullptr);
    const uint8_t want[3][4] = {{10, 20, 30, 255}, {200, 100, 50, 255}, {105, 60, 40, 255}};
    for (uint32_t x = 0; x < n; ++x)
      EXPECT_EQ(std::vector<uint8_t>(&out[x * 4], &out[x * 4] + 4), std::vector<uint8_t>(want[kind(x)], want[kind(x)] + 4))
          << "texel " << x << " bgra " << bgra;
  }
}

// The NV12 conversion of a frame: a pixel's levels must not depend on where in the row it falls (the
// vector forms take whole groups of 32, 16 or 8, the rest of the row goes pixel by pixel). Rows of
// 16-pixel repeats, at widths whose pixels land in each of those pieces.
TEST(OwnSizeRows, Nv12LevelsDoNotDependOnThePlaceInTheRow) {
  // 22: Y 16 + 6, CbCr 8 + 3; 58: Y 32 + 16 + 8 + 2, CbCr 16 + 8 + 5; 86: Y 64 + 16 + 6, CbCr 32 + 8 + 3.
  for (const uint32_t w : {22u, 58u, 86u}) {
    constexpr uint32_t h = 160;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    uint32_t seed = 12345;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
        if (x >= 16) {
          std::copy_n(&rgba[(size_t(y) * w + x - 16) * 4], 4, p);
          continue;
        }
        // Extremes now and then, so the clamps are reached.
        for (int c = 0; c < 4; ++c) p[c] = (y % 5 == 0) ? uint8_t(next() & 1 ? 255 : 0) : next();
      }
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2, 0);
    Plane Y{out.data(), w, w, h, Format::R8}, UV{out.data() + size_t(w) * h, w, w / 2, h / 2, Format::RG8};
    ASSERT_TRUE(convert::convert_rows(Plane{rgba.data(), w * 4, w, h, Format::RGBA8}, Y, UV, w, h, 0, h));
    int differing = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x + 16 < w; ++x) differing += out[size_t(y) * w + x] != out[size_t(y) * w + x + 16];
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t b = 0; b + 16 < w / 2 * 2; ++b) differing += UV.data[size_t(y) * w + b] != UV.data[size_t(y) * w + b + 16];
    EXPECT_EQ(differing, 0) << "width " << w;
  }
  // White and black reach the ends of the video range, grey has no colour.
  for (auto [level, want_y] : {std::pair{255, 235}, std::pair{0, 16}}) {
    std::vector<uint8_t> px(16 * 2 * 4, uint8_t(level)), o(16 * 3, 0);
    ASSERT_TRUE(convert::convert_rows(Plane{px.data(), 64, 16, 2, Format::RGBA8}, Plane{o.data(), 16, 16, 2, Format::R8},
                                      Plane{o.data() + 32, 16, 8, 1, Format::RG8}, 16, 2, 0, 2));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(o[i], want_y) << i;
    for (int i = 32; i < 48; ++i) EXPECT_EQ(o[i], 128) << i;
  }
}

// Groups of eight lying wholly outside the key's soft edge skip its root and smooth step. A colour must
// key the same in such a group as beside a pixel on the soft edge, which makes its group take them.
TEST(OwnSizeRows, KeyShortcutKeysLikeTheSoftEdge) {
  auto key_row = [](std::vector<uint8_t> px) {
    const uint32_t n = uint32_t(px.size() / 4);
    std::vector<uint8_t> out(px.size(), 0);
    LayerDraw d;
    d.tex = Plane{px.data(), n * 4, n, 1, Format::RGBA8};
    d.tex_uv = d.tex;
    d.program = PixelProgram::Look;
    d.look.chroma_key = true;
    d.look.key_colour[1] = 1.f;
    d.look.similarity = 0.2f, d.look.smoothness = 0.1f;
    Pool pool(1);
    draw_layers(pool, Plane{out.data(), n * 4, n, 1, Format::RGBA8}, {d}, nullptr);
    return out;
  };
  // Every blend from the key green to red, in steps of one level.
  std::vector<uint8_t> ramp;
  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), uint8_t(255 - i), 0, 255});
  const auto keyed = key_row(ramp);
  int soft = -1, zero = 0, whole = 0;
  for (int i = 0; i < 256; ++i) {
    const uint8_t a = keyed[i * 4 + 3];
    if (a > 60 && a < 200 && soft < 0) soft = i;
    zero += a == 0, whole += a == 255;
  }
  ASSERT_GE(soft, 0);
  ASSERT_GT(zero, 8);
  ASSERT_GT(whole, 8);
  const uint8_t far[4] = {255, 0, 0, 255}, edge[4] = {uint8_t(soft), uint8_t(255 - soft), 0, 255};
  for (int i = 0; i < 256; ++i) {
    std::vector<uint8_t> px;
    for (int k = 0; k < 16; ++k) {
      const uint8_t* c = (k == 0 || k == 8) ? &ramp[i * 4] : k == 15 ? edge : far;
      px.insert(px.end(), c, c + 4);
    }
    const auto out = key_row(px);
    EXPECT_EQ(std::vector<uint8_t>(&out[0], &out[4]), std::vector<uint8_t>(&out[32], &out[36])) << "level " << i;
  }
  // Pixels keyed out entirely leave the target exactly as it was, whole groups of them included.
  for (float opacity : {1.f, 0.6f}) {
    std::vector<uint8_t> px, under;
    for (int k = 0; k < 21; ++k) px.insert(px.end(), {0, 255, 0, 255}), under.insert(under.end(), {uint8_t(k * 11), 77, 200, 255});
    auto out = under;
    LayerDraw d;
    d.tex = Plane{px.data(), 21 * 4, 21, 1, Format::RGBA8};
    d.tex_uv = d.tex;
    d.program = PixelProgram::Look;
    d.opacity = opacity;
    d.look.chroma_key = true;
    d.look.key_colour[1] = 1.f;
    d.look.similarity = 0.2f, d.look.smoothness = 0.1f, d.look.spill = 0.3f;
    Pool pool(1);
    draw_layers(pool, Plane{out.data(), 21 * 4, 21, 1, Format::RGBA8}, {d}, nullptr);
    EXPECT_EQ(out, under) << opacity;
  }
}

namespace {

// An NV12 picture of noise, so every sample differs from its neighbours.
struct Nv12Noise {
  std::vector<uint8_t> y, uv;
  raster::Plane yp, uvp;
  Nv12Noise(uint32_t w, uint32_t h, uint32_t seed) : y(size_t(w) * h), uv(size_t(w) * ((h + 1) / 2)) {
    uint32_t s = seed;
    auto next = [&] { return uint8_t((s = s * 1664525u + 1013904223u) >> 24); };
    for (auto& v : y) v = next();
    for (auto& v : uv) v = next();
    yp = {y.data(), w, w, h, Format::R8};
    uvp = {uv.data(), w, (w + 1) / 2, (h + 1) / 2, Format::RG8};
  }
};

}  // namespace

TEST(OwnSizeRows, OneStepNv12ConversionGivesTheLayerDrawsColourWithinALevel) {
  Pool pool(3);
  // Sides that end mid-register in both of its loops, and the smallest picture.
  for (auto [w, h] : {std::pair{1920u, 64u}, std::pair{46u, 14u}, std::pair{2u, 2u}, std::pair{18u, 6u}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    Nv12Noise pic(w, h, w * 31 + h);
    std::vector<uint8_t> want(size_t(w) * h * 4), got(size_t(w) * h * 4, 7);
    Plane tw{want.data(), w * 4, w, h, Format::RGBA8}, tg{got.data(), w * 4, w, h, Format::RGBA8};
    LayerDraw d;
    d.tex = pic.yp, d.tex_uv = pic.uvp, d.two_plane = true;
    draw_layers(pool, tw, {d}, nullptr);
    ASSERT_TRUE(own_size_nv12(pool, pic.yp, pic.uvp, tg));
    int worst = 0;
    size_t off = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const int diff = std::abs(int(want[i]) - int(got[i]));
      worst = std::max(worst, diff);
      off += diff != 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(off, want.size() / 100);  // only at rounding edges
  }
}

// An interface picture of video at its own size takes the one-step rows, also under a scissor: inside it
// the levels of the whole picture, wherever its sides fall on the chroma pairs, and outside it nothing
// drawn, the clear included.
TEST(OwnSizeRows, OneStepRowsUnderAScissorGiveTheWholePicturesLevels) {
  Pool pool(3);
  constexpr uint32_t w = 70, h = 12;
  Nv12Noise pic(w, h, 5);
  LayerDraw d;
  d.tex = pic.yp, d.tex_uv = pic.uvp, d.two_plane = true, d.approximate = true;
  const float black[4] = {0, 0, 0, 1};
  std::vector<uint8_t> whole(size_t(w) * h * 4);
  draw_layers(pool, Plane{whole.data(), w * 4, w, h, Format::RGBA8}, {d}, nullptr, black);
  std::vector<uint8_t> exact(whole.size());
  LayerDraw e = d;
  e.approximate = false;
  draw_layers(pool, Plane{exact.data(), w * 4, w, h, Format::RGBA8}, {e}, nullptr, black);
  int worst = 0;
  for (size_t i = 0; i < whole.size(); ++i) worst = std::max(worst, std::abs(int(whole[i]) - int(exact[i])));
  EXPECT_LE(worst, 1);
  const int32_t cuts[][4] = {{0, 0, 70, 12}, {1, 0, 69, 12}, {2, 3, 35, 9}, {3, 1, 4, 2}, {17, 0, 70, 5}, {0, 4, 33, 12}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(::testing::Message() << c[0] << "," << c[1] << " to " << c[2] << "," << c[3]);
    std::vector<uint8_t> got(whole.size(), 7);
    draw_layers(pool, Plane{got.data(), w * 4, w, h, Format::RGBA8}, {d}, c, black);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool in = int32_t(x) >= c[0] && int32_t(x) < c[2] && int32_t(y) >= c[1] && int32_t(y) < c[3];
        for (int k = 0; k < 4; ++k) {
          const size_t i = (size_t(y) * w + x) * 4 + k;
          ASSERT_EQ(got[i], in ? whole[i] : 7) << x << "," << y;
        }
      }
  }
}

TEST(OwnSizeRows, OneStepNv12ConversionRefusesOtherSizesAndFormats) {
  Pool pool(2);
  Nv12Noise pic(16, 8, 1);
  std::vector<uint8_t> px(32 * 16 * 4, 9);
  auto target = [&](uint32_t w, uint32_t h) { return Plane{px.data(), w * 4, w, h, Format::RGBA8}; };
  Plane wide = pic.yp;
  wide.format = Format::R16;
  Nv12Noise odd(15, 7, 2);
  EXPECT_FALSE(own_size_nv12(pool, pic.yp, pic.uvp, target(32, 16)));  // scaled
  EXPECT_FALSE(own_size_nv12(pool, wide, pic.uvp, target(16, 8)));     // not 8-bit
  EXPECT_FALSE(own_size_nv12(pool, odd.yp, odd.uvp, target(15, 7)));    // odd sides
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 9; }));
}
