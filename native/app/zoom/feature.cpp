#include "app/zoom/feature.h"

#include <string>

#include "app/host/host.h"
#include "app/services/zoom/zoom_service.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"
#include "app/zoom/events.h"
#include "app/zoom/zoom.h"
#include "app/zoom/zoom_internal.h"

namespace tavonel::zoom {

namespace {

struct Feature {
  std::string serviceToken;
  bool tokenSent = false;
};

ZoomShown shownStatus() {
  const ZoomStatus z = zoomStatus();
  ZoomShown s;
  s.configured = z.configured;
  s.connected = z.connected;
  s.sdkPresent = z.sdkFound;
  s.waiting = z.signingIn;
  s.ownApp = zoomUsesOwnApp();
  s.who = z.email;
  s.error = z.lastError;
  return s;
}

}  // namespace

void install(host::FeatureHost& host) {
  zoomInit(host.start().dataFolder, host.start().exeFolder);
  Feature& feature = host.keep<Feature>();
  // The add-input page shows the account; Zoom inputs' meetings are made and opened here.
  ZoomService& service = host.service<ZoomService>();
  service.shown = shownStatus;
  service.createMeeting = createZoomMeeting;
  service.prepareMeetingPage = prepareZoomMeetingPage;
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
    showZoomEvents(f.app, takeZoomEvents());
  });
}

}  // namespace tavonel::zoom
