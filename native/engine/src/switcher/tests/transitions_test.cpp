// Transitions and stingers: progress on a fake clock, the geometry of each kind as pure functions, the
// rewrite of the draw list, and golden pixels of solid-colour layers through the real compositor.
#include <gtest/gtest.h>

#include <cmath>

#include "switcher/transitions.h"

namespace {

using namespace engine;
using namespace engine::switcher;
using compositor::DrawPart;
using K = TransitionKind;
using std::chrono::milliseconds;

constexpr uint32_t kTransW = 64, kTransH = 36;
const sys::Instant T0 = sys::Instant{} + std::chrono::hours(1);

DrawPart part(uint64_t slot, float x = 0, float y = 0, float w = 1, float h = 1) {
  DrawPart p;
  p.slot = slot;
  p.dst[0] = x, p.dst[1] = y, p.dst[2] = w, p.dst[3] = h;
  return p;
}

Transition timed(K kind, uint64_t ms) {
  Transition t;
  t.to = "b";
  t.kind = kind;
  t.ms = ms;
  t.started = T0;
  return t;
}

TEST(TransitionProgress, TimedMovesRunOnTheClockAndTheTbarHoldsItsPosition) {
  struct Case {
    int64_t elapsed_ms;
    uint64_t ms;
    float want;
  } cases[] = {{0, 1000, 0}, {250, 1000, 0.25f}, {500, 1000, 0.5f}, {1000, 1000, 1}, {3000, 1000, 1},
               {-40, 1000, 0}, {20, 40, 0.5f}, {5, 0, 1}};
  for (auto c : cases) {
    auto tr = timed(K::fade, c.ms);
    EXPECT_NEAR(transition_progress(tr, T0 + milliseconds(c.elapsed_ms)), c.want, 1e-5)
        << c.elapsed_ms << " of " << c.ms;
  }
  auto tr = timed(K::fade, 1);
  tr.tbar_p = 0.3f;
  EXPECT_FLOAT_EQ(transition_progress(tr, T0 + std::chrono::seconds(10)), 0.3f);
  EXPECT_FLOAT_EQ(ease(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ease(0.25f), 0.15625f);
}

TEST(TransitionParts, GeometryOfTheKinds) {
  // Full-frame A and B; s = 0.5 at t = 0.5.
  const auto a = part(1), b = part(2);
  struct Case {
    K kind;
    float t;
    size_t count;
    size_t which;  // index of the part checked
    uint64_t slot;
    std::array<float, 4> dst;
    float opacity;
    std::array<float, 4> wipe;
  } cases[] = {
      {K::fade, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 0.5f, {0, 0, -1, 0}},
      {K::wipe_left, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 1, {1, 0, 0.5f, 0.02f}},
      {K::wipe_right, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 1, {-1, 0, 0.5f, 0.02f}},
      {K::wipe_up, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 1, {0, 1, 0.5f, 0.02f}},
      {K::wipe_down, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 1, {0, -1, 0.5f, 0.02f}},
      {K::slide_left, 0.5f, 2, 1, 2, {0.5f, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::slide_right, 0.5f, 2, 1, 2, {-0.5f, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::slide_up, 0.5f, 2, 1, 2, {0, 0.5f, 1, 1}, 1, {0, 0, -1, 0}},
      {K::slide_down, 0.5f, 2, 1, 2, {0, -0.5f, 1, 1}, 1, {0, 0, -1, 0}},
      {K::push_left, 0.5f, 2, 0, 1, {-0.5f, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::push_left, 0.5f, 2, 1, 2, {0.5f, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::push_right, 0.5f, 2, 0, 1, {0.5f, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::push_up, 0.5f, 2, 0, 1, {0, -0.5f, 1, 1}, 1, {0, 0, -1, 0}},
      {K::push_down, 0.5f, 2, 1, 2, {0, -0.5f, 1, 1}, 1, {0, 0, -1, 0}},
      {K::zoom, 0.5f, 2, 1, 2, {0.1125f, 0.1125f, 0.775f, 0.775f}, 0.5f, {0, 0, -1, 0}},
      {K::cross_zoom, 0.5f, 2, 0, 1, {-0.1375f, -0.1375f, 1.275f, 1.275f}, 0.575f, {0, 0, -1, 0}},
      {K::cross_zoom, 0.5f, 2, 1, 2, {-0.1375f, -0.1375f, 1.275f, 1.275f}, 0.5f, {0, 0, -1, 0}},
      {K::fly, 0.5f, 2, 1, 2, {0.1625f + 0.275f, 0.1625f + 0.175f, 0.675f, 0.675f}, 0.575f, {0, 0, -1, 0}},
      {K::cube, 0.5f, 2, 0, 1, {0, 0, 0.70710678f, 1}, 1, {0, 0, -1, 0}},
      {K::cube, 0.5f, 2, 1, 2, {1 - 0.70710678f, 0, 0.70710678f, 1}, 1, {0, 0, -1, 0}},
      {K::cube, 0, 2, 1, 2, {0.999f, 0, 0.001f, 1}, 1, {0, 0, -1, 0}},
      {K::cube_zoom, 0.5f, 2, 0, 1, {0.0424264f, 0.06f, 0.622254f, 0.88f}, 1, {0, 0, -1, 0}},
      {K::merge, 0.25f, 2, 1, 2, {0.078125f + 0.06875f, 0.078125f, 0.84375f, 0.84375f}, 0.3125f, {0, 0, -1, 0}},
      {K::merge, 0.75f, 1, 0, 2, {0.078125f, 0.078125f, 0.84375f, 0.84375f}, 1, {0, 0, -1, 0}},
      {K::barn_door, 0.5f, 3, 1, 2, {0, 0, 1, 1}, 1, {0.25f, 0, 0.5625f, 0.0005f}},
      {K::barn_door, 0.5f, 3, 2, 1, {0, 0, 1, 1}, 1, {0.25f, 0, 0.4375f, 0.0005f}},
      {K::barn_door, 1, 2, 1, 2, {0, 0, 1, 1}, 1, {0.25f, 0, 0.625f, 0.0005f}},
      {K::roller_door, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 1, {0, 0.25f, 0.5f, 0.001f}},
      {K::alpha_fade, 0.5f, 2, 0, 1, {0, 0, 1, 1}, 0.75f, {0, 0, -1, 0}},
      {K::alpha_fade, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 0.5f, {0, 0, -1, 0}},
      {K::blur, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 0.5f, {0, 0, -1, 0}},  // a dissolve: no blur pass
      {K::dip, 0.5f, 2, 0, 1, {0, 0, 1, 1}, 0, {0, 0, -1, 0}},
      {K::dip, 0.5f, 2, 1, 2, {0, 0, 1, 1}, 0, {0, 0, -1, 0}},
      {K::dip, 1, 2, 1, 2, {0, 0, 1, 1}, 1, {0, 0, -1, 0}},
      // Shape patterns: A eaten away in the first half, B back in the second, one copy per half-plane.
      {K::stinger6, 0.25f, 1, 0, 1, {0, 0, 1, 1}, 1, {-0.25f, 0, 0.5f, 0.000375f}},
      {K::stinger6, 0.75f, 1, 0, 2, {0, 0, 1, 1}, 1, {-0.25f, 0, 0.5f, 0.000375f}},
      {K::stinger1, 0.25f, 2, 1, 1, {0, 0, 1, 1}, 1, {0, 0.25f, 0.4375f, 0.000375f}},
      {K::stinger8, 0.5f, 4, 3, 2, {0, 0, 1, 1}, 1, {0, 0.25f, 0.375f, 0.000375f}},
      {K::stinger2, 0, 1, 0, 1, {0, 0, 1, 1}, 1, {0, 0, -1, 0}},
      {K::stinger2, 1, 1, 0, 2, {0, 0, 1, 1}, 1, {0, 0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(transition_kind_name(c.kind)) + " at " + std::to_string(c.t));
    auto out = transition_parts(c.kind, a, b, c.t, kTransW, kTransH);
    ASSERT_EQ(out.size(), c.count);
    const auto& p = out[c.which];
    EXPECT_EQ(p.slot, c.slot);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.dst[i], c.dst[i], 1e-4) << "dst " << i;
    const float wipe[4] = {p.wipe.dx, p.wipe.dy, p.wipe.edge, p.wipe.softness};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(wipe[i], c.wipe[i], 1e-5) << "wipe " << i;
    EXPECT_NEAR(p.opacity, c.opacity, 1e-5);
  }
}

TEST(TransitionParts, WithoutProgramOnlyTheIncomingPartsAreDrawn) {
  for (size_t k = 0; k < transition_kind_count; ++k) {
    auto kind = K(k);
    SCOPED_TRACE(transition_kind_name(kind));
    auto first = transition_parts(kind, std::nullopt, part(2), 0.25f, kTransW, kTransH);
    for (const auto& p : first) EXPECT_EQ(p.slot, 2u);
    if (k >= size_t(K::stinger1)) {
      EXPECT_TRUE(first.empty());  // nothing in the first half
    }
    EXPECT_FALSE(transition_parts(kind, std::nullopt, part(2), 1, kTransW, kTransH).empty());
  }
}

TEST(TransitionParts, RotationTurnsRectsIntoPlacedLooks) {
  // fly_rotate places both pictures by a look; at s = 0 B is turned by 0.9 rad and invisible.
  auto out = transition_parts(K::fly_rotate, part(1), part(2, 0.25f, 0.25f, 0.5f, 0.5f), 0, kTransW, kTransH);
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(is_placed(out[1]));
  const auto& lk = *out[1].look;
  EXPECT_NEAR(lk.place.cos, std::cos(0.9f), 1e-5);
  EXPECT_NEAR(lk.place.sin, std::sin(0.9f), 1e-5);
  EXPECT_EQ(lk.place.out_w, float(kTransW));
  EXPECT_EQ(lk.place.out_h, float(kTransH));
  // Scaled by 0.3 about the centre and moved by (0.45, -0.25): centre (0.95, 0.25), half extents 0.075 x kTransW.
  EXPECT_NEAR(lk.place.x, 0.95f * kTransW, 1e-3);
  EXPECT_NEAR(lk.place.y, 0.25f * kTransH, 1e-3);
  EXPECT_NEAR(lk.place.half_w, 0.5f * 0.3f * kTransW / 2, 1e-3);
  EXPECT_EQ(out[1].opacity, 0);

  // A placed part moves and scales in output pixels.
  DrawPart placed = out[1];
  move_part(placed, 0.1f, -0.1f, kTransW, kTransH);
  EXPECT_NEAR(placed.look->place.x, 0.95f * kTransW + 6.4f, 1e-3);
  EXPECT_NEAR(placed.look->place.y, 0.25f * kTransH - 3.6f, 1e-3);
}

TEST(ApplyTransition, RewritesTheProgramPartInPlaceAndStingersCutUnderTheClip) {
  const DrawPart A = part(1), B = part(2), S = part(7), over = part(9);
  {  // Drawn kind: A and B go where A was; a part after it stays on top.
    std::vector<DrawPart> list{A, over};
    apply_transition(list, 0, B, std::nullopt, timed(K::fade, 1000), T0 + milliseconds(500), kTransW, kTransH);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].slot, 1u);
    EXPECT_EQ(list[1].slot, 2u);
    EXPECT_NEAR(list[1].opacity, 0.5f, 1e-5);
    EXPECT_EQ(list[2].slot, 9u);
  }
  {  // The target without a picture: Program is drawn unchanged.
    std::vector<DrawPart> list{A};
    apply_transition(list, 0, std::nullopt, std::nullopt, timed(K::push_left, 1000), T0 + milliseconds(500), kTransW, kTransH);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dst[0], 0);
  }
  // Stinger: Program until cut_ms whole milliseconds have passed, then the target, the clip on top.
  auto st = timed(K::cut, 1000);
  st.stinger = StingerMove{"clip", 400};
  struct Case {
    int64_t at_us;
    bool program;
    bool clip;
    std::vector<uint64_t> want;
  } cases[] = {
      {0, true, true, {1, 7}},          {399999, true, true, {1, 7}},    {400000, true, true, {2, 7}},
      {900000, true, false, {2}},       {100000, false, true, {7}},      {500000, false, true, {2, 7}},
      {100000, true, false, {1}},
  };
  for (const auto& c : cases) {
    std::vector<DrawPart> list;
    if (c.program) list.push_back(A);
    apply_transition(list, c.program ? std::optional<size_t>(0) : std::nullopt, B,
                     c.clip ? std::optional<DrawPart>(S) : std::nullopt, st, T0 + std::chrono::microseconds(c.at_us),
                     kTransW, kTransH);
    std::vector<uint64_t> slots;
    for (auto& p : list) slots.push_back(p.slot);
    EXPECT_EQ(slots, c.want) << "at " << c.at_us << " us";
  }
}

// ---- golden pixels through the compositor ------------------------------------------------------------

struct Rgb {
  int r, g, b;
};

class Golden : public ::testing::Test {
 protected:
  void SetUp() override {
    auto b = compositor::make_backend(dev, kTransW, kTransH);
    ASSERT_TRUE(b) << b.error;
    comp = std::make_unique<compositor::Compositor>(std::move(*b));
    auto t = compositor::make_target(*dev, kTransW, kTransH);
    ASSERT_TRUE(t) << t.error;
    target = *t;
    solid(1, 255, 0, 0);  // A: red
    solid(2, 0, 0, 255);  // B: blue
  }
  void solid(uint64_t slot, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    comp->upload_rgba(slot, px.data(), px.size(), 8, 8);
  }
  void draw(const std::vector<DrawPart>& parts) {
    static const float black[4] = {0, 0, 0, 1};
    comp->draw_parts(target.view, kTransW, kTransH, parts, black, nullptr);
  }
  Rgb at(uint32_t x, uint32_t y) {
    auto pl = target.view->get();
    const uint8_t* p = pl.data + size_t(y) * pl.pitch + size_t(x) * 4;
    return {p[0], p[1], p[2]};
  }
  std::shared_ptr<raster::Device> dev = std::make_shared<raster::Device>("test device", 2);
  std::unique_ptr<compositor::Compositor> comp;
  compositor::WorkTarget target;
};

bool red(Rgb c) { return c.r > 245 && c.g < 10 && c.b < 10; }
bool blue(Rgb c) { return c.b > 245 && c.r < 10 && c.g < 10; }
bool black(Rgb c) { return c.r < 10 && c.g < 10 && c.b < 10; }

const std::pair<uint32_t, uint32_t> kSamples[] = {{1, 1}, {32, 18}, {62, 1}, {1, 34}, {62, 34}, {20, 10}, {45, 27}};

TEST_F(Golden, EveryKindStartsOnProgramAndEndsOnTheTarget) {
  for (size_t k = 0; k < transition_kind_count; ++k) {
    auto kind = K(k);
    SCOPED_TRACE(transition_kind_name(kind));
    draw(transition_parts(kind, part(1), part(2), 0, kTransW, kTransH));
    for (auto [x, y] : kSamples) EXPECT_TRUE(red(at(x, y))) << "start at " << x << "," << y;
    draw(transition_parts(kind, part(1), part(2), 1, kTransW, kTransH));
    bool wipe = kind >= K::wipe_left && kind <= K::wipe_down;
    // The wipes' soft edge still lets A show at the far side until the move completes.
    if (wipe) EXPECT_TRUE(blue(at(32, 18)));
    else
      for (auto [x, y] : kSamples) EXPECT_TRUE(blue(at(x, y))) << "end at " << x << "," << y;
  }
}

TEST_F(Golden, MiddlesOfTheMoves) {
  struct Probe {
    uint32_t x, y;
    char want;  // 'r' red, 'b' blue, 'k' black, 'm' half and half
  };
  struct Case {
    K kind;
    float t;
    std::vector<Probe> probes;
  } cases[] = {
      {K::fade, 0.5f, {{32, 18, 'm'}, {2, 2, 'm'}}},
      {K::wipe_left, 0.5f, {{8, 18, 'b'}, {56, 18, 'r'}}},
      {K::wipe_right, 0.5f, {{8, 18, 'r'}, {56, 18, 'b'}}},
      {K::wipe_up, 0.5f, {{32, 4, 'b'}, {32, 31, 'r'}}},
      {K::wipe_down, 0.5f, {{32, 4, 'r'}, {32, 31, 'b'}}},
      {K::push_left, 0.5f, {{8, 18, 'r'}, {56, 18, 'b'}}},  // A at x = -0.5, B at x = 0.5
      {K::slide_up, 0.5f, {{32, 4, 'r'}, {32, 31, 'b'}}},
      {K::dip, 0.5f, {{32, 18, 'k'}, {2, 2, 'k'}}},
      {K::barn_door, 0.5f, {{8, 18, 'r'}, {32, 18, 'b'}, {56, 18, 'r'}}},
      {K::roller_door, 0.5f, {{32, 4, 'b'}, {32, 31, 'r'}}},
      {K::cube, 0.5f, {{4, 18, 'r'}, {60, 18, 'b'}}},
      {K::zoom, 0.5f, {{1, 1, 'r'}, {32, 18, 'm'}}},
      {K::stinger6, 0.5f, {{2, 2, 'k'}, {32, 18, 'k'}, {62, 34, 'k'}}},  // g = 1: nothing but black
      {K::stinger6, 0.25f, {{8, 18, 'k'}, {56, 18, 'r'}}},                // x < 0.5 eaten away
      {K::stinger1, 0.25f, {{32, 18, 'k'}, {32, 2, 'r'}, {32, 33, 'r'}}},  // band of height 0.5
      {K::stinger2, 0.75f, {{32, 18, 'k'}, {2, 18, 'b'}, {61, 18, 'b'}}},
      {K::stinger3, 0.5f, {{1, 1, 'k'}, {62, 34, 'k'}, {32, 18, 'k'}}},  // the circle covers a 16:9 frame
      {K::stinger3, 0.25f, {{32, 18, 'k'}, {1, 1, 'r'}}},
      {K::stinger5, 0.25f, {{32, 18, 'k'}, {1, 1, 'r'}, {62, 34, 'r'}}},
      {K::stinger7, 0.25f, {{32, 4, 'k'}, {32, 31, 'r'}}},
      {K::stinger8, 0.25f, {{32, 18, 'k'}, {1, 1, 'r'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(transition_kind_name(c.kind)) + " at " + std::to_string(c.t));
    draw(transition_parts(c.kind, part(1), part(2), c.t, kTransW, kTransH));
    for (const auto& p : c.probes) {
      Rgb got = at(p.x, p.y);
      bool ok = p.want == 'r' ? red(got) : p.want == 'b' ? blue(got) : p.want == 'k' ? black(got)
                : std::abs(got.r - 128) <= 3 && std::abs(got.b - 128) <= 3 && got.g < 4;
      EXPECT_TRUE(ok) << p.x << "," << p.y << " is " << got.r << " " << got.g << " " << got.b << ", want " << p.want;
    }
  }
}

TEST_F(Golden, RotatedPartsDrawThroughTheLook) {
  // fly_rotate half-way: B turned by 0.45 rad at half opacity... B's middle is over A, and the frame's
  // corner away from both pictures keeps A's scaled picture or black; the centre is mostly B.
  draw(transition_parts(K::fly_rotate, part(1), part(2), 0.75f, kTransW, kTransH));
  Rgb c = at(32, 18);
  EXPECT_GT(c.b, 200);
  // A placed part without rotation draws exactly where its rect would.
  DrawPart p = part(2, 0.25f, 0.25f, 0.5f, 0.5f);
  transform_part(p, 0, kTransW, kTransH);
  draw({part(1), p});
  EXPECT_TRUE(blue(at(32, 18)));
  EXPECT_TRUE(red(at(8, 4)));
  EXPECT_TRUE(blue(at(17, 10)));
  EXPECT_TRUE(red(at(15, 7)));
}


// ---- a turned video frame's two roads ------------------------------------------------------------------

TEST(TurnedVideo, ALookThatChangesNothingGivesTheAdjustingLooksLevels) {
  // fly_rotate's turned frames are drawn through the neutral look, which takes the lean sampler (sixteen
  // pixels a step where the processor has the wider registers, the last few of a row under a lane mask);
  // a look that keeps a hair less than all of the alpha takes the look program's own road. On a target
  // whose rows end off every step's multiple, over a detailed picture, both give the same levels within
  // one, at every angle, at the frame's edges too, over an opaque frame (where the lean road takes the
  // alpha out to be whole without working it out) and over a see-through one.
  constexpr uint32_t W = 202, H = 118, PW = 96, PH = 54;
  auto dev = std::make_shared<raster::Device>("test device", 2);
  auto b = compositor::make_backend(dev, W, H);
  ASSERT_TRUE(b) << b.error;
  compositor::Compositor comp(std::move(*b));
  auto target = compositor::make_target(*dev, W, H);
  ASSERT_TRUE(target) << target.error;
  std::vector<uint8_t> nv12(size_t(PW) * PH * 3 / 2);
  for (uint32_t y = 0; y < PH; ++y)
    for (uint32_t x = 0; x < PW; ++x) nv12[size_t(y) * PW + x] = uint8_t(16 + (x * 37 + y * 11 + (x * y) % 23) % 220);
  for (size_t i = size_t(PW) * PH; i < nv12.size(); ++i) nv12[i] = uint8_t(40 + (i * 13) % 180);
  compositor::LayerPicture pic;
  pic.bytes = nv12.data(), pic.size = nv12.size(), pic.width = PW, pic.height = PH;
  comp.set_layer_video(1, pic);
  auto frame = [&](const DrawPart& p, const float* clear) {
    comp.draw_parts(target->view, W, H, {p}, clear, nullptr);
    auto pl = target->view->get();
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < H; ++y) px.insert(px.end(), pl.data + size_t(y) * pl.pitch, pl.data + size_t(y) * pl.pitch + W * 4);
    return px;
  };
  static const float black[4] = {0, 0, 0, 1}, clear[4] = {0.2f, 0.4f, 0.6f, 0};
  for (float angle : {0.f, 0.05f, -0.35f, 0.9f, 2.5f})
    for (float opacity : {1.f, 0.6f})
      for (float scale : {0.7f, 1.2f})
        for (const float* under : {black, clear}) {
          SCOPED_TRACE(std::to_string(angle) + " rad at " + std::to_string(opacity) + ", " + std::to_string(scale) +
                       " x over " + (under == black ? "black" : "a see-through frame"));
          DrawPart lean = part(1);
          lean.opacity = opacity;
          scale_part(lean, scale, W, H);
          transform_part(lean, angle, W, H);
          DrawPart adjusting = lean;
          adjusting.look->params.alpha = 0.99999994f;
          const auto want = frame(adjusting, under), got = frame(lean, under);
          int worst = 0, drawn = 0;
          for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
          for (size_t i = 0; i < got.size(); i += 4) {
            bool changed = false;  // from the frame's clear colour
            for (int c = 0; c < 4; ++c) changed = changed || got[i + c] != uint8_t(under[c] * 255 + 0.5f);
            drawn += changed;
          }
          EXPECT_LE(worst, 1);
          EXPECT_GT(drawn, int(W * H / 4));  // the frame is drawn at all
        }
}

}  // namespace
