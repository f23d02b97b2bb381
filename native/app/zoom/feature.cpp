#include "app/zoom/feature.h"

#include <string>

#include "app/addinput/add_input.h"
#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/zoom/zoom.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {

namespace {

struct Feature {
  std::string serviceToken;
  bool tokenSent = false;
};

addinput::ZoomShown shownStatus() {
  const ZoomStatus z = zoomStatus();
  addinput::ZoomShown s;
  s.configured = z.configured;
  s.connected = z.connected;
  s.sdkPresent = z.sdkFound;
  s.waiting = z.signingIn;
  s.ownApp = zoomUsesOwnApp();
  s.who = z.email;
  s.error = z.lastError;
  return s;
}

// Deletion results go to the log; a meeting page's report shows on its input's card.
void takeEvents(AppState& app) {
  for (ZoomEvent& e : takeZoomEvents()) {
    const std::string state = jsonStr(e.payload, "state"), message = jsonStr(e.payload, "message");
    if (e.name.rfind("meeting:", 0) == 0) {
      logInfo("Zoom meeting " + e.name.substr(8) + ": " + state + (message.empty() ? "" : " - " + message));
      continue;
    }
    const int32_t index = app.findInput(e.name);
    if (index < 0) continue;
    Input& in = app.inputs[static_cast<size_t>(index)];
    if (in.kind == "zoom") in.statusText = message.empty() ? state : state + ": " + message;
  }
}

}  // namespace

void install(host::FeatureHost& host) {
  zoomInit(host.start().dataFolder, host.start().exeFolder);
  Feature& feature = host.keep<Feature>();
  if (addinput::AddInputPage* page = host.find<addinput::AddInputPage>()) page->zoomStatus = shownStatus;
  host.request("zoom:connect", [](const std::string&, host::FrameView&) { startZoomConnect(); });
  host.request("zoom:disconnect", [](const std::string&, host::FrameView&) { disconnectZoom(); });
  host.step(host::Phase::Requests, [&feature](host::FrameView& f) {
    // The service's account token reaches the Zoom jobs as a copy; they never read the settings.
    const auto service = f.settings.document.find("service");
    const std::string token =
        service != f.settings.document.end() && service->is_object() ? jsonStr(*service, "token") : std::string();
    if (!feature.tokenSent || token != feature.serviceToken) {
      feature.serviceToken = token;
      feature.tokenSent = true;
      setServiceToken(token);
    }
    takeEvents(f.app);
  });
}

}  // namespace tavonel::zoom
