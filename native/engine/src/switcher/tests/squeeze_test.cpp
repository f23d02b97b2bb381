// Squeezebacks: the animated rectangle on the wall clock, the fixed one, and the mapping of a draw list.
#include <gtest/gtest.h>

#include "switcher/squeeze.h"
#include "switcher/state.h"

namespace {

using namespace engine;
using namespace engine::switcher;

constexpr double kNow = 1.7e12;  // an instant in 2023, in ms since 1970

TEST(Squeeze, AnimatedRectangleFollowsTheWallClock) {
  SqueezeAnim a;
  a.on = true;
  a.target = {0.1f, 0.2f, 0.5f, 0.6f};
  a.ms = 700;
  struct Case {
    double start_ago, out_ago;
    std::optional<double> e;
  } cases[] = {
      {350, 0, 0.5},          // half-way in at the first tick that reads it
      {700, 0, 1},            // held
      {5000, 0, 1},           // held long after
      {-100, 0, std::nullopt},  // a start in the future: full-frame until then
      {0, 0, std::nullopt},   // e = 0 exactly: not active
      {5000, 700, std::nullopt},  // out 700 ms ago: back to full frame
      {5000, 350, 0.5},       // half-way out
  };
  for (auto c : cases) {
    a.start = kNow - c.start_ago;
    a.out = c.out_ago > 0 ? kNow - c.out_ago : 0;
    auto r = animated_rect(a, kNow);
    ASSERT_EQ(r.has_value(), c.e.has_value()) << c.start_ago << " " << c.out_ago;
    if (!r) continue;
    double e = *c.e;
    EXPECT_NEAR((*r)[0], 0.1 * e, 1e-6);
    EXPECT_NEAR((*r)[1], 0.2 * e, 1e-6);
    EXPECT_NEAR((*r)[2], 1 + (0.5 - 1) * e, 1e-6);
    EXPECT_NEAR((*r)[3], 1 + (0.6 - 1) * e, 1e-6);
  }
}

TEST(Squeeze, CommandsChooseBetweenAnimatedFixedAndOff) {
  SwitcherShared s;
  EXPECT_FALSE(squeeze_now(s, kNow));
  Squeeze fixed;
  fixed.rect = std::array<float, 4>{0.05f, 0.05f, 0.6f, 0.6f};
  apply_squeeze(s, fixed);
  auto r = squeeze_now(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ((*r)[2], 0.6f);

  Squeeze anim;
  anim.target = std::array<float, 4>{0.2f, 0.2f, 0.5f, 0.5f};
  anim.start = kNow - 700;
  anim.ms = 700;
  apply_squeeze(s, anim);  // replaces the fixed one
  r = squeeze_now(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ((*r)[0], 0.2f);

  Squeeze narrow = anim;
  narrow.target = std::array<float, 4>{0.2f, 0.2f, 0.01f, 0.5f};  // refused: squeezeback off
  apply_squeeze(s, narrow);
  EXPECT_FALSE(squeeze_now(s, kNow));
  narrow.target = std::array<float, 4>{0.2f, 0.2f, 0.011f, 0.5f};
  apply_squeeze(s, narrow);
  EXPECT_TRUE(squeeze_now(s, kNow));

  apply_squeeze(s, Squeeze{});  // neither target nor rect: off
  EXPECT_FALSE(squeeze_now(s, kNow));
}

TEST(Squeeze, MapsEveryRectIntoTheRectangle) {
  std::vector<compositor::DrawPart> list(2);
  list[1].dst[0] = 0.5f, list[1].dst[1] = 0.5f, list[1].dst[2] = 0.5f, list[1].dst[3] = 0.5f;
  squeeze_parts(list, {0.1f, 0.2f, 0.5f, 0.4f});
  EXPECT_FLOAT_EQ(list[0].dst[0], 0.1f);
  EXPECT_FLOAT_EQ(list[0].dst[1], 0.2f);
  EXPECT_FLOAT_EQ(list[0].dst[2], 0.5f);
  EXPECT_FLOAT_EQ(list[0].dst[3], 0.4f);
  EXPECT_FLOAT_EQ(list[1].dst[0], 0.35f);
  EXPECT_FLOAT_EQ(list[1].dst[1], 0.4f);
  EXPECT_FLOAT_EQ(list[1].dst[2], 0.25f);
  EXPECT_FLOAT_EQ(list[1].dst[3], 0.2f);
  EXPECT_GT(wall_ms(), 1.6e12);
}

}  // namespace
