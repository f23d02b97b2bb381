#pragma once
// Zoom meetings for zoom inputs: the account link of this computer, meetings made and deleted, and the
// local page from which the renderer starts a meeting as its host.
//
// Two providers, chosen again on every call (`zoomUsesOwnApp`): the maker's web service (normal), or,
// with TAVONEL_ZOOM_PROVIDER "dev" in any letter case, the user's own Zoom app signed in with OAuth on
// this computer (zoom.dev.json or ZOOM_CLIENT_ID / ZOOM_CLIENT_SECRET).
//
//   zoomInit (data, program)        once at start; TAVONEL_ZOOM_HELPER "1…" starts the page server at once
//   startZoomConnect ()             one connect job per provider; returns at once
//   zoomStatus ()                   what the add-input page shows (a service check at most every 15 s)
//   refreshZoomStatus ()            a service status check unless one runs
//   disconnectZoom ()               forget the account (the service request runs on the caller's thread)
//   createZoomMeeting (topic)       blocking: a new meeting (run it as a task)
//   prepareZoomMeetingPage (key, meeting)  blocking: the local page address with a one-time ticket
//   deleteZoomMeeting (meeting)     a deletion job; its outcome comes as the event "meeting:<digits>"
//   takeZoomEvents ()               the queued events, once each
//
// No job thread holds a lock during a network request; every failure comes back as a sentence.
// Test aids (zoom_internal.h): the address opener, the page server's port (TAVONEL_ZOOM_PAGE_PORT) and
// the clock.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/zoom/zoom_service.h"

namespace tavonel::zoom {

struct ZoomStatus {
  bool configured = false;
  bool connected = false;
  bool sdkFound = false;
  bool signingIn = false;
  std::string email;
  std::string lastError;
};

struct ZoomEvent {
  std::string name;
  nlohmann::json payload;  // always an object
};

bool zoomUsesOwnApp();
void zoomInit(const std::string& dataFolder, const std::string& programFolder);
void startZoomConnect();
ZoomStatus zoomStatus();
void refreshZoomStatus();
void disconnectZoom();
Result createZoomMeeting(const std::string& topic);
Result prepareZoomMeetingPage(const std::string& key, const std::string& meetingText);
void deleteZoomMeeting(const std::string& meetingText);
std::vector<ZoomEvent> takeZoomEvents();

// The ASCII digits of a text, in order.
std::string digitsOf(const std::string& text);

// The maker's web address that the service's sentences name.
inline constexpr const char* kMakerAddress = "tavonel.tv";

}  // namespace tavonel::zoom
