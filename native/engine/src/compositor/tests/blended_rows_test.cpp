// An NV12 layer below full opacity blended "over" the target straight from its scaled rows: every level
// must be the blend of its taps (vertical taps, BT.709 limited-range conversion, opacity, "over") worked
// out exactly and rounded, give or take where the exact value lies within a rounding of a half; the row
// ends where it is told to, and the first layer blended over the clear it stands for gives the levels
// of the clear drawn first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/layer_rows.h"

namespace {

using namespace raster::kernels;

struct Rng {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float unit() { return float(next() >> 8) / float(1 << 24); }
};

// The level the exact arithmetic gives channel c (0..2 colour, 3 alpha) of pixel x over target pixel o.
double exact_level(const std::vector<float>* rows, int32_t x, float fy, float fc, float op, uint32_t o, int c) {
  auto mix = [&](int k, float w) { return double(rows[k][x]) + (double(rows[k + 1][x]) - double(rows[k][x])) * w; };
  const double Y = mix(0, fy), U = mix(2, fc), V = mix(4, fc);
  const double l = (255 * Y - 16) / 219, cb = (255 * U - 128) / 224, cr = (255 * V - 128) / 224;
  const double rgb[3] = {l + 1.5748 * cr, l - 0.1873 * cb - 0.4681 * cr, l + 1.8556 * cb};
  const double under = double((o >> (8 * c)) & 255);
  const double share = c == 3 ? 255.0 * op : std::clamp(rgb[c], 0.0, 1.0) * op * 255.0;
  return std::min(share + under * (1.0 - op) + 0.5, 255.999);
}

TEST(BlendedRows, EachLevelIsItsTapsBlendedOverTheTarget) {
  struct Case {
    int32_t n;
    float fy, fc, op;
    bool see_through;  // the target's alpha below 255 in places, so the alpha is worked out
  };
  // Short rows and rows that end mid-vector (the masked end), a picture at its own size (fy 0) and scaled
  // ones, the opacities at and near both ends.
  const Case cases[] = {
      {1, 0, 0.25f, 0.5f, false},     {7, 0.3f, 0.75f, 0.3f, true},   {8, 0, 0.75f, 0.999f, false},
      {9, 0.6f, 0, 0.01f, true},      {16, 0.5f, 0.25f, 0.7f, false}, {37, 0, 0.25f, 0.2f, true},
      {1920, 0, 0.75f, 0.4375f, false}, {1003, 0.9f, 0.4f, 0.85f, true}, {40, 0.2f, 0.6f, 1.f, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.n << " pixels, fy " << k.fy << ", fc " << k.fc << ", opacity " << k.op
                                    << (k.see_through ? ", see-through target" : ""));
    Rng rng{uint32_t(k.n * 7919 + int(k.op * 1000))};
    // Levels anywhere in 0..1: well outside the video range too, where the colour is clamped.
    std::vector<float> rows[6];
    for (auto& r : rows) {
      r.resize(size_t(k.n));
      for (auto& v : r) v = rng.unit();
    }
    constexpr int32_t kGuard = 9;  // pixels past the row that must keep their bytes
    std::vector<uint32_t> target(size_t(k.n + kGuard));
    for (auto& p : target) p = rng.next() | (k.see_through && rng.next() % 3 ? 0u : 0xff000000u);
    const std::vector<uint32_t> before = target;
    nv12_blend_row(rows[0].data(), rows[1].data(), k.fy, rows[2].data(), rows[3].data(), rows[4].data(),
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(target.data()));
    int wrong = 0;
    for (int32_t x = 0; x < k.n && wrong < 5; ++x)
      for (int c = 0; c < 4; ++c) {
        const double want = exact_level(rows, x, k.fy, k.fc, k.op, before[size_t(x)], c);
        const int got = int((target[size_t(x)] >> (8 * c)) & 255);
        if (got != int(std::floor(want - 1e-3)) && got != int(std::floor(want + 1e-3))) {
          ADD_FAILURE() << "pixel " << x << " channel " << c << ": " << got << ", exactly " << want;
          ++wrong;
        }
      }
    for (int32_t x = k.n; x < k.n + kGuard; ++x) EXPECT_EQ(target[size_t(x)], before[size_t(x)]) << "pixel " << x;

    // Over the clear it stands for, not read: the levels of the same blend over a row holding the clear.
    const uint32_t clear = k.see_through ? 0x4d996633u : 0xff000000u;
    std::vector<uint32_t> cleared(size_t(k.n + kGuard), clear), filled(size_t(k.n + kGuard), 0x5a5a5a5au);
    nv12_blend_row(rows[0].data(), rows[1].data(), k.fy, rows[2].data(), rows[3].data(), rows[4].data(),
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(cleared.data()));
    nv12_blend_row(rows[0].data(), rows[1].data(), k.fy, rows[2].data(), rows[3].data(), rows[4].data(),
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(filled.data()), &clear);
    EXPECT_TRUE(std::equal(cleared.begin(), cleared.begin() + k.n, filled.begin()));
    EXPECT_TRUE(std::all_of(filled.begin() + k.n, filled.end(), [](uint32_t p) { return p == 0x5a5a5a5au; }));
  }
}

TEST(BlendedRows, NoOpacityLeavesTheTargetAsItWas) {
  Rng rng{99};
  std::vector<float> rows[6];
  for (auto& r : rows) {
    r.resize(45);
    for (auto& v : r) v = rng.unit();
  }
  std::vector<uint32_t> target(45);
  for (auto& p : target) p = rng.next();
  const std::vector<uint32_t> before = target;
  nv12_blend_row(rows[0].data(), rows[1].data(), 0.4f, rows[2].data(), rows[3].data(), rows[4].data(), rows[5].data(),
                 0.25f, 45, 0.f, reinterpret_cast<uint8_t*>(target.data()));
  EXPECT_EQ(target, before);
}

}  // namespace
