#include "app/feed/feature.h"

#include <string>
#include <utility>

#include "app/feed/page.h"
#include "app/host/host.h"
#include "app/services/faces/faces.h"
#include "app/session/app_state.h"

namespace tavonel::feed {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "feed", {.minWidth = 920, .minHeight = 600}));
  // What the page remembers between frames, for the whole run.
  ui::FeedEditorState& state = host.keep<ui::FeedEditorState>();
  ui::registerFeedPage(host.pages(), state);
  host.request("feed:", [](const std::string& rest, host::FrameView& f) {
    if (ui::feedRequest(f.app, rest)) f.host.openPage("feed");
  });
  host.step(host::Phase::Requests, [&state](host::FrameView& f) {
    AppState& app = f.app;
    // A page closed by any means takes a new Revert point when it opens again.
    if (!f.host.isPageOpen("feed")) {
      ui::forgetFeedSnapshot(state);
      app.pages.feedDragInputId.clear();
    }
    const faces::FinderStatus* finder = f.host.find<faces::FinderStatus>();
    if (!finder || finder->unavailable()) ui::answerFaceScans(app);
  });
}

}  // namespace tavonel::feed
