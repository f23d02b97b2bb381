// Fields, dropdowns and the combo driven headless: typing, clamping, sliding, opening and choosing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/ui/kit/kit.h"
#include "app/ui/kit/tests/imgui_harness.h"

using namespace tavonel::ui::kit;
using kittest::drewColourIn;
using kittest::Harness;

namespace {

// Where a labelled field's frame starts, given the cursor before the call (ImGui rounds the line
// advance of the label down to whole pixels).
ImVec2 fieldCorner(ImVec2 cursor) {
  float spacing = ImGui::GetStyle().ItemSpacing.y;
  return ImVec2(cursor.x, std::floor(cursor.y + fonts().interRegular12->FontSize + spacing) - spacing + 6);
}

void away() { Harness::mouseAt(ImVec2(-100, -100)); }

}  // namespace

TEST(TextFields, TypingGrowsTheStringAndTheFocusRingLightsUp) {
  Harness h;
  std::string name = "ab";
  ImVec2 cursor, corner, max;
  bool edited = false;
  auto body = [&] {
    cursor = ImGui::GetCursorScreenPos();
    edited = textField("Display name", &name, 300) || edited;
    corner = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
  };
  h.frame(body);
  // The label line sits above, 6 units clear of the field.
  EXPECT_NEAR(corner.y - cursor.y, fonts().interRegular12->FontSize + 6, 1.0);
  EXPECT_FLOAT_EQ(max.y - corner.y, 32);
  EXPECT_FLOAT_EQ(max.x - corner.x, 300);
  Harness::mouseAt(ImVec2(corner.x + 150, corner.y + 16));
  h.frame(body);
  EXPECT_TRUE(drewColourIn(colour(tokens.line2), corner, max));  // hovered idle outline
  Harness::mouseButton(true);
  h.frame(body);
  Harness::mouseButton(false);
  h.frame(body);
  const std::string more(60, 'x');
  Harness::type(more.c_str());
  h.frame(body);
  EXPECT_TRUE(edited);
  EXPECT_EQ(name, "ab" + more);
  EXPECT_EQ(name.size(), std::strlen(name.c_str()));
  EXPECT_TRUE(drewColourIn(colour(tokens.primary, 0.22f), ImVec2(corner.x - 3, corner.y - 3),
                           ImVec2(max.x + 3, max.y + 3)));
  Harness::key(ImGuiKey_Backspace);
  h.frame(body);
  EXPECT_EQ(name, "ab" + std::string(59, 'x'));
}

TEST(TextFields, PasswordFieldsStillEditAndHashLabelsTakeNoLine) {
  Harness h;
  std::string secret;
  ImVec2 cursor, min;
  auto body = [&] {
    cursor = ImGui::GetCursorScreenPos();
    textField("##key", &secret, 200, "Stream key", true);
    min = ImGui::GetItemRectMin();
  };
  h.frame(body);
  EXPECT_FLOAT_EQ(min.y, cursor.y);  // no label line
  h.tap(ImVec2(min.x + 20, min.y + 10), body);
  Harness::type("s3cr3t");
  h.frame(body);
  EXPECT_EQ(secret, "s3cr3t");
}

TEST(NumberFields, ClampEveryFrameAndAcceptTypedValues) {
  Harness h;
  int value = 90000;
  ImVec2 cursor, max;
  auto body = [&] {
    cursor = ImGui::GetCursorScreenPos();
    numberField("Bitrate", &value, 500, 50000, "kbps", 240);
    max = ImGui::GetItemRectMax();
  };
  h.frame(body);
  EXPECT_EQ(value, 50000);  // without any edit
  value = -5;
  h.frame(body);
  EXPECT_EQ(value, 500);
  // No step buttons: the input is the whole field width.
  EXPECT_FLOAT_EQ(max.x - cursor.x, 240);
  ImVec2 corner = fieldCorner(cursor);
  h.tap(ImVec2(corner.x + 40, (corner.y + max.y) / 2), body);
  Harness::type("7000");
  h.frame(body);
  Harness::key(ImGuiKey_Enter);
  h.frame(body);
  EXPECT_EQ(value, 7000);
  // Too large a typed value is held at the maximum.
  Harness::mouseButton(true);
  h.frame(body);
  Harness::mouseButton(false);
  h.frame(body);
  Harness::key(ImGuiKey_A);
  ImGui::GetIO().KeyCtrl = true;
  h.frame(body);
  ImGui::GetIO().KeyCtrl = false;
  Harness::type("900000");
  h.frame(body);
  Harness::key(ImGuiKey_Enter);
  h.frame(body);
  EXPECT_EQ(value, 50000);
}

TEST(NumberFields, ATypedTextCountsByTheIntegerAtItsStart) {
  struct Case {
    const char* typed;
    int value;
  };
  // Stray characters end the number rather than being dropped; no sums with the old value.
  const Case cases[] = {{"12a3", 12}, {"+5", 5}, {" -40", -40}, {"x9", 0}, {"", 0}, {"99999999999", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    Harness h;
    int value = 64;
    ImVec2 cursor, max;
    int edits = 0;
    auto body = [&] {
      cursor = ImGui::GetCursorScreenPos();
      if (numberField("Offset", &value, -1000, 100000, "ms", 240)) ++edits;
      max = ImGui::GetItemRectMax();
    };
    h.frame(body);
    ImVec2 corner = fieldCorner(cursor);
    h.tap(ImVec2(corner.x + 40, (corner.y + max.y) / 2), body);
    Harness::key(ImGuiKey_Backspace);  // the shown value is selected on entry
    h.frame(body);
    Harness::type(c.typed);
    h.frame(body);
    EXPECT_EQ(value, c.value) << "while typing";
    Harness::key(ImGuiKey_Enter);
    h.frame(body);
    away();
    h.frames(2, body);
    EXPECT_EQ(value, c.value);
    EXPECT_GE(edits, 1);
  }
}

TEST(Sliders, FollowThePointerFromThePressAndIgnoreAnEmptyRange) {
  Harness h;
  float level = 62;
  ImVec2 min, max;
  bool changed = false;
  auto body = [&] {
    changed = slider("##level", &level, 0, 100, 400);
    min = ImGui::GetItemRectMin();
    max = ImGui::GetItemRectMax();
  };
  h.frame(body);
  EXPECT_FLOAT_EQ(max.y - min.y, 18);
  Harness::mouseAt(ImVec2(min.x + 100, min.y + 9));
  h.frame(body);
  Harness::mouseButton(true);
  h.frame(body);
  EXPECT_TRUE(changed);
  EXPECT_NEAR(level, 25, 0.01);
  Harness::mouseAt(ImVec2(min.x + 1000, min.y + 9));  // past the end: held at the maximum
  h.frame(body);
  EXPECT_FLOAT_EQ(level, 100);
  Harness::mouseButton(false);
  h.frame(body);

  float fixed = 5;
  auto still = [&] {
    changed = slider("##fixed", &fixed, 5, 5, 400);
    min = ImGui::GetItemRectMin();
  };
  h.frame(still);
  h.tap(ImVec2(min.x + 300, min.y + 9), still);
  EXPECT_FALSE(changed);
  EXPECT_FLOAT_EQ(fixed, 5);
  // The knob stands at the left edge: the white or light-grey knob lies within the first 6 pixels.
  away();
  h.frame(still);
  EXPECT_TRUE(drewColourIn(colour(0xe8ebef), ImVec2(min.x, min.y), ImVec2(min.x + 6, min.y + 18)));
}

// Ctrl+click types a slider's value, as on Dear ImGui's own sliders: the pointer does not move it, the
// field has the keyboard from the click on, Enter stores the number within the range, Escape leaves it.
TEST(Sliders, CtrlClickTypesTheValueWithinTheRange) {
  Harness h;
  float level = 62;
  ImVec2 min;
  bool changed = false;
  auto body = [&] {
    changed = slider("##level", &level, 0, 100, 400) || changed;
    min = ImGui::GetItemRectMin();
  };
  h.frame(body);
  const ImVec2 at(min.x + 100, min.y + 9);
  struct Case {
    const char* typed;
    ImGuiKey end;
    float value;
  } cases[] = {{"37", ImGuiKey_Enter, 37}, {"250", ImGuiKey_Enter, 100}, {"5", ImGuiKey_Escape, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    changed = false;
    Harness::mouseAt(at);
    h.frame(body);
    ImGui::GetIO().KeyCtrl = true;
    Harness::mouseButton(true);
    h.frame(body);
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_FALSE(changed) << "the pointer does not move a value being typed";
    EXPECT_TRUE(fieldWantsKeys());
    Harness::mouseButton(false);
    Harness::type(c.typed);  // right after the click
    h.frame(body);
    EXPECT_TRUE(fieldWantsKeys());
    Harness::key(c.end);
    h.frame(body);
    h.frames(2, body);
    EXPECT_FLOAT_EQ(level, c.value);
    EXPECT_FALSE(fieldWantsKeys());
  }
}

// The one rule of the keyboard: a field that has it, has it from the frame it was clicked in until
// Enter, Escape or a click elsewhere; the switcher asks before the fields are drawn.
TEST(TextFields, AFieldHasTheKeyboardFromItsClickUntilItIsLeft) {
  Harness h;
  std::string name = "Cam";
  int ms = 500;
  bool asked = false;
  ImVec2 nameAt, msAt;
  auto body = [&] {
    asked = fieldWantsKeys();
    textField("Name", &name, 300);
    nameAt = ImGui::GetItemRectMin();
    numberField("Length", &ms, 0, 10000, "ms", 120);
    msAt = ImGui::GetItemRectMin();
  };
  h.frame(body);
  EXPECT_FALSE(asked);
  for (const ImGuiKey leave : {ImGuiKey_Enter, ImGuiKey_Escape}) {
    SCOPED_TRACE(leave == ImGuiKey_Enter ? "Enter" : "Escape");
    Harness::mouseAt(ImVec2(msAt.x + 20, msAt.y + 10));
    h.frame(body);
    Harness::mouseButton(true);
    h.frame(body);
    EXPECT_TRUE(fieldWantsKeys()) << "the field took it in the frame of the click";
    Harness::mouseButton(false);
    h.frame(body);
    EXPECT_TRUE(asked);
    Harness::type("750");
    h.frame(body);
    EXPECT_TRUE(asked);
    Harness::key(leave);
    h.frame(body);
    h.frame(body);
    h.frame(body);
    EXPECT_FALSE(asked) << "left, it gives the keyboard back";
  }
  // A click on another field: the key typed right after it is the new field's.
  Harness::mouseAt(ImVec2(msAt.x + 20, msAt.y + 10));
  h.frame(body);
  Harness::mouseButton(true);
  h.frame(body);
  Harness::mouseButton(false);
  h.frame(body);
  Harness::mouseAt(ImVec2(nameAt.x + 250, nameAt.y + 10));
  h.frame(body);
  Harness::mouseButton(true);
  h.frame(body);
  Harness::mouseButton(false);
  Harness::type("s");
  h.frame(body);
  EXPECT_EQ(name, "Cams");
  EXPECT_TRUE(asked);
}

TEST(ProgressBars, ClampTheirFraction) {
  Harness h;
  struct Case {
    float fraction, filled;
  };
  for (Case c : {Case{1.5f, 200}, Case{-0.2f, 0}, Case{0.42f, 84}}) {
    ImVec2 a;
    h.frame([&] {
      a = ImGui::GetCursorScreenPos();
      progressBar(c.fraction, 200);
    });
    float right = a.x;
    for (const kittest::Vertex& v : kittest::drawnVertices()) {
      if (v.col == colour(tokens.primary) && v.pos.y >= a.y && v.pos.y <= a.y + 6) right = std::max(right, v.pos.x);
    }
    EXPECT_NEAR(right - a.x, c.filled, 0.01) << c.fraction;
  }
}

TEST(Dropdowns, PopupHeightsAndPlacement) {
  Harness h;
  EXPECT_FLOAT_EQ(popupHeight(3), 98);
  EXPECT_FLOAT_EQ(popupHeight(0), 38);
  EXPECT_FLOAT_EQ(popupHeight(40), 323);

  const std::vector<WorkArea> screen = {{ImVec2(0, 0), ImVec2(1280, 900)}};
  const WorkArea none{ImVec2(0, 0), ImVec2(1280, 900)};
  // Near the bottom with more room above: above, 2 units clear of the anchor.
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(10, 800), ImVec2(110, 832), 5, screen, none), 800 - 2 - popupHeight(5));
  // Room below: below with the gap.
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(10, 60), ImVec2(110, 92), 40, screen, none), 94);
  // Less room above than below: below even when it runs off the bottom.
  const std::vector<WorkArea> shortScreen = {{ImVec2(0, 0), ImVec2(1280, 300)}};
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(10, 100), ImVec2(110, 132), 40, shortScreen, none), 134);
  // Above, but never above the work area.
  const std::vector<WorkArea> mid = {{ImVec2(0, 0), ImVec2(1280, 400)}};
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(10, 200), ImVec2(110, 232), 40, mid, none), 0);
  // The last area that holds the anchor's centre decides; none holds it: the fallback.
  const std::vector<WorkArea> two = {{ImVec2(0, 0), ImVec2(1280, 1000)}, {ImVec2(0, 500), ImVec2(1280, 700)}};
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(10, 600), ImVec2(110, 632), 5, two, none), 500);
  const WorkArea fallback{ImVec2(2000, 0), ImVec2(3000, 650)};
  EXPECT_FLOAT_EQ(dropdownTop(ImVec2(2010, 600), ImVec2(2110, 632), 5, {}, fallback), 600 - 2 - popupHeight(5));
  EXPECT_FLOAT_EQ(dropdownWidth({"a"}, 500), 500);
}

TEST(Dropdowns, ComboOpensChoosesAndCloses) {
  Harness h;
  const std::vector<std::string> choices = {"NVENC (NVIDIA GPU)", "AMF (AMD GPU)", "Quick Sync (Intel GPU)"};
  int index = 0;
  int changes = 0;
  ImVec2 cursor;
  auto body = [&] {
    cursor = ImGui::GetCursorScreenPos();
    if (combo("Encoder", choices, &index, 120)) ++changes;
  };
  h.frame(body);
  ImVec2 corner = fieldCorner(cursor);
  h.tap(ImVec2(corner.x + 50, corner.y + 16), body);
  h.frame(body);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->Size.y, popupHeight(3));
  EXPECT_GE(popup->Size.x, 120);  // never narrower than the field
  EXPECT_NEAR(popup->Size.x, dropdownWidth(choices, 120), 1.0);
  // The chosen row carries the tint and the accent bar.
  EXPECT_TRUE(drewColourIn(colour(mixColour(tokens.panel2, tokens.primary, 0.16f)), popup->Pos,
                           ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + 4 + 30)));
  ImVec2 third(popup->Pos.x + 40, popup->Pos.y + 4 + 2 * 30 + 15);
  Harness::mouseAt(third);
  h.frame(body);
  EXPECT_TRUE(drewColourIn(colour(tokens.panel2), ImVec2(popup->Pos.x, popup->Pos.y + 64), third));
  Harness::mouseButton(true);
  h.frame(body);
  Harness::mouseButton(false);
  h.frame(body);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(changes, 1);
  h.frame(body);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);

  // An index outside the choices shows no chosen row and stays until a row is chosen.
  index = -1;
  h.tap(ImVec2(corner.x + 50, corner.y + 16), body);
  h.frame(body);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  popup = GImGui->OpenPopupStack[0].Window;
  EXPECT_FALSE(drewColourIn(colour(tokens.primary), ImVec2(popup->Pos.x, popup->Pos.y + 3),
                            ImVec2(popup->Pos.x + popup->Size.x, popup->Pos.y + popup->Size.y)));
  EXPECT_EQ(index, -1);
}

TEST(Dropdowns, LongListsScrollTheChosenRowToTheMiddle) {
  Harness h(ImVec2(1280, 1200));
  std::vector<std::string> rows;
  for (int i = 0; i < 40; ++i) rows.push_back("Row " + std::to_string(i));
  int chosen = 30;
  ImVec2 a, b;
  auto body = [&] {
    if (button("Open")) ImGui::OpenPopup("##list");
    a = ImGui::GetItemRectMin();
    b = ImGui::GetItemRectMax();
    placeDropdown(a, b, 40);
    if (beginDropdown("##list", 200, 40)) {
      dropdownHeader("Cameras");
      for (int i = 0; i < 40; ++i) {
        ImGui::PushID(i);
        if (dropdownItem(rows[size_t(i)].c_str(), i == chosen)) chosen = i;
        ImGui::PopID();
      }
      endDropdown();
    }
  };
  h.frame(body);
  h.click(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), [&] {
    body();
    return false;
  });
  away();
  h.frames(3, body);
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  EXPECT_FLOAT_EQ(popup->Size.y, 323);
  EXPECT_FLOAT_EQ(popup->Pos.y, b.y + 2);
  EXPECT_FLOAT_EQ(popup->Pos.x, a.x);
  // Row 30 (after the 24-unit header) sits in the middle of the visible part.
  float rowMiddle = 24 + 30 * 30 + 15;
  float visibleMiddle = popup->Scroll.y + (popup->Size.y - 8) / 2;
  EXPECT_NEAR(rowMiddle, visibleMiddle, 30);
  EXPECT_GT(popup->ScrollMax.y, 0);
}

TEST(Units, SizesFollowTheInterfaceScale) {
  Harness h;
  const float saved = scale;
  scale = 2.0f;
  EXPECT_FLOAT_EQ(controlHeight(DefaultSize), 64);
  EXPECT_FLOAT_EQ(controlHeight(Small), 56);
  EXPECT_FLOAT_EQ(controlHeight(ExtraSmall), 48);
  EXPECT_FLOAT_EQ(popupHeight(3), 196);
  ImVec2 toggleSize, iconSize;
  h.frame([&] {
    bool v = false;
    toggle("##t", &v);
    toggleSize = ImGui::GetItemRectSize();
    iconButton("##i", 1);
    iconSize = ImGui::GetItemRectSize();
  });
  scale = saved;
  EXPECT_FLOAT_EQ(toggleSize.x, 88);
  EXPECT_FLOAT_EQ(toggleSize.y, 44);
  EXPECT_FLOAT_EQ(iconSize.x, 56);
}
