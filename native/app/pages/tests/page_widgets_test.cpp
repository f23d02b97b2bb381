// Page text (line heights, text blocks, paragraphs, spaced capitals, dashed outlines, page buttons) and
// the jog wheel with its colour strips, driven through a headless ImGui.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/pages/jog_wheel.h"
#include "app/pages/page_text.h"
#include "app/ui/kit/tests/imgui_harness.h"

using namespace tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

ImFont* f13() { return kit::fonts().interMedium13; }

TEST(PageText, LineHeightRoundsTheRequestedPixelSize) {
  kittest::Harness h;
  EXPECT_EQ(kit::fontPx(f13()), 13.0f);
  EXPECT_EQ(lineHeight(f13(), 1.5f), 20.0f);  // 19.5 rounds up
  EXPECT_EQ(lineHeight(f13(), 1.4f), 18.0f);
}

TEST(PageText, TextLinesReserveWhatTheyDraw) {
  kittest::Harness h;
  const std::string longText =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen";
  ImVec2 single, wrapped;
  float wrap = 0;
  h.frame([&] {
    drawTextLines(f13(), longText, kit::tokens.text, 1.4f, 0);
    single = ImGui::GetItemRectSize();
    // A width that holds about a third of the text gives three lines.
    wrap = f13()->CalcTextSizeA(13, FLT_MAX, 0, longText.c_str()).x / 2.6f;
    drawTextLines(f13(), longText, kit::tokens.text, 1.6f, wrap);
    wrapped = ImGui::GetItemRectSize();
  });
  EXPECT_NEAR(single.x, f13()->CalcTextSizeA(13, FLT_MAX, 0, longText.c_str()).x, 0.5f);
  EXPECT_EQ(single.y, lineHeight(f13(), 1.4f));
  const float lines = std::round(f13()->CalcTextSizeA(13, FLT_MAX, wrap, longText.c_str()).y / 13);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(wrapped.x, wrap);
  EXPECT_EQ(wrapped.y, 3 * lineHeight(f13(), 1.6f));

  // Line breaks start new lines, an empty line between two breaks included.
  ImVec2 broken;
  h.frame([&] {
    drawTextLines(f13(), "first\n\nthird", kit::tokens.text, 1.5f, 400);
    broken = ImGui::GetItemRectSize();
  });
  EXPECT_EQ(broken.y, 3 * lineHeight(f13(), 1.5f));
}

TEST(PageText, ParagraphMeasuresWhatItDrawsAndCollapsesBreaks) {
  kittest::Harness h;
  struct Case {
    const char* text;
    float width;
    int lines;
  } cases[] = {
      {"alpha\n\nbeta", 400, 2},
      {"alpha \n \n  beta\n", 400, 2},
      {"alpha beta", 400, 1},
      {"alpha beta gamma delta", 60, 4},
      {"", 400, 0},
  };
  for (const Case& c : cases) {
    float measured = -1, drawn = -1;
    ImVec2 before, afterMeasure, reserved;
    h.frame([&] {
      before = ImGui::GetCursorScreenPos();
      measured = drawParagraph(f13(), c.text, kit::tokens.text, c.width, 1.5f, false);
      afterMeasure = ImGui::GetCursorScreenPos();
      drawn = drawParagraph(f13(), c.text, kit::tokens.text, c.width, 1.5f, true);
      reserved = ImGui::GetItemRectSize();
    });
    SCOPED_TRACE(c.text);
    EXPECT_EQ(measured, drawn);
    EXPECT_EQ(measured, c.lines * lineHeight(f13(), 1.5f));
    EXPECT_EQ(before.x, afterMeasure.x);
    EXPECT_EQ(before.y, afterMeasure.y);
    if (c.lines > 0) { EXPECT_EQ(reserved.y, drawn); }
  }
}

TEST(PageText, SpacedCapitalsAdvanceByTheSpacing) {
  kittest::Harness h;
  ImFont* f = kit::fonts().interSemiBold11;
  auto rightmost = [&](float spacing) {
    float x = 0;
    h.frame([&] { letterSpacedCaps(ImVec2(100, 100), "ab", 0x123456, f, spacing); });
    for (const kittest::Vertex& v : kittest::drawnVertices())
      if (v.col == kit::colour(0x123456)) x = std::max(x, v.pos.x);
    return x;
  };
  const float natural = rightmost(0), spaced = rightmost(1);
  // One gap between two letters: one font size wider.
  EXPECT_NEAR(spaced - natural, kit::fontPx(f), 0.01f);
  // Spacing 0 draws the capitals at their natural advance.
  EXPECT_NEAR(natural - 100, f->CalcTextSizeA(kit::fontPx(f), FLT_MAX, 0, "AB").x, 2.0f);
}

TEST(PageText, DashesAndGapsFollowTheThickness) {
  struct Case {
    float thickness, length;
    int dashes;
    float firstEnd, lastFrom, lastTo;
  } cases[] = {
      {0.5f, 20, 4, 3, 18, 20},   // 3-px dashes and gaps; the last one cut at the end
      {2.0f, 30, 3, 6, 24, 30},   // 6-px dashes
      {1.0f, 0, 0, 0, 0, 0},      // nothing along a line of length 0
  };
  for (const Case& c : cases) {
    Dash d[16];
    const float L = std::max(3 * c.thickness, 3.0f);
    const int n = dashesAlong(c.length, L, d, 16);
    ASSERT_EQ(n, c.dashes) << c.thickness;
    if (!n) continue;
    EXPECT_EQ(d[0].from, 0);
    EXPECT_EQ(d[0].to, c.firstEnd);
    EXPECT_EQ(d[n - 1].from, c.lastFrom);
    EXPECT_EQ(d[n - 1].to, c.lastTo);
  }
}

TEST(PageText, DisabledPageButtonFadesAndNeverPresses) {
  kittest::Harness h;
  for (bool enabled : {true, false}) {
    const int presses = h.click(ImVec2(150, 118), [&] {
      return wizardButton("##go", "Continue", true, enabled, ImVec2(100, 100), 160);
    });
    EXPECT_EQ(presses, enabled ? 1 : 0);
    kittest::Harness::mouseAt(ImVec2(600, 600));
    h.frame([&] { wizardButton("##go", "Continue", true, enabled, ImVec2(100, 100), 160); });
    EXPECT_EQ(kittest::drewColourIn(kit::colour(kit::tokens.primary, enabled ? 1.0f : 0.45f), ImVec2(100, 100),
                                    ImVec2(260, 136)),
              true)
        << enabled;
  }
}

// ---- jog wheel ----------------------------------------------------------------------------------

struct Wheel {
  float value;
  float minimum, maximum, step, def;
  bool changed = false;
  void draw() {
    changed = kit::jogWheel("jog", "Zoom", value, minimum, maximum, step, def, std::to_string(value), 100, 62, 22,
                            "lum") ||
              changed;
  }
};

// The wheel's middle row, in a harness window whose content starts at (8, 8).
const ImVec2 kOnWheel(300, 8 + 4 + 9);

void drag(kittest::Harness& h, Wheel& w, const std::vector<float>& moves) {
  kittest::Harness::mouseAt(kOnWheel);
  h.frame([&] { w.draw(); });
  kittest::Harness::mouseButton(true);
  h.frame([&] { w.draw(); });
  ImVec2 p = kOnWheel;
  for (float d : moves) {
    p.x += d;
    kittest::Harness::mouseAt(p);
    h.frame([&] { w.draw(); });
  }
  kittest::Harness::mouseButton(false);
  h.frame([&] { w.draw(); });
}

TEST(JogWheel, DragCoversTheRangeIn520UnitsWithModifiers) {
  struct Case {
    const char* name;
    bool shift, ctrl;
    float from, minimum, maximum, step, expect;
  } cases[] = {
      {"plain, clamped", false, false, 20, 0, 100, 1, 100},
      {"shift tenth", true, false, 20, 0, 100, 1, 30},
      {"ctrl fivefold", false, true, 20, 0, 100, 1, 100},
      // A range that is not a multiple of the step never snaps past its end.
      {"end not on a step", false, false, 0, 0, 10, 4, 10},
      {"empty range", false, false, 7, 5, 5, 2, 5},
  };
  kittest::Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGui::GetIO().KeyShift = c.shift;
    ImGui::GetIO().KeyCtrl = c.ctrl;
    Wheel w{c.from, c.minimum, c.maximum, c.step, c.minimum};
    drag(h, w, std::vector<float>(10, 52.0f));
    EXPECT_FLOAT_EQ(w.value, c.expect);
    ImGui::GetIO().KeyShift = ImGui::GetIO().KeyCtrl = false;
  }
}

TEST(JogWheel, SmallMovesAddUpAndADragStartsFromTheShownValue) {
  kittest::Harness h;
  Wheel w{20, 0, 100, 1, 0};
  // 0.5 px moves 0.096 on a 0..100 wheel; five leave it at 20 (0.48), the sixth passes half a step.
  drag(h, w, std::vector<float>(5, 0.5f));
  EXPECT_FLOAT_EQ(w.value, 20);
  drag(h, w, std::vector<float>(6, 0.5f));
  EXPECT_FLOAT_EQ(w.value, 21);
  // Another wheel's drag leaves a held value behind; this one starts again from what it shows.
  kit::jogDragValue = 90;
  w.value = 40;
  drag(h, w, {5.2f});
  EXPECT_FLOAT_EQ(w.value, 41);
  // A press without movement changes nothing.
  w.changed = false;
  drag(h, w, {});
  EXPECT_FALSE(w.changed);
}

// A busy frame can carry the drag's last moves and the release together; the wheel still ends where
// the pointer was let go, and a press that lands with a move does not count the move before it.
TEST(JogWheel, MovesThatArriveWithTheReleaseCount) {
  kittest::Harness h;
  Wheel w{0, 0, 2000, 10, 0};
  kittest::Harness::mouseAt(ImVec2(kOnWheel.x - 40, kOnWheel.y));
  h.frame([&] { w.draw(); });
  kittest::Harness::mouseAt(kOnWheel);
  kittest::Harness::mouseButton(true);
  h.frame([&] { w.draw(); });
  EXPECT_FLOAT_EQ(w.value, 0) << "the move onto the wheel came before the press";
  kittest::Harness::mouseAt(ImVec2(kOnWheel.x + 13, kOnWheel.y));
  h.frame([&] { w.draw(); });
  EXPECT_FLOAT_EQ(w.value, 50);
  // 117 more pixels and the release in one frame: 130 px of 520 is a quarter of the range.
  kittest::Harness::mouseAt(ImVec2(kOnWheel.x + 130, kOnWheel.y));
  kittest::Harness::mouseButton(false);
  h.frame([&] { w.draw(); });
  EXPECT_FLOAT_EQ(w.value, 500);
  // Moving on after the release turns nothing.
  kittest::Harness::mouseAt(ImVec2(kOnWheel.x + 200, kOnWheel.y));
  h.frames(2, [&] { w.draw(); });
  EXPECT_FLOAT_EQ(w.value, 500);
}

TEST(JogWheel, MouseWheelStepsByRangeOrStep) {
  struct Case {
    float from, minimum, maximum, step;
    bool shift;
    float expect;
  } cases[] = {
      {50, 0, 100, 0.5f, false, 51},  // range / 100 is above the step
      {5, 0, 10, 1, false, 6},        // the step is above range / 100
      {50, 0, 100, 0.5f, true, 50.5f},
      {99.5f, 0, 100, 0.5f, false, 100},  // clamped
  };
  kittest::Harness h;
  for (const Case& c : cases) {
    ImGui::GetIO().KeyShift = c.shift;
    Wheel w{c.from, c.minimum, c.maximum, c.step, 0};
    kittest::Harness::mouseAt(kOnWheel);
    h.frame([&] { w.draw(); });
    ImGui::GetIO().MouseWheel = 1;
    h.frame([&] { w.draw(); });
    ImGui::GetIO().MouseWheel = 0;
    ImGui::GetIO().KeyShift = false;
    EXPECT_FLOAT_EQ(w.value, c.expect) << c.from << " step " << c.step;
    EXPECT_TRUE(w.changed);
  }
  // Down steps the other way.
  EXPECT_FLOAT_EQ(kit::jogWheelStep(50, false, 0, 100, 0.5f, 1), 49);
}

TEST(JogWheel, ResetOnlyWhenChangedFromDefault) {
  kittest::Harness h;
  // Reset button: after label 100 + 8, wheel W, 8, box 62, 8; W = 1264 - (100 + 62 + 22 + 24).
  const float wheelRight = 8 + 108 + (1264 - 208);
  const ImVec2 onReset(wheelRight + 8 + 62 + 8 + 11, 8 + 2 + 11);
  for (float from : {50.0f, 10.4f}) {
    Wheel w{from, 0, 100, 1, 10};
    const int changes = h.click(onReset, [&] {
      w.changed = false;
      w.draw();
      return w.changed;
    });
    const bool wasChanged = from == 50.0f;
    EXPECT_EQ(changes, wasChanged ? 1 : 0) << from;
    EXPECT_FLOAT_EQ(w.value, wasChanged ? 10.0f : from);
    // The label shows the primary colour only while changed from the default.
    h.frame([&] { w.draw(); });
    EXPECT_FALSE(kittest::drewColourIn(kit::colour(kit::tokens.primary), ImVec2(8, 8), ImVec2(108, 34)));
  }
}

TEST(ColourStrip, KindsPickTheirStopsUnknownIsFlat) {
  kittest::Harness h;
  // Every kind with its stops, left to right.
  const std::pair<const char*, std::vector<uint32_t>> kinds[] = {
      {"y", {0x5d636b, 0xf1f3f5}},
      {"r", {0x5a1f1f, 0xff4d4d}},
      {"g", {0x1f4a26, 0x4ade80}},
      {"b", {0x1f2f5a, 0x60a5fa}},
      {"temp", {0x3d7bff, 0xd9dde3, 0xff9a2e}},
      {"tint", {0x22c55e, 0xd9dde3, 0xe040d0}},
      {"cont", {0x000000, 0xffffff}},
      {"pivot", {0x333333, 0x999999, 0x333333}},
      {"sat", {0x8a8f96, 0xff4d4d, 0xffcf3a, 0x3ad0ff}},
      {"hue", {0xff3b3b, 0xffd23b, 0x52d452, 0x3bd6ff, 0x3b6bff, 0xff3bd0, 0xff3b3b}},
      {"boost", {0x6b7076, 0xf472b6, 0x60a5fa}},
      {"shad", {0x000000, 0x555555}},
      {"hl", {0xaaaaaa, 0xffffff}},
      {"lum", {0x444444, 0xe5e7eb}},
      {"alpha", {0x202326, 0xffffff}},
      {"key", {0x00bb33, 0x66ff66}}};
  for (const auto& [kind, stops] : kinds) {
    ASSERT_NE(kit::colourStripStops(kind), nullptr) << kind;
    EXPECT_EQ(*kit::colourStripStops(kind), stops) << kind;
  }
  EXPECT_EQ(kit::colourStripStops("foo"), nullptr);
  EXPECT_EQ(kit::colourStripStops(nullptr), nullptr);
  // Six equal segments for the hue strip: the third stop starts the third segment a third of the way in.
  h.frame([&] { kit::colourStrip(ImVec2(100, 100), ImVec2(160, 102), "hue", 1); });
  EXPECT_TRUE(kittest::drewColourIn(kit::colour(0x52d452, 0.9f), ImVec2(120, 100), ImVec2(120, 102)));
  EXPECT_FALSE(kittest::drewColourIn(kit::colour(0x52d452, 0.9f), ImVec2(100, 100), ImVec2(119, 102)));
  for (const char* kind : {"foo", static_cast<const char*>(nullptr)}) {
    h.frame([&] { kit::colourStrip(ImVec2(100, 100), ImVec2(160, 102), kind, 0.5f); });
    EXPECT_TRUE(kittest::drewColourIn(kit::colour(kit::tokens.line2, 0.5f), ImVec2(100, 100), ImVec2(160, 102)));
  }
}

}  // namespace
