// A turned video frame (a frame placed by centre, size and rotation under a look that changes nothing, as
// a transition turns one) checked against the sampler worked out plainly, in double precision, pixel by
// pixel: each pixel centre taken back into the picture, both planes read by the bilinear clamp sampler at
// their own sizes, the limited-range BT.709 conversion, the opacity and "over". A sampler that reads the
// wrong texel, pairs the wrong rows, mixes up the chroma bytes or clamps the edges wrongly shows over a
// detailed picture, at every angle, over opaque, see-through and black backdrops. Pixels whose centres lie on the frame's edge (within a thousandth of a texel) may go
// either way and are not looked at; every other pixel outside the frame must keep the backdrop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "raster/device.h"
#include "raster/layer_draw.h"
#include "raster/pool.h"

namespace {

using namespace raster;

constexpr uint32_t kPicW = 62, kPicH = 38;  // even, as NV12 asks
constexpr uint32_t kOutW = 203, kOutH = 117;  // rows end off every step of eight and sixteen

struct Nv12 {
  std::vector<uint8_t> y, uv;
};

// Detail at every texel: neighbouring levels differ by a lot, in both planes and both chroma bytes.
Nv12 picture() {
  Nv12 p;
  p.y.resize(size_t(kPicW) * kPicH);
  p.uv.resize(size_t(kPicW) * kPicH / 2);
  for (uint32_t y = 0; y < kPicH; ++y)
    for (uint32_t x = 0; x < kPicW; ++x) p.y[y * kPicW + x] = uint8_t(16 + (x * 37 + y * 11 + (x * y) % 23) % 220);
  for (uint32_t y = 0; y < kPicH / 2; ++y)
    for (uint32_t x = 0; x < kPicW / 2; ++x) {
      p.uv[y * kPicW + 2 * x] = uint8_t(30 + (x * 53 + y * 29) % 196);
      p.uv[y * kPicW + 2 * x + 1] = uint8_t(30 + (x * 17 + y * 61 + 90) % 196);
    }
  return p;
}

// The bilinear clamp sample of one byte of a plane at uv, as the layer programs read it.
double sample(const uint8_t* plane, int w, int h, int pitch, int bytes, int b, double u, double v) {
  auto tap = [](double t, int size, int& i0, int& i1) {
    const double f = std::floor(t);
    i0 = std::clamp(int(f), 0, size - 1), i1 = std::clamp(int(f) + 1, 0, size - 1);
    return t - f;
  };
  int x0, x1, y0, y1;
  const double fx = tap(u * w - 0.5, w, x0, x1), fy = tap(v * h - 0.5, h, y0, y1);
  auto at = [&](int x, int y) { return double(plane[y * pitch + x * bytes + b]); };
  const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx, bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

// What the frame is drawn over: opaque colours, colours of alpha below 1, opaque black (the clear a first
// frame finds), opaque black but for every thirteenth pixel (groups of both kinds side by side), and the
// draw's own clear to opaque black over a target holding other bytes (the frame drawn first over it).
enum class Under { Colours, SeeThrough, Black, MostlyBlack, Clear };

struct Case {
  float angle, scale, opacity;
  Under under;
};

// The level drawn is the one nearest the plain value, give or take the float sampler's own rounding (a
// tenth of a level allowed).
TEST(TurnedFrame, EveryPixelIsThePlainSamplersRounded) {
  Nv12 pic = picture();
  using U = Under;
  const Case cases[] = {
      {0.3f, 1.0f, 0.6f, U::Colours},    {-0.09f, 1.6f, 0.85f, U::Colours}, {0.9f, 0.7f, 1.f, U::Colours},
      {2.5f, 1.2f, 0.4f, U::SeeThrough}, {-1.4f, 0.5f, 0.7f, U::Colours},   {0.02f, 1.45f, 1.f, U::SeeThrough},
      {3.1f, 1.0f, 0.55f, U::Colours},   {0.02f, 1.45f, 0.7f, U::Black},    {0.3f, 1.0f, 0.85f, U::MostlyBlack},
      {-0.09f, 1.6f, 1.f, U::Black},     {0.9f, 0.7f, 0.6f, U::Black},      {2.5f, 1.2f, 0.4f, U::MostlyBlack},
      {0.02f, 1.45f, 0.7f, U::Clear},    {0.3f, 1.0f, 1.f, U::Clear},       {0.9f, 0.7f, 0.6f, U::Clear},
      {-1.4f, 0.5f, 0.7f, U::Clear},     {3.1f, 1.0f, 1.2f, U::Clear},
      // Drawn smaller than the picture: more than one texel a pixel, across a row that climbs little.
      {0.05f, 0.3f, 0.8f, U::Colours},   {0.2f, 0.45f, 0.6f, U::SeeThrough}, {0.1f, 0.45f, 1.f, U::Clear},
  };
  Pool pool(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " rad, " + std::to_string(c.scale) + " x, opacity " + std::to_string(c.opacity) +
                 ", backdrop " + std::to_string(int(c.under)));
    std::vector<uint8_t> backdrop(size_t(kOutW) * kOutH * 4);
    for (size_t i = 0; i < backdrop.size(); ++i) {
      const bool black = c.under == U::Black || c.under == U::Clear || (c.under == U::MostlyBlack && i / 4 % 13 != 0);
      if (i % 4 == 3) backdrop[i] = uint8_t(c.under == U::SeeThrough ? 90 + i % 100 : 255);
      else backdrop[i] = black ? 0 : uint8_t((i * 29) % 251);
    }
    std::vector<uint8_t> out = backdrop;
    if (c.under == U::Clear)
      for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 13 + 7);
    LayerDraw d;
    d.tex = Plane{pic.y.data(), kPicW, kPicW, kPicH, Format::R8};
    d.tex_uv = Plane{pic.uv.data(), kPicW, kPicW / 2, kPicH / 2, Format::RG8};
    d.two_plane = true;
    d.program = PixelProgram::Look;
    d.mode = LayerMode::Placed;
    d.opacity = c.opacity;
    // Centred a little off the target's centre, in a placement space twice the target's size.
    const float cx = 2 * (kOutW * 0.47f), cy = 2 * (kOutH * 0.52f), hw = 2 * (kPicW * c.scale), hh = 2 * (kPicH * c.scale);
    d.place = Placement{cx, cy, hw, hh, std::cos(c.angle), std::sin(c.angle), 2.f * kOutW, 2.f * kOutH};
    static const float kBlack[4] = {0, 0, 0, 1};
    draw_layers(pool, Plane{out.data(), kOutW * 4, kOutW, kOutH, Format::RGBA8}, {d}, nullptr,
                c.under == U::Clear ? kBlack : nullptr);

    // The frame's corner (0, 0) and its two sides in target pixels; each pixel centre back into the
    // picture's unit square.
    const double cs = std::cos(double(c.angle)), sn = std::sin(double(c.angle));
    const double ax = 2.0 * hw / 2, ay = 2.0 * hh / 2;  // out units to pixels: the placement space is twice the target
    const double m00 = cs * ax, m01 = -sn * ay, m10 = sn * ax, m11 = cs * ay;
    const double tx = (cx - cs * hw + sn * hh) / 2, ty = (cy - sn * hw - cs * hh) / 2;
    const double det = m00 * m11 - m01 * m10;
    int inside = 0, edge_seen = 0;
    for (uint32_t y = 0; y < kOutH; ++y)
      for (uint32_t x = 0; x < kOutW; ++x) {
        const double px = x + 0.5 - tx, py = y + 0.5 - ty;
        const double u = (m11 * px - m01 * py) / det, v = (-m10 * px + m00 * py) / det;
        const uint8_t* got = &out[(size_t(y) * kOutW + x) * 4];
        const uint8_t* under = &backdrop[(size_t(y) * kOutW + x) * 4];
        const double e = 1e-3 / kPicW;
        if (u < -e || u > 1 + e || v < -e || v > 1 + e) {
          for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], under[k]) << "outside the frame at " << x << ", " << y;
          continue;
        }
        if (u < e || u > 1 - e || v < e || v > 1 - e) continue;
        ++inside;
        // Within two texels of a side: where the sampler clamps.
        edge_seen += u * kPicW < 2 || (1 - u) * kPicW < 2 || v * kPicH < 2 || (1 - v) * kPicH < 2;
        const double Y = sample(pic.y.data(), kPicW, kPicH, kPicW, 1, 0, u, v);
        const double Cb = sample(pic.uv.data(), kPicW / 2, kPicH / 2, kPicW, 2, 0, u, v);
        const double Cr = sample(pic.uv.data(), kPicW / 2, kPicH / 2, kPicW, 2, 1, u, v);
        const double l = (Y - 16) / 219, cb = (Cb - 128) / 224, cr = (Cr - 128) / 224;
        const double rgb[3] = {std::clamp(l + 1.5748 * cr, 0.0, 1.0), std::clamp(l - 0.1873 * cb - 0.4681 * cr, 0.0, 1.0),
                               std::clamp(l + 1.8556 * cb, 0.0, 1.0)};
        const double op = c.opacity;
        for (int k = 0; k < 4; ++k) {
          const double src = k < 3 ? rgb[k] * op : op;
          const double want = std::clamp(src * 255 + under[k] * (1 - op), 0.0, 255.0);
          const int diff = int(std::lround(std::fabs(got[k] - want) * 1000));  // thousandths of a level
          ASSERT_LE(diff, 600) << "channel " << k << " at " << x << ", " << y << ": " << int(got[k]) << " for " << want;
        }
      }
    EXPECT_GT(inside, 400);     // the frame is drawn at all
    EXPECT_GT(edge_seen, 40);   // and its clamped edges were looked at
  }
}

}  // namespace
