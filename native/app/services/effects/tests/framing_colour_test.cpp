/*
 * Checks the framing geometry and the picture analysis with small tables and synthetic pictures
 * whose results can be worked out by hand. The framing tests parse look JSON and compare crop
 * rectangles and mapped points; the colour tests build RGBA buffers with picture() and compare the
 * suggested settings. Null pointers and zero sizes are covered beside the ordinary cases.
 */
#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/effects/effects.h"

namespace tavonel::effects {
namespace {

using Json = nlohmann::json;

// Neutral numbers, an unknown aspect and a look that is no object must all count as no framing;
// one value off its default is enough for true.
TEST(Framing, CustomFramingAndCrop) {
  const std::pair<const char*, bool> looks[] = {
      {R"({})", false},
      {R"({"aspect":"source","pos":{"zoom":1,"zx":1,"zy":1,"px":0,"py":0,"rot":0}})", false},
      {R"({"aspect":"letterbox"})", true},
      {R"({"aspect":"sideways"})", false},
      {R"({"pos":{"zoom":"2","rot":null}})", false},  // not numbers: their defaults
      {R"({"pos":{"zy":0.5}})", true},
      {R"({"pos":{"rot":-3}})", true},
      {R"("look")", false},
  };
  for (auto [text, want] : looks) EXPECT_EQ(hasCustomFraming(Json::parse(text)), want) << text;

  // The four crop numbers are left, top, right edge and bottom edge in pixels, with 0 for an edge
  // left at the frame's. Edges are held to the frame and at least 2 pixels remain: a left of 1000
  // with a right edge of 900 gives a width of 2.
  struct Crop {
    const char* crop;
    double x, y, w, h;
  } crops[] = {
      {"[100, 50, 0, 0]", 100, 50, 1820, 1030}, {"[1000, 0, 900, 0]", 1000, 0, 2, 1080},
      {"[5000, 0, 0, 0]", 1918, 0, 2, 1080},     {"[-10, 20]", 0, 20, 1920, 1060},
      {"null", 0, 0, 1920, 1080},               {"[0, 0, 4000, 500]", 0, 0, 1920, 500},
  };
  for (const Crop& c : crops) {
    const CropRect r = cropRect(Json{{"pos", {{"crop", Json::parse(c.crop)}}}}, 1920, 1080);
    EXPECT_DOUBLE_EQ(r.x, c.x) << c.crop;
    EXPECT_DOUBLE_EQ(r.y, c.y) << c.crop;
    EXPECT_DOUBLE_EQ(r.w, c.w) << c.crop;
    EXPECT_DOUBLE_EQ(r.h, c.h) << c.crop;
  }
}

TEST(Framing, PreviewPointsFindTheirSourcePoints) {
  // W and H are the source size, u and v the preview point as fractions, x and y the expected
  // source point. A px of 1 moves the picture by half the frame, so u = 1 finds 0.5 and u = 0.2
  // falls outside.
  struct Case {
    const char* look;
    double W, H, u, v;
    bool on;
    double x, y;
  } cases[] = {
      {R"({"pos":{"crop":[100,100,300,300]}})", 1000, 1000, 0.5, 0.5, true, 0.2, 0.2},  // the crop's centre
      {R"({"pos":{"zoom":2}})", 1920, 1080, 0.5, 0.5, true, 0.5, 0.5},
      {R"({"pos":{"zoom":2}})", 1920, 1080, 0, 0, true, 0.25, 0.25},
      {R"({"pos":{"px":1}})", 1920, 1080, 1, 0.5, true, 0.5, 0.5},
      {R"({"pos":{"px":1}})", 1920, 1080, 0.2, 0.5, false, 0, 0},  // left of the moved picture
      {R"({"mirror":true})", 1920, 1080, 0.2, 0.5, true, 0.8, 0.5},
      {R"({"pos":{"rot":90}})", 1000, 1000, 0.51, 0.5, true, 0.5, 0.49},  // right of centre: above it
      {R"({"aspect":"letterbox"})", 1000, 1000, 0.1, 0.5, false, 0, 0},   // a square in a wide frame: the bar
      {R"({"aspect":"stretch"})", 1000, 1000, 0.1, 0.5, true, 0.1, 0.5},
  };
  for (const Case& c : cases) {
    // The third character is 'a' for looks that begin with "aspect"; those are shown in a 1920 x
    // 1080 frame, the others in one of the source's size. A letterboxed square covers about 0.22
    // to 0.78 of that width, so 0.1 is in the bar.
    const auto p = previewToSource(Json::parse(c.look), c.W, c.H, c.u, c.v, c.look[2] == 'a' ? 1920 : c.W,
                                   c.look[2] == 'a' ? 1080 : c.H);
    ASSERT_EQ(p.has_value(), c.on) << c.look << " at " << c.u;
    if (!p) continue;
    EXPECT_NEAR(p->x, c.x, 1e-9) << c.look;
    EXPECT_NEAR(p->y, c.y, 1e-9) << c.look;
  }
}

std::vector<uint8_t> picture(int count, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) v.insert(v.end(), {r, g, b, 255});
  return v;
}

TEST(ColourAnalysis, SettingsFromThePicture) {
  // White balance.
  EXPECT_EQ(autoWhiteBalance(picture(10, 128, 128, 128).data(), 10), (std::array<int, 3>{0, 0, 0}));
  // The channel mean is 133.3, so red is 66.7 too high and the others 33.3 too low; with 200 steps
  // for the 255 levels that is -52, 26 and 26.
  EXPECT_EQ(autoWhiteBalance(picture(10, 200, 100, 100).data(), 10), (std::array<int, 3>{-52, 26, 26}));
  EXPECT_FALSE(autoWhiteBalance(picture(10, 0, 0, 0).data(), 10));  // every pixel outside the band
  EXPECT_FALSE(autoWhiteBalance(nullptr, 10));
  EXPECT_FALSE(autoWhiteBalance(picture(1, 1, 1, 1).data(), 0));
  // Black and white points.
  for (auto [level, black, white] : {std::tuple{0, 0, 55}, std::tuple{255, 200, 255}, std::tuple{128, 128, 128}}) {
    // A flat picture would put both points on its own level, but black is held to at most 200 and
    // white to at least 55.
    auto bw = autoBlackWhite(picture(100, uint8_t(level), uint8_t(level), uint8_t(level)).data(), 100);
    ASSERT_TRUE(bw);
    EXPECT_EQ(bw->black, black) << level;
    EXPECT_EQ(bw->white, white) << level;
  }
  // Lift and gain: red half 64 and half 192; then red spread evenly over 0..255.
  auto split = picture(50, 64, 0, 0);
  auto upper = picture(50, 192, 0, 0);
  split.insert(split.end(), upper.begin(), upper.end());
  auto lg = autoLiftGain(split.data(), 100);
  ASSERT_TRUE(lg);
  // 64 is 0.251 of full scale, and 0.251 / 0.749 * 200 gives the 67.
  EXPECT_EQ(lg->lift[0], -67);
  EXPECT_EQ(lg->gain[0], 49);
  std::vector<uint8_t> ramp;
  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), 0, 0, 255});
  // Exact extremes of 0 and 255 would need no change, so -2 and 1 show that the outermost levels
  // are left out.
  lg = autoLiftGain(ramp.data(), 256);
  ASSERT_TRUE(lg);
  EXPECT_EQ(lg->lift[0], -2);
  EXPECT_EQ(lg->gain[0], 1);
}

TEST(ColourAnalysis, AverageColourAroundAPoint) {
  // 160 x 90 with a 5 x 5 red corner at each end, grey elsewhere.
  std::vector<uint8_t> p = picture(160 * 90, 100, 100, 100);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* a = &p[(y * 160 + x) * 4];
      uint8_t* b = &p[((85 + y) * 160 + 155 + x) * 4];
      a[0] = 255, a[1] = a[2] = 0, b[0] = 0, b[1] = 255, b[2] = 16;
    }
  // The pure corner colours show that nothing beyond the 5 x 5 patch is averaged, and that a
  // coordinate of 1 is held inside the picture.
  EXPECT_EQ(averageColourHex(p.data(), 160, 90, 0, 0), "#ff0000");
  EXPECT_EQ(averageColourHex(p.data(), 160, 90, 1, 1), "#00ff10");
  EXPECT_EQ(averageColourHex(p.data(), 160, 90, 0.5, 0.5), "#646464");
  // A 3 x 3 picture: all nine pixels.
  std::vector<uint8_t> small = picture(9, 0, 0, 0);
  small[0] = 90;
  // One red value of 90 over nine pixels averages 10, which is 0a.
  EXPECT_EQ(averageColourHex(small.data(), 3, 3, 0.5, 0.5), "#0a0000");
  EXPECT_EQ(averageColourHex(nullptr, 3, 3, 0.5, 0.5), "");
  EXPECT_EQ(averageColourHex(small.data(), 0, 3, 0.5, 0.5), "");
}

}  // namespace
}  // namespace tavonel::effects
