/*
 * Pins the option tables and word sets of the graphics editor, so that a change to a stored value,
 * a label or the dropdown order shows up as a failed comparison. The tables are flattened to text
 * and compared whole, while the sets are compared by content.
 */
#include "app/models/graphics/vocabulary.h"

#include <gtest/gtest.h>

namespace tavonel::graphics {
namespace {

// Puts value, label and position into one string, so a single comparison covers all three and a
// failure prints the full table.
std::string joined(const std::vector<Option>& options) {
  std::string s;
  for (const Option& o : options) s += std::string(o.value) + "=" + std::string(o.label) + ";";
  return s;
}

TEST(GraphicsVocabulary, ValuesLabelsAndOrder) {
  EXPECT_EQ(joined(textAlignOptions), "left=Left;center=Center;right=Right;");
  EXPECT_EQ(joined(graphicAnimationOptions),
            "slide=Slide (natural direction);slide-left=Slide in from left;slide-right=Slide in from right;"
            "slide-up=Rise from below;slide-down=Drop from above;wipe=Wipe;zoom=Zoom;fade=Fade;"
            "none=Cut (no animation);");
  EXPECT_EQ(joined(cornerOptions), "tl=Top left;tr=Top right;bl=Bottom left;br=Bottom right;");
  EXPECT_EQ(joined(fontFamilyOptions), "sans=Sans-serif;serif=Serif;mono=Monospace;");
  EXPECT_EQ(joined(clockFormatOptions), "=As in Settings;12=12-hour (2:30 PM);24=24-hour (14:30);");
  EXPECT_EQ(joined(fontWeightOptions), "500=Regular;600=Semi-bold;700=Bold;800=Extra bold;");
  EXPECT_EQ(editorBackgrounds, (std::vector<std::string_view>{"Auto", "Program feed", "News studio", "Game scene",
                                                              "Dark", "Transparent", "Light", "Chroma green"}));
  // An empty result means "not listed", so the empty value, which is listed here, must give its
  // label.
  EXPECT_EQ(optionLabel(clockFormatOptions, ""), "As in Settings") << "the empty value is a choice of its own";
  EXPECT_EQ(optionLabel(cornerOptions, "xx"), "");
}

TEST(GraphicsVocabulary, TemplateWordsAndStartingStates) {
  // Known types come back unchanged; the next line shows that case matters, as "Text" reads as
  // "text" only through the fallback.
  for (const char* t : {"text", "multiline", "color", "number", "select", "image"}) EXPECT_EQ(templateFieldType(t), t);
  for (const char* t : {"", "Text", "date", "checkbox"}) EXPECT_EQ(templateFieldType(t), "text") << t;
  EXPECT_EQ(templateElementKinds, (std::set<std::string, std::less<>>{"rect", "text", "image", "clock", "crawl"}));
  EXPECT_EQ(editorOpenSections, (std::set<std::string, std::less<>>{"data", "anim", "ws"}));
}

}  // namespace
}  // namespace tavonel::graphics
