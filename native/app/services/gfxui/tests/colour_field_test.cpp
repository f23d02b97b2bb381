/*
 * Draws the colour field at a fixed screen position inside a test harness and checks it from two
 * sides: the text it writes back and the vertices it leaves in the draw data. Clicks go to
 * positions computed from the same layout numbers as the drawing, so a change of swatch spacing
 * has to be followed here. The field's text and its sticky changed flag live across frames, which
 * lets a test draw, click and draw again as a user would.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::ui;

constexpr float kX0 = 100, kY0 = 100;

struct Field {
  mwtest::Harness h;
  std::string colour;
  bool changed = false;
  void draw() {
    mwtest::inWindow("w", [&] {
      ImGui::SetCursorScreenPos(ImVec2(kX0, kY0));
      changed |= colourField("##c", &colour);
    });
  }
  void frame() { h.frame([&] { draw(); }); }
};

// Whether the last frame drew a white ring of radius 10 around the swatch's centre.
bool ringOn(int swatch) {
  // Swatches are 28 apart, their centres 11 in and 16 down: swatch 3 is centred at (195, 116).
  const ImVec2 c(kX0 + 11 + 28 * static_cast<float>(swatch), kY0 + 16);
  const ImU32 white = tavonel::ui::kit::colour(0xffffff);
  for (const auto& v : mwtest::drawnVertices()) {
    const float r = std::hypot(v.pos.x - c.x, v.pos.y - c.y);
    if (v.col == white && r > 6.5f && r < 12.5f) return true;
  }
  return false;
}

ImU32 opaque(float r, float g, float b) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 1)); }

TEST(ColourField, WritesLowerCaseHexRoundedHalfUp) {
  // 0.5 * 255 is 127.5, which must round up to 128, hex 80; cutting it off would give 7f.
  EXPECT_EQ(pickerColourText(1, 0.5f, 0), "#ff8000");
  EXPECT_EQ(pickerColourText(0.08f, 0.72f, 0.65f), "#14b8a6");
  EXPECT_EQ(pickerColourText(0, 0, 0), "#000000");
}

TEST(ColourField, RingsTheSwatchMatchedWithoutCaseAndPicksWriteTheSwatch) {
  Field f;
  f.colour = "#14B8A6";
  f.frame();
  EXPECT_TRUE(ringOn(0));
  EXPECT_FALSE(ringOn(1));
  EXPECT_FALSE(f.changed);
  EXPECT_EQ(f.colour, "#14B8A6");  // nothing written until a pick

  f.h.click(ImVec2(kX0 + 28 * 3 + 11, kY0 + 16), [&] { f.draw(); });
  EXPECT_TRUE(f.changed);
  EXPECT_EQ(f.colour, "#e11d48");
  f.frame();
  EXPECT_TRUE(ringOn(3));
}

TEST(ColourField, PreviewsShortHexAndStartsUnparsableColoursAtTheFirstSwatch) {
  // The preview follows eight swatches: x from 326 to 366, y from 102 to 130.
  const ImVec2 previewMin(kX0 + 8 * 28 + 2, kY0 + 2), previewMax(kX0 + 8 * 28 + 42, kY0 + 30);
  {
    Field f;
    f.colour = "#abc";
    f.frame();
    EXPECT_TRUE(mwtest::drewColourIn(opaque(0xaa / 255.f, 0xbb / 255.f, 0xcc / 255.f), previewMin, previewMax));
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(ringOn(i)) << i;  // the last swatch is white itself
  }
  for (const char* bad : {"red", "", "#12345"}) {
    Field f;
    f.colour = bad;
    f.frame();
    // An unreadable text previews as #14b8a6 (0.08 * 255 rounds to 20, hex 14), yet the text
    // itself stays as it was.
    EXPECT_TRUE(mwtest::drewColourIn(opaque(0.08f, 0.72f, 0.65f), previewMin, previewMax)) << bad;
    EXPECT_EQ(f.colour, bad);
  }
}

TEST(ColourField, ThePickerWritesOpaqueHexAndDropsTheAlpha) {
  Field f;
  f.colour = "#ff000080";
  f.frame();
  // Open the picker, then click inside its saturation-value square.
  f.h.click(ImVec2(kX0 + 8 * 28 + 22, kY0 + 16), [&] { f.draw(); });
  ImVec2 square;
  bool found = false;
  f.h.frame([&] {
    f.draw();
  });
  // The popup window lies below the field; its square starts at the popup's content origin.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) {
      square = ImVec2(w->DC.CursorStartPos.x + 20, w->DC.CursorStartPos.y + 20);
      found = true;
    }
  ASSERT_TRUE(found);
  // Cleared so that the check below speaks for the click in the square alone, not for the one that
  // opened the picker.
  f.changed = false;
  f.h.click(square, [&] { f.draw(); });
  EXPECT_TRUE(f.changed);
  // Seven characters are the hash and six digits; a kept alpha would make nine.
  ASSERT_EQ(f.colour.size(), 7u);
  EXPECT_EQ(f.colour[0], '#');
  for (char c : f.colour.substr(1)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << f.colour;
}

}  // namespace
