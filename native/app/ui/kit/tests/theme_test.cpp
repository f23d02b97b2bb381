// Colour tokens, the light-theme mapping, accent derivations and the theme read from settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/theme_settings.h"
#include "app/ui/kit/tests/imgui_harness.h"

using namespace tavonel::ui::kit;

namespace {

// Rounds instead of truncating because n / 255 * 255 can come out just under n as a float, which
// would read one step too low. Alpha is dropped, so the tests check it separately.
uint32_t rgbOf(ImVec4 v) {
  auto c = [](float f) { return uint32_t(std::lround(f * 255.0f)); };
  return (c(v.x) << 16) | (c(v.y) << 8) | c(v.z);
}

// A fresh harness per test gives applyTheme() an ImGui style to write to and starts in the dark
// theme; its destructor returns to dark, so a test may end in the light one.
struct ThemeTest : ::testing::Test {
  kittest::Harness h;
};

}  // namespace

TEST_F(ThemeTest, DarkThemeUsesEveryColourAsGiven) {
  ImVec4 v = colourVec(0x123456, 0.3f);
  EXPECT_FLOAT_EQ(v.x, 0x12 / 255.0f);
  EXPECT_FLOAT_EQ(v.y, 0x34 / 255.0f);
  EXPECT_FLOAT_EQ(v.z, 0x56 / 255.0f);
  EXPECT_FLOAT_EQ(v.w, 0.3f);
  EXPECT_EQ(rgbOf(colourVec(0xe8ecf1)), 0xe8ecf1u);
  // The same faint white that turns navy in the light theme stays white here.
  EXPECT_EQ(rgbOf(colourVec(0xffffff, 0.05f)), 0xffffffu);
  EXPECT_FALSE(lightTheme());
}

TEST_F(ThemeTest, LightThemeMapsDarkLiterals) {
  applyTheme(true, kDefaultAccent);
  // Fatal on failure, since the table below means nothing in the dark theme.
  ASSERT_TRUE(lightTheme());
  struct Case {
    uint32_t in;
    float alpha;
    uint32_t out;
  };
  // The outcome can depend on alpha as well as colour: white at 0.05 is mapped while white at 0.1
  // is not. A near match is also limited to some rows: 0x10141a is one step per channel from the
  // dark background 0x11151b and takes its light value, but 0xe9ecf1, one step from the text
  // colour, stays as it is.
  const Case cases[] = {
      {0xffffff, 0.05f, 0x0f172a},  // faint white overlays become faint navy
      {0xffffff, 0.1f, 0xffffff},   // the light panel itself
      {0xe8ecf1, 1, 0x121820},      // text literal, exact row
      {0xe9ecf1, 1, 0xe9ecf1},      // text rows have no near match
      {0x10141a, 1, 0xeef0f3},      // nearest flagged surface, one step off
      {0x000000, 1, 0x000000},      // nothing within 10
      {0x13a58b, 1, 0x13a58b},      // the accent literal has no row
      {0x0f3d36, 1, 0xd3efe9},      // dark teal tint
      {0x143524, 1, 0xd9f0e3},      // on-air badge fill
      {0x2a3542, 1, 0xe6e9ee},      // equally near rows 4 and 5: the lower row wins
      {0x108b75, 1, 0x108b75},      // the current --primary is a token: untouched
      {0xe5484d, 1, 0xd4373d},      // dark red literal
  };
  for (const Case& c : cases) {
    ImVec4 v = colourVec(c.in, c.alpha);
    EXPECT_EQ(rgbOf(v), c.out) << std::hex << c.in;
    EXPECT_FLOAT_EQ(v.w, c.alpha);
  }
  EXPECT_EQ(colour(0xe8ecf1, 1.0f), IM_COL32(0x12, 0x18, 0x20, 0xff));
}

TEST_F(ThemeTest, AccentVariantsFollowTheTheme) {
  applyTheme(false, 0x13a58b);
  EXPECT_EQ(tokens.primary, 0x13a58bu);
  // Agrees with shading 12% towards white: red 19 + 236 * 0.12 = 47.32, which gives 0x2f.
  EXPECT_EQ(tokens.primaryHover, 0x2fb099u);
  EXPECT_EQ(tokens.primaryTint, 0x06322au);
  applyTheme(true, 0x13a58b);
  // The light theme darkens the accent by 16% instead of using it as given: 19 * 0.84 = 15.96
  // becomes 0x10, and 165 * 0.84 = 138.6 becomes 0x8b.
  EXPECT_EQ(tokens.primary, 0x108b75u);
  EXPECT_EQ(tokens.primaryHover, 0x0e7a67u);
  EXPECT_EQ(tokens.primaryTint, 0xd5efeau);
  EXPECT_EQ(tokens.bg, 0xeef0f3u);
  EXPECT_EQ(tokens.text, 0x121820u);
  EXPECT_EQ(tokens.bg3, 0xd5dae1u);
}

TEST_F(ThemeTest, LightThenDarkRestoresTheDarkValues) {
  // Default-constructed tokens hold the dark values, so a token that the switch back forgot would
  // still show its light value here.
  Tokens initial;
  applyTheme(true, 0x13a58b);
  applyTheme(false, 0x13a58b);
  EXPECT_FALSE(lightTheme());
  EXPECT_EQ(tokens.bg, initial.bg);
  EXPECT_EQ(tokens.bg2, initial.bg2);
  EXPECT_EQ(tokens.panel, initial.panel);
  EXPECT_EQ(tokens.panel2, initial.panel2);
  EXPECT_EQ(tokens.raise, initial.raise);
  EXPECT_EQ(tokens.line, initial.line);
  EXPECT_EQ(tokens.line2, initial.line2);
  EXPECT_EQ(tokens.text, initial.text);
  EXPECT_EQ(tokens.textDim, initial.textDim);
  EXPECT_EQ(tokens.textFaint, initial.textFaint);
  EXPECT_EQ(tokens.pgm, initial.pgm);
  EXPECT_EQ(tokens.pgmTint, initial.pgmTint);
  EXPECT_EQ(tokens.live, initial.live);
  EXPECT_EQ(tokens.warn, initial.warn);
  EXPECT_EQ(tokens.info, initial.info);
  EXPECT_EQ(tokens.bg3, initial.bg3);
  // Compared with the accent passed in, because primary is derived from it.
  EXPECT_EQ(tokens.primary, 0x13a58bu);
}

TEST_F(ThemeTest, StyleColoursComeFromTheTokens) {
  // Points into the current context's style, which applyTheme() rewrites in place, so the one
  // pointer shows the new colours after both switches.
  const ImVec4* c = ImGui::GetStyle().Colors;
  applyTheme(true, 0xff0000);
  EXPECT_EQ(rgbOf(c[ImGuiCol_WindowBg]), 0xeef0f3u);
  EXPECT_EQ(rgbOf(c[ImGuiCol_ChildBg]), 0xffffffu);
  EXPECT_EQ(rgbOf(c[ImGuiCol_FrameBg]), 0xe4e7ebu);
  EXPECT_EQ(rgbOf(c[ImGuiCol_Text]), 0x121820u);
  // Pure red makes the accent easy to tell from the neutral tokens; darkened by 16% it is 255 *
  // 0.84 = 214.2, or 0xd60000.
  EXPECT_EQ(rgbOf(c[ImGuiCol_CheckMark]), shadeColour(0xff0000, false, 0.16f));
  EXPECT_EQ(rgbOf(c[ImGuiCol_ModalWindowDimBg]), 0x0f172au);
  EXPECT_FLOAT_EQ(c[ImGuiCol_ModalWindowDimBg].w, 0.4f);
  EXPECT_FLOAT_EQ(c[ImGuiCol_BorderShadow].w, 0.0f);
  applyTheme(false, 0x13a58b);
  EXPECT_EQ(rgbOf(c[ImGuiCol_WindowBg]), 0x11151bu);
  EXPECT_EQ(rgbOf(c[ImGuiCol_ButtonHovered]), 0x2b3542u);
  EXPECT_EQ(rgbOf(c[ImGuiCol_ScrollbarGrabActive]), 0x9aa5b4u);
  EXPECT_EQ(rgbOf(c[ImGuiCol_NavHighlight]), 0x13a58bu);
  EXPECT_EQ(rgbOf(c[ImGuiCol_ModalWindowDimBg]), 0x05070au);
  EXPECT_FLOAT_EQ(c[ImGuiCol_ModalWindowDimBg].w, 0.66f);
}

TEST(Colours, ShadeAndMix) {
  EXPECT_EQ(shadeColour(0x130000, true, 0.12f) >> 16, 47u);  // 19 + 28.32
  EXPECT_EQ(shadeColour(0xffffff, false, 1.0f), 0x000000u);
  EXPECT_EQ(shadeColour(0x000000, true, 2.0f), 0xffffffu);  // held in 0..255
  // The halfway value 127.5 becomes 127 (0x7f): mixing drops the fraction, whereas shading rounds
  // to the nearest step.
  EXPECT_EQ(mixColour(0x000000, 0xffffff, 0.5f), 0x7f7f7fu);
  EXPECT_EQ(mixColour(0x102030, 0x405060, 0.0f), 0x102030u);
  EXPECT_EQ(mixColour(0x102030, 0x405060, 1.0f), 0x405060u);
}

// The theme is light only for the exact string "light"; another case or type means dark. A
// three-digit accent without "#" is accepted and its digits are doubled, so "0a0" becomes
// 0x00aa00. A document that is an array or null gives the defaults.
TEST(ThemeSettingsTest, ReadFromTheSettingsDocument) {
  using nlohmann::json;
  struct Case {
    json doc;
    bool light;
    uint32_t accent;
  };
  const Case cases[] = {
      {json::object(), false, 0x13a58b},
      {json{{"theme", "light"}, {"accent", "#ff8800"}}, true, 0xff8800},
      {json{{"theme", "Light"}}, false, 0x13a58b},
      {json{{"theme", 1}, {"accent", 5}}, false, 0x13a58b},
      {json{{"theme", "dark"}, {"accent", "0a0"}}, false, 0x00aa00},
      {json::array({"theme", "light"}), false, 0x13a58b},
      {json(), false, 0x13a58b},
  };
  for (const Case& c : cases) {
    ThemeSettings t = tavonel::readThemeSettings(c.doc);
    EXPECT_EQ(t.light, c.light) << c.doc.dump();
    EXPECT_EQ(t.accent, c.accent) << c.doc.dump();
  }
  EXPECT_EQ((ThemeSettings{true, 1}), (ThemeSettings{true, 1}));
  // The two differ only in accent, so comparing the light flag alone would not be enough.
  EXPECT_NE((ThemeSettings{true, 1}), (ThemeSettings{true, 2}));
}
