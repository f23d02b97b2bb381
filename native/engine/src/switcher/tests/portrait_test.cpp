// The portrait monitor: slot choice with leases, and the ring through the real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <nlohmann/json.hpp>

#include "convert/nv12_converter.h"
#include "switcher/portrait.h"
#include "switcher/tests/engine_proc.h"
#include "sys/texture.h"

namespace {

using namespace engine::switcher;
using nlohmann::json;

// A W x H compositor on a device of its own with `workers`, a picture of noise from `seed` on layer 1.
struct NoiseRig {
  std::shared_ptr<raster::Device> dev;
  std::vector<uint8_t> px;  // the layer's NV12 bytes, kept while the compositor reads them
  std::unique_ptr<compositor::Compositor> comp;
};

NoiseRig noiseRig(uint32_t W, uint32_t H, int workers, uint32_t seed) {
  NoiseRig r;
  r.dev = std::make_shared<raster::Device>("portrait test", workers);
  auto backend = compositor::make_backend(r.dev, W, H);
  if (!backend) {
    ADD_FAILURE() << backend.error;
    return r;
  }
  r.comp = std::make_unique<compositor::Compositor>(std::move(*backend));
  r.px.resize(size_t(W) * H * 3 / 2);
  for (auto& v : r.px) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  r.comp->set_layer_video(1, compositor::LayerPicture{r.px.data(), r.px.size(), nullptr, W, H, false});
  return r;
}

// A portrait part: where in the frame it is cut from and where in the portrait it goes.
compositor::PortraitPart portraitPart(std::array<float, 4> src, std::array<float, 4> dst) {
  compositor::PortraitPart p;
  std::copy(src.begin(), src.end(), p.src), std::copy(dst.begin(), dst.end(), p.dst);
  return p;
}

TEST(Portrait, SlotsAreTakenFromTheStartAndLeasesEndAfterTwoSeconds) {
  const sys::Instant t0 = sys::Instant{} + std::chrono::hours(1);
  std::array<std::optional<sys::Instant>, 12> leases{};
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0), 0);
  EXPECT_EQ(choose_portrait_slot(leases, 17, t0), 5);
  for (int i = 0; i < 12; ++i) leases[size_t(i)] = t0 + std::chrono::milliseconds(10 * i);
  EXPECT_EQ(choose_portrait_slot(leases, 3, t0 + std::chrono::seconds(1)), std::nullopt);
  // A lease of exactly two seconds still holds; a hair more frees it, counted from the start.
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0 + kPortraitLease), std::nullopt);
  EXPECT_EQ(choose_portrait_slot(leases, 0, t0 + kPortraitLease + std::chrono::nanoseconds(1)), 0);
  EXPECT_EQ(choose_portrait_slot(leases, 5, t0 + kPortraitLease + std::chrono::milliseconds(25)), 0);
  leases[7].reset();
  EXPECT_EQ(choose_portrait_slot(leases, 3, t0), 7);
}

// The fill behind the portrait parts: a frame rectangle at 72 pixels wide, darkened and more saturated,
// then blurred; the portrait pass draws it under the parts.
constexpr uint32_t FW = 64, FH = 36;

TEST(Portrait, BlurredFillFromAFrameRectangle) {
  std::vector<uint8_t> frame(FW * FH * 4);
  auto paint = [&](uint8_t r, uint8_t g, uint8_t b, uint32_t x0 = 0, uint32_t x1 = FW) {
    for (uint32_t y = 0; y < FH; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        uint8_t* p = &frame[(y * FW + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      }
  };
  raster::Plane plane{frame.data(), FW * 4, FW, FH, raster::Format::RGBA8};
  // Sizes: the fill keeps the portrait's proportions, at least 2 rows.
  const std::array<float, 4> whole{0, 0, 1, 1};
  struct Size {
    uint32_t w, h, fill_h;
  } sizes[] = {{1080, 1920, 128}, {720, 1280, 128}, {4000, 10, 2}};
  paint(255, 255, 255);
  for (const Size& c : sizes) {
    uint32_t fill_h = 0;
    auto fill = portrait_fill(plane, whole, c.w, c.h, fill_h);
    EXPECT_EQ(fill_h, c.fill_h) << c.w << "x" << c.h;
    EXPECT_EQ(fill.size(), size_t(72) * fill_h * 4);
  }
  // Colours: white becomes 62 % grey; pure red is darkened and pushed further from grey.
  struct Colour {
    uint8_t in[3], out[3];
  } colours[] = {{{255, 255, 255}, {158, 158, 158}}, {{255, 0, 0}, {177, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Colour& c : colours) {
    paint(c.in[0], c.in[1], c.in[2]);
    uint32_t fill_h = 0;
    auto fill = portrait_fill(plane, whole, 1080, 1920, fill_h);
    for (size_t i : {size_t(0), (size_t(64) * 72 + 36) * 4})
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(fill[i + k], c.out[k], 1) << int(c.in[0]) << " channel " << k;
    EXPECT_EQ(fill[3], 255);
  }
  // The rectangle chooses what fills: the left half of a red-left, blue-right frame is red throughout.
  paint(0, 0, 255);
  paint(255, 0, 0, 0, FW / 2);
  uint32_t fill_h = 0;
  auto fill = portrait_fill(plane, {0, 0, 0.5f, 1}, 1080, 1920, fill_h);
  for (uint32_t x : {0u, 36u, 71u}) {
    EXPECT_GT(fill[(64 * 72 + x) * 4], 150) << x;
    EXPECT_EQ(fill[(64 * 72 + x) * 4 + 2], 0) << x;
  }
}

// The portrait pass in order: the fill, the parts over it at full brightness, the bars over those.
// A part drawn smaller than in Program is box-filtered: one-pixel stripes shrunk four times come out
// as their mean grey, where one bilinear sample a pixel would show stripes of their own.
TEST(Portrait, SmallPartsAreBoxFiltered) {
  EXPECT_EQ(portrait_samples({1.f / 1920, 1.f / 1080}, 1920, 1080), 1);       // the same size
  EXPECT_EQ(portrait_samples({0.5625f / 1080, 1.f / 1920}, 1920, 1080), 1);  // a crop scaled up
  EXPECT_EQ(portrait_samples({1.f / 360, 1.f / 202}, 1920, 1080), 3);        // the blur layout on the 360 monitor
  EXPECT_EQ(portrait_samples({1.f / 40, 1.f / 40}, 1920, 1080), 4);          // at most 4 x 4

  // Stripes shrunk 3.75 times: one sample a pixel lands on them at changing phases and shows false
  // stripes; the box filter evens them out toward their mean.
  constexpr uint32_t FW = 60, FH = 16;
  std::vector<uint8_t> frame(size_t(FW) * FH * 4);
  for (uint32_t y = 0; y < FH; ++y)
    for (uint32_t x = 0; x < FW; ++x) {
      uint8_t* p = frame.data() + (size_t(y) * FW + x) * 4;
      p[0] = p[1] = p[2] = (x % 2) ? 255 : 0;
      p[3] = 255;
    }
  const raster::Plane plane{frame.data(), FW * 4, FW, FH, raster::Format::RGBA8};
  const int n = portrait_samples({1.f / 16, 1.f / 4}, FW, FH);
  EXPECT_EQ(n, 2);
  auto worst = [](const std::vector<uint8_t>& px) {
    int w = 0;
    for (size_t i = 0; i < px.size() / 4; ++i) w = std::max(w, std::abs(int(px[i * 4]) - 128));
    return w;
  };
  const auto filtered = portrait_part(plane, {0, 0, 1, 1}, 16, 4, 4);
  const auto single = portrait_part(plane, {0, 0, 1, 1}, 16, 4, 1);
  ASSERT_EQ(filtered.size(), 16u * 4 * 4);
  EXPECT_EQ(filtered[3], 255);
  EXPECT_GT(worst(single), 90);
  EXPECT_LT(worst(filtered), worst(single) / 2);
}

// A part's pixel is the mean of n x n bilinear samples spread evenly over its footprint, each sample
// clamped at the frame's edge, with the channels apart: the part's faster road gives these levels
// exactly, on a detailed frame, for parts that reach past its edges and for every sample count.
TEST(Portrait, PartPixelsAreTheMeanOfTheirFootprintsSamples) {
  constexpr uint32_t W = 97, H = 61;
  std::vector<uint8_t> px(size_t(W) * H * 4);
  uint32_t seed = 11;
  for (auto& v : px) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  const raster::Plane plane{px.data(), W * 4, W, H, raster::Format::RGBA8};
  const auto reference = [&](const std::array<float, 4>& src, uint32_t w, uint32_t h, int n) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    const float su = src[2] / float(w), sv = src[3] / float(h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (int sy = 0; sy < n; ++sy)
          for (int sx = 0; sx < n; ++sx) {
            const float u = src[0] + (float(x) + 0.5f) * su + ((float(sx) + 0.5f) / float(n) - 0.5f) * su;
            const float v = src[1] + (float(y) + 0.5f) * sv + ((float(sy) + 0.5f) / float(n) - 0.5f) * sv;
            const float fx = std::clamp(u * float(W) - 0.5f, 0.f, float(W) - 1);
            const float fy = std::clamp(v * float(H) - 0.5f, 0.f, float(H) - 1);
            const uint32_t x0 = uint32_t(fx), y0 = uint32_t(fy), x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
            const float ax = fx - float(x0), ay = fy - float(y0);
            const uint8_t *r0 = px.data() + size_t(y0) * W * 4, *r1 = px.data() + size_t(y1) * W * 4;
            for (int c = 0; c < 4; ++c) {
              const float top = r0[x0 * 4 + c] + (r0[x1 * 4 + c] - r0[x0 * 4 + c]) * ax;
              const float bottom = r1[x0 * 4 + c] + (r1[x1 * 4 + c] - r1[x0 * 4 + c]) * ax;
              sum[c] += (top + (bottom - top) * ay) / 255.f;
            }
          }
        uint8_t* o = out.data() + (size_t(y) * w + x) * 4;
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp(sum[c] / float(n * n), 0.f, 1.f) * 255.f + 0.5f);
        o[3] = 255;
      }
    return out;
  };
  struct Case {
    std::array<float, 4> src;
    uint32_t w, h;
  } cases[] = {{{0, 0, 1, 1}, 23, 17}, {{0.1f, 0.2f, 0.5f, 0.6f}, 40, 9}, {{-0.1f, 0.7f, 0.4f, 0.5f}, 13, 31}};
  for (const Case& c : cases)
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(portrait_part(plane, c.src, c.w, c.h, n), reference(c.src, c.w, c.h, n))
          << c.w << "x" << c.h << " with " << n << " x " << n << " samples";
}

TEST(Portrait, FillPartsAndBarsDrawnInOrder) {
  auto dev = std::make_shared<raster::Device>("portrait test", 2);
  auto backend = compositor::make_backend(dev, FW, FH);
  ASSERT_TRUE(backend) << backend.error;
  compositor::Compositor comp(std::move(*backend));
  std::vector<uint8_t> red(FW * FH * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
  comp.upload_rgba(1, red.data(), red.size(), FW, FH);
  compositor::DrawPart program;
  program.slot = 1;
  auto& spec = comp.backend().portrait;
  spec.parts.clear();
  compositor::PortraitPart part;
  const float src[4] = {0.25f, 0, 0.5f, 1}, dst[4] = {0, 0.25f, 1, 0.5f};
  std::copy(src, src + 4, part.src);
  std::copy(dst, dst + 4, part.dst);
  spec.parts.push_back(part);
  spec.bars = {{0, 0.7f, 1, 0.05f}};
  constexpr uint32_t PW = 36, PH = 64;
  auto target = compositor::make_target(*dev, PW, PH);
  ASSERT_TRUE(target);
  compositor::WorkTarget frame;
  auto pixel = [&](uint32_t x, uint32_t y) { return target->texture->data + (size_t(y) * PW + x) * 4; };

  // Without a fill the picture outside the part is black.
  ASSERT_FALSE(render_portrait(comp, {program}, FW, FH, frame, target->view, PW, PH));
  EXPECT_EQ(pixel(18, 4)[0], 0);
  EXPECT_EQ(pixel(18, 32)[0], 255);

  spec.blur = std::array<float, 4>{0, 0, 1, 1};
  ASSERT_FALSE(render_portrait(comp, {program}, FW, FH, frame, target->view, PW, PH));
  EXPECT_NEAR(pixel(18, 4)[0], 177, 2);  // red darkened and saturated
  EXPECT_EQ(pixel(18, 4)[1], 0);
  EXPECT_EQ(pixel(18, 4)[3], 255);
  EXPECT_EQ(pixel(18, 32)[0], 255);  // the part, untouched
  EXPECT_EQ(pixel(18, 32)[1], 0);
  EXPECT_NEAR(pixel(18, 46)[1], 230, 2);  // the bar: white at 90 % over the part
}

// A frame drawn only where the layout reads it gives the portrait picture of the whole frame: whatever
// lies outside the rectangle portrait_reads() names is never sampled, for a crop, the fill's rectangle
// and a part drawn smaller (box-filtered, its samples spread past its pixels).
TEST(Portrait, TheFrameIsReadOnlyWherePortraitReadsSays) {
  constexpr uint32_t W = 192, H = 108, PW = 54, PH = 96;
  NoiseRig rig = noiseRig(W, H, 2, 3);
  ASSERT_TRUE(rig.comp);
  const auto& dev = rig.dev;
  compositor::Compositor& comp = *rig.comp;
  compositor::DrawPart program;
  program.slot = 1;
  auto& b = comp.backend();
  auto target = compositor::make_target(*dev, PW, PH);
  ASSERT_TRUE(target);
  const auto part = portraitPart;
  compositor::PortraitSpec crop = compositor::default_portrait_spec(W, H);
  compositor::PortraitSpec fill;
  fill.blur = std::array<float, 4>{0.3f, 0.1f, 0.3f, 0.8f};
  fill.parts = {part({0.35f, 0.2f, 0.3f, 0.5f}, {0, 0.3f, 1, 0.4f})};
  compositor::PortraitSpec small;
  small.parts = {part({0.4f, 0, 0.2f, 1}, {0, 0, 1, 1}), part({0.1f, 0.1f, 0.3f, 0.3f}, {0.6f, 0.05f, 0.3f, 0.1f})};
  static const float kBlack[4] = {0, 0, 0, 1}, kJunk[4] = {1, 0, 1, 1};
  for (const auto* spec : {&crop, &fill, &small}) {
    SCOPED_TRACE(spec == &crop ? "crop" : spec == &fill ? "fill" : "small part");
    b.portrait = *spec;
    const auto reads = compositor::portrait_reads(*spec, W, H, PW, PH);
    ASSERT_TRUE(reads);
    const compositor::WorkTarget frame{b.frame, b.frame_view, W, H};
    compositor::WorkTarget unused;
    auto portrait = [&](const int32_t* cut) {
      dev->clear(b.frame_view, kJunk);
      comp.draw_parts_banded(b.frame_view, W, H, {program}, kBlack, cut, {}, true);
      EXPECT_FALSE(render_portrait(comp, {program}, W, H, unused, target->view, PW, PH, &frame));
      const raster::Plane p = target->view->get();
      std::vector<uint8_t> v;
      for (uint32_t y = 0; y < PH; ++y) v.insert(v.end(), p.data + size_t(y) * p.pitch, p.data + size_t(y) * p.pitch + PW * 4);
      return v;
    };
    const auto whole = portrait(nullptr);
    EXPECT_TRUE(whole == portrait(reads->data()));
  }
}

// The portrait encode's NV12 is drawn a band at a time and converted from each worker's own rows: the
// same bytes as the portrait picture drawn whole and converted, for each kind of layout, with bands that
// end inside parts, bars and a caption, and a picture whose last band is short.
TEST(Portrait, NV12DrawnInBandsIsThePictureConverted) {
  constexpr uint32_t W = 192, H = 108;
  NoiseRig rig = noiseRig(W, H, 3, 7);
  ASSERT_TRUE(rig.comp);
  const auto& dev = rig.dev;
  compositor::Compositor& comp = *rig.comp;
  std::vector<uint8_t> caption(size_t(40) * 10 * 4);
  for (size_t i = 0; i < caption.size(); ++i) caption[i] = uint8_t(i * 37 + 11);
  comp.upload_rgba(400, caption.data(), caption.size(), 40, 10, false);
  compositor::DrawPart program;
  program.slot = 1;
  auto& b = comp.backend();
  const auto part = portraitPart;
  compositor::PortraitSpec fill;
  fill.blur = std::array<float, 4>{0.3f, 0.1f, 0.3f, 0.8f};
  fill.parts = {part({0.35f, 0.2f, 0.3f, 0.5f}, {0, 0.3f, 1, 0.4f})};
  fill.bars = {{0, 0.45f, 1, 0.1f}};
  compositor::PortraitSpec split;
  split.parts = {part({0.2f, 0, 0.3f, 0.5f}, {0, 0, 1, 0.5f}), part({0.5f, 0.5f, 0.3f, 0.5f}, {0, 0.5f, 1, 0.5f}),
                 part({0.1f, 0.1f, 0.6f, 0.6f}, {0.6f, 0.05f, 0.3f, 0.1f})};
  split.bars = {{0, 0.49f, 1, 0.02f}};
  struct Case {
    const char* name;
    compositor::PortraitSpec spec;
    bool caption;
    uint32_t pw, ph;
  } cases[] = {{"crop", compositor::default_portrait_spec(W, H), false, 54, 96},
               {"fill, part and bar", fill, false, 54, 96},
               {"split with a small part", split, false, 54, 96},
               {"crop with a caption, short last band", compositor::default_portrait_spec(W, H), true, 60, 106}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b.portrait = c.spec;
    b.captions[0] = {};
    if (c.caption) b.captions[0] = {b.slots[400].texture, b.slots[400].view, {0.1f, 0.7f, 0.8f, 0.2f}};
    compositor::WorkTarget program_frame;
    auto target = compositor::make_target(*dev, c.pw, c.ph);
    ASSERT_TRUE(target);
    std::vector<uint8_t> whole(size_t(c.pw) * c.ph * 3 / 2, 0);
    ASSERT_FALSE(render_portrait(comp, {program}, W, H, program_frame, target->view, c.pw, c.ph));
    ASSERT_TRUE(convert::convert_rows(target->view->get(), {whole.data(), c.pw, c.pw, c.ph, raster::Format::R8},
                                      {whole.data() + size_t(c.pw) * c.ph, c.pw, c.pw / 2, c.ph / 2, raster::Format::RG8},
                                      c.pw, c.ph, 0, c.ph));
    std::vector<uint8_t> banded(3, 1);
    ASSERT_FALSE(render_portrait_nv12(comp, {program}, W, H, program_frame, c.pw, c.ph, nullptr, banded));
    EXPECT_TRUE(banded == whole);
  }
}

TEST(PortraitEngine, RingOfTwelveAtTheEvenSizeShowsProgramAndWaitsForReleases) {
  using namespace switcher_test;
  EngineProc e({"--width", "64", "--height", "36", "--shm", uniqueBase("portrait")});
  ASSERT_TRUE(e.lineStarting("{\"event\":\"ready\""));
  e.send(R"({"cmd":"composite_set","id":"red","parts":[],"bg":[1,0,0,1]})");
  e.send(R"({"cmd":"switcher_set","program":"red"})");
  e.send(R"({"cmd":"switcher_start","fps_num":30,"fps_den":1})");
  e.send(R"({"cmd":"portrait_monitor","width":91,"height":161})");
  auto l = e.lineStarting("{\"event\":\"portrait_textures\"");
  ASSERT_TRUE(l);
  auto ring = json::parse(*l);
  EXPECT_EQ(ring["width"], 90);
  EXPECT_EQ(ring["height"], 160);
  ASSERT_EQ(ring["handles"].size(), 12u);

  // Twelve pictures, one in each texture in turn, then none while all are lent.
  std::vector<int> order;
  auto first = steady_clock::now();
  while (order.size() < 12) {
    auto f = e.lineStarting("{\"event\":\"monitor_frame\"");
    ASSERT_TRUE(f);
    auto j = json::parse(*f);
    if (j["which"] == "portrait") order.push_back(j["index"]);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  auto tex = sys::openSharedTexture(std::stoull(ring["handles"][3].get<std::string>()));
  ASSERT_TRUE(tex) << tex.error;
  EXPECT_EQ((*tex)->info().width, 90u);
  EXPECT_EQ((*tex)->info().height, 160u);
  const uint8_t* px = (*tex)->data() + size_t(80) * (*tex)->info().rowPitch + 45 * 4;
  EXPECT_GT(px[0], 200);
  EXPECT_LT(px[1], 50);
  EXPECT_LT(px[2], 50);

  e.send(R"({"cmd":"monitor_release","which":"portrait","index":5})");
  auto f = e.lineStarting("{\"event\":\"monitor_frame\"");
  ASSERT_TRUE(f);
  // Slot 0's lease runs out two seconds after it was lent; before that only the released slot is free.
  if (steady_clock::now() - first < milliseconds(1500)) {
    EXPECT_EQ(json::parse(*f)["index"], 5) << *f;
  }

  e.send(R"({"cmd":"portrait_monitor","width":0,"height":0})");
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
