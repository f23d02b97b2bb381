#include "app/playlists_page/feature.h"

#include "app/services/add_inputs/add_inputs.h"
#include "app/host/host.h"
#include "app/pages/page_host.h"
#include "app/pages/registry.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_model.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"

namespace tavonel::playlists_page {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "playlists",
                                  {.resizable = false, .maximizable = false, .minWidth = 1040, .minHeight = 600}));
  // The page state lives for the whole run: selections and the tab survive closing the window.
  ui::playlists::PlaylistsPage& page = host.keep<ui::playlists::PlaylistsPage>();
  host.provide(page);
  // Installed after the playout runtime, whose record takes the squeezeback requests.
  page.playout = host.find<playout::Playout>();
  host.pages().body("playlists", [&page](ui::PageContext& ctx) { ui::playlists::drawPlaylists(page, ctx); });
  // The page's tab ("playlists:breaks"), and "New playlist" from anywhere.
  host.request("playlists:", [](const std::string& tab, host::FrameView& v) {
    v.app.pages.playlistsTab = tab;
    v.host.openPage("playlists");
  });
  host.request("playlists:create", [](const std::string&, host::FrameView& v) {
    v.app.pages.createKind = "playlist";
    v.host.openPage("playlists:playlists");
  });
  // Files or a list picked for a playlist, handed back to the page to collect.
  for (const char* key : {"action:plAdd:", "action:plImport:"})
    host.request(key, [key = std::string(key)](const std::string& rest, host::FrameView& v) {
      pickPlaylistFiles(v.app, key + rest, v.host);
    });
  // A playlist as an input: added, or added and put on Preview or Program.
  for (const char* key : {"action:plAddInput:", "action:plPreview:", "action:plTake:"})
    host.request(key, [key = std::string(key)](const std::string& rest, host::FrameView& v) {
      playlistAsInput(v.app, key + rest);
    });
}

}  // namespace tavonel::playlists_page
