#include "app/zoom/feature.h"

#include <memory>
#include <string>

#include "app/host/host.h"
#include "app/services/zoom/zoom.h"
#include "app/session/app_state.h"
#include "app/session/project_host/project_host.h"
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

ZoomShown shownStatus(const ZoomStatus& z) {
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
  ZoomClient& client = host.keep<ZoomClient>(host.start().dataFolder, host.start().exeFolder);
  Feature& feature = host.keep<Feature>();
  // The add-input page shows the account; Zoom inputs' meetings are made and opened here. Their
  // tasks may still run when the client has gone, so each call holds the state itself.
  ZoomService& service = host.service<ZoomService>();
  const std::shared_ptr<ZoomState> state = client.state();
  service.shown = [state] { return shownStatus(zoomStatus(*state)); };
  service.createMeeting = [state](const std::string& topic) { return createZoomMeeting(*state, topic); };
  service.prepareMeetingPage = [state](const std::string& key, const std::string& meetingText) {
    return prepareZoomMeetingPage(*state, key, meetingText);
  };
  // Removing a zoom input ends the meeting it made, so no meeting is left open on the account.
  if (ProjectHost* project = host.find<ProjectHost>())
    project->services.deleteMeeting = [state](const std::string& meetingId) { deleteZoomMeeting(state, meetingId); };
  host.request("zoom:connect", [&client](const std::string&, host::FrameView&) { client.startConnect(); });
  host.request("zoom:disconnect", [&client](const std::string&, host::FrameView&) { client.disconnect(); });
  host.step(host::Phase::Requests, [&client, &feature](host::FrameView& f) {
    // The service's account token reaches the Zoom jobs as a copy; they never read the settings.
    const auto service = f.settings.document.find("service");
    const std::string token =
        service != f.settings.document.end() && service->is_object() ? jsonStr(*service, "token") : std::string();
    if (!feature.tokenSent || token != feature.serviceToken) {
      feature.serviceToken = token;
      feature.tokenSent = true;
      client.setServiceToken(token);
    }
    showZoomEvents(f.app, client.takeEvents());
  });
}

}  // namespace tavonel::zoom
