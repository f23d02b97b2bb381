#pragma once
// The page registry: every window of the catalogue, registered once at start before any feature installs
// (a generic page for each catalogued window, with the catalogue's title, size and tabs), and the windows
// the frame itself owns. Each feature then adds its own pages in its install: its window's behaviour on
// a catalogued page (`pageWindow`), a page of its own outside the catalogue, and their bodies
// (`PageHost::body`).
//
//   registerPages (host)           fills the host before any feature installs
//   drawCataloguePage (ctx, entry) the generic page of a catalogued window: tabs, items, lists, buttons
//   drawButtonRow (...)            a row of catalogue buttons; buttons without an action are disabled
//                                  and say on hover that this build does not have them
//   notYetText (id)                that sentence, by page id: named only for a window nothing draws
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
