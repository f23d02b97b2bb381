#pragma once
// The page registry: every page the program can open, registered once at start from three sources in
// order, later ones refining earlier ones: the window catalogue (a generic page for every catalogued
// window), the window behaviour table (resizing, minimum sizes), and the page bodies of their own that
// the features give (`PageHost::body`). Four pages outside the catalogue follow.
//
//   registerPages (host)           fills the host before any feature installs
//   drawCataloguePage (ctx, entry) the generic page of a catalogued window: tabs, items, lists, buttons
//   drawButtonRow (...)            a row of catalogue buttons; buttons without an action are disabled
//                                  and say on hover that this build does not have them
//   notYetText (id)                that sentence, by page id
//   hasOwnBody (host, id)          the page is drawn by a body of its own, not by the generic page
// A page without a catalogue entry and without a body of its own shows a short note instead of an
// empty window.
#include <string>
#include <string_view>
#include <vector>

#include "app/pages/catalogue.h"
#include "app/pages/page_host.h"

namespace tavonel::ui {

void registerPages(PageHost& host);
void drawCataloguePage(PageContext& ctx, const CatalogueEntry& entry);
void drawButtonRow(const std::vector<CatalogueButton>& buttons, const std::string& notYet, PageContext& ctx, bool footer);
std::string notYetText(std::string_view pageId);
bool hasOwnBody(const PageHost& host, std::string_view id);

}  // namespace tavonel::ui
