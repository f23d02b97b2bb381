/*
 * Checks the small widgets and text helpers of the graphics pages by running them in a test
 * harness that draws frames and plays mouse input. Widget bodies are lambdas that may run for
 * several frames, so results leave them through captured variables, and the item rectangle is read
 * straight after the widget that set it. Expected widths are measured with the same fonts inside a
 * frame, not written down as numbers. The interface language is shared by the whole process, so
 * the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/graphics/document.h"
#include "app/services/gfxui/gfxui.h"
#include "app/ui/kit/tests/view_harness.h"
#include "app/ui/kit/translation.h"

namespace {

using namespace tavonel::ui;
using tavonel::graphics::Option;

// Three bytes in UTF-8, which is why the ellipsize test compares the last three bytes of a
// shortened text with it.
const char* const kEllipsis = "\xe2\x80\xa6";

// Takes each character's length from its lead byte, then wants that many bytes, the later ones of
// the form 10xxxxxx. "Caf\xc3" fails: at index 3 the lead byte asks for two bytes and one is left.
bool wholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(GraphicsPageWidgets, EllipsizeCutsWholeCharactersAndGivesTheEllipsisAloneWhenNothingFits) {
  mwtest::Harness h;
  h.frame([&] {
    ImFont* f = tavonel::ui::kit::fonts().interRegular13;
    // Mixes characters of one, two and three bytes, so a cut by bytes would split one at some
    // width in the loop below.
    const std::string text = "Caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac\xe2\x82\xac";
    const float full = textWidth(f, text);
    EXPECT_EQ(ellipsize(f, text, full), text);
    EXPECT_EQ(ellipsize(f, text, 0), kEllipsis);
    EXPECT_EQ(ellipsize(f, text, 1), kEllipsis);
    // Stops short of the full width, so each result must have been shortened and must end in the
    // ellipsis.
    for (float w = 1; w < full; w += 1) {
      const std::string cut = ellipsize(f, text, w);
      ASSERT_TRUE(wholeUtf8(cut)) << w;
      ASSERT_EQ(cut.substr(cut.size() - 3), kEllipsis) << w;
      // The ellipsis alone is left out of the width check: it is the answer even where it is wider
      // than the room, as at width 1.
      if (cut != kEllipsis) { ASSERT_LE(textWidth(f, cut), w) << w; }
    }
    // Size 0 measures at the font's own size.
    EXPECT_FLOAT_EQ(textWidth(f, "Slot", 0), textWidth(f, "Slot", f->FontSize));
    EXPECT_GT(textWidth(f, "Slot", 2 * f->FontSize), textWidth(f, "Slot", 0));
  });
}

// The widgets translate before they measure; textWidth takes a text as it is drawn, so a button, a
// shortened text and the width a page works out of the translation all agree.
TEST(GraphicsPageWidgets, ATranslatedInterfaceSizesWidgetsByTheTranslation) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tvgfxui-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "catalogue.json").string();
  std::ofstream(path) << R"({"xx": {"exact": {"Replace\u2026": "Remplacer l'image\u2026"}}})";
  tavonel::ui::loadInterfaceLanguage(path, "xx");
  const std::string french = "Remplacer l'image\xe2\x80\xa6";
  mwtest::Harness h;
  float buttonWidth = 0, english = 0, translated = 0;
  std::string whole, cut;
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      ImFont* f = tavonel::ui::kit::fonts().interMedium13;
      iconTextButton("##b", 21, "Replace\xe2\x80\xa6", 0, false, 0, true, true);
      buttonWidth = ImGui::GetItemRectSize().x;
      english = textWidth(f, "Replace\xe2\x80\xa6");
      translated = textWidth(f, tr("Replace\xe2\x80\xa6"));
      // Given the English text and the width of the French one, it must return the whole French
      // text; at the English width below, the French text no longer fits.
      whole = ellipsize(f, "Replace\xe2\x80\xa6", translated);
      cut = ellipsize(f, "Replace\xe2\x80\xa6", english);
    });
  });
  // Comes before the checks, because a failing ASSERT leaves the test at once and would keep later
  // tests in the other language.
  tavonel::ui::loadInterfaceLanguage(path, "en");
  std::filesystem::remove_all(dir);
  ASSERT_GT(translated, english);
  EXPECT_FLOAT_EQ(buttonWidth, 2 * 12 + 22 + translated);
  EXPECT_EQ(whole, french);
  EXPECT_EQ(cut.rfind("Rempl", 0), 0u) << cut;
  // Both end in the ellipsis, so fewer bytes than the 20 of the whole text means that letters were
  // dropped.
  EXPECT_LT(cut.size(), french.size());
}

TEST(GraphicsPageWidgets, ButtonsSizeThemselvesAndADisabledOneNeverPresses) {
  mwtest::Harness h;
  ImVec2 min, max;
  float labelWidth = 0;
  bool pressed = false;
  auto body = [&] {
    mwtest::inWindow("w", [&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      // Collected with |= so that a press in one frame is not overwritten by a later frame without
      // one.
      pressed |= iconTextButton("##b", 21, "Replace\xe2\x80\xa6", 0, false, 0, false, true);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
      labelWidth = textWidth(tavonel::ui::kit::fonts().interMedium13, "Replace\xe2\x80\xa6");
    });
  };
  // The button starts at (100, 100), is 32 high and at least 46 wide, so (120, 110) lies on it and
  // the missing press is due to its disabled state.
  h.click(ImVec2(120, 110), body);
  EXPECT_FALSE(pressed);
  EXPECT_FLOAT_EQ(max.x - min.x, 2 * 12 + 22 + labelWidth);
  EXPECT_FLOAT_EQ(max.y - min.y, 32);

  bool enabledPressed = false;
  // The counterpart of the disabled case: the same place and id, but enabled, shows that a click
  // there does reach a button.
  auto enabled = [&] {
    mwtest::inWindow("w", [&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      enabledPressed |= iconTextButton("##b", 21, "Choose", 1, true, 0, true, false);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
    });
  };
  h.click(ImVec2(110, 110), enabled);
  EXPECT_TRUE(enabledPressed);
  EXPECT_FLOAT_EQ(max.y - min.y, 28);
}

TEST(GraphicsPageWidgets, ValueComboShowsTheFirstOptionForAnUnlistedValueAndWritesNothing) {
  mwtest::Harness h;
  const std::vector<Option> options = {{"left", "Left"}, {"center", "Center"}, {"right", "Right"}};
  std::string value = "diagonal";
  bool changed = false;
  // No input is given, so any change would come from drawing alone. A stored value that the list
  // lacks has to survive being looked at.
  h.frames(3, [&] { mwtest::inWindow("w", [&] { changed |= valueCombo("##v", options, &value, 200); }); });
  EXPECT_FALSE(changed);
  EXPECT_EQ(value, "diagonal");
}

TEST(GraphicsPageWidgets, PropsSectionRegistersTabsOnceAndGatesTheWorkspaceSettings) {
  mwtest::Harness h;
  PropsSections s;
  h.frame([&] {
    mwtest::inWindow("w", [&] {
      EXPECT_TRUE(propsSection(s, "content", "Content"));
      // The first section registered in a fresh state is the open one; later tabs answer false,
      // and asking twice must not add a second entry.
      EXPECT_FALSE(propsSection(s, "data", "Data source"));
      EXPECT_FALSE(propsSection(s, "data", "Data source"));
      EXPECT_TRUE(propsSection(s, "ws", "Workspace settings"));
      // Workspace settings show while no item is selected. They are not counted as a tab, so two
      // entries remain after four different calls.
      s.itemSelected = true;
      EXPECT_FALSE(propsSection(s, "ws", "Workspace settings"));
    });
  });
  ASSERT_EQ(s.thisFrame.size(), 2u);
  EXPECT_EQ(s.thisFrame[1].second, "Data");
  rollPropsSections(s);
  EXPECT_TRUE(s.thisFrame.empty());
  EXPECT_EQ(s.lastFrame.size(), 2u);
}

TEST(GraphicsPageWidgets, SliderRowStoresFloatsAndReadsTwoDecimalsForFineSteps) {
  mwtest::Harness h;
  nlohmann::json part = {{"scale", 1}};
  tavonel::graphics::GraphicsEditorState editor;
  SliderRowContext c{&part, 300, nullptr, &editor};
  ImVec2 sliderMin, sliderMax;
  auto body = [&] {
    mwtest::inWindow("w", [&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      // Set anew in each frame, inside the window whose draw list it is.
      c.list = ImGui::GetWindowDrawList();
      sliderRow(c, "Scale", "scale", 1, 0, 4, 0.01f, "\xc3\x97");
      sliderMin = ImGui::GetItemRectMin();
      sliderMax = ImGui::GetItemRectMax();
    });
  };
  // This frame must come before the drag, since the drag's coordinates are worked out from the
  // rectangle it records.
  h.frame(body);
  EXPECT_EQ(part["scale"], 1);  // looking changes nothing
  // The row ends with a 12-unit spacer below the 18-unit slider; drag the knob to the far right.
  const float y = sliderMin.y - ImGui::GetStyle().ItemSpacing.y - 9;
  // The value 1 on a range of 0 to 4 puts the knob a quarter along the 300-unit slider. Ending at
  // 500, past its end, must clamp to 4.
  h.drag(ImVec2(sliderMin.x + 300 * 0.25f, y), ImVec2(sliderMin.x + 500, y), 4, body);
  // The part began with the integer 1, so this shows that a drag stores a float.
  EXPECT_TRUE(part["scale"].is_number_float());
  EXPECT_DOUBLE_EQ(part["scale"].get<double>(), 4.0);
  EXPECT_TRUE(editor.dirty);
  EXPECT_GT(editor.revision, 1);
}

TEST(GraphicsPageWidgets, SliderWithValueSnapsToItsStepOnlyWhenItHasOne) {
  for (const float step : {0.5f, 0.0f}) {
    mwtest::Harness h;
    float value = 0;
    bool changed = false;
    auto body = [&] {
      mwtest::inWindow("w", [&] {
        ImGui::SetCursorScreenPos(ImVec2(100, 100));
        changed |= sliderWithValue("##v", &value, 0, 10, step, " px", 362);  // a 300-pixel slider
      });
    };
    h.frame(body);
    // Press at 0, drag 38 pixels (1.2667: ImGui keeps the mouse on whole pixels) and hold there.
    h.drag(ImVec2(100, 115), ImVec2(138, 115), 3, body, {}, false);
    EXPECT_TRUE(changed) << step;
    // With a step of 0.5, 1.2667 is 2.53 steps, which rounds to 3 steps or 1.5; rounding down
    // would give 1.0.
    if (step > 0) EXPECT_FLOAT_EQ(value, 1.5f);
    else EXPECT_NEAR(value, 38.0f / 30.0f, 1e-4);
    // The drag left the button held, so it is let go here before the next pass starts with a new
    // harness.
    mwtest::Harness::mouseButton(false);
  }
}

TEST(GraphicsPageWidgets, CharacterStepsNeverStopInsideACharacter) {
  // Characters start at bytes 0, 1 and 3 and the text ends at 6. At either end a step stays where
  // it is: 6 gives 6 going forward and 0 gives 0 going back.
  const std::string s = "a\xc3\xa9\xe2\x82\xac";  // a, é, €
  EXPECT_EQ(nextCharStart(s, 0), 1u);
  EXPECT_EQ(nextCharStart(s, 1), 3u);
  EXPECT_EQ(nextCharStart(s, 3), 6u);
  EXPECT_EQ(nextCharStart(s, 6), 6u);
  EXPECT_EQ(prevCharStart(s, 6), 3u);
  EXPECT_EQ(prevCharStart(s, 3), 1u);
  EXPECT_EQ(prevCharStart(s, 1), 0u);
  EXPECT_EQ(prevCharStart(s, 0), 0u);
}

}  // namespace
