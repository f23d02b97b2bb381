/*
 * Checks how look_constants turns a look, a picture size, an output size and an optional fit mode
 * into the numbers a draw uses. An unpositioned look is judged by its target rectangle and crop,
 * both as fractions; a positioned one by its centre, half sizes and rotation in output pixels. The
 * last test follows the flat list of constants into the named parameters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/looks.h"

namespace compositor {
namespace {

// Index 6 is the alpha multiplier, so it must be 1 here: left at 0, the look would draw nothing.
protocol::Look neutral() {
  protocol::Look l;
  l.consts.assign(52, 0.f);
  l.consts[4] = l.consts[5] = l.consts[6] = l.consts[9] = 1.f;
  return l;
}

// Fill scales 640x480 by 3 to 1920x1440, so the height is 1440/1080 = 1.33333 and the top sits at
// -0.16667. Fit scales by 2.25 to 1440 wide, which is 0.75 of the output with 0.125 on either
// side.
TEST(LookConstants, FrameRectangleAndCrop) {
  struct Case {
    const char* name;
    std::array<float, 4> crop;
    uint32_t sw, sh;
    std::optional<uint8_t> fit;
    std::array<float, 4> dst;
    std::array<float, 4> uv;
  } cases[] = {
      {"fill cuts a 4:3 picture top and bottom", {0, 0, 0, 0}, 640, 480, 1, {0, -0.16667f, 1, 1.33333f}, {0, 0, 1, 1}},
      {"fit letterboxes it", {0, 0, 0, 0}, 640, 480, 0, {0.125f, 0, 0.75f, 1}, {0, 0, 1, 1}},
      {"stretch fills the output", {0, 0, 0, 0}, 640, 480, 2, {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"no fit mode fits", {0, 0, 0, 0}, 640, 480, std::nullopt, {0.125f, 0, 0.75f, 1}, {0, 0, 1, 1}},
      {"right and bottom 0 are the picture's edges", {160, 0, 0, 0}, 640, 360, 0, {0.125f, 0, 0.75f, 1}, {0.25f, 0, 1, 1}},
      {"a left edge past the picture keeps 2 pixels", {639, 0, 0, 0}, 640, 360, 2, {0, 0, 1, 1}, {638.f / 640, 0, 1, 1}},
      {"a right edge before the left is pulled past it", {100, 10, 50, 11}, 640, 360, 2, {0, 0, 1, 1},
       {100.f / 640, 10.f / 360, 102.f / 640, 12.f / 360}},
  };
  for (const Case& c : cases) {
    protocol::Look l = neutral();
    l.crop = c.crop;
    LookConstants r = look_constants(l, c.sw, c.sh, 1920, 1080, c.fit);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(r.dst[i], c.dst[i], 1e-4) << c.name << " dst " << i;
      EXPECT_NEAR(r.look.params.crop[i], c.uv[i], 1e-5) << c.name << " crop " << i;
    }
    EXPECT_FALSE(r.look.positioned) << c.name;
  }
}

TEST(LookConstants, PlacementByAspectPanZoomAndRotation) {
  protocol::Look l = neutral();
  l.pos = true;
  l.zoom = {1, 1};
  // Pan counts in half outputs from the centre: x is 960 + 0.5 * 960 = 1440, y is 540 - 0.5 * 540
  // = 270.
  l.pan = {0.5f, 0.5f};
  l.rot = 90;
  struct Case {
    const char* aspect;
    float half_w, half_h;
  } cases[] = {{"crop", 960, 720}, {"stretch", 960, 540}, {"letterbox", 720, 540}, {"", 720, 540}};
  for (const Case& c : cases) {
    l.aspect = c.aspect;
    // Fit mode 1 would fill, yet an empty aspect still gives the letterbox sizes: a positioned
    // look goes by its aspect.
    LookConstants r = look_constants(l, 640, 480, 1920, 1080, 1);
    const raster::Placement& p = r.look.place;
    EXPECT_TRUE(r.look.positioned);
    // The flag needs the word itself; the empty aspect shares the sizes but not the flag.
    EXPECT_EQ(r.look.letterbox, std::string(c.aspect) == "letterbox");
    EXPECT_FLOAT_EQ(p.x, 1440);
    EXPECT_FLOAT_EQ(p.y, 270);  // pan y points up
    // Half sizes are taken before the turn, so 90 degrees does not swap them.
    EXPECT_FLOAT_EQ(p.half_w, c.half_w) << c.aspect;
    EXPECT_FLOAT_EQ(p.half_h, c.half_h) << c.aspect;
    EXPECT_NEAR(p.cos, 0, 1e-6);
    EXPECT_NEAR(p.sin, 1, 1e-6);
    EXPECT_EQ(p.out_w, 1920);
    EXPECT_EQ(p.out_h, 1080);
  }
}

TEST(LookConstants, NumbersBecomeTheLookProgram) {
  protocol::Look l;
  // Each value carries its own index, so an expected 23.25 shows that index 23 was read.
  for (int i = 0; i < 60; ++i) l.consts.push_back(float(i) + 0.25f);  // values past the 52nd are ignored
  // Index 27 is the only switch set to 0 here, and luma_key the only one expected off.
  l.consts[7] = 1, l.consts[11] = 1, l.consts[27] = 0, l.consts[50] = 1, l.consts[51] = 1;
  l.consts[10] = 5, l.consts[35] = 2;
  const raster::LookParams p = look_constants(l, 100, 100, 100, 100, 1).look.params;
  EXPECT_FLOAT_EQ(p.offset[2], 2.25f);
  EXPECT_FLOAT_EQ(p.offset_all, 3.25f);
  EXPECT_FLOAT_EQ(p.alpha, 6.25f);
  EXPECT_TRUE(p.correct);
  EXPECT_EQ(p.switches, 5);
  EXPECT_TRUE(p.chroma_key);
  EXPECT_FLOAT_EQ(p.luma_mix, 15.25f);
  EXPECT_FLOAT_EQ(p.boost, 19.25f);
  EXPECT_FLOAT_EQ(p.chroma, 23.25f);
  EXPECT_FALSE(p.luma_key);
  EXPECT_FLOAT_EQ(p.hue_sin, 31.25f);
  EXPECT_EQ(p.key_smoothing, 2);
  EXPECT_FLOAT_EQ(p.luma_softness, 39.25f);
  EXPECT_FLOAT_EQ(p.second_offset, 43.25f);
  EXPECT_FLOAT_EQ(p.key_colour[0], 44.25f);
  EXPECT_FLOAT_EQ(p.similarity, 47.25f);
  EXPECT_FLOAT_EQ(p.spill, 49.25f);
  EXPECT_TRUE(p.luma_key_inverted);
  EXPECT_TRUE(p.mirror);
  EXPECT_FLOAT_EQ(p.texel[0], 0.01f);

  // Empty numbers: an alpha multiplier of 0, so the look draws nothing.
  EXPECT_EQ(look_constants(protocol::Look{}, 100, 100, 100, 100, 1).look.params.alpha, 0.f);
}

}  // namespace
}  // namespace compositor
