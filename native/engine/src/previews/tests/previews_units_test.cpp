// The pieces of the previews and the compositor's small pictures, on the software device: placement in
// a cell, the bars, the cell write, read-backs that never wait, thumbnail cells and the grid's turns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "compositor/compositor.h"
#include "compositor/layers.h"
#include "core/sections.h"
#include "previews/previews.h"
#include "raster/device.h"
#include "sys/texture.h"

namespace {

using compositor::Compositor;
using compositor::DrawPart;
using engine::previews::Rect;

std::unique_ptr<Compositor> make(uint32_t w = 64, uint32_t h = 36) {
  auto dev = std::make_shared<raster::Device>("t", 1);
  auto b = compositor::make_backend(dev, w, h);
  if (!b) return nullptr;
  return std::make_unique<Compositor>(std::move(*b));
}

// A flat RGBA picture in a layer slot.
void fill_layer(Compositor& c, uint64_t slot, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  c.upload_rgba(slot, px.data(), px.size(), w, h);
}

DrawPart whole(uint64_t slot) {
  DrawPart p;
  p.slot = slot;
  return p;
}

void expect_rect(const Rect& got, const Rect& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

TEST(PreviewsPlacement, PeriodsFitsAndInspection) {
  using namespace engine::previews;
  for (auto [fps, ms] : {std::pair<uint32_t, uint32_t>{15, 66}, {0, 1000}, {1, 1000}, {30, 33}, {120, 33}})
    EXPECT_EQ(period_ms(fps), ms) << fps;
  expect_rect(letterbox(640, 480, 480, 270), {0.125f, 0, 0.75f, 1});
  expect_rect(fit(0, 640, 480, 480, 270), {0.125f, 0, 0.75f, 1});
  expect_rect(fit(7, 640, 480, 480, 270), {0.125f, 0, 0.75f, 1});  // unknown modes fit
  expect_rect(fit(1, 640, 480, 480, 270), {0, -1.0f / 6, 1, 4.0f / 3});
  expect_rect(fit(1, 0, 0, 480, 270), {0, 0, 1, 1});
  expect_rect(fit(2, 640, 480, 480, 270), {0, 0, 1, 1});
  engine::Inspection feed{"cam", false, true, 1};
  DrawPart p = inspect_part(feed, 7, 640, 480, 480, 270, 2);  // the feed is shown whole whatever the fit
  EXPECT_EQ(p.slot, 7u);
  expect_rect({p.dst[0], p.dst[1], p.dst[2], p.dst[3]}, {0.125f, 0, 0.75f, 1});
  engine::Inspection finished{"cam", false, false, 1};
  p = inspect_part(finished, 7, 640, 480, 480, 270, 2);
  expect_rect({p.dst[0], p.dst[1], p.dst[2], p.dst[3]}, {0, 0, 1, 1});

  // Through a look: its crop decides the frame; the feed's copy still fits whole. A look with an
  // effect chain is prepared before it is drawn.
  auto fx = std::make_shared<protocol::SourceFx>();
  fx->look = protocol::Look{};
  fx->look->consts.assign(52, 0.f);
  fx->look->crop = {0, 0, 320, 0};
  fx->look->effects.push_back(protocol::Effect{"flip", {1, 0, 0, 0}, "", {0, 0}, ""});
  p = inspect_part(finished, 7, 640, 480, 480, 270, 1, fx);
  ASSERT_TRUE(p.look.has_value());
  EXPECT_FLOAT_EQ(p.look->params.crop[2], 0.5f);
  expect_rect({p.dst[0], p.dst[1], p.dst[2], p.dst[3]}, {0, -5.0f / 6, 1, 8.0f / 3});
  EXPECT_EQ(p.source_fx, fx);
  p = inspect_part(feed, 7, 640, 480, 480, 270, 1, fx);
  expect_rect({p.dst[0], p.dst[1], p.dst[2], p.dst[3]}, {0.3125f, 0, 0.375f, 1});
}

TEST(PreviewsPlacement, BarsAndTheGreyRamp) {
  auto px = engine::previews::bars_picture();
  ASSERT_EQ(px.size(), 640u * 360 * 4);
  auto at = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = px.data() + (size_t(y) * 640 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const std::array<std::array<int, 4>, 7> bars = {{{191, 191, 191, 255}, {191, 191, 0, 255}, {0, 191, 191, 255},
                                                   {0, 191, 0, 255}, {191, 0, 191, 255}, {191, 0, 0, 255},
                                                   {0, 0, 191, 255}}};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(at(k * 640 / 7 + 10, 100), bars[k]) << k;
  EXPECT_EQ(at(639, 270), bars[6]);  // row 270 is still bars
  const int ramp[6] = {0, 51, 102, 153, 204, 255};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(at(k * 640 / 6 + 5, 271)[0], ramp[k]) << k;
}

// While Program's ticks are pressed the thumbnails wait, but never more than a second.
TEST(PreviewsGiveWay, ToAPressedProgramAtMostASecond) {
  constexpr int64_t ms = 1'000'000, t = 100'000 * ms;
  struct Case {
    int64_t pressed, drawn;
    bool gives;
  } cases[] = {
      {0, t - 10 * ms, false},              // Program was never pressed
      {t - 10 * ms, t - 30 * ms, true},     // pressed just now, drawn just now
      {t - 499 * ms, t - 999 * ms, true},   // still pressed, drawn within the second
      {t - 10 * ms, t - 1000 * ms, false},  // a second without a picture: this tick draws
      {t - 10 * ms, 0, false},              // never drawn yet
      {t - 500 * ms, t - 30 * ms, false},   // pressed half a second ago: over
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine::previews::gives_way(c.pressed, c.drawn, t), c.gives) << c.pressed << " " << c.drawn;
}

TEST(PreviewsCell, SequenceEndsTwoAboveAnEvenStartAndOnlyTheCellIsWritten) {
  auto s = engine::create_previews_section("tvn-t-pvcell-" + std::to_string(getpid()), 8, 8);  // 16 x 16
  ASSERT_TRUE(s) << s.error;
  sys::Section& sec = **s;
  EXPECT_EQ(sec.size(), 64u + 66u * 1088u);
  const uint64_t off = 64 + 3 * 1088;
  std::vector<uint8_t> pic(16 * 16 * 4 + 100, 0xAB);  // longer than a cell: only the cell's bytes go
  engine::previews::write_cell(sec, 3, pic);
  EXPECT_EQ(sec.load32(off), 2u);
  EXPECT_EQ(sec.data()[off + 64], 0xAB);
  EXPECT_EQ(sec.data()[off + 64 + 1023], 0xAB);
  EXPECT_EQ(sec.data()[off + 64 + 1024], 0);
  engine::previews::write_cell(sec, 3, pic);
  EXPECT_EQ(sec.load32(off), 4u);
  engine::previews::write_cell(sec, 66, pic);  // past the last cell: nothing
}

TEST(CompositorReadback, CollectedOnALaterCallAtTheAskedSize) {
  auto c = make();
  ASSERT_TRUE(c);
  fill_layer(*c, 1, 8, 8, 255, 0, 0);
  std::vector<uint8_t> out;
  EXPECT_FALSE(c->collect_preview(5, out));  // never started
  auto& dev = *c->backend().device;
  dev.set_map_delay(1);  // the device is "still busy" for one look
  auto r = c->render_preview(5, {whole(1)}, 48, 27, out);
  ASSERT_TRUE(r) << r.error;
  EXPECT_FALSE(*r);
  EXPECT_FALSE(c->collect_preview(5, out));
  ASSERT_TRUE(c->collect_preview(5, out));
  ASSERT_EQ(out.size(), 48u * 27 * 4);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 255);
  EXPECT_FALSE(c->collect_preview(5, out));  // collected once
  dev.set_map_delay(0);
  // A new size replaces the key's copy; the next collect gives the new size.
  ASSERT_TRUE(c->render_preview(5, {whole(1)}, 64, 36, out));
  ASSERT_TRUE(c->collect_preview(5, out));
  EXPECT_EQ(out.size(), 64u * 36 * 4);
  // The waiting read-back: opaque black where nothing is drawn.
  DrawPart half = whole(1);
  half.dst[2] = 0.5f;
  ASSERT_FALSE(c->render_rgba({half}, 32, 18, out));
  ASSERT_EQ(out.size(), 32u * 18 * 4);
  EXPECT_EQ(out[0], 255);
  const uint8_t* right = out.data() + 31 * 4;
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[3], 255);
}

TEST(CompositorThumbGrid, CellsTurnsAndReleases) {
  auto c = make();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->prepare_thumb_back());  // no grid
  std::vector<uint64_t> handles;
  ASSERT_FALSE(c->make_thumb_grid(16, 10, handles));
  ASSERT_EQ(handles.size(), 2u);
  auto tex = sys::openSharedTexture(handles[0]);
  ASSERT_TRUE(tex) << tex.error;
  EXPECT_EQ((*tex)->info().width, 144u);
  EXPECT_EQ((*tex)->info().height, 80u);
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = (*tex)->data() + size_t(y) * (*tex)->info().rowPitch + size_t(x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{0, 0, 0, 255}));  // made opaque black

  fill_layer(*c, 1, 8, 8, 0, 0, 255);
  auto back = c->prepare_thumb_back();
  ASSERT_EQ(back, std::optional<uint32_t>(0));
  DrawPart left = whole(1);
  left.dst[2] = 0.5f;
  ASSERT_FALSE(c->render_thumb_cell(0, 10, left));  // cell 10 of 9 columns: column 1, row 1
  EXPECT_EQ(px(16 + 2, 10 + 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(16 + 12, 10 + 5), (std::array<int, 4>{0, 0, 0, 0}));  // transparent outside the part
  EXPECT_EQ(px(2, 5), (std::array<int, 4>{0, 0, 0, 255}));            // other cells untouched
  ASSERT_FALSE(c->render_thumb_cell(0, 72, left));                   // past the grid: nothing
  c->publish_thumb(0, {10});
  EXPECT_EQ(c->prepare_thumb_back(), std::optional<uint32_t>(1));  // texture 1 starts as a copy of 0
  auto tex1 = sys::openSharedTexture(handles[1]);
  ASSERT_TRUE(tex1);
  EXPECT_EQ((*tex1)->data()[size_t(15) * (*tex1)->info().rowPitch + 18 * 4 + 2], 255);
  c->publish_thumb(1, {});
  EXPECT_FALSE(c->prepare_thumb_back());  // both lent
  c->release_thumb(5);
  EXPECT_FALSE(c->prepare_thumb_back());
  c->release_thumb(0);
  EXPECT_EQ(c->prepare_thumb_back(), std::optional<uint32_t>(0));
}

// Cells about to be drawn are not copied into the back texture first; one that is then not drawn
// after all still shows the front texture's picture once published, and one that is drawn keeps its
// new picture.
TEST(CompositorThumbGrid, CellsNamedForDrawingAreCopiedOnlyWhenNotDrawn) {
  auto c = make();
  ASSERT_TRUE(c);
  std::vector<uint64_t> handles;
  ASSERT_FALSE(c->make_thumb_grid(16, 10, handles));
  auto tex1 = sys::openSharedTexture(handles[1]);
  ASSERT_TRUE(tex1) << tex1.error;
  auto blue_of = [&](uint32_t cell) {
    const uint32_t x = 16 * (cell % 9) + 8, y = 10 * (cell / 9) + 5;
    return (*tex1)->data()[size_t(y) * (*tex1)->info().rowPitch + size_t(x) * 4 + 2];
  };
  fill_layer(*c, 1, 8, 8, 0, 0, 255);
  ASSERT_EQ(c->prepare_thumb_back(), std::optional<uint32_t>(0));
  for (uint32_t cell : {3u, 4u, 5u}) ASSERT_FALSE(c->render_thumb_cell(0, cell, whole(1)));
  c->publish_thumb(0, {3, 4, 5});
  fill_layer(*c, 1, 8, 8, 0, 0, 100);
  // 3 and 4 are named; 4 is drawn with the new picture, 3 is not; 5 is not named.
  ASSERT_EQ(c->prepare_thumb_back({3, 4}), std::optional<uint32_t>(1));
  EXPECT_EQ(blue_of(5), 255);
  ASSERT_FALSE(c->render_thumb_cell(1, 4, whole(1)));
  c->publish_thumb(1, {4});
  EXPECT_EQ(blue_of(3), 255);
  EXPECT_EQ(blue_of(4), 100);
  EXPECT_EQ(blue_of(5), 255);
}

TEST(CompositorMonitors, RingAtTheReducedMonitorSize) {
  using compositor::reduced_monitor_size;
  using P = std::pair<uint32_t, uint32_t>;
  for (auto [in, want] : {std::pair<P, P>{{1920, 1080}, {1280, 720}}, {{1280, 720}, {1280, 720}},
                          {{3840, 2160}, {1280, 720}}, {{720, 1280}, {404, 720}}, {{1080, 1920}, {404, 720}},
                          {{320, 180}, {320, 180}}, {{2, 2}, {2, 2}}})
    EXPECT_EQ(reduced_monitor_size(in.first, in.second), want) << in.first << "x" << in.second;
  auto c = make(1920, 1080);
  ASSERT_TRUE(c);
  std::vector<uint64_t> handles;
  ASSERT_FALSE(c->make_ring(handles));
  ASSERT_EQ(handles.size(), 12u);
  EXPECT_EQ(c->backend().monitor_ring->width, 1280u);
  EXPECT_EQ(c->backend().monitor_ring->height, 720u);
}

}  // namespace
