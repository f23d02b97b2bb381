/*
 * Connects the layers page to the host: its window, its drawing body and the requests that create
 * a Layers input, open one for editing, discard it or handle a slot click. The requests and the
 * page meet in AppState, where pages.layersEditId names the edited input and layersNew marks one
 * just made.
 */
#include "app/layers/feature.h"

#include "app/services/add_inputs/add_inputs.h"
#include "app/host/host.h"
#include "app/layers/layers_page.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"

namespace tavonel::layers {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "layers", {.minWidth = 920, .minHeight = 600}));
  // The body callback captures this reference, so the page has to live on after install returns.
  ui::LayersPage& page = host.keep<ui::LayersPage>();
  host.pages().body("layers", [&page](ui::PageContext& ctx) { ui::drawLayers(page, ctx); });
  // "Layers" and "New" make a Layers input and open the page on it; a card's "Layers" edits its own.
  const auto newInput = [](const std::string&, host::FrameView& v) { newLayersInput(v.app, v.host); };
  host.request("layers", newInput);
  host.request("layers:new", newInput);
  host.request("layers:edit:", [](const std::string& id, host::FrameView& v) {
    v.app.pages.layersEditId = id;
    v.app.pages.layersNew = false;
    v.host.openPage("layers");
  });
  host.request("action:layersDiscard", [](const std::string&, host::FrameView& v) {
    AppState& app = v.app;
    const int32_t i = app.findInput(app.pages.layersEditId);
    // The ids are cleared and the page closed even if the input is already gone.
    if (i >= 0) app.removeInput(i);
    app.pages.layersEditId.clear();
    app.pages.layersNew = false;
    v.host.closePage("layers");
  });
  host.request("action:layersSlot:", [](const std::string& slot, host::FrameView& v) { layersOnSlot(v.app, slot); });
}

}  // namespace tavonel::layers
