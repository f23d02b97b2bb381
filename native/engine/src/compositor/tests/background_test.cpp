// Background blur and touch-up through a person mask: the treatment's mixes against their plain form in
// double precision (over the treatment's own blurs, which the golden test holds to the shader's), the
// blurs kept between calls serving only the picture they were made from, and the compositor's kept work
// picture standing only while nothing it was made from has changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "compositor/compositor.h"
#include "compositor/tests/painted.h"
#include "raster/background.h"
#include "raster/pool.h"

namespace raster::background_test {
namespace {

// Opaque, with hard edges and detail down to the pixel; `seed` gives another picture of the same kind.
WorkPicture edges(uint32_t w, uint32_t h, uint32_t seed = 0) {
  return painted(w, h, [&](uint32_t x, uint32_t y, uint8_t* o) {
    const bool cell = ((x / 11) + (y / 7) + seed) % 2;
    o[0] = cell ? 255 : 0, o[1] = uint8_t((x * 37 + y * 11 + seed * 50) % 256), o[2] = uint8_t(y * 255 / h);
    o[3] = 255;
  });
}

// Keyed: an opaque disc with a soft rim, transparent green around it.
WorkPicture keyed(uint32_t w, uint32_t h) {
  return keyedDisc(w, h, 0.45f, [](uint32_t x) { return uint8_t(x * 3); });
}

// A person mask of mw x mh with every share from 0 to 1: a bright figure with a hard edge on one side
// and a ramp on the other.
std::shared_ptr<const std::vector<uint8_t>> figure(uint32_t mw, uint32_t mh, uint32_t shift = 0) {
  auto m = std::make_shared<std::vector<uint8_t>>(size_t(mw) * mh);
  for (uint32_t y = 0; y < mh; ++y)
    for (uint32_t x = 0; x < mw; ++x) {
      const int32_t cx = int32_t(x) - int32_t(mw / 2 + shift);
      (*m)[size_t(y) * mw + x] = cx < -int32_t(mw / 4) ? 0 : cx < 0 ? 255 : uint8_t(std::max(0, 255 - cx * 60 - int32_t(y) * 3));
    }
  return m;
}

Background treatment(int blur, float touch, std::shared_ptr<const std::vector<uint8_t>> mask, uint32_t mw, uint32_t mh,
                     uint64_t seq) {
  Background bg;
  bg.blur = blur, bg.touch = touch, bg.mask = std::move(mask), bg.mask_w = mw, bg.mask_h = mh, bg.mask_seq = seq;
  return bg;
}

// The person's share at a pixel: the mask's bilinear clamp sampler at the pixel's centre, in double.
double share(const Background& bg, uint32_t W, uint32_t H, uint32_t x, uint32_t y) {
  auto pos = [](uint32_t i, uint32_t n, uint32_t m) {
    return std::clamp((i + 0.5) / n * m - 0.5, 0.0, double(m - 1));
  };
  const double mx = pos(x, W, bg.mask_w), my = pos(y, H, bg.mask_h);
  const uint32_t x0 = uint32_t(mx), y0 = uint32_t(my);
  const uint32_t x1 = std::min(x0 + 1, bg.mask_w - 1), y1 = std::min(y0 + 1, bg.mask_h - 1);
  auto m = [&](uint32_t i, uint32_t j) { return (*bg.mask)[size_t(j) * bg.mask_w + i] / 255.0; };
  const double fx = mx - x0, fy = my - y0;
  const double top = m(x0, y0) + (m(x1, y0) - m(x0, y0)) * fx, bottom = m(x0, y1) + (m(x1, y1) - m(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

uint8_t level(double v) { return uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); }

// The mixes in plain form: the person sharp over `blurred` (when the blur is on), then the touch-up's
// softened copy, brightened and saturated by 5 %, over that at share x touch x 0.55.
WorkPicture plain_mixes(const WorkPicture& in, const Background& bg, const WorkPicture* blurred, const WorkPicture* soft) {
  WorkPicture out = in;
  for (uint32_t y = 0; y < in.height; ++y)
    for (uint32_t x = 0; x < in.width; ++x) {
      const double m = share(bg, in.width, in.height, x, y);
      uint8_t* o = out.at(x, y);
      if (blurred) {
        const uint8_t* b = blurred->at(x, y);
        for (int c = 0; c < 4; ++c) o[c] = level(b[c] + (double(o[c]) - b[c]) * m);
      }
      if (soft) {
        const uint8_t* s = soft->at(x, y);
        const double k = std::clamp(m * bg.touch * 0.55, 0.0, 1.0);
        double g[3];
        for (int c = 0; c < 3; ++c) g[c] = s[c] / 255.0 * 1.05;
        const double l = 0.299 * g[0] + 0.587 * g[1] + 0.114 * g[2];
        for (int c = 0; c < 3; ++c) o[c] = level(o[c] + (std::clamp(l + (g[c] - l) * 1.05, 0.0, 1.0) * 255 - o[c]) * k);
        o[3] = level(o[3] + (double(s[3]) - o[3]) * k);
      }
    }
  return out;
}

// The treatment's kept blur as RGBA.
WorkPicture kept_blur(const BackgroundWork& work) {
  WorkPicture p;
  p.resize(work.blurred_w, work.blurred_h);
  for (size_t i = 0; i < size_t(p.width) * p.height; ++i)
    if (work.blurred_packed) std::memcpy(&p.px[i * 4], &work.blurred[i * 3], 3), p.px[i * 4 + 3] = 255;
    else std::memcpy(&p.px[i * 4], &work.blurred[i * 4], 4);
  return p;
}

int worst(const WorkPicture& a, const WorkPicture& b) {
  int w = 0;
  for (size_t i = 0; i < a.px.size(); ++i) w = std::max(w, std::abs(int(a.px[i]) - int(b.px[i])));
  return w;
}

TEST(BackgroundTreatment, ItsMixesGiveTheirPlainFormWithinALevel) {
  // Widths that leave pixels past the vector steps; the blur's shares of mask and picture both odd.
  struct Case {
    int blur;
    float touch;
    bool opaque;
    int threads;
  } cases[] = {
      {1, 0, true, 1}, {2, 0, true, 3}, {0, 0.7f, true, 2}, {2, 1, true, 1},
      {1, 0.35f, false, 3}, {2, 0, false, 1}, {0, 1, false, 2},
  };
  const uint32_t W = 203, H = 45, MW = 23, MH = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "blur " << c.blur << " touch " << c.touch << (c.opaque ? " opaque" : " keyed")
                                      << " on " << c.threads);
    Pool pool(c.threads);
    const WorkPicture in = c.opaque ? edges(W, H) : keyed(W, H);
    const Background bg = treatment(c.blur, c.touch, figure(MW, MH), MW, MH, 1);
    WorkPicture got = in;
    BackgroundWork work;
    background_treatment(got, bg, work, false, c.opaque, &pool);
    const WorkPicture blurred = c.blur > 0 ? kept_blur(work) : WorkPicture{};
    if (c.blur > 0) { EXPECT_EQ(work.blurred_packed, c.opaque); }
    const WorkPicture want = plain_mixes(in, bg, c.blur > 0 ? &blurred : nullptr, c.touch > 0 ? &work.softened : nullptr);
    EXPECT_LE(worst(got, want), 1);
    // Where the person's share is whole the picture stays sharp; where it is none only the blur shows.
    if (c.blur > 0 && c.touch == 0) {
      EXPECT_EQ(std::memcmp(got.at(75, 20), in.at(75, 20), 4), 0);
      EXPECT_EQ(std::memcmp(got.at(3, 20), blurred.at(3, 20), 4), 0);
    }
  }
}

TEST(BackgroundTreatment, KeptBlursServeOnlyThePictureTheyWereMadeFrom) {
  // One source's treatment frame after frame against the same treatment made afresh each time.
  const uint32_t W = 160, H = 40, MW = 16, MH = 9;
  Pool pool(2);
  const WorkPicture a = edges(W, H), b = edges(W, H, 1);
  auto one = figure(MW, MH), two = figure(MW, MH, 3);
  struct Step {
    const char* what;
    const WorkPicture* picture;
    bool same;
    Background bg;
  } steps[] = {
      {"first frame, strong", &a, false, treatment(2, 0, one, MW, MH, 1)},
      {"a new mask on the same frame", &a, true, treatment(2, 0, two, MW, MH, 2)},
      {"light on the same frame", &a, true, treatment(1, 0, two, MW, MH, 2)},
      {"touch-up added", &a, true, treatment(1, 0.8f, two, MW, MH, 2)},
      {"the next frame, touch-up off", &b, false, treatment(1, 0, two, MW, MH, 2)},
      {"touch-up on again on that frame", &b, true, treatment(1, 0.8f, two, MW, MH, 2)},
      {"strong again on that frame", &b, true, treatment(2, 0.8f, one, MW, MH, 3)},
  };
  BackgroundWork kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    WorkPicture got = *s.picture, want = *s.picture;
    background_treatment(got, s.bg, kept, s.same, true, &pool);
    BackgroundWork fresh;
    background_treatment(want, s.bg, fresh, false, true, &pool);
    EXPECT_EQ(got.px, want.px);
  }
}

// While Program is short of time the blur of one picture serves the next, never a third, and everything
// else (the person, the touch-up, a changed treatment) is the new picture's own.
TEST(BackgroundTreatment, UnderPressureOneBlurServesTwoPicturesAtMost) {
  const uint32_t W = 160, H = 40, MW = 16, MH = 9;
  Pool pool(2);
  const WorkPicture p[] = {edges(W, H), edges(W, H, 1), edges(W, H, 2), edges(W, H, 3), edges(W, H, 4)};
  auto one = figure(MW, MH), two = figure(MW, MH, 3);
  // `picture` treated with the blur of `blurred_from` (itself when they are the same).
  auto treated = [&](const WorkPicture& picture, const WorkPicture& blurred_from, const Background& bg) {
    BackgroundWork w;
    WorkPicture first = blurred_from, got = picture;
    background_treatment(first, bg, w, false, true, &pool);
    w.soft = false;
    background_treatment(got, bg, w, true, true, &pool);
    return got;
  };
  struct Step {
    const char* what;
    int picture;
    bool same, may_lag;
    Background bg;
    int blurred_from;
  } steps[] = {
      {"first frame", 0, false, false, treatment(2, 0, one, MW, MH, 1), 0},
      {"the next, pressed: the blur before serves", 1, false, true, treatment(2, 0, one, MW, MH, 1), 0},
      {"the one after, still pressed: blurred again", 2, false, true, treatment(2, 0, two, MW, MH, 2), 2},
      {"that frame drawn again", 2, true, true, treatment(2, 0, two, MW, MH, 2), 2},
      {"a frame with the touch-up, pressed", 3, false, true, treatment(2, 0.8f, two, MW, MH, 2), 2},
      {"that frame drawn again: still the same blur", 3, true, true, treatment(2, 0.8f, two, MW, MH, 2), 2},
      {"the next: blurred again", 4, false, true, treatment(2, 0, two, MW, MH, 2), 4},
      {"light on a new frame, pressed: a blur of its own", 0, false, true, treatment(1, 0, two, MW, MH, 2), 0},
      {"not pressed: blurred again", 1, false, false, treatment(1, 0, two, MW, MH, 2), 1},
  };
  BackgroundWork kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    WorkPicture got = p[s.picture];
    background_treatment(got, s.bg, kept, s.same, true, &pool, s.may_lag);
    EXPECT_EQ(got.px, treated(p[s.picture], p[s.blurred_from], s.bg).px);
  }
}

}  // namespace
}  // namespace raster::background_test

namespace compositor::background_test {
namespace {

constexpr uint32_t kW = 192, kH = 108;  // a tenth of 1920: the strong blur reaches about 8 pixels

std::vector<uint8_t> video(uint32_t seed) {
  std::vector<uint8_t> v(size_t(kW) * kH * 3 / 2);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) v[y * kW + x] = uint8_t(16 + (x * 29 + y * 13 + (x / 9) * 70 + seed * 40) % 220);
  for (size_t i = size_t(kW) * kH; i + 1 < v.size(); i += 2) v[i] = uint8_t(40 + (i * 7 + seed) % 170), v[i + 1] = uint8_t(210 - i % 150);
  return v;
}

struct Rig {
  std::unique_ptr<Compositor> c;
  WorkTarget t;
  Rig() {
    auto dev = std::make_shared<raster::Device>("test device", 2);
    auto b = make_backend(dev, kW, kH);
    EXPECT_TRUE(b) << b.error;
    c = std::make_unique<Compositor>(std::move(*b));
    t = *make_target(*dev, kW, kH);
  }
  void show(const std::vector<uint8_t>& v) {
    LayerPicture p;
    p.bytes = v.data(), p.size = v.size(), p.width = kW, p.height = kH;
    c->set_layer_video(1, p);
  }
  std::vector<uint8_t> draw(const DrawPart& part) {
    static const float black[4] = {0, 0, 0, 1};
    c->draw_parts(t.view, kW, kH, {part}, black, nullptr);
    auto pl = t.view->get();
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (uint32_t y = 0; y < kH; ++y) std::memcpy(&out[size_t(y) * kW * 4], pl.data + size_t(y) * pl.pitch, size_t(kW) * 4);
    return out;
  }
};

std::shared_ptr<const raster::Background> background(int blur, float touch, uint64_t seq) {
  auto m = std::make_shared<std::vector<uint8_t>>(size_t(32) * 18);
  for (size_t i = 0; i < m->size(); ++i) (*m)[i] = (i % 32) >= 10 + seq % 7 && (i % 32) < 22 ? 255 : 0;
  auto bg = std::make_shared<raster::Background>();
  bg->blur = blur, bg->touch = touch, bg->mask = m, bg->mask_w = 32, bg->mask_h = 18, bg->mask_seq = seq;
  return bg;
}

TEST(PreparedBackground, AFrameIsPreparedAgainWhenItsPictureOrItsTreatmentChanges) {
  // One compositor drawing the part draw after draw, each draw checked against a compositor that draws it
  // for the first time.
  const auto a = video(0), b = video(1);
  auto region = std::make_shared<protocol::SourceFx>();
  protocol::Region r;
  r.x = 0.1f, r.y = 0.1f, r.w = 0.3f, r.h = 0.3f, r.type = "solid", r.rgb = {1, 0, 0};
  region->regions.push_back(r);
  struct Step {
    const char* what;
    const std::vector<uint8_t>* picture;
    std::shared_ptr<const raster::Background> bg;
    std::shared_ptr<const protocol::SourceFx> fx;
  } steps[] = {
      {"strong blur", &a, background(2, 0, 1), nullptr},
      {"the same frame drawn again", &a, background(2, 0, 1), nullptr},
      {"the next frame", &b, background(2, 0, 1), nullptr},
      {"a new mask", &b, background(2, 0, 2), nullptr},
      {"touch-up added", &b, background(2, 0.6f, 2), nullptr},
      {"the treatment off, a region on", &b, nullptr, region},
      {"the treatment back, the region gone", &b, background(2, 0.6f, 2), nullptr},
      {"the first frame again", &a, background(2, 0.6f, 2), nullptr},
      {"the treatment and a region", &a, background(1, 0, 3), region},
  };
  Rig kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    kept.show(*s.picture);
    DrawPart part;
    part.slot = 1, part.background = s.bg, part.source_fx = s.fx;
    Rig fresh;
    fresh.show(*s.picture);
    EXPECT_EQ(kept.draw(part), fresh.draw(part));
  }
}

}  // namespace
}  // namespace compositor::background_test
