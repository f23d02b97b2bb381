#include "app/playlists_page/feature.h"

#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_model.h"
#include "app/services/playout/playout.h"

namespace tavonel::playlists_page {

void install(host::FeatureHost& host) {
  // The page state lives for the whole run: selections and the tab survive closing the window.
  ui::playlists::PlaylistsPage& page = host.keep<ui::playlists::PlaylistsPage>();
  host.provide(page);
  // Installed after the playout runtime, whose record takes the squeezeback requests.
  page.playout = host.find<playout::Playout>();
  host.pages().body("playlists", [&page](ui::PageContext& ctx) { ui::playlists::drawPlaylists(page, ctx); });
}

}  // namespace tavonel::playlists_page
