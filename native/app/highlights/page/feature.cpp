#include "app/highlights/page/feature.h"

#include "app/highlights/page/page.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"

namespace tavonel::highlights {

void installPage(host::FeatureHost& host) {
  HighlightsPage& page = host.keep<HighlightsPage>();
  ui::setPageBody(&host.pages(), "highlights", [&page](ui::PageContext& ctx) { drawHighlights(page, ctx); });
}

}  // namespace tavonel::highlights
