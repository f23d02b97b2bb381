/*
 * Holds the fixed tables behind the editor's fields and the template reader, with small lookups
 * over them. Options and returned words are views of text that lives as long as the program, so
 * callers may keep them. The tables are built at program start, so static initialisers in other
 * source files can't count on them being filled yet.
 */
#include "app/models/graphics/vocabulary.h"

#include "app/shell/text.h"

namespace tavonel::graphics {

const std::vector<Option> textAlignOptions = {{"left", "Left"}, {"center", "Center"}, {"right", "Right"}};

const std::vector<Option> graphicAnimationOptions = {
    {"slide", "Slide (natural direction)"},
    {"slide-left", "Slide in from left"},
    {"slide-right", "Slide in from right"},
    {"slide-up", "Rise from below"},
    {"slide-down", "Drop from above"},
    {"wipe", "Wipe"},
    {"zoom", "Zoom"},
    {"fade", "Fade"},
    {"none", "Cut (no animation)"},
};

const std::vector<std::string_view> editorBackgrounds = {"Auto", "Program feed", "News studio", "Game scene",
                                                         "Dark", "Transparent", "Light", "Chroma green"};

const std::vector<Option> cornerOptions = {
    {"tl", "Top left"}, {"tr", "Top right"}, {"bl", "Bottom left"}, {"br", "Bottom right"}};

const std::vector<Option> fontFamilyOptions = {{"sans", "Sans-serif"}, {"serif", "Serif"}, {"mono", "Monospace"}};

// The empty value is a real choice, so code must not take an empty string here to mean that
// nothing was picked.
const std::vector<Option> clockFormatOptions = {
    {"", "As in Settings"}, {"12", "12-hour (2:30 PM)"}, {"24", "24-hour (14:30)"}};

const std::vector<Option> fontWeightOptions = {
    {"500", "Regular"}, {"600", "Semi-bold"}, {"700", "Bold"}, {"800", "Extra bold"}};

const std::set<std::string, std::less<>> editorOpenSections = {"data", "anim", "ws"};
const std::set<std::string, std::less<>> templateFieldTypes = {"text", "multiline", "color",
                                                              "number", "select", "image"};
const std::set<std::string, std::less<>> templateElementKinds = {"rect", "text", "image", "clock", "crawl"};

// Goes through the table in order and the first match wins. With cornerOptions, "tr" gives "Top
// right" and "xx" an empty view.
std::string_view optionLabel(const std::vector<Option>& options, std::string_view value) {
  for (const Option& o : options)
    if (o.value == value) return o.label;
  return {};
}

// Returns the set's own string, not the argument, so the result stays valid after the caller's
// text is gone. The set's transparent comparison lets find take a view without making a string.
std::string_view templateFieldType(std::string_view declared) {
  auto it = templateFieldTypes.find(declared);
  return it == templateFieldTypes.end() ? std::string_view("text") : std::string_view(*it);
}

// Both endings have five characters, so a bare ".tavo" is refused while "a.TAVO" passes.
bool isGraphicsFile(const std::string& path) {
  const std::string l = lowerAscii(path);
  return l.size() > 5 && (endsWith(l, ".tavo") || endsWith(l, ".tvnt"));
}

}  // namespace tavonel::graphics
