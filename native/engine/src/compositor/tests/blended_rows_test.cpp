// An NV12 layer below full opacity blended "over" the target straight from its scaled rows: every level
// must be the blend of its taps (vertical taps, BT.709 limited-range conversion, opacity, "over") worked
// out exactly and rounded, give or take where the exact value lies within a rounding of a half; the row
// ends where it is told to, and the first layer blended over the clear it stands for gives the levels
// of the clear drawn first. A picture at its own size takes its luma from its plane's texels, wherever
// on the frame it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "compositor/tests/soft_rig.h"
#include "raster/layer_rows.h"

namespace {

using namespace raster::kernels;

struct Rng {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  float unit() { return float(next() >> 8) / float(1 << 24); }
};

// The level the exact arithmetic gives channel c (0..2 colour, 3 alpha) of pixel x over target pixel o;
// the luma from `texels` when given.
double exact_level(const std::vector<float>* rows, const uint8_t* texels, int32_t x, float fy, float fc, float op,
                   uint32_t o, int c) {
  auto mix = [&](int k, float w) { return double(rows[k][x]) + (double(rows[k + 1][x]) - double(rows[k][x])) * w; };
  const double Y = texels ? texels[x] / 255.0 : mix(0, fy), U = mix(2, fc), V = mix(4, fc);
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
    bool texels;       // the luma from the picture's own texels
  };
  // Short rows and rows that end mid-vector (the masked end), a picture at its own size (fy 0) and scaled
  // ones, the opacities at and near both ends.
  const Case cases[] = {
      {1, 0, 0.25f, 0.5f, false, false},      {7, 0.3f, 0.75f, 0.3f, true, false},
      {8, 0, 0.75f, 0.999f, false, false},    {9, 0.6f, 0, 0.01f, true, false},
      {16, 0.5f, 0.25f, 0.7f, false, false},  {37, 0, 0.25f, 0.2f, true, false},
      {1920, 0, 0.75f, 0.4375f, false, false}, {1003, 0.9f, 0.4f, 0.85f, true, false},
      {40, 0.2f, 0.6f, 1.f, true, false},     {3, 0, 0.25f, 0.6f, false, true},
      {8, 0, 0.75f, 0.2f, true, true},        {45, 0, 0.25f, 0.9f, true, true},
      {1920, 0, 0.75f, 0.5f, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.n << " pixels, fy " << k.fy << ", fc " << k.fc << ", opacity " << k.op
                                    << (k.see_through ? ", see-through target" : "") << (k.texels ? ", texels" : ""));
    Rng rng{uint32_t(k.n * 7919 + int(k.op * 1000))};
    // Levels anywhere in 0..1: well outside the video range too, where the colour is clamped.
    std::vector<float> rows[6];
    for (auto& r : rows) {
      r.resize(size_t(k.n));
      for (auto& v : r) v = rng.unit();
    }
    // The texels end their buffer, so a read past the row would be seen by the sanitizers.
    std::vector<uint8_t> texel_row;
    for (int32_t x = 0; k.texels && x < k.n; ++x) texel_row.push_back(uint8_t(rng.next() >> 24));
    texel_row.shrink_to_fit();
    const uint8_t* texels = k.texels ? texel_row.data() : nullptr;
    constexpr int32_t kGuard = 9;  // pixels past the row that must keep their bytes
    std::vector<uint32_t> target(size_t(k.n + kGuard));
    for (auto& p : target) p = rng.next() | (k.see_through && rng.next() % 3 ? 0u : 0xff000000u);
    const std::vector<uint32_t> before = target;
    nv12_blend_row(rows[0].data(), rows[1].data(), k.fy, rows[2].data(), rows[3].data(), rows[4].data(),
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(target.data()), nullptr, texels);
    int wrong = 0;
    for (int32_t x = 0; x < k.n && wrong < 5; ++x)
      for (int c = 0; c < 4; ++c) {
        const double want = exact_level(rows, texels, x, k.fy, k.fc, k.op, before[size_t(x)], c);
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
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(cleared.data()), nullptr, texels);
    nv12_blend_row(rows[0].data(), rows[1].data(), k.fy, rows[2].data(), rows[3].data(), rows[4].data(),
                   rows[5].data(), k.fc, k.n, k.op, reinterpret_cast<uint8_t*>(filled.data()), &clear, texels);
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

constexpr uint32_t kFrameW = 98, kFrameH = 54, kPicW = 64, kPicH = 36;

struct OwnSizeBlend : compositor::SoftRig<kFrameW, kFrameH> {
  void SetUp() override {
    SoftRig::SetUp();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
      // Levels that change from texel to texel in both planes, so a texel taken from the wrong place shows.
      std::vector<uint8_t> v(size_t(kPicW) * kPicH * 3 / 2);
      for (size_t k = 0; k < v.size(); ++k) v[k] = uint8_t(16 + (k * 37 + k / kPicW * 11 + size_t(i) * 90) % 224);
      compositor::LayerPicture p;
      p.bytes = v.data(), p.size = v.size(), p.width = kPicW, p.height = kPicH;
      c->set_layer_video(1 + i, p);
    }
  }
  std::vector<uint8_t> draw(const std::vector<compositor::DrawPart>& parts) {
    static const float black[4] = {0, 0, 0, 1};
    c->draw_parts(t.view, kFrameW, kFrameH, parts, black, nullptr);
    auto pl = t.view->get();
    std::vector<uint8_t> v;
    for (uint32_t y = 0; y < kFrameH; ++y)
      v.insert(v.end(), pl.data + size_t(y) * pl.pitch, pl.data + size_t(y) * pl.pitch + kFrameW * 4);
    return v;
  }
};

TEST_F(OwnSizeBlend, SeeThroughVideoAtItsOwnSizeBlendsLikeTheLookProgram) {
  // The look program with nothing to change samples every pixel step by step, its luma included: the
  // picture at its own size must give its levels, give or take a rounding level, on a whole pixel offset
  // inside the frame, cut by the frame's edges, as the first part over the clear and over another part.
  compositor::DrawPart under;
  under.slot = 2;
  const struct {
    const char* name;
    int32_t x, y;  // the picture's top left pixel
    bool over_part;
  } cases[] = {
      {"inside, over the clear", 10, 7, false},
      {"inside, over a part", 21, 13, true},
      {"cut by the top left corner", -5, -3, true},
      {"cut by the bottom right corner", 50, 30, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    compositor::DrawPart fast;
    fast.slot = 1, fast.opacity = 0.6f;
    fast.dst[0] = float(k.x) / kFrameW, fast.dst[1] = float(k.y) / kFrameH;
    fast.dst[2] = float(kPicW) / kFrameW, fast.dst[3] = float(kPicH) / kFrameH;
    compositor::DrawPart looked = fast;
    looked.look = compositor::PartLook{};
    std::vector<compositor::DrawPart> a, b;
    if (k.over_part) a.push_back(under), b.push_back(under);
    a.push_back(fast), b.push_back(looked);
    const auto got = draw(a), want = draw(b);
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
