// The design-system page in a real SDL2/OpenGL window on a private virtual display: drawn in the dark
// and the light theme, read back from the frame buffer, and its pixels compared with the tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/kit/design_system.h"
#include "app/ui/kit/tests/screen_window.h"
#include "app/ui/kit/theme.h"

using namespace tavonel::ui::kit;

namespace {

constexpr int kWidth = 1160, kHeight = 1400;

uint32_t pixel(const std::vector<uint8_t>& rgb, int x, int y) {
  const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

std::map<uint32_t, int> histogram(const std::vector<uint8_t>& rgb) {
  std::map<uint32_t, int> h;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ++h[pixel(rgb, x, y)];
  return h;
}

class DesignSystemScreen : public kittest::ScreenWindowTest<::testing::TestWithParam<bool>> {
 protected:
  DesignSystemScreen() : ScreenWindowTest(kWidth, kHeight, "Design system") {}
};

}  // namespace

TEST_P(DesignSystemScreen, SampledPixelsMatchTheThemeTokens) {
  const bool light = GetParam();
  applyTheme(light, kDefaultAccent);
  // The page as a page body filling the window, over magenta (which no token is).
  std::vector<uint8_t> rgb = window->draw(
      [&] { window->fill("Design system", [] { tavonel::ui::drawDesignSystem(ImGui::GetContentRegionAvail().x); }); },
      0xff00ff);
  std::map<uint32_t, int> counts = histogram(rgb);

  // The page margin (64 units each side at this width) shows the window background.
  EXPECT_EQ(pixel(rgb, 20, kHeight / 2), tokens.bg);
  EXPECT_EQ(pixel(rgb, kWidth - 20, kHeight / 2), tokens.bg);

  // Every swatch band (162 x 56 units) shows its token's current value.
  const uint32_t swatches[] = {tokens.bg2,  tokens.panel, tokens.panel2, tokens.raise, tokens.line,
                               tokens.text, tokens.textDim, tokens.textFaint, tokens.primary, tokens.pgm,
                               tokens.live, tokens.warn,  tokens.info};
  for (uint32_t c : swatches) EXPECT_GE(counts[c], 140 * 50) << std::hex << c;

  const uint32_t darkOnly[] = {0x1b222b, 0x13a58b, 0xe5484d, 0x4c9aff, 0x222a35};
  const uint32_t lightOnly[] = {0xeef0f3, 0x108b75, 0xd4373d, 0x2563eb, 0xf4f6f8};
  for (uint32_t c : light ? darkOnly : lightOnly) EXPECT_EQ(counts[c], 0) << std::hex << c;
  for (uint32_t c : light ? lightOnly : darkOnly) EXPECT_GT(counts[c], 0) << std::hex << c;
  applyTheme(false, kDefaultAccent);
}

INSTANTIATE_TEST_SUITE_P(Themes, DesignSystemScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Light" : "Dark"; });
