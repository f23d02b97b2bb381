/*
 * Groups library entries for display, filters them by a search text, makes sample items for
 * previews, and maps categories and item types to icons and labels. libraryCatalogue copies no
 * entry: its groups refer into the caller's library and the static built-ins, so the library must
 * outlive the list and stay unchanged while it is used. Samples are the opposite, holding their
 * own copy of the entry to notice when it changes. Icons of most item types go through
 * categoryIcon, which keeps an item and its category alike.
 */
#include "app/models/graphics/catalogue.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/models/graphics/templates.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::graphics {

using nlohmann::json;

const json& builtinLibrary() {
  static const json builtins = builtinShapes();
  return builtins;
}

std::vector<LibraryGroup> libraryCatalogue(const json& library, std::string_view search) {
  std::string wanted = lowerAscii(search);
  const size_t first = wanted.find_first_not_of(' ');
  // Only spaces are cut: "  bug " has its first letter at 2 and its last at 4, which leaves three
  // characters. A search of spaces alone becomes empty and so keeps every entry.
  wanted = first == std::string::npos ? std::string() : wanted.substr(first, wanted.find_last_not_of(' ') - first + 1);

  std::vector<LibraryGroup> groups;
  std::map<std::string, size_t> byCategory;
  const auto visit = [&](const json& entry) {
    if (!wanted.empty()) {
      // The fields are joined by single spaces, so a search can run across them: "clock timers"
      // finds an entry named Clock in Timers.
      const std::string joined = lowerAscii(jsonStr(entry, "name") + " " + jsonStr(entry, "category") + " " +
                                            jsonStr(entry, "description") + " " + jsonStr(entry, "file"));
      if (joined.find(wanted) == std::string::npos) return;
    }
    const std::string category = jsonStringOr(entry, "category", "Other");
    // The map holds indices, not pointers, because groups may move its elements as it grows. They
    // hold only until the sort below reorders the groups.
    auto [it, added] = byCategory.try_emplace(category, groups.size());
    if (added) groups.push_back({category, {}});
    groups[it->second].entries.emplace_back(entry);
  };
  if (library.is_array())
    for (const json& e : library) visit(e);
  for (const json& e : builtinLibrary()) visit(e);

  // Equal ranks fall back to the category text, which keeps the order fixed between calls. Entries
  // inside a group are not touched.
  std::stable_sort(groups.begin(), groups.end(), [](const LibraryGroup& a, const LibraryGroup& b) {
    const int ra = categoryRank(a.category), rb = categoryRank(b.category);
    return ra != rb ? ra < rb : a.category < b.category;
  });
  return groups;
}

const json& sampleItem(LibrarySamples& samples, const json& entry) {
  const std::string id = jsonStr(entry, "id");
  // The samples sit in a std::map, whose elements don't move when others are added; the returned
  // reference relies on that.
  auto [it, added] = samples.made.try_emplace(id);
  if (added || it->second.entry != entry) {
    // Made again in place: a reference handed out earlier stays good and shows the new look.
    it->second.entry = entry;
    it->second.item = builtinTemplates(entry, [&id] { return "lib-" + id; });
  }
  return it->second.item;
}

int categoryIcon(std::string_view c) {
  if (c == "Shapes" || c == "Sports") return 2;
  if (c == "Design") return 15;
  if (c == "Lower thirds") return 72;
  if (c == "Crawlers" || c == "Live comments") return 31;
  if (c == "Timers") return 47;
  if (c == "Titles") return 73;
  if (c == "Logos") return 21;
  if (c == "Picture-in-picture") return 71;
  if (c == "Bible") return 45;
  if (c == "Could not load") return 34;
  return 2;
}

int itemIcon(const json& item) {
  const std::string type = jsonStr(item, "type");
  if (type == "template") {
    // A template takes its category's icon; no template item has failed to load.
    const std::string c = item.contains("tpl") ? jsonStr(item["tpl"], "category") : std::string();
    return c == "Could not load" ? 2 : categoryIcon(c);
  }
  if (type == "text") return 3;
  // Every other kind shows the icon of the category its templates stand in.
  constexpr std::pair<const char*, const char*> categories[] = {
      {"time", "Timers"},       {"clock", "Timers"},       {"scroll", "Crawlers"}, {"ticker", "Crawlers"},
      {"comments", "Crawlers"}, {"lower", "Lower thirds"}, {"title", "Titles"},    {"logo", "Logos"},
      {"pip", "Picture-in-picture"}, {"bible", "Bible"}};
  // Types not in this table, such as "shape", "vset" and "squeeze", fall through to 2. "clock"
  // goes by way of "Timers" to 47.
  for (const auto& [kind, category] : categories)
    if (type == kind) return categoryIcon(category);
  return 2;
}

std::string itemKindLabel(const json& item) {
  const std::string type = jsonStr(item, "type");
  if (type != "template") {
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"shape", "Shape"},       {"time", "Time"},
        {"scroll", "Scrolling text"}, {"text", "Text"},
        {"lower", "Lower third"}, {"title", "Title card"},
        {"logo", "Logo / bug"},   {"ticker", "Ticker"},
        {"clock", "Clock / countdown"}, {"pip", "Picture-in-picture"},
        {"vset", "Virtual set"},  {"comments", "Live comments"},
        {"bible", "Bible verse"}, {"squeeze", "Squeezeback"}};
    const auto it = labels.find(type);
    // An unknown type gives an empty label, which the caller has to expect.
    return it == labels.end() ? std::string() : it->second;
  }
  static const json none;
  // The const operator[] must not be used with a missing key, so "tpl" is looked for first. The
  // static null stands in for it, giving the reference something lasting to bind to.
  const json& tpl = item.is_object() && item.contains("tpl") ? item["tpl"] : none;
  const std::string category = jsonStr(tpl, "category");
  std::string name = jsonStr(tpl, "name");
  if (name.empty()) name = jsonStr(tpl, "title");
  // With category "Timers", no name and the title "Countdown", the label is "Timers · Countdown".
  // If one part is empty the other stands alone, without the dot.
  if (!category.empty() && !name.empty()) return category + " \u00b7 " + name;
  return category.empty() ? name : category;
}

}  // namespace tavonel::graphics
