// Drawing each pixel once: wiped copies of one picture composed as a group, pixels under a later opaque
// part left out, and the vector sampler of placed video. Each must give the picture that drawing the
// parts one at a time gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "compositor/compositor.h"
#include "compositor/tests/soft_rig.h"

namespace {

using namespace compositor;

constexpr uint32_t kOverW = 98, kOverH = 54;  // not a multiple of the vector width, so spans end mid-vector

// A picture whose levels change across it, so a misplaced or missed sample shows.
std::vector<uint8_t> nv12_ramp(uint32_t w, uint32_t h, int seed) {
  std::vector<uint8_t> v(size_t(w) * h * 3 / 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) v[y * w + x] = uint8_t(16 + (x * 7 + y * 3 + seed * 40) % 220);
  for (size_t i = size_t(w) * h; i + 1 < v.size(); i += 2) v[i] = uint8_t(60 + i % 120), v[i + 1] = uint8_t(200 - i % 90);
  return v;
}

struct Overdraw : SoftRig<kOverW, kOverH> {
  void SetUp() override {
    SoftRig::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
      auto v = nv12_ramp(64, 36, i);
      LayerPicture p;
      p.bytes = v.data(), p.size = v.size(), p.width = 64, p.height = 36;
      c->set_layer_video(1 + i, p);
    }
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 250, px[i + 1] = uint8_t(i % 256), px[i + 2] = 30, px[i + 3] = 128;
    c->upload_rgba(3, px.data(), px.size(), 16, 16);  // half transparent
  }
  std::vector<uint8_t> pixels() {
    auto pl = t.view->get();
    std::vector<uint8_t> v;
    for (uint32_t y = 0; y < kOverH; ++y) v.insert(v.end(), pl.data + size_t(y) * pl.pitch, pl.data + size_t(y) * pl.pitch + kOverW * 4);
    return v;
  }
  // The parts in one list, and the same parts drawn one call each, over `clear` (black by default).
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>> together_and_apart(const std::vector<DrawPart>& parts,
                                                                           const float* clear = nullptr) {
    static const float black[4] = {0, 0, 0, 1};
    if (!clear) clear = black;
    c->draw_parts(t.view, kOverW, kOverH, parts, clear, nullptr);
    auto together = pixels();
    c->draw_parts(t.view, kOverW, kOverH, {}, clear, nullptr);
    for (const auto& p : parts) c->draw_parts(t.view, kOverW, kOverH, {p}, nullptr, nullptr);
    return {together, pixels()};
  }
};

DrawPart wiped(uint64_t slot, float dx, float dy, float edge, float soft, float opacity = 1) {
  DrawPart p;
  p.slot = slot, p.opacity = opacity;
  p.wipe = raster::Wipe{dx, dy, edge, soft};
  return p;
}

PartLook placed_look(float cx, float cy, float hw, float hh, float radians) {
  PartLook lk;
  lk.positioned = true;
  lk.place = raster::Placement{cx, cy, hw, hh, std::cos(radians), std::sin(radians), float(kOverW), float(kOverH)};
  return lk;
}

TEST_F(Overdraw, WipedCopiesOfOnePictureGiveTheSameLevelsAsCopiesDrawnOneByOne) {
  struct Case {
    const char* name;
    std::vector<DrawPart> parts;
  };
  std::vector<DrawPart> ring, crossed, long_ring;
  for (int i = 0; i < 24; ++i) {
    float th = float(i) * 6.2831853f / 24;
    ring.push_back(wiped(2, -0.25f * std::cos(th), -0.25f * std::sin(th), 0.47f, 0.000375f));
  }
  // More copies than one group keeps, soft enough that copies of both groups meet at a pixel.
  for (int i = 0; i < 70; ++i) {
    float th = float(i) * 6.2831853f / 70;
    long_ring.push_back(wiped(2, -0.25f * std::cos(th), -0.25f * std::sin(th), 0.46f, 0.02f));
  }
  for (float s : {-1.f, 1.f}) {
    crossed.push_back(wiped(2, 0.25f * s, 0, 0.45f, 0.0f));
    crossed.push_back(wiped(2, 0, 0.25f * s, 0.45f, 0.05f));
  }
  DrawPart under;
  under.slot = 1;
  auto with_under = [&](std::vector<DrawPart> v) {
    v.insert(v.begin(), under);
    return v;
  };
  const Case cases[] = {
      {"ring of 24 over a picture", with_under(ring)},
      {"ring of 24 over black", ring},
      {"ring of 70 over a picture", with_under(long_ring)},
      {"ring of 70 over the same picture unwiped", [&] {
         auto v = long_ring;
         DrawPart whole;
         whole.slot = 2;
         v.insert(v.begin(), whole);
         return v;
       }()},
      {"four soft sides", with_under(crossed)},
      {"diagonal pair", with_under({wiped(2, -0.18f, 0.18f, 0.46f, 0.0004f), wiped(2, 0.18f, -0.18f, 0.46f, 0.0004f)})},
      {"see-through copies", with_under({wiped(2, 1, 0, 0.6f, 0.1f, 0.6f), wiped(2, -1, 0, 0.6f, 0.1f, 0.6f)})},
      {"half transparent picture", with_under({wiped(3, 0.25f, 0, 0.5f, 0.02f), wiped(3, 0, -0.25f, 0.5f, 0.02f)})},
      {"edge along the rows", with_under({wiped(2, 0, 1, 0.5f, 0.0f), wiped(2, 0, -1, 0.7f, 0.0f)})},
      {"whole and nothing", with_under({wiped(2, 0.25f, 0, 2.0f, 0.0f), wiped(2, 0.25f, 0, 0.0f, 0.0f)})},
      // One group after another: the second picture's copies are drawn from its own rows and tables.
      {"two pictures' copies in turn", with_under({wiped(2, 0.25f, 0, 0.45f, 0.01f), wiped(2, -0.25f, 0, 0.45f, 0.01f),
                                                   wiped(1, 0, 0.25f, 0.4f, 0.02f), wiped(1, 0, -0.25f, 0.4f, 0.02f)})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto [together, apart] = together_and_apart(k.parts);
    ASSERT_EQ(together.size(), apart.size());
    size_t differ = 0;
    for (size_t i = 0; i < together.size(); ++i) differ += together[i] != apart[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST_F(Overdraw, OneWipeFollowsItsMaskAcrossTheFrame) {
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  c->upload_rgba(4, white.data(), white.size(), 8, 8);
  const raster::Wipe wipes[] = {{1, 0, 0.5f, 0}, {-1, 0, 0.3f, 0.2f}, {0, 0.25f, 0.55f, 0.01f},
                                {0.2f, -0.3f, 0.5f, 0.05f}, {0.25f, 0.25f, 0.5f, 0.000375f}};
  for (const auto& w : wipes) {
    SCOPED_TRACE(::testing::Message() << "wipe " << w.dx << "," << w.dy << " at " << w.edge << " soft " << w.softness);
    DrawPart p;
    p.slot = 4, p.wipe = w;
    static const float black[4] = {0, 0, 0, 1};
    c->draw_parts(t.view, kOverW, kOverH, {p}, black, nullptr);
    auto px = pixels();
    int worst = 0;
    for (uint32_t y = 0; y < kOverH; ++y)
      for (uint32_t x = 0; x < kOverW; ++x) {
        double e = ((x + 0.5) / kOverW - 0.5) * w.dx + ((y + 0.5) / kOverH - 0.5) * w.dy + 0.5;
        double e0 = w.edge - w.softness, e1 = w.edge + 0.0001;
        double s = std::clamp((e - e0) / (e1 - e0), 0.0, 1.0);
        double m = 1 - s * s * (3 - 2 * s);
        worst = std::max(worst, std::abs(int(px[(y * kOverW + x) * 4]) - int(std::floor(255 * m + 0.5))));
      }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(Overdraw, PixelsUnderAnOpaquePartAreDrawnOnceWithTheSameResult) {
  DrawPart a;
  a.slot = 1, a.opacity = 0.7f;
  a.dst[0] = 0.05f, a.dst[1] = 0.1f, a.dst[2] = 0.9f, a.dst[3] = 0.85f;
  DrawPart turned;
  turned.slot = 2, turned.look = placed_look(50, 28, 30, 16, 0.4f);
  DrawPart faint = turned;
  faint.opacity = 0.5f;
  DrawPart box;
  box.slot = 2;
  box.dst[0] = 0.3f, box.dst[1] = 0.2f, box.dst[2] = 0.3f, box.dst[3] = 0.5f;
  DrawPart graphic;
  graphic.slot = 3;
  DrawPart whole;
  whole.slot = 1;
  const std::vector<DrawPart> lists[] = {
      {whole, wiped(2, 0.25f, 0, 0.56f, 0.0005f), wiped(1, 0.25f, 0, 0.44f, 0.0005f)},  // doors opening
      {a, wiped(2, 0, -0.25f, 0.6f, 0.02f), box},  // a wiped frame hides only where its mask is whole
      {graphic, wiped(2, 1, 0, 0.5f, 0.1f, 0.8f)},  // a see-through wiped frame hides nothing
      {a, turned},           // a turned opaque frame over a see-through one
      {a, turned, box},      // and an opaque box over both
      {a, faint, box},       // a see-through turned frame hides nothing
      {box, turned, graphic},  // a half-transparent graphic on top hides nothing
  };
  for (size_t i = 0; i < std::size(lists); ++i) {
    SCOPED_TRACE(i);
    auto [together, apart] = together_and_apart(lists[i]);
    EXPECT_TRUE(together == apart);
  }
}

// A picture known to be opaque is stored instead of blended and hides what lies below it: the levels
// are those of the same picture blended, within one where rounding moves, scaled up or down, cut by
// a scissor, over or under other parts.
TEST_F(Overdraw, AnOpaquePictureIsStoredAtTheLevelsItsBlendGives) {
  std::vector<uint8_t> px(40 * 22 * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = uint8_t(i * 7 % 256), px[i + 1] = uint8_t(255 - i % 256), px[i + 2] = uint8_t(i / 4 % 40 * 6), px[i + 3] = 255;
  c->upload_rgba(4, px.data(), px.size(), 40, 22);
  c->upload_rgba(5, px.data(), px.size(), 40, 22, true);
  auto part = [](uint64_t slot, float x, float y, float w, float h) {
    DrawPart p;
    p.slot = slot, p.dst[0] = x, p.dst[1] = y, p.dst[2] = w, p.dst[3] = h;
    return p;
  };
  DrawPart graphic;
  graphic.slot = 3;
  DrawPart faint = part(1, 0, 0, 1, 1);
  faint.opacity = 0.6f;
  const int32_t cut[4] = {10, 5, 77, 40};
  struct Case {
    std::vector<DrawPart> parts;  // slot 4 stands for the picture; slot 5 is drawn in its place
    const int32_t* scissor;
  } cases[] = {
      {{part(4, 0, 0, 1, 1)}, nullptr},                          // scaled up over the whole target
      {{graphic, part(4, 0.1f, 0.2f, 0.75f, 0.6f)}, nullptr},    // over a see-through graphic
      {{faint, part(4, -0.2f, 0.1f, 1.4f, 0.5f), graphic}, nullptr},  // between two parts, past the edges
      {{part(4, 0.3f, 0.3f, 0.2f, 0.25f)}, nullptr},             // made smaller
      {{part(2, 0, 0, 1, 1), part(4, -0.5f, -0.3f, 2, 1.6f)}, cut},  // cut to a scissor over video
  };
  static const float black[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto opaque = cases[i].parts;
    for (auto& p : opaque)
      if (p.slot == 4) p.slot = 5;
    c->draw_parts(t.view, kOverW, kOverH, cases[i].parts, black, cases[i].scissor);
    const auto blended = pixels();
    c->draw_parts(t.view, kOverW, kOverH, {}, black, nullptr);
    c->draw_parts(t.view, kOverW, kOverH, opaque, black, cases[i].scissor);
    const auto stored = pixels();
    int worst = 0;
    for (size_t k = 0; k < stored.size(); ++k) worst = std::max(worst, std::abs(int(stored[k]) - int(blended[k])));
    EXPECT_LE(worst, 1);
  }
}

// A part cut to its clip among parts that are not: the one pass gives the frame of the parts drawn one
// by one, the cut one under a scissor of its clip, whatever it covers or lets through.
TEST_F(Overdraw, APartCutToItsClipDrawsWhatItsScissorDraws) {
  DrawPart big;
  big.slot = 2, big.dst[0] = -0.4f, big.dst[1] = -0.2f, big.dst[2] = 1.8f, big.dst[3] = 1.5f;
  big.clip = {20, 9, 61, 47};
  DrawPart graphic;
  graphic.slot = 3, graphic.dst[0] = 0.1f, graphic.dst[2] = 0.8f;
  DrawPart turned;
  turned.slot = 1, turned.look = placed_look(40, 30, 25, 14, 0.3f);
  DrawPart faint = big;
  faint.opacity = 0.5f;
  DrawPart past = big;
  past.clip = {-50, 40, 300, 90};  // reaching past the target
  const std::vector<DrawPart> lists[] = {
      {big},              // over the clear only
      {graphic, big},     // an opaque cut part over a see-through graphic
      {turned, big, graphic},
      {turned, faint},    // a see-through cut part hides nothing
      {big, past},
  };
  static const float black[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < std::size(lists); ++i) {
    SCOPED_TRACE(i);
    c->draw_parts(t.view, kOverW, kOverH, lists[i], black, nullptr);
    const auto together = pixels();
    c->draw_parts(t.view, kOverW, kOverH, {}, black, nullptr);
    for (DrawPart p : lists[i]) {
      const auto cut = p.clip;
      p.clip = kUncut;
      c->draw_parts(t.view, kOverW, kOverH, {p}, nullptr, cut == kUncut ? nullptr : cut.data());
    }
    EXPECT_TRUE(together == pixels());
  }
}

TEST_F(Overdraw, PlacedVideoSamplesLikeItsRectangle) {
  // Unturned, a placed frame reads the same source positions as the rectangle it stands in: the vector
  // sampler of placed video may differ from the separable path by a rounding level, never more.
  DrawPart rect;
  rect.slot = 1, rect.look = PartLook{};
  rect.dst[0] = 0.1f, rect.dst[1] = 0.1f, rect.dst[2] = 0.7f, rect.dst[3] = 0.8f;
  DrawPart placed = rect;
  placed.look = placed_look((0.1f + 0.35f) * kOverW, (0.1f + 0.4f) * kOverH, 0.35f * kOverW, 0.4f * kOverH, 0);
  static const float black[4] = {0, 0, 0, 1};
  c->draw_parts(t.view, kOverW, kOverH, {rect}, black, nullptr);
  auto want = pixels();
  c->draw_parts(t.view, kOverW, kOverH, {placed}, black, nullptr);
  auto got = pixels();
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
  EXPECT_LE(worst, 1);
  EXPECT_GT(want[(27 * kOverW + 49) * 4 + 3], 0);  // the frame is drawn at all
}

TEST_F(Overdraw, SeeThroughVideoBlendsLikeTheLookProgram) {
  // An NV12 part below full opacity is blended in one pass from its scaled rows; the look program with
  // nothing to change takes the step-by-step road to the same levels, give or take a rounding level: over
  // another picture on black (opaque everywhere, where the one pass takes the alpha out to be whole
  // without working it out) and over a see-through frame, alone or beside an opaque part, where it must
  // work it out.
  static const float black[4] = {0, 0, 0, 1}, clear[4] = {0.2f, 0.4f, 0.6f, 0};
  DrawPart under;
  under.slot = 3;
  DrawPart half;  // an opaque picture over the left half of the frame
  half.slot = 2, half.dst[2] = 0.5f;
  const struct {
    const float* clear;
    std::vector<DrawPart> below;
  } cases[] = {{black, {under}}, {clear, {}}, {clear, {half}}};
  for (const auto& k : cases)
    for (float op : {0.0f, 0.3f, 0.5f, 0.999f}) {
      SCOPED_TRACE(::testing::Message() << op << " over " << (k.clear == black ? "black" : "a see-through frame") << " and "
                                        << k.below.size() << " parts");
      DrawPart fast;
      fast.slot = 1, fast.opacity = op;
      fast.dst[0] = 0.03f, fast.dst[1] = 0.05f, fast.dst[2] = 0.9f, fast.dst[3] = 0.9f;
      DrawPart looked = fast;
      looked.look = PartLook{};
      auto with = [&](const DrawPart& top) {
        std::vector<DrawPart> parts = k.below;
        parts.push_back(top);
        c->draw_parts(t.view, kOverW, kOverH, parts, k.clear, nullptr);
        return pixels();
      };
      const auto got = with(fast), want = with(looked);
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      EXPECT_LE(worst, 1);
    }
}

TEST_F(Overdraw, ASeeThroughFirstPartOverTheClearGivesTheLevelsOfTheClearDrawnFirst) {
  // The first part, see-through video, is blended over the clear's colour without the clear being
  // written under it first: the frame must be the one the clear and then each part drawn give, where
  // the part reaches, beside it, and under an opaque part over some of it.
  static const float black[4] = {0, 0, 0, 1}, see_through[4] = {0.2f, 0.4f, 0.6f, 0.3f};
  DrawPart over;
  over.slot = 1, over.opacity = 0.6f;
  DrawPart inset = over;  // rows and columns of clear on every side, its edges mid-vector
  inset.dst[0] = 0.07f, inset.dst[1] = 0.1f, inset.dst[2] = 0.81f, inset.dst[3] = 0.75f;
  DrawPart opaque;  // over the middle of the inset part
  opaque.slot = 2, opaque.dst[0] = 0.3f, opaque.dst[1] = 0.2f, opaque.dst[2] = 0.3f, opaque.dst[3] = 0.5f;
  DrawPart fading = over;  // the other side of a fade of both
  fading.slot = 2, fading.opacity = 0.35f;
  const struct {
    const char* name;
    const float* clear;
    std::vector<DrawPart> parts;
  } cases[] = {
      {"whole frame over black", black, {over}},
      {"whole frame over a see-through clear", see_through, {over}},
      {"inset over black", black, {inset}},
      {"inset over a see-through clear", see_through, {inset}},
      {"inset under an opaque part", see_through, {inset, opaque}},
      {"both sides of a fade", black, {over, fading}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto [together, apart] = together_and_apart(k.parts, k.clear);
    size_t differ = 0;
    for (size_t i = 0; i < together.size(); ++i) differ += together[i] != apart[i];
    EXPECT_EQ(differ, 0u);
  }
}

}  // namespace

namespace {

TEST_F(Overdraw, PartsWithNoOpacityLeaveTheFrameAsItWas) {
  // A dip's hidden side, a fade's first frame: plain, seen through a look, turned, letterboxed or blurred,
  // a part at opacity 0 (or not a number) draws nothing, however it would have been drawn.
  static const float black[4] = {0, 0, 0, 1};
  DrawPart under;
  under.slot = 1;
  c->draw_parts(t.view, kOverW, kOverH, {under}, black, nullptr);
  const auto want = pixels();
  DrawPart plain;
  plain.slot = 2;
  DrawPart looked = plain;
  looked.look = PartLook{};
  looked.look->letterbox = true;
  DrawPart turned = plain;
  turned.look = placed_look(50, 28, 30, 16, 0.4f);
  DrawPart blurred = plain;
  auto fx = std::make_shared<protocol::SourceFx>();
  fx->look = protocol::Look{};
  protocol::Effect blur;
  blur.type = "blur";
  blur.p = {12, 0, 0, 0};
  fx->look->effects.push_back(blur);
  blurred.source_fx = fx;
  blurred.look = PartLook{};
  for (float op : {0.f, -0.5f, std::nanf("")})
    for (DrawPart p : {plain, looked, turned, blurred}) {
      SCOPED_TRACE(::testing::Message() << "opacity " << op);
      p.opacity = op;
      c->draw_parts(t.view, kOverW, kOverH, {under, p}, black, nullptr);
      EXPECT_TRUE(pixels() == want);
    }
}

}  // namespace
