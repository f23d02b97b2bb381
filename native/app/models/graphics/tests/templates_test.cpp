/*
 * Pins the graphics library's built-in entries, the items made from them, the category ranks and
 * the filling of text placeholders. The first test fixes the position of each built-in, and the
 * item test relies on it by taking entries 7 and 13 by index. Items come from builtinTemplates,
 * which gets an entry and an id maker, so a counter in place of random ids makes the results
 * exact. The placeholder test runs one table of texts against one map of values, then tries the
 * limits on an expression's depth and length.
 */
#include "app/models/graphics/templates.h"

#include <gtest/gtest.h>

namespace tavonel::graphics {
namespace {

using nlohmann::json;

// Compares the ids as one ordered list, so an entry that is added, dropped or moved fails here
// first. The later checks index into the same array.
TEST(Templates, TheFourteenBuiltInsInTheirOrder) {
  const json b = builtinShapes();
  std::vector<std::string> ids;
  for (const json& e : b) ids.push_back(e["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"builtin:shape-rect", "builtin:shape-rounded", "builtin:shape-ellipse",
                                           "builtin:shape-triangle", "builtin:shape-diamond", "builtin:shape-gradient",
                                           "builtin:time", "builtin:time-countdown", "builtin:text", "builtin:scroll",
                                           "builtin:logo", "builtin:pip", "builtin:comments", "builtin:bible"}));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(b[i]["builtin"], "shape");
    EXPECT_EQ(b[i]["category"], "Shapes");
    EXPECT_TRUE(b[i]["preset"].is_object());
  }
  EXPECT_EQ(b[5]["name"], "Gradient bar");
  EXPECT_EQ(b[7]["preset"], (json{{"mode", "countdown"}, {"minutes", 5}, {"fontSize", 96}, {"weight", "800"},
                                 {"font", "mono"}}));
  // Rows are builtin, name and category for entries 6 to 13; row 0 goes with b[6], just after the
  // six shapes.
  const std::vector<std::array<const char*, 3>> rest = {
      {"time", "Live time", "Design"},          {"time", "Countdown", "Design"},
      {"text", "Text", "Design"},               {"scroll", "Scrolling text", "Design"},
      {"logo", "Logo / bug", "Logos"},          {"pip", "Picture-in-picture", "Picture-in-picture"},
      {"comments", "Live comments", "Live comments"}, {"bible", "Bible verse", "Bible"}};
  for (size_t i = 0; i < rest.size(); ++i) {
    EXPECT_EQ(b[6 + i]["builtin"], rest[i][0]);
    EXPECT_EQ(b[6 + i]["name"], rest[i][1]);
    EXPECT_EQ(b[6 + i]["category"], rest[i][2]);
  }
}

TEST(Templates, ItemsFromBuiltInAndTemplateEntries) {
  int made = 0;
  // Each call gives the next id, so the numbers also show that an item takes exactly one: the
  // countdown gets id0 and the Bible verse id1.
  const auto ids = [&made] { return "id" + std::to_string(made++); };

  const json countdown = builtinTemplates(builtinShapes()[7], ids);
  EXPECT_EQ(countdown["id"], "id0");
  EXPECT_EQ(countdown["type"], "time");
  EXPECT_EQ(countdown["mode"], "countdown") << "the preset goes over the kind's defaults";
  EXPECT_EQ(countdown["font"], "mono");
  EXPECT_EQ(countdown["color"], "#ffffff") << "the kind's defaults are there";
  EXPECT_EQ(countdown["slot"], nullptr);
  EXPECT_EQ(countdown["animMs"], 450);

  // The Bible verse: the Bible show's layer starts from the same item.
  json bible = builtinTemplates(builtinShapes()[13], ids);
  EXPECT_EQ(bible["id"], "id1");
  // The id is checked by itself and taken out, so that the rest can be compared as a whole object;
  // a default that is added or lost then fails too.
  bible.erase("id");
  EXPECT_EQ(bible, (json{{"type", "bible"},     {"dx", 0},           {"dy", 0},         {"scale", 1},
                         {"slot", nullptr},     {"name", "Bible"},   {"layout", "lower"}, {"theme", "midnight"},
                         {"font", "serif"},     {"textScale", 1},    {"lines", 3},      {"align", "left"},
                         {"showVersion", true}, {"bg", "theme"},     {"anim", "slide"}, {"animMs", 550},
                         {"duration", 0}}));

  // A hold of 4560 ms becomes a duration of 4.6, in seconds to one decimal. The role field has no
  // default and must still appear, as empty text. The preset's scale of 2 replaces the usual 1.
  const json entry = {{"id", "user:lower.tvnt"},
                      {"def",
                       {{"id", "lower-news"}, {"name", "News"}, {"holdMs", 4560}, {"fullscreen", true},
                        {"fields", {{{"id", "name"}, {"default", "Ann"}}, {{"id", "role"}}}}}},
                      {"preset", {{"scale", 2}}}};
  const json t = builtinTemplates(entry, ids);
  EXPECT_EQ(t["type"], "template");
  EXPECT_EQ(t["name"], "News");
  EXPECT_EQ(t["tplId"], "lower-news");
  EXPECT_EQ(t["tpl"], entry["def"]);
  EXPECT_EQ(t["fields"], (json{{"name", "Ann"}, {"role", ""}}));
  EXPECT_EQ(t["anim"], "slide");
  EXPECT_EQ(t["animMs"], 500);
  EXPECT_DOUBLE_EQ(t["duration"].get<double>(), 4.6);
  EXPECT_EQ(t["scale"], 2);

  // With no name, id or fields the item is still made. A negative hold gives duration 0, and the
  // definition's own anim and animMs win over the slide and 500 seen above.
  const json bare = builtinTemplates({{"def", {{"holdMs", -1}, {"anim", "wipe"}, {"animMs", 800}}}}, ids);
  EXPECT_EQ(bare["name"], "Template");
  EXPECT_EQ(bare["duration"], 0);
  EXPECT_EQ(bare["anim"], "wipe");
  EXPECT_EQ(bare["animMs"], 800);
}

TEST(Templates, CategoryRanks) {
  // Matching is exact: "shapes" in lower case ranks 50 like an unknown or empty category, and
  // "Could not load" comes after everything else with 999.
  const std::pair<const char*, int> cases[] = {
      {"Shapes", 0},       {"Design", 1}, {"Virtual sets", 2}, {"Live comments", 3}, {"Bible", 4},
      {"Lower thirds", 5}, {"Crawlers", 6}, {"Timers", 7},     {"Titles", 8},        {"Sports", 9},
      {"Logos", 10},       {"Picture-in-picture", 11}, {"Other", 50}, {"", 50}, {"shapes", 50}, {"Could not load", 999}};
  for (const auto& [c, rank] : cases) EXPECT_EQ(categoryRank(c), rank) << c;
}

TEST(Templates, PlaceholdersAndTheTemplatesOwnExpressions) {
  // Several values look like syntax themselves (evil, ops, brace), to show that filled-in text is
  // not scanned again.
  const std::map<std::string, std::string> v = {{"name", "Ann"},  {"score", "12"}, {"half", "2.5"},
                                                {"evil", "[[6*7]]"}, {"ops", "1+1"}, {"word", "abc"},
                                                {"x-1", "X"},    {"brace", "{name}"}};
  // An expression that can't be computed stays as text with its placeholders filled, and the next
  // one is still computed. In {ops} * 2 the value "1+1" counts as the number 1, giving 2 and not
  // 3; "abc" counts as 0. Results have at most three decimals, and -0.0001 becomes a plain 0.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Hello {name}!", "Hello Ann!"},
      {"{missing}|{}|{ name}|{na me}", "|{}|{ name}|{na me}"},
      {"{x-1}{brace}", "X{name}"},
      {"[[{score} + 1]] points", "13 points"},
      {"[[{score} / 8]]", "1.5"},
      {"[[10 / 3]]", "3.333"},
      {"[[2 * (3 + 4) - -1]]", "15"},
      {"[[{half} * 2]]", "5"},
      {"[[{word} + 1]]", "1"},
      {"[[{ops} * 2]]", "2"},          // a value is one number, never operators
      {"{evil}", "[[6*7]]"},           // a value never becomes an expression
      {"[[1/0]]", "[[1/0]]"},
      {"[[{name} ; rm]]", "[[Ann ; rm]]"},
      {"[[1 +]] and [[2]]", "[[1 +]] and 2"},
      {"[[ unclosed {name}", "[[ unclosed Ann"},
      {"[[7 % 4]]|[[0.1 + 0.2]]|[[-0.0001]]", "3|0.3|0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fillFieldPlaceholders(c.text, v), c.expected) << c.text;

  // One bracket more than the limit leaves the text as it was, while exactly the limit still
  // computes to 1, so the pair pins the boundary.
  std::string deep = "[[" + std::string(kMaxExpressionDepth + 1, '(') + "1" + std::string(kMaxExpressionDepth + 1, ')') + "]]";
  EXPECT_EQ(fillFieldPlaceholders(deep, v), deep) << "too deep to compute";
  std::string ok = "[[" + std::string(kMaxExpressionDepth, '(') + "1" + std::string(kMaxExpressionDepth, ')') + "]]";
  EXPECT_EQ(fillFieldPlaceholders(ok, v), "1");
  // Spaces count towards the length: the text between the brackets is one character over the
  // limit, though it would otherwise be just 1.
  std::string longest = "[[1" + std::string(kMaxExpression, ' ') + "]]";
  EXPECT_EQ(fillFieldPlaceholders(longest, v), longest) << "too long to compute";
}

}  // namespace
}  // namespace tavonel::graphics
