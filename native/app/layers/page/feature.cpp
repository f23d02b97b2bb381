/*
 * Makes one LayersPage from the host the state of the "layers" page body; captured by reference,
 * it must outlive that callback.
 */
#include "app/layers/page/feature.h"

#include "app/host/host.h"
#include "app/layers/page/layers_page.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"

namespace tavonel::layers {

void install(host::FeatureHost& host) {
  ui::LayersPage& page = host.keep<ui::LayersPage>();
  host.pages().body("layers", [&page](ui::PageContext& ctx) { ui::drawLayers(page, ctx); });
}

}  // namespace tavonel::layers
