// Graphics drawn only where they hold anything: a picture's tiles are told clear, opaque or partly
// covered as it is copied in, and every draw of it through those tiles must give, byte for byte, the
// levels of the blend of every texel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "compositor/compositor.h"
#include "compositor/tests/soft_rig.h"
#include "raster/coverage.h"
#include "raster/layer_draw.h"
#include "raster/pool.h"
#include "sys/texture.h"

namespace covered_blend {

using raster::Coverage;
using raster::Format;
using raster::Plane;

// Not whole tiles either way, so the last column and row of tiles are cut short.
constexpr uint32_t kPicW = 104, kPicH = 43;

enum class Kind { Clear, Opaque, Plate, Noise };

void set(std::vector<uint8_t>& px, uint32_t w, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
         bool premultiplied) {
  uint8_t* p = &px[(size_t(y) * w + x) * 4];
  const auto m = [&](uint8_t c) { return premultiplied ? uint8_t(c * a / 255) : c; };
  p[0] = m(r), p[1] = m(g), p[2] = m(b), p[3] = a;
}

// A graphic's kinds of tiles: nothing, all opaque, and a plate with a soft edge over clear ground, an
// opaque block on whole tiles, lone texels on either side of tile edges and in the cut-short corner, and
// (premultiplied) colour with no alpha, which a blend still adds.
std::vector<uint8_t> picture(Kind kind, bool premultiplied, uint32_t w = kPicW, uint32_t h = kPicH, int seed = 1) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  std::mt19937 rng(seed);
  auto any = [&] { return uint8_t(rng()); };
  if (kind == Kind::Clear) return px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      if (kind == Kind::Opaque) set(px, w, x, y, any(), any(), any(), 255, premultiplied);
      if (kind == Kind::Noise) set(px, w, x, y, any(), any(), any(), uint8_t(rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : any()), premultiplied);
      // The plate starts on a tile's first row and column: the texels a scaled draw's taps reach across.
      if (kind == Kind::Plate && x >= 32 && x < 90 && y >= 16 && y < 38)
        set(px, w, x, y, 30, 60, 200, uint8_t(std::min<uint32_t>({x - 32, 89 - x, y - 16, 37 - y}) * 50 + 20), premultiplied);
      if (kind == Kind::Plate && x < 32 && y >= 8 && y < 16) set(px, w, x, y, any(), any(), any(), 255, premultiplied);
    }
  if (kind == Kind::Plate) {
    for (auto [x, y] : {std::pair{31u, 0u}, {32u, 7u}, {63u, 24u}, {64u, 40u}, {w - 1, h - 1}, {0u, 42u}})
      if (x < w && y < h) set(px, w, x, y, 250, 200, 100, 180, premultiplied);
    if (premultiplied) px[(size_t(3) * w + 70) * 4 + 1] = 90;  // colour, alpha 0
  }
  return px;
}

Plane plane_of(std::vector<uint8_t>& v, uint32_t w, uint32_t h, Format f) { return Plane{v.data(), w * 4, w, h, f}; }

// A whole test picture copied over another of its size, with the coverage the copy tells.
Coverage copied(std::vector<uint8_t>& dst, std::vector<uint8_t>& src, bool premultiplied, raster::Pool& pool,
                Format format = Format::RGBA8) {
  return raster::copy_with_coverage(plane_of(dst, kPicW, kPicH, format), plane_of(src, kPicW, kPicH, format), premultiplied,
                                    &pool);
}

TEST(CoveredBlend, TheCopyTellsEachTileAndCopiesEveryByte) {
  raster::Pool pool(3);
  auto tile = [](const Coverage& c, uint32_t x, uint32_t y) { return c.at(x / Coverage::kTileW, y / Coverage::kTileH); };
  for (bool premultiplied : {true, false}) {
    auto src = picture(Kind::Plate, premultiplied);
    std::vector<uint8_t> dst(src.size(), 7);
    const Coverage c = copied(dst, src, premultiplied, pool);
    ASSERT_TRUE(c.known());
    EXPECT_EQ(dst, src);
    EXPECT_EQ(c.cols, 4u);
    EXPECT_EQ(c.rows, 6u);
    EXPECT_EQ(tile(c, 5, 10), Coverage::kOpaque);   // the block on whole tiles
    EXPECT_EQ(tile(c, 50, 20), Coverage::kPartial);  // the plate
    EXPECT_EQ(tile(c, 10, 30), Coverage::kClear);
    EXPECT_EQ(tile(c, 103, 42), Coverage::kPartial);  // a lone texel in the cut-short corner
    EXPECT_EQ(tile(c, 32, 7), Coverage::kPartial);
    // Colour with no alpha: added by a premultiplied blend, nothing to a straight one.
    EXPECT_EQ(tile(c, 70, 3), premultiplied ? Coverage::kPartial : Coverage::kClear);
    EXPECT_FALSE(c.row_clear(42));
    EXPECT_FALSE(c.all_clear());
    int32_t a = 0, b = 0;
    ASSERT_TRUE(c.span(20, a, b));
    EXPECT_EQ(a, 32);
    EXPECT_EQ(b, 96);  // the plate ends in the third tile
  }
  auto none = picture(Kind::Clear, true);
  std::vector<uint8_t> dst(none.size(), 7);
  const Coverage c = copied(dst, none, true, pool);
  EXPECT_TRUE(c.all_clear());
  EXPECT_EQ(dst, none);
  // Planes that differ in size are neither copied nor told.
  std::vector<uint8_t> small(size_t(10) * 10 * 4, 7);
  EXPECT_FALSE(raster::copy_with_coverage(plane_of(small, 10, 10, Format::RGBA8), plane_of(none, kPicW, kPicH, Format::RGBA8),
                                          true, &pool)
                   .known());
  EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 7));
}

TEST(CoveredBlend, DrawsThroughTheTilesGiveTheLevelsOfTheWholeBlend) {
  raster::Pool pool(3);
  struct Place {
    const char* name;
    uint32_t w, h;
    float dst[4];
  };
  // At the picture's own size (the graphics over Program), smaller (the monitors), larger (taps across
  // tile edges) and moved into a part of the target.
  const Place places[] = {{"own size", kPicW, kPicH, {0, 0, 1, 1}},
                          {"smaller", 67, 29, {0, 0, 1, 1}},
                          {"larger", 173, 88, {0, 0, 1, 1}},
                          {"moved", 120, 60, {0.1f, 0.2f, 0.7f, 0.6f}}};
  for (Kind kind : {Kind::Clear, Kind::Opaque, Kind::Plate, Kind::Noise})
    for (bool premultiplied : {true, false})
      for (Format format : {Format::RGBA8, Format::BGRA8})
        for (float opacity : {1.f, 0.5f})
          for (const Place& at : places) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << (premultiplied ? " premultiplied " : " straight ")
                                            << (format == Format::BGRA8 ? "BGRA " : "RGBA ") << "opacity " << opacity
                                            << " " << at.name);
            auto src = picture(kind, premultiplied);
            std::vector<uint8_t> tex(src.size());
            const Coverage cov = copied(tex, src, premultiplied, pool, format);
            ASSERT_TRUE(cov.known());
            raster::LayerDraw d;
            d.tex = d.tex_uv = plane_of(tex, kPicW, kPicH, format);
            d.premultiplied = premultiplied;
            d.opacity = opacity;
            std::memcpy(d.dst, at.dst, sizeof d.dst);
            // Whatever lies below, alpha included.
            std::vector<uint8_t> below(size_t(at.w) * at.h * 4);
            std::mt19937 rng(7);
            for (auto& v : below) v = uint8_t(rng());
            auto whole = below, tiled = below;
            raster::draw_layers(pool, plane_of(whole, at.w, at.h, Format::RGBA8), {d}, nullptr);
            d.coverage = &cov;
            raster::draw_layers(pool, plane_of(tiled, at.w, at.h, Format::RGBA8), {d}, nullptr);
            ASSERT_EQ(tiled, whole);
            if (kind == Kind::Clear) { EXPECT_EQ(tiled, below); }
          }
}

// The graphics slot as the switcher fills it: shared textures the renderer hands over one after another.
constexpr uint32_t kW = 104, kH = 40;

struct CoveredSlot : compositor::SoftRig<kW, kH> {
  void SetUp() override {
    SoftRig::SetUp();
    if (HasFatalFailure()) return;
    std::vector<uint8_t> v(size_t(kW) * kH * 3 / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(16 + (i * 13) % 220);
    compositor::LayerPicture p;
    p.bytes = v.data(), p.size = v.size(), p.width = kW, p.height = kH;
    c->set_layer_video(1, p);
  }
  void hand_over(const std::vector<uint8_t>& px) {
    raster::TextureDesc d;
    d.width = kW, d.height = kH, d.format = Format::RGBA8, d.shared = true;
    auto t = dev->create_texture(d);
    ASSERT_TRUE(t) << t.error;
    std::memcpy((*t)->data, px.data(), px.size());
    const uint64_t id = (*t)->shared->id();
    ASSERT_TRUE(sys::holdSharedHandle(id));
    ASSERT_TRUE(c->set_layer_shared_texture(0, id));
  }
  // What Program's outputs, the monitors and a thumbnail get of the video with the graphic over it.
  std::vector<uint8_t> pictures() {
    std::vector<compositor::DrawPart> parts(2);
    parts[0].slot = 1, parts[1].slot = 0;
    static const float black[4] = {0, 0, 0, 1};
    std::vector<uint8_t> out, nv12;
    c->draw_parts(t.view, kW, kH, parts, black, nullptr);
    const Plane pl = t.view->get();
    for (uint32_t y = 0; y < kH; ++y) out.insert(out.end(), pl.data + size_t(y) * pl.pitch, pl.data + size_t(y) * pl.pitch + kW * 4);
    EXPECT_FALSE(c->render_nv12_frame(parts, nv12, false));
    out.insert(out.end(), nv12.begin(), nv12.end());
    std::vector<uint8_t> cell(size_t(61) * 27 * 4, 0);
    c->draw_parts_into(Plane{cell.data(), 61 * 4, 61, 27, Format::RGBA8}, parts, black);
    out.insert(out.end(), cell.begin(), cell.end());
    return out;
  }
};

TEST_F(CoveredSlot, AGraphicThatChangesIsDrawnFromItsNewTiles) {
  // Lit, lit elsewhere (what was lit is now clear), nothing, then lit over the whole picture.
  const std::vector<std::vector<uint8_t>> graphics = {picture(Kind::Plate, true, kW, kH, 1),
                                                      picture(Kind::Noise, true, kW, kH, 2),
                                                      picture(Kind::Clear, true, kW, kH),
                                                      picture(Kind::Opaque, true, kW, kH, 3)};
  auto& slot = c->backend().slots[0];
  for (size_t i = 0; i < graphics.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "graphic " << i);
    hand_over(graphics[i]);
    ASSERT_TRUE(slot.coverage.known());
    EXPECT_EQ(slot.clear, i == 2);
    const auto tiled = pictures();
    // Drawn again, the interface cell comes from the picture scaled once to its size.
    const auto again = pictures();
    // The same slot drawn as if nothing were known of its tiles.
    const Coverage kept = slot.coverage;
    const bool clear = slot.clear;
    slot.coverage = {};
    slot.clear = false;
    const auto whole = pictures();
    EXPECT_EQ(tiled, whole);
    // Program's pictures exact, the interface's each level within one.
    const size_t program = size_t(kW) * kH * 4 + size_t(kW) * kH * 3 / 2;
    ASSERT_EQ(again.size(), whole.size());
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + program, whole.begin()));
    int worst = 0;
    for (size_t k = program; k < whole.size(); ++k) worst = std::max(worst, std::abs(int(again[k]) - int(whole[k])));
    EXPECT_LE(worst, 1);
    slot.coverage = kept, slot.clear = clear;
  }
}

}  // namespace covered_blend
