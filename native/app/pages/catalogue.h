#pragma once
// The window catalogue: one fixed table of every window the page host manages (and the start-up splash,
// listed only). It is the one source of each page's id, title, default size, fixed-size flag and tab ids;
// a page that has no body of its own yet is drawn from its entry by the generic page (registry.h). The
// settings window's tabs are the ones its description's sidebar lists (assets/pages/settings.json, read
// by the build), so the settings page has one list of tabs whichever way it is drawn.
//
//   windowCatalogue ()        the entries in order, built once on first use, never changed
//   findCatalogueEntry (id)   the entry with exactly that id (case-sensitive), or null
// Texts are English; they are translated when drawn, never here.
#include <string>
#include <string_view>
#include <vector>

namespace tavonel::ui {

struct CatalogueButton {
  std::string label;
  std::string action;  // empty: drawn disabled; a page id; or "action:..."
};

struct CatalogueItem {
  std::string label;
  std::string text;
  std::vector<CatalogueButton> buttons;
  std::vector<std::string> list;
};

struct CatalogueSection {
  std::string id;
  std::string label;
  std::vector<CatalogueItem> items;
};

struct CatalogueEntry {
  std::string id;
  std::string title;
  int width = 0, height = 0;  // layout units
  int kind = 0;               // 0 resizable page, 1 fixed-size page, 2 not a page
  std::string openedFrom;
  std::vector<CatalogueSection> sections;
  std::vector<CatalogueButton> buttons;  // footer
};

const std::vector<CatalogueEntry>& windowCatalogue();
const CatalogueEntry* findCatalogueEntry(std::string_view id);

}  // namespace tavonel::ui
