#include "app/highlights/page/feature.h"

#include "app/highlights/page/page.h"
#include "app/host/host.h"
#include "app/services/highlights/marking.h"
#include "app/pages/page_host.h"

namespace tavonel::highlights_page {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "highlights", {.minWidth = 600, .minHeight = 480}));
  highlights::HighlightsPage& page = host.keep<highlights::HighlightsPage>();
  // The marking writes the same file on its file worker; the page's rare writes wait for it.
  page.doc.beforeWrite = [&host] {
    if (auto* marks = host.find<highlights::HighlightRuntime>()) highlights::finishFileWork(*marks, 5000);
  };
  host.pages().body("highlights", [&page](ui::PageContext& ctx) { highlights::drawHighlights(page, ctx); });
}

}  // namespace tavonel::highlights_page
