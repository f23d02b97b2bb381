#include "app/feed/feature.h"

#include <string>
#include <utility>

#include "app/feed/page.h"
#include "app/host/host.h"
#include "app/session/app_state.h"

namespace tavonel::feed {

// Until a face finder is part of the program, a scan asked for is answered at once with the status
// that says so, never left "Looking for faces…".
inline constexpr const char* kNoFaceFinder = "The face finder is not available on this PC.";

void install(host::FeatureHost& host) {
  ui::registerFeedPage(&host.pages());
  host.request("feed:", [](const std::string& spec, host::FrameView& f) {
    if (ui::feedRequest(f.app, spec)) f.host.openPage("feed");
  });
  host.step(host::Phase::Requests, [](host::FrameView& f) {
    AppState& app = f.app;
    // A page closed by any means takes a new Revert point when it opens again.
    if (!f.host.isPageOpen("feed")) {
      ui::forgetFeedSnapshot();
      app.pages.feedDragInputId.clear();
    }
    AppState::FaceScanRequest scan = std::exchange(app.faceScanRequest, {});
    if (!scan.inputId.empty() && app.findInput(scan.inputId) >= 0) app.faceScanStatus[scan.inputId] = kNoFaceFinder;
  });
}

}  // namespace tavonel::feed
