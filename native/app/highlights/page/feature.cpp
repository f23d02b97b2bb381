#include "app/highlights/page/feature.h"

#include "app/highlights/page/page.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"

namespace tavonel::highlights_page {

void install(host::FeatureHost& host) {
  highlights::HighlightsPage& page = host.keep<highlights::HighlightsPage>();
  host.pages().body("highlights", [&page](ui::PageContext& ctx) { highlights::drawHighlights(page, ctx); });
}

}  // namespace tavonel::highlights_page
