/*
 * Defines the program's shared option lists and word tables, with two small look-ups over them.
 * The tables are globals filled during start-up, so the initialiser of a global in another source
 * file cannot rely on them being ready. The sets and maps compare with std::less<>, which lets a
 * string_view be looked up without building a string. Matching is exact, so upper-case input is
 * not found in the lower-case tables.
 */
#include "app/shell/option_tables.h"

namespace tavonel {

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

// The empty value is a real entry: optionLabel gives "As in Settings" for it, not the empty result
// of an unlisted value.
const std::vector<Option> clockFormatOptions = {
    {"", "As in Settings"}, {"12", "12-hour (2:30 PM)"}, {"24", "24-hour (14:30)"}};

// The weights are texts, so a number has to be turned into "700" before it can match.
const std::vector<Option> fontWeightOptions = {
    {"500", "Regular"}, {"600", "Semi-bold"}, {"700", "Bold"}, {"800", "Extra bold"}};

std::set<std::string, std::less<>> editorOpenSections = {"data", "anim", "ws"};
// templateFieldType accepts just these; a type missing here is read as "text".
const std::set<std::string, std::less<>> templateFieldTypes = {"text", "multiline", "color",
                                                              "number", "select", "image"};
const std::set<std::string, std::less<>> templateElementKinds = {"rect", "text", "image", "clock", "crawl"};
std::string squeezeSaveStatus = "All changes saved";

const std::set<std::string, std::less<>> chapterWords = {"chapter", "chapters", "chap"};
const std::set<std::string, std::less<>> rangeWords = {"to", "through", "thru", "till", "until", "dash"};
const std::set<std::string, std::less<>> verseWords = {"verse", "verses", "vs", "colon", "and", "from"};
// Five spellings for each of 1, 2 and 3.
const std::map<std::string, int, std::less<>> bookOrdinals = {
    {"1", 1}, {"i", 1},   {"first", 1},  {"1st", 1}, {"one", 1},   {"2", 2}, {"ii", 2}, {"second", 2},
    {"2nd", 2}, {"two", 2}, {"3", 3},    {"iii", 3}, {"third", 3}, {"3rd", 3}, {"three", 3}};
const std::map<std::string, int, std::less<>> unitNumbers = {
    {"zero", 0}, {"oh", 0}, {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},
    {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
const std::map<std::string, int, std::less<>> teenNumbers = {
    {"ten", 10},      {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15},  {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
// The values are full amounts, 20 and not 2. The misspelling "fourty" is accepted as 40 as well.
const std::map<std::string, int, std::less<>> tensNumbers = {
    {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fourty", 40}, {"fifty", 50},
    {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
// Each value is a key of unitNumbers, so a word takes two look-ups: "ate" gives "eight", which
// gives 8. "to" is also in rangeWords, so whoever uses both tables must decide which meaning goes
// first.
const std::map<std::string, std::string, std::less<>> spokenNumberHomophones = {
    {"a", "eight"}, {"ate", "eight"}, {"for", "four"}, {"fore", "four"}, {"to", "two"}, {"too", "two"},
    {"won", "one"}, {"tree", "three"}, {"free", "three"}, {"sex", "six"}, {"nein", "nine"}};

std::string_view optionLabel(const std::vector<Option>& options, std::string_view value) {
  // Searched in order, so the first of two equal values would win.
  for (const Option& o : options)
    if (o.value == value) return o.label;
  return {};
}

std::string_view templateFieldType(std::string_view declared) {
  auto it = templateFieldTypes.find(declared);
  // Returns the set's own text or a literal, never a view of `declared`, so the result stays valid
  // after the caller's string is gone.
  return it == templateFieldTypes.end() ? std::string_view("text") : std::string_view(*it);
}

}  // namespace tavonel
