// The rows down of an opaque RGBA picture scaled on the separable path (the portrait pass's Program):
// each level is the scalar form's, the mix of the two scaled rows times 255 plus a half, clamped and
// truncated, whichever vector form the pixel takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "raster/layer_rows.h"

namespace {

using namespace raster::kernels;

// Scaled rows that hold every level and every pair of neighbouring levels, at weights from none to
// whole, upscaled as the portrait's crop is, a little, and at their own size, on spans that end
// mid-vector.
TEST(OpaqueRows, EveryLevelIsTheScalarFormsOfTheMix) {
  constexpr int32_t kTexels = 256;
  std::vector<uint8_t> rows[2];
  for (int r = 0; r < 2; ++r) {
    rows[r].resize(size_t(kTexels) * 4);
    for (int32_t x = 0; x < kTexels; ++x) {
      uint8_t* p = &rows[r][size_t(x) * 4];
      p[0] = uint8_t(x + r * 101), p[1] = uint8_t(255 - x + r * 37), p[2] = uint8_t(x * 73 + r * 11), p[3] = 255;
    }
  }
  for (const int32_t out : {455, 1077, 251}) {
    Taps t;
    build_taps(t, 0, out, 0, float(out), 0, 1, false, kTexels);
    build_rgba_windows(t, kTexels);
    std::vector<float> a[3], b[3];
    for (int c = 0; c < 3; ++c) a[c].resize(size_t(out)), b[c].resize(size_t(out));
    hscale_rgba(rows[0].data(), t, out, a[0].data(), a[1].data(), a[2].data(), nullptr);
    hscale_rgba(rows[1].data(), t, out, b[0].data(), b[1].data(), b[2].data(), nullptr);
    for (const float fy : {0.f, 1.f / 4096, 0.25f, 0.5f, 0.7371f, 0.99999994f, 1.f}) {
      SCOPED_TRACE(testing::Message() << out << " outputs, weight " << fy);
      std::vector<uint8_t> got(size_t(out) * 4), want(size_t(out) * 4);
      rgba_opaque_row(a[0].data(), b[0].data(), a[1].data(), b[1].data(), a[2].data(), b[2].data(), fy, out, got.data());
      for (int32_t x = 0; x < out; ++x) {
        for (int c = 0; c < 3; ++c) {
          const float v = a[c][size_t(x)] + (b[c][size_t(x)] - a[c][size_t(x)]) * fy;
          want[size_t(x) * 4 + size_t(c)] = uint8_t(int32_t(std::min(std::max(v * 255.f + 0.5f, 0.f), 255.f)));
        }
        want[size_t(x) * 4 + 3] = 255;
      }
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
