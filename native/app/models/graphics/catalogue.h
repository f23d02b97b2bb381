#pragma once
// The library catalogue: what the graphics library offers, grouped and ordered, and the names and
// icons of items and categories that the graphics pages show.
//
//   libraryCatalogue (library, search)   groups of entries: the library's entries (the session's
//                                    graphicsLibrary, when it is an array) before the built-ins, each
//                                    group in that order; groups by categoryRank, then by category
//                                    bytes. A search (lower-cased, blanks cut at both ends) keeps the
//                                    entries whose "name category description file" holds it. Entries without a
//                                    category are in "Other"; an empty category is a group of its own.
//                                    The references are good for the frame that built the list.
//   builtinLibrary ()                the built-in entries (builtinShapes), made once for the run
//   sampleItem (samples, entry)      the item that stands for an entry in previews, id "lib-" + entry
//                                    id; kept in the page's samples and made again when the entry
//                                    changes (a reloaded or re-imported template shows its new look)
//   categoryIcon / itemIcon          kit icon numbers (ui/kit drawIcon)
//   itemKindLabel (item)             "Shape", "Lower third"...; a template item: "category · name"
//
// Interface thread only.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel::graphics {

struct LibraryGroup {
  std::string category;
  std::vector<std::reference_wrapper<const nlohmann::json>> entries;
};

std::vector<LibraryGroup> libraryCatalogue(const nlohmann::json& library, std::string_view search);
const nlohmann::json& builtinLibrary();
// The sample items a page made, by entry id; a page keeps its own for the run.
struct LibrarySamples {
  struct Sample {
    nlohmann::json entry;  // what the item was made from
    nlohmann::json item;
  };
  std::map<std::string, Sample> made;
};
const nlohmann::json& sampleItem(LibrarySamples& samples, const nlohmann::json& entry);
int categoryIcon(std::string_view category);
int itemIcon(const nlohmann::json& item);
std::string itemKindLabel(const nlohmann::json& item);

}  // namespace tavonel::graphics
