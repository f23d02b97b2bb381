// Where a picture lands in the Program frame under each fit mode.
#include <gtest/gtest.h>

#include <cmath>

#include "switcher/composer.h"

namespace engine::switcher {
namespace {

TEST(FitRect, ModesAndOverlays) {
  struct {
    uint8_t mode;
    bool overlay;
    uint32_t w, h, W, H;
    std::array<float, 4> want;
  } cases[] = {
      {1, false, 960, 720, 1280, 720, {0, -1.0f / 6, 1, 4.0f / 3}},  // cover crops top and bottom
      {0, false, 960, 720, 1280, 720, {0.125f, 0, 0.75f, 1}},        // contain pillarboxes
      {2, false, 960, 720, 1280, 720, {0, 0, 1, 1}},                 // stretch fills
      {2, true, 960, 720, 1280, 720, {0.125f, 0, 0.75f, 1}},         // an overlay is always contained
      {1, true, 1280, 360, 1280, 720, {0, 0.25f, 1, 0.5f}},
      {1, false, 0, 720, 1280, 720, {0, 0, 1, 1}},                   // cover of an unknown size: whole frame
      {0, false, 1920, 1080, 1920, 1080, {0, 0, 1, 1}},
  };
  for (auto& c : cases) {
    auto r = fit_rect(c.mode, c.overlay, c.w, c.h, c.W, c.H);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(r[i], c.want[i], 1e-4) << int(c.mode) << " " << c.w << "x" << c.h << " [" << i << "]";
  }
}

}  // namespace
}  // namespace engine::switcher
