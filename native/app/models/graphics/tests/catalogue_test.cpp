/*
 * Checks how the graphics library is grouped, searched and shown. A small fixed list of entries
 * goes through libraryCatalogue, and the tests compare the order of the groups and the entries a
 * search leaves. The sample test follows one store through repeated calls to sampleItem, because
 * later calls depend on the items made before. The last test feeds items straight to the label and
 * icon lookups.
 */
#include "app/models/graphics/catalogue.h"

#include <gtest/gtest.h>

namespace tavonel::graphics {
namespace {

using nlohmann::json;

// The entries cover a missing category, an empty one, an unknown one and one for a failed load,
// and carry "lower" in different members. Changing a text here can move its entry in or out of the
// search results expected below.
json library() {
  return json::array({
      {{"id", "user:news.tvnt"}, {"name", "News"}, {"category", "Lower thirds"}, {"source", "user"},
       {"def", {{"name", "News"}, {"layers", json::array()}}}},
      {{"id", "builtin:score.json"}, {"name", "Score"}, {"category", "Sports"}, {"file", "score.json"},
       {"def", {{"layers", json::array()}}}},
      {{"id", "builtin:plain.json"}, {"name", "Plain"}, {"file", "slower-fade.json"}},
      {{"id", "builtin:blank.json"}, {"name", "Lower blank"}, {"category", ""}},
      {{"id", "user:my-bar.json"}, {"name", "My bar"}, {"category", "Shapes"}},
      {{"id", "user:bad.json"}, {"name", "bad.json"}, {"category", "Could not load"},
       {"description", "The file is not a template: it is not valid JSON."}, {"error", true}},
      {{"id", "builtin:misc.json"}, {"name", "Misc"}, {"category", "Aardvarks"}, {"description", "lower the tone"}},
  });
}

// Writes the groups as one line, such as "[Lower thirds: user:news.tvnt]", so a single comparison
// covers the groups, their order and their entries. No groups give "".
std::string shape(const std::vector<LibraryGroup>& groups) {
  std::string s;
  for (const LibraryGroup& g : groups) {
    s += "[" + g.category + ":";
    for (const json& e : g.entries) s += " " + e["id"].get<std::string>();
    s += "]";
  }
  return s;
}

TEST(LibraryCatalogue, GroupsFollowTheCategoryOrderWithTheUsersEntriesFirst) {
  // The groups hold references, hence the .get() below, so the list stays in a named variable that
  // outlives them.
  const json entries = library();
  const auto groups = libraryCatalogue(entries, "");
  std::vector<std::string> order;
  for (const auto& g : groups) order.push_back(g.category);
  // An empty category keeps a group of its own, while a missing one goes under "Other". The groups
  // "", "Aardvarks" and "Other" stand in text order, not in list order, where the "Other" entry
  // comes first.
  EXPECT_EQ(order, (std::vector<std::string>{"Shapes", "Design", "Live comments", "Bible", "Lower thirds", "Sports",
                                             "Logos", "Picture-in-picture", "", "Aardvarks", "Other",
                                             "Could not load"}));
  // One shape of the user's plus the six built-in ones.
  ASSERT_EQ(groups[0].entries.size(), 7u);
  EXPECT_EQ(groups[0].entries[0].get()["id"], "user:my-bar.json") << "a user's shape comes before the built-ins";
  EXPECT_EQ(groups[0].entries[1].get()["id"], "builtin:shape-rect");

  // A default json is null, not an empty array. A search of blanks filters nothing, so all the
  // built-ins must come back.
  const json unscanned;  // the session's library before its first scan
  size_t n = 0;
  for (const auto& g : libraryCatalogue(unscanned, "   ")) n += g.entries.size();
  EXPECT_EQ(n, 14u) << "before the first scan the catalogue holds the built-ins";
}

TEST(LibraryCatalogue, SearchFindsTheTextInNameCategoryDescriptionOrFile) {
  const json entries = library();
  // Blanks around the search and its case are ignored. A match may start inside a word:
  // "slower-fade.json" brings in the "Other" entry by its file name.
  EXPECT_EQ(shape(libraryCatalogue(entries, "  LOWER ")),
            "[Lower thirds: user:news.tvnt][: builtin:blank.json][Aardvarks: builtin:misc.json]"
            "[Other: builtin:plain.json]");
  EXPECT_EQ(shape(libraryCatalogue(entries, "news lower")), "[Lower thirds: user:news.tvnt]")
      << "across the joint of name and category";
  // The search is one piece of text, not separate words, so the same two words in the other order
  // find nothing.
  EXPECT_EQ(shape(libraryCatalogue(entries, "lower news")), "");
  EXPECT_EQ(shape(libraryCatalogue(entries, "not valid")), "[Could not load: user:bad.json]");
}

TEST(LibraryCatalogue, SampleItemsAreKeptAndMadeAgainWhenTheEntryChanges) {
  LibrarySamples samples;
  // Index 10 is the logo: the shapes take 0 to 5, then time, countdown, text and scrolling text
  // take 6 to 9.
  json logo = builtinLibrary()[10];
  const json& item = sampleItem(samples, logo);
  EXPECT_EQ(item["id"], "lib-builtin:logo");
  EXPECT_EQ(item["type"], "logo");
  EXPECT_EQ(&sampleItem(samples, logo), &item) << "made once";

  json tpl = {{"id", "user:t.json"}, {"def", {{"name", "First"}, {"layers", json::array()}}}};
  const json& first = sampleItem(samples, tpl);
  EXPECT_EQ(first["name"], "First");
  EXPECT_EQ(first["id"], "lib-user:t.json");
  // The entry's id stays the same, so the store has to notice the changed definition and cannot go
  // by the id alone.
  tpl["def"]["name"] = "Second";  // reloaded from disk with a new look
  const json& second = sampleItem(samples, tpl);
  // The item is refilled in place, so a reference taken earlier stays valid and shows the new
  // content.
  EXPECT_EQ(&second, &first) << "the same stored item";
  EXPECT_EQ(second["name"], "Second");
}

TEST(LibraryCatalogue, IconsAndKindLabels) {
  const auto tpl = [](json t) { return json{{"type", "template"}, {"tpl", std::move(t)}}; };
  // Category and name are joined by a middle dot; when one is absent, the other stands alone
  // without the dot.
  EXPECT_EQ(itemKindLabel(tpl({{"category", "Lower thirds"}, {"name", "News"}})), "Lower thirds \u00b7 News");
  EXPECT_EQ(itemKindLabel(tpl({{"title", "Only a title"}})), "Only a title");
  EXPECT_EQ(itemKindLabel(tpl({{"category", "Timers"}})), "Timers");
  EXPECT_EQ(itemKindLabel({{"type", "clock"}}), "Clock / countdown");
  EXPECT_EQ(itemKindLabel({{"type", "squeeze"}}), "Squeezeback");
  EXPECT_EQ(itemKindLabel({{"type", "unknown"}}), "");
  // A template item takes the icon of its category, so the two lookups must agree.
  EXPECT_EQ(itemIcon(tpl({{"category", "Design"}})), 15);
  EXPECT_EQ(categoryIcon("Design"), 15);
  EXPECT_EQ(itemIcon({{"type", "text"}}), 3);
  EXPECT_EQ(itemIcon({{"type", "ticker"}}), 31);
  EXPECT_EQ(itemIcon(tpl({{"category", "Sports"}})), 2);
  EXPECT_EQ(categoryIcon("Sports"), 2);
  EXPECT_EQ(categoryIcon("Virtual sets"), 2);
  EXPECT_EQ(categoryIcon("Could not load"), 34);
}

}  // namespace
}  // namespace tavonel::graphics
