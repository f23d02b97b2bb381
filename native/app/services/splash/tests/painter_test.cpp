/*
 * Checks the splash's drawing from the bottom up: first the pure timing functions, then whole
 * frames read back pixel by pixel. The frame tests build a Frame with shown(), draw it on a 480 by
 * 300 Canvas and compare channel values at places taken from the painter's own layout, so they
 * follow the layout if it moves. Thresholds are used in place of exact colours, except where two
 * drawings must match. The last test goes through paintFrame to cover the recovery from a broken
 * surface.
 */
#include "app/services/splash/painter.h"
#include "app/services/splash/splash.h"
#include "sys/tests/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

namespace tavonel::splash {
namespace {

TEST(SplashCurves, EaseKeyframesAndGlows) {
  for (Curve c : {Curve::Linear, Curve::EaseOut, Curve::Settle, Curve::Overshoot, Curve::Exit}) {
    EXPECT_EQ(ease(c, -1), 0);
    EXPECT_EQ(ease(c, 0), 0);
    EXPECT_EQ(ease(c, 1), 1);
  }
  EXPECT_NEAR(ease(Curve::Linear, 0.3f), 0.3f, 1e-3);
  EXPECT_GT(ease(Curve::Overshoot, 0.6f), 1.0f);  // overshoots before it settles
  EXPECT_NEAR(ease(Curve::EaseInOut, 0.5f), 0.5f, 1e-3);

  // Two keys share time 1, so the value jumps there from 20 to 30. Halfway through the first span
  // gives 15 and halfway through the last gives 35; at the jump itself a span of zero length must
  // not lead to a division by zero.
  const Track t = {{0, 10}, {1, 20}, {1, 30}, {2, 40}};
  EXPECT_EQ(keyframes(t, -5, Curve::Linear), 10);
  EXPECT_EQ(keyframes(t, 9, Curve::Linear), 40);
  EXPECT_NEAR(keyframes(t, 0.5f, Curve::Linear), 15, 1e-3);
  EXPECT_TRUE(std::isfinite(keyframes(t, 1, Curve::Linear)));  // two keys at one time
  EXPECT_NEAR(keyframes(t, 1.5f, Curve::Linear), 35, 1e-3);

  const std::vector<Glow> from = {{2, 1, 1, 1, 0.1f}}, to = {{8, 0, 1, 0, 0.5f}};
  std::vector<Glow> out = {{99, 0, 0, 0, 0}};
  // Before the start time the call returns false and leaves the output as it was, which the radius
  // of 99 shows.
  EXPECT_FALSE(pulseGlows(1, 2, from, to, out));
  EXPECT_EQ(out[0].radius, 99);
  ASSERT_TRUE(pulseGlows(2, 2, from, to, out));
  EXPECT_NEAR(out[0].radius, 2, 1e-3);
  // One pulse lasts 4.2 s: after 2.1 s the glow has reached the second set (radius 8), and at the
  // end it is back at the first (radius 2). The last sample is taken just before the end.
  ASSERT_TRUE(pulseGlows(2 + 2.1f, 2, from, to, out));
  EXPECT_NEAR(out[0].radius, 8, 1e-3);
  EXPECT_NEAR(out[0].red, 0, 1e-3);
  ASSERT_TRUE(pulseGlows(2 + 4.2f - 1e-4f, 2, from, to, out));
  EXPECT_NEAR(out[0].radius, 2, 0.01);
}

// A painter at the window's size with the pixels it drew.
struct Canvas {
  Painter p{false};
  systest::TempFolder dir{"tvsplash-png"};
  // EXPECT is used because a fatal ASSERT returns from its function, which gtest does not allow in
  // a constructor.
  Canvas() { EXPECT_TRUE(p.init(480, 300, 1)); }
  void draw(const Frame& f, const std::string& name) {
    ASSERT_TRUE(p.frame(f));
    const std::string file = (dir / (name + ".png")).string();
    ASSERT_EQ(cairo_surface_write_to_png(p.surface(), file.c_str()), CAIRO_STATUS_SUCCESS);
    // Checks run on the PNG as written, as a viewer would see it.
    cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    cairo_t* cr = cairo_create(p.surface());
    cairo_set_source_surface(cr, png, 0, 0);
    // SOURCE replaces the pixels, alpha included; the default operator would blend the PNG over
    // the frame already there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
  }
  // Red, green and blue of a pixel.
  std::array<int, 3> at(double x, double y) const {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(p.surface());
    const uint8_t* d = cairo_image_surface_get_data(p.surface());
    const int stride = cairo_image_surface_get_stride(p.surface());
    const uint8_t* px = d + static_cast<int>(y) * stride + static_cast<int>(x) * 4;
    // A pixel takes four bytes, stored as blue, green, red on a little-endian machine, so red is
    // at offset 2. The coordinates are not checked and must lie inside the surface.
    return {px[2], px[1], px[0]};
  }
  // The highest single channel in the rectangle, whose right and bottom edges are excluded; an
  // empty rectangle gives 0.
  int brightest(double x0, double y0, double x1, double y1) const {
    int best = 0;
    for (double y = y0; y < y1; ++y)
      for (double x = x0; x < x1; ++x) {
        auto c = at(x, y);
        best = std::max({best, c[0], c[1], c[2]});
      }
    return best;
  }
};

Frame shown(float elapsed, float progress, std::string status = "Starting the video engine\u2026") {
  Frame f;
  f.elapsed = elapsed;
  f.status = std::move(status);
  f.version = "3.0.2";
  f.statusAge = 50;
  f.progress = progress;
  f.barVisibility = 0;
  return f;
}

TEST(SplashPainter, AtTheFirstFrameOnlyTheBackgroundShows) {
  Canvas c;
  ASSERT_TRUE(c.p.lettersFound());
  // Progress is already 40 here, so the bar too has to stay hidden at time 0.
  c.draw(shown(0, 40), "first");
  // The dark background's gradient runs from (15, 24, 32) at the centre to (7, 10, 14).
  EXPECT_LE(c.brightest(0, 0, 480, 300), 32);
  // Once everything has come in, the wordmark and the text are there.
  c.draw(shown(5, 40), "later");
  EXPECT_GT(c.brightest(0, 0, 480, 300), 200);
}

TEST(SplashPainter, TheBarFillsWithProgressAndNeverPastItsEnd) {
  Canvas c;
  const Painter::Layout l = c.p.layout();
  // A point 95% along the bar is bare track at 0 percent and filled at 100, so one pixel tells the
  // two apart.
  const double y = l.barTop + 1.5, nearEnd = l.left + 0.95 * l.barWidth;
  c.draw(shown(5, 0), "empty");
  EXPECT_LE(c.at(nearEnd, y)[2], 60) << "only the track";
  c.draw(shown(5, 100), "full");
  auto full = c.at(nearEnd, y);
  EXPECT_GT(full[2], 180) << "the bar's blue end";
  EXPECT_GT(c.at(l.left + 2, y)[1], 150) << "the bar's green start";
  // Progress above 100 must draw like 100: the same pixel near the end, and nothing bright from 3
  // to 12 pixels beyond it.
  c.draw(shown(5, 250), "over");
  EXPECT_EQ(c.at(nearEnd, y), full);
  EXPECT_LE(c.brightest(l.left + l.barWidth + 3, y - 1, l.left + l.barWidth + 12, y + 2), 40);
}

TEST(SplashPainter, ALongStatusEndsInAnEllipsisBeforeThePercentage) {
  Canvas c;
  const Painter::Layout l = c.p.layout();
  const std::string longText(200, 'W');
  const double pw = c.p.textWidth("40%", kLabel, 0.08, true);
  // The status may use the bar's width less the percentage and a gap of 16 pixels. The check of
  // the gap below leaves out 2 pixels on either side, so 12 stay under test.
  const double room = l.barWidth - pw - 16;
  const std::string fitted = c.p.fitText(longText, kLabel, 0.16, room);
  // The ellipsis is three bytes in UTF-8; a shorter string would make the substr below throw.
  ASSERT_GE(fitted.size(), 3u);
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "\u2026");
  EXPECT_LE(c.p.textWidth(fitted, kLabel, 0.16, false), room);
  EXPECT_EQ(c.p.fitText("Ready", kLabel, 0.16, room), "Ready");

  c.draw(shown(5, 40, longText), "long");
  const double top = l.textTop, bottom = l.textTop + c.p.labelLineHeight;
  EXPECT_GT(c.brightest(l.left, top, l.left + 60, bottom), 120) << "the status is drawn";
  // The gap between the status line and the percentage stays clear.
  EXPECT_LE(c.brightest(l.left + room + 2, top, l.left + l.barWidth - pw - 2, bottom), 40);
  EXPECT_GT(c.brightest(l.left + l.barWidth - pw, top, l.left + l.barWidth, bottom), 100) << "the percentage";
}

TEST(SplashPainter, AFrameThatFailsBuildsThePainterAnewAndTheNextFrameDraws) {
  Canvas fresh, renewed;
  // Drawn straight through the painter, without the PNG step of draw(), just as the renewed one
  // is, so the two surfaces can be compared exactly.
  ASSERT_TRUE(fresh.p.frame(shown(5, 40)));
  // A surface that is gone under the painter: everything drawn into it fails from then on.
  cairo_surface_finish(renewed.p.surface());
  bool works = true;
  // The failing call rebuilds the painter before it returns, but this frame is lost; only the next
  // call draws.
  EXPECT_FALSE(paintFrame(renewed.p, shown(5, 40), 480, 300, 1, works)) << "the failed frame is not shown";
  EXPECT_TRUE(works);
  EXPECT_TRUE(paintFrame(renewed.p, shown(5, 40), 480, 300, 1, works));
  // Every second pixel in both directions is compared, 240 * 150 = 36000 in all.
  int differing = 0;
  for (int y = 0; y < 300; y += 2)
    for (int x = 0; x < 480; x += 2) differing += renewed.at(x, y) != fresh.at(x, y);
  EXPECT_EQ(differing, 0) << "the same frame as a painter that never failed";
  EXPECT_GT(renewed.brightest(0, 0, 480, 300), 200) << "the wordmark and the text are there";
}

}  // namespace
}  // namespace tavonel::splash
