// The kit's widgets driven headless: clicks, hover and held looks, disabled scopes, toggles and icons.
#include <gtest/gtest.h>

#include "app/ui/kit/kit.h"
#include "app/ui/kit/tests/imgui_harness.h"

using namespace tavonel::ui::kit;
using kittest::drewColourIn;
using kittest::Harness;

namespace {

ImVec2 centre(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2); }

// Holds the screen rectangle of the item submitted last. fromItem must run directly after the
// widget it is meant for, because ImGui's item rectangle moves on with the next item. The tests
// then aim the mouse at mid() and look for colours between min and max.
struct Rect {
  ImVec2 min, max;
  void fromItem() {
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
  }
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 mid() const { return centre(min, max); }
};

}  // namespace

// The body returns whether the button was pressed, and h.click is compared with 1, so a press
// reported on two frames of the same click would fail as well as a missed one.
TEST(Buttons, ClickPressesOnceAndTheLabelIsCutAtItsIdentifier) {
  Harness h;
  Rect r;
  auto body = [&] {
    bool p = button("Add##fx");
    r.fromItem();
    return p;
  };
  // One frame is drawn before anything is clicked, because r has no rectangle to aim at until the
  // button has been laid out.
  h.frame([&] { body(); });
  float label = fonts().interMedium13->CalcTextSizeA(fonts().interMedium13->FontSize, FLT_MAX, 0, "Add").x;
  // The width is 24 of padding plus the measured text "Add". If "##fx" were measured too, the
  // button would be wider than this.
  EXPECT_FLOAT_EQ(r.width(), 24 + label);
  EXPECT_FLOAT_EQ(r.height(), 32);
  EXPECT_EQ(h.click(r.mid(), body), 1);

  // An empty visible label is just the padding; unknown sizes and styles fall back.
  Harness::mouseAt(ImVec2(-100, -100));
  h.frame([&] {
    button("##empty", Secondary, Small);
    r.fromItem();
  });
  EXPECT_FLOAT_EQ(r.width(), 20);
  EXPECT_FLOAT_EQ(r.height(), 28);
  h.frame([&] {
    // Both values are casts outside what the other checks use. The resulting height of 24 is
    // neither the 32 of the default size nor the 28 of Small, so an unknown size lands on a size
    // of its own, while an unknown style gets the panel2 fill that Secondary also has.
    button("Odd", ButtonStyle(7), ControlSize(5));
    r.fromItem();
  });
  EXPECT_FLOAT_EQ(r.height(), 24);
  EXPECT_FLOAT_EQ(controlHeight(ControlSize(5)), 24);
  EXPECT_TRUE(drewColourIn(colour(tokens.panel2), r.min, r.max));
}

TEST(Buttons, HoverAndHeldLooksByStyle) {
  Harness h;
  Rect r;
  // The label stays "Look" for every style, so ImGui gives the button the same id each time. That
  // is why a press begun on the Secondary button is still held when the next frame draws it as
  // Primary, and why r stays valid from one style to the next.
  auto draw = [&](ButtonStyle style) {
    h.frame([&] {
      button("Look", style);
      r.fromItem();
    });
  };
  Harness::mouseAt(ImVec2(-100, -100));
  draw(Secondary);
  ImVec2 mid = r.mid();
  EXPECT_TRUE(drewColourIn(colour(tokens.panel2), r.min, r.max));
  Harness::mouseAt(mid);
  draw(Secondary);
  draw(Secondary);
  EXPECT_TRUE(drewColourIn(colour(tokens.raise), r.min, r.max));
  EXPECT_TRUE(drewColourIn(colour(tokens.line2), r.min, r.max));
  Harness::mouseButton(true);
  draw(Secondary);
  EXPECT_TRUE(drewColourIn(colour(tokens.line), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(tokens.raise), r.min, r.max));
  // A held primary shows the accent itself, a hovered one the hover variant.
  draw(Primary);
  EXPECT_TRUE(drewColourIn(colour(tokens.primary), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(tokens.primaryHover), r.min, r.max));
  Harness::mouseButton(false);
  draw(Primary);
  draw(Primary);
  EXPECT_TRUE(drewColourIn(colour(tokens.primaryHover), r.min, r.max));
  // The mouse has not left the middle of the button since the release, so Danger, DangerSolid and
  // the first Ghost frame are all checked in their hovered looks.
  draw(Danger);
  EXPECT_TRUE(drewColourIn(colour(tokens.pgmTint), r.min, r.max));
  EXPECT_TRUE(drewColourIn(colour(mixColour(tokens.panel2, tokens.pgm, 0.6f)), r.min, r.max));
  draw(DangerSolid);
  EXPECT_TRUE(drewColourIn(colour(mixColour(tokens.pgm, 0xffffff, 0.12f)), r.min, r.max));
  // A ghost has no border, hovered or not.
  draw(Ghost);
  EXPECT_TRUE(drewColourIn(colour(0xffffff, 0.045f), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(tokens.line), r.min, r.max));
  Harness::mouseAt(ImVec2(-100, -100));
  draw(Ghost);
  EXPECT_FALSE(drewColourIn(colour(tokens.line), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(0xffffff, 0.045f), r.min, r.max));
  // A selected secondary keeps its tint when hovered.
  Harness::mouseAt(mid);
  h.frames(2, [&] { button("Look", Secondary, DefaultSize, true); });
  EXPECT_TRUE(drewColourIn(colour(mixColour(tokens.panel2, tokens.primary, 0.16f)), r.min, r.max));
  // raise is the fill an unselected Secondary takes under the mouse, as checked earlier in this
  // test, so its absence shows that the selection tint replaced the hover fill.
  EXPECT_FALSE(drewColourIn(colour(tokens.raise), r.min, r.max));
}

// The rectangle and the result are read inside the disabled scope, and the click is sent to the
// button's real place, so a count of 0 comes from the scope and not from a missed target.
TEST(Buttons, DisabledNeverPressesAndFades) {
  Harness h;
  Rect r;
  auto body = [&] {
    ImGui::BeginDisabled();
    bool p = button("Off");
    r.fromItem();
    ImGui::EndDisabled();
    return p;
  };
  h.frame([&] { body(); });
  EXPECT_EQ(h.click(r.mid(), body), 0);
  Harness::mouseAt(r.mid());
  h.frames(2, [&] { body(); });
  // BeginDisabled multiplies the style's alpha by DisabledAlpha, so colours are looked up at that
  // alpha. With the mouse resting on the button, panel2 must be found and the hover fill raise
  // must not, both in their faded form.
  float faded = ImGui::GetStyle().DisabledAlpha;
  EXPECT_TRUE(drewColourIn(colour(tokens.panel2, faded), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(tokens.raise, faded), r.min, r.max));
}

TEST(Toggles, ClickFlipsAndTheSameFrameShowsTheNewState) {
  Harness h;
  bool value = false;
  Rect r;
  h.frame([&] {
    toggle("##t", &value);
    r.fromItem();
  });
  EXPECT_FLOAT_EQ(r.width(), 44);
  EXPECT_FLOAT_EQ(r.height(), 22);
  EXPECT_TRUE(drewColourIn(colour(0xff3b3b), r.min, r.max));
  Harness::mouseAt(r.mid());
  // The click is written out as three frames (over, down, up) so that the last frame drawn is the
  // one in which the release flips the value. The colour checks below look at that frame: it must
  // already hold the green of the on state and nothing of the red.
  h.frame([&] { toggle("##t", &value); });
  Harness::mouseButton(true);
  h.frame([&] { toggle("##t", &value); });
  Harness::mouseButton(false);
  bool pressed = false;
  h.frame([&] { pressed = toggle("##t", &value); });
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(value);
  EXPECT_TRUE(drewColourIn(colour(0x3ee07c), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(0xff3b3b), r.min, r.max));

  // The third argument selects the smaller toggle, 38 by 20 instead of 44 by 22.
  h.frame([&] {
    toggle("##s", &value, true);
    r.fromItem();
  });
  EXPECT_FLOAT_EQ(r.width(), 38);
  EXPECT_FLOAT_EQ(r.height(), 20);

  // The labelled toggle clicks through its toggle and keeps its label beside it.
  bool labelled = true;
  auto body = [&] {
    bool p = labeledToggle("Auto-play", &labelled);
    return p;
  };
  ImVec2 start;
  h.frame([&] {
    start = ImGui::GetCursorScreenPos();
    body();
  });
  // The click lands 10 pixels in from the corner where the first frame began the widget. Putting
  // the cursor back to start on each frame keeps the toggle under that point. The value starts
  // true, so a single press leaves it false.
  EXPECT_EQ(h.click(ImVec2(start.x + 10, start.y + 10), [&] {
    ImGui::SetCursorScreenPos(start);
    return body();
  }),
            1);
  EXPECT_FALSE(labelled);
}

TEST(NotYetScopes, DisableNestAndSayWhatTheInnerOneLacks) {
  Harness h;
  Rect r;
  int presses = 0;
  std::string innerMessage;
  size_t depth = 0;
  // Two scopes are open while depth and innerMessage are read, so the depth is 2 and the message
  // is the inner one. The inner scope ends before the button, which is then disabled by the outer
  // scope alone. Once the body returns, the list of texts must be empty again.
  auto body = [&] {
    NotYet outer("The audio mixer is not in this build yet.");
    {
      NotYet inner("The graphics editor is not in this build yet.");
      depth = notYetTexts.size();
      innerMessage = notYetMessage();
    }
    bool p = button("Later");
    r.fromItem();
    notYetTooltip();
    return p;
  };
  h.frame([&] { body(); });
  EXPECT_EQ(depth, 2u);
  EXPECT_EQ(innerMessage, "The graphics editor is not in this build yet.");
  EXPECT_TRUE(notYetTexts.empty());
  presses = h.click(r.mid(), body);
  EXPECT_EQ(presses, 0);
  Harness::mouseAt(r.mid());
  h.frames(2, [&] { body(); });
  // "##Tooltip_00" is the name ImGui gives its first tooltip window. A window can still be found
  // by name after it has stopped being drawn, so Active is checked as well to show that the
  // tooltip belongs to the last frame.
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);

  // An inactive scope disables nothing and pushes nothing.
  auto enabledBody = [&] {
    NotYet off("never", false);
    EXPECT_TRUE(notYetTexts.empty());
    bool p = button("Now");
    r.fromItem();
    return p;
  };
  h.frame([&] { enabledBody(); });
  EXPECT_EQ(h.click(r.mid(), enabledBody), 1);
  // With no scope open there is no text to return, and the message falls back to a general
  // sentence.
  EXPECT_EQ(notYetMessage(), "This is not in this build yet.");
}

TEST(IconButtons, OnKeepsTheAccentAndTooltipsShowWhenDisabled) {
  Harness h;
  Rect r;
  auto body = [&] {
    bool p = iconButton("##eye", 13, true, "Icon on");
    r.fromItem();
    return p;
  };
  h.frame([&] { body(); });
  EXPECT_FLOAT_EQ(r.width(), 28);
  EXPECT_EQ(h.click(r.mid(), body), 1);
  EXPECT_TRUE(drewColourIn(colour(tokens.primary, 0.14f), r.min, r.max));
  EXPECT_FALSE(drewColourIn(colour(0xffffff, 0.045f), r.min, r.max));
  // The button is now drawn off and disabled, with the mouse still where the click left it. No
  // separate tooltip call is made here, so the tooltip has to come from iconButton itself.
  h.frames(2, [&] {
    ImGui::BeginDisabled();
    iconButton("##eye", 13, false, "Icon on");
    ImGui::EndDisabled();
  });
  ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);
}

TEST(Icons, EveryNumberDrawsAndOthersDrawNothing) {
  Harness h;
  // The loop runs one step past each end, -1 and kIconCount, so both bounds of the valid range are
  // tested along with every number inside it.
  for (int icon = -1; icon <= kIconCount; ++icon) {
    int added = 0;
    h.frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // Counting the vertices before and after the call leaves out whatever the window itself has
      // already put in the same draw list.
      int before = dl->VtxBuffer.Size;
      drawIcon(icon, ImVec2(100, 100), 16, 0xe8ecf1);
      added = dl->VtxBuffer.Size - before;
    });
    if (icon < 0 || icon >= kIconCount) EXPECT_EQ(added, 0) << icon;
    else EXPECT_GT(added, 0) << icon;
  }
  // Light theme: a dark-theme literal comes out in its light partner; the advert tag's letters in --bg.
  applyTheme(true, kDefaultAccent);
  h.frame([&] { drawIcon(1, ImVec2(100, 100), 16, 0xe8ecf1); });
  EXPECT_TRUE(drewColourIn(IM_COL32(0x12, 0x18, 0x20, 0xff), ImVec2(90, 90), ImVec2(110, 110)));
  h.frame([&] { drawIcon(75, ImVec2(100, 100), 28, tokens.text); });
  EXPECT_TRUE(drewColourIn(colour(tokens.bg), ImVec2(86, 86), ImVec2(114, 114)));
}

TEST(Icons, NamesAreExactAndUnknownNamesGiveTheBox) {
  struct Case {
    const char* name;
    int icon;
  };
  // "Gear" and "gear" differ only in case: the first gives the box, 19, like the empty name, and
  // the second gives 7. "screen" and "monitor" are two names for one icon.
  const Case cases[] = {{"file", 0},     {"screen", 6},  {"monitor", 6}, {"fa-hourglass-half", 47},
                        {"mix", 48},     {"ndi", 46},    {"Gear", 19},   {"", 19},
                        {"gear", 7},     {"phonecam", 25}};
  for (const Case& c : cases) EXPECT_EQ(iconFromName(c.name), c.icon) << c.name;
}

TEST(Icons, StrokesFollowTheScaleWithAOnePixelFloorAndLettersKeepTheirSize) {
  Harness h;
  // Returns the width and height covered by the visible vertices that one drawIcon call adds. The
  // limits start at plus and minus 1e9, so an icon that draws nothing gives a hugely negative size
  // and fails the comparisons instead of passing as zero.
  auto heightOf = [&](int icon, float size) {
    float lo = 1e9f, hi = -1e9f, left = 1e9f, right = -1e9f;
    h.frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      int before = dl->VtxBuffer.Size;
      drawIcon(icon, ImVec2(100, 100), size, 0xe8ecf1);
      for (int i = before; i < dl->VtxBuffer.Size; ++i) {
        if (((dl->VtxBuffer[i].col >> IM_COL32_A_SHIFT) & 0xff) == 0) continue;  // anti-aliasing fringe
        lo = std::min(lo, dl->VtxBuffer[i].pos.y);
        hi = std::max(hi, dl->VtxBuffer[i].pos.y);
        left = std::min(left, dl->VtxBuffer[i].pos.x);
        right = std::max(right, dl->VtxBuffer[i].pos.x);
      }
    });
    return ImVec2(right - left, hi - lo);
  };
  // scale is shared by the whole kit, so it is put back before the font and icon sizes below are
  // measured.
  const float saved = scale;
  ImGui::GetStyle().AntiAliasedLines = false;  // plain quads exactly as thick as the stroke
  scale = 0.5f;  // 1.4 x 0.5 is below a pixel: held at 1
  float thin = heightOf(26, 16).y;
  scale = 2.0f;  // 2.8 pixels
  float thick = heightOf(26, 16).y;
  scale = saved;
  ImGui::GetStyle().AntiAliasedLines = true;
  EXPECT_NEAR(thin, 1.0f, 0.01f);
  EXPECT_NEAR(thick, 2.8f, 0.01f);
  // The "ND" mark keeps the 11-unit font whatever the icon's size; the advert tag grows with it.
  ImVec2 small = heightOf(46, 12), large = heightOf(46, 28);
  EXPECT_FLOAT_EQ(small.x, large.x);
  EXPECT_FLOAT_EQ(small.y, large.y);
  EXPECT_GT(heightOf(75, 28).x, heightOf(75, 12).x);
}

TEST(Buttons, KeyboardFocusShowsTheAccentRing) {
  Harness h;
  Rect r;
  auto body = [&] {
    button("First");
    r.fromItem();
  };
  h.frame(body);
  // Before any key is sent, the accent must be absent around the button. This makes the later
  // check meaningful, since the button's own look then can't supply that colour.
  EXPECT_FALSE(drewColourIn(colour(tokens.primary), ImVec2(r.min.x - 2, r.min.y - 2), ImVec2(r.max.x + 2, r.max.y + 2)));
  Harness::key(ImGuiKey_DownArrow);
  // ImGui works out a keyboard move over more than one frame, so the ring is looked for only after
  // three. The searched area reaches 3 pixels beyond the button because the ring lies around it.
  h.frames(3, body);
  EXPECT_TRUE(drewColourIn(colour(tokens.primary), ImVec2(r.min.x - 3, r.min.y - 3), ImVec2(r.max.x + 3, r.max.y + 3)));
}
