/*
 * Checks the field tables of the built-in item kinds and the rules that decide which fields an
 * item is offered. The first test reads the tables directly, by kind and position. The second goes
 * through offered and offers, which filter a kind's table with fieldOffered for a given item. The
 * last test covers template items, whose fields come from the template itself and are gathered as
 * texts by templateFieldValues.
 */
#include "app/models/graphics/item_kinds.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {
namespace {

using nlohmann::json;

// The labels of the fields offered for an item, in order.
std::vector<std::string> offered(const json& item) {
  std::vector<std::string> labels;
  // The item must have a "type" that is a text: reading a missing key of a const json is
  // undefined, and get throws for another type. A kind without a table gives no labels.
  const auto* fields = builtinFields(item["type"].get<std::string>());
  if (!fields) return labels;
  for (const FieldSpec& f : *fields)
    if (fieldOffered(f, item)) labels.emplace_back(f.label);
  return labels;
}

// False also for a label that no field has, so labels in the rows below must match the tables to
// the letter.
bool offers(const json& item, const std::string& label) {
  const auto l = offered(item);
  return std::find(l.begin(), l.end(), label) != l.end();
}

TEST(ItemKinds, ElevenKindsWithTheirFieldsInOrder) {
  // The number of fields in each table. Adding or removing a field means changing its number here,
  // and often the positions used further down.
  const std::pair<const char*, size_t> sizes[] = {{"shape", 12}, {"time", 9},  {"scroll", 10}, {"text", 21},
                                                  {"lower", 5},  {"title", 4}, {"ticker", 4},  {"clock", 6},
                                                  {"vset", 8},   {"comments", 15}, {"bible", 7}};
  for (const auto& [type, n] : sizes) {
    const auto* fields = builtinFields(type);
    ASSERT_NE(fields, nullptr) << type;
    EXPECT_EQ(fields->size(), n) << type;
    // Compares the pointers, not the contents: a second call has to return the same table, so
    // callers may keep the pointer.
    EXPECT_EQ(builtinFields(type), fields) << "the table is made once";
  }
  // These kinds have no table, and the lookup minds case: "Shape" is not "shape".
  for (const char* none : {"template", "pip", "logo", "", "Shape"}) EXPECT_EQ(builtinFields(none), nullptr) << none;

  const auto& shape = *builtinFields("shape");
  std::string keys;
  for (const FieldSpec& f : shape) keys += std::string(f.key) + ",";
  // Order matters, since the fields are offered in table order. The checks after this one also
  // pick fields by position, such as 4 for the angle and 7 for the radius.
  EXPECT_EQ(keys, "shape,fillMode,color,color2,angle,width,height,radius,opacity,stroke,strokeColor,strokeWidth,");
  EXPECT_STREQ(shape[4].unit, "\u00b0");
  EXPECT_EQ(shape[4].step, 5);
  EXPECT_STREQ(shape[7].unit, " px");
  EXPECT_EQ(shape[0].options[2].label, "Ellipse / circle");

  // Position 9 of the text table. The key is checked first, so that a shifted table is told apart
  // from a changed range.
  const FieldSpec& lineHeight = (*builtinFields("text"))[9];
  EXPECT_STREQ(lineHeight.key, "lineHeight");
  EXPECT_FLOAT_EQ(lineHeight.min, 0.8f);
  EXPECT_FLOAT_EQ(lineHeight.step, 0.05f);
  EXPECT_STREQ(lineHeight.unit, "\u00d7");
  const FieldSpec& minutes = (*builtinFields("time"))[2];
  EXPECT_STREQ(minutes.kind, "number");
  EXPECT_FLOAT_EQ(minutes.min, 0.5f);
  EXPECT_FLOAT_EQ(minutes.max, 600);
  const FieldSpec& bgImage = (*builtinFields("vset"))[3];
  EXPECT_STREQ(bgImage.kind, "image");
  EXPECT_STREQ(bgImage.nameKey, "bgImageName");
  EXPECT_EQ((*builtinFields("time"))[4].options.size(), 4u) << "weights";
  EXPECT_EQ((*builtinFields("time"))[4].options[0].value, "500");
  EXPECT_EQ((*builtinFields("clock"))[4].options[3].label, "Bottom right");
  // Made a std::string so that == compares the characters and not two pointers.
  EXPECT_EQ((*builtinFields("comments"))[13].unit, std::string(" chars"));
  // Fields that are not ranges or numbers have no range.
  for (const FieldSpec& f : *builtinFields("lower")) {
    // 0 to 0 with a step of 1 is what a field has when its table entry sets no range.
    EXPECT_EQ(f.min, 0);
    EXPECT_EQ(f.max, 0);
    EXPECT_EQ(f.step, 1);
  }
}

TEST(ItemKinds, RulesReadTheItemStrictly) {
  // Each row is an item, a label and whether the label is offered. Switches must be true as a
  // boolean: the text "true" and the number 1 do not count. A missing mode follows the kind's
  // default, so a bare "time" item offers the time format and a bare "comments" item the header.
  const struct {
    json item;
    const char* label;
    bool shown;
  } cases[] = {
      {{{"type", "shape"}}, "Second colour", false},
      {{{"type", "shape"}, {"fillMode", "gradient"}}, "Gradient angle", true},
      {{{"type", "shape"}, {"shape", "rect"}}, "Corner roundness", false},
      {{{"type", "shape"}}, "Corner roundness", true},  // drawn rounded, so its roundness is offered
      {{{"type", "shape"}, {"shape", "rounded"}}, "Corner roundness", true},
      {{{"type", "shape"}, {"stroke", "true"}}, "Outline colour", false},
      {{{"type", "shape"}, {"stroke", true}}, "Outline width", true},
      {{{"type", "time"}}, "Time format", true},
      {{{"type", "time"}}, "Countdown length (minutes)", false},
      {{{"type", "time"}, {"mode", "countdown"}}, "Time format", false},
      {{{"type", "time"}, {"mode", "countdown"}}, "Countdown length (minutes)", true},
      {{{"type", "time"}, {"mode", "date"}}, "Time format", false},
      {{{"type", "time"}, {"mode", 5}}, "Time format", true},  // not a text: reads as ""
      {{{"type", "clock"}, {"mode", "time12"}}, "Time format", true},
      {{{"type", "text"}, {"bg", "true"}}, "Plate colour", false},
      {{{"type", "text"}, {"bg", true}}, "Plate padding", true},
      {{{"type", "text"}, {"outline", 1}}, "Outline width", false},
      {{{"type", "vset"}, {"bg", "image"}}, "Background image (fills the frame)", true},
      {{{"type", "vset"}, {"bg", "solid"}}, "Background colour", true},
      {{{"type", "vset"}}, "Name tag colour", false},
      {{{"type", "comments"}}, "Header", true},
      {{{"type", "comments"}}, "Comments shown", true},
      {{{"type", "comments"}}, "Side", false},
      {{{"type", "comments"}}, "Seconds per comment", false},
      {{{"type", "comments"}, {"mode", "lower"}}, "Header", false},
      {{{"type", "comments"}, {"mode", "display"}}, "Panel background", true},
      {{{"type", "comments"}, {"mode", "crawl"}}, "Comments shown", false},
      {{{"type", "bible"}}, "Lines per page", true},
      {{{"type", "bible"}}, "Background", false},
      {{{"type", "bible"}, {"layout", "full"}}, "Background", true},
      {{{"type", "bible"}, {"layout", "full"}}, "Text alignment", false},
  };
  for (const auto& c : cases) EXPECT_EQ(offers(c.item, c.label), c.shown) << c.item.dump() << " " << c.label;
  // Twelve fields less five: the second colour and angle need a gradient, the roundness does not
  // apply to "rect", and the outline's colour and width need the outline switched on.
  EXPECT_EQ(offered({{"type", "shape"}, {"shape", "rect"}}).size(), 7u);
  // Without a mode, four of the fifteen fields are held back, among them "Side" and "Seconds per
  // comment".
  EXPECT_EQ(offered({{"type", "comments"}}).size(), 11u);
  EXPECT_EQ(offered({{"type", "lower"}}).size(), 5u) << "no rules";
}

TEST(ItemKinds, TemplateFieldValuesAreTextsWithTheItemsOwnOverTheDefaults) {
  // The template declares the fields with their defaults, and the item's own "fields" go over
  // them. "name" is declared twice, "none" has no default, and "extra" is not declared at all.
  const json item = {{"type", "template"},
                     {"tpl",
                      {{"fields",
                        {{{"id", "score"}, {"default", 12}},
                         {{"id", "name"}, {"default", "Ann"}},
                         {{"id", "flag"}, {"default", true}},
                         {{"id", "list"}, {"default", {1, "é"}}},
                         {{"id", "none"}},
                         {{"id", "name"}, {"default", "Bob"}}}}}},
                     {"fields", {{"flag", nullptr}, {"extra", "x"}}}};
  const auto v = templateFieldValues(item);
  EXPECT_EQ(v.at("score"), "12");
  EXPECT_EQ(v.at("name"), "Bob") << "a later field of the same id wins";
  // The item's null still replaces the default true: it gives an empty text and does not fall
  // back.
  EXPECT_EQ(v.at("flag"), "") << "null of the item's own";
  // A value that is neither text nor simple is written as compact JSON, with the accented letter
  // left as it is.
  EXPECT_EQ(v.at("list"), "[1,\"é\"]");
  EXPECT_EQ(v.at("none"), "");
  // A value of the item's own is kept even when the template declares no such field.
  EXPECT_EQ(v.at("extra"), "x");
  // An item without a template gives an empty map, not an error.
  EXPECT_TRUE(templateFieldValues(json{{"type", "text"}}).empty());
}

}  // namespace
}  // namespace tavonel::graphics
