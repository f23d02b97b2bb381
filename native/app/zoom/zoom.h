#pragma once
// Zoom meetings for zoom inputs: the account link of this computer, meetings made and deleted, and the
// local page from which the renderer starts a meeting as its host.
//
// Two providers, chosen again on every call (`zoomUsesOwnApp`): the maker's web service (normal), or,
// with TAVONEL_ZOOM_PROVIDER "dev" in any letter case, the user's own Zoom app signed in with OAuth on
// this computer (zoom.dev.json or ZOOM_CLIENT_ID / ZOOM_CLIENT_SECRET).
//
// One ZoomClient for the run (the feature keeps it):
//   ZoomClient (data, program)      at start; TAVONEL_ZOOM_HELPER "1…" starts the page server at once
//   startConnect ()                 one connect job per provider; returns at once
//   status ()                       what the add-input page shows (a service check at most every 15 s)
//   refreshStatus ()                a service status check unless one runs
//   disconnect ()                   forget the account (the service request runs on the caller's thread)
//   createMeeting (topic)           blocking: a new meeting (run it as a task)
//   prepareMeetingPage (key, meeting)  blocking: the local page address with a one-time ticket
//   deleteMeeting (meeting)         a deletion job; its outcome comes as the event "meeting:<digits>"
//   takeEvents ()                   the queued events, once each
//   setServiceToken (token)         the maker's web service's account token, handed over by the frame
// When the client goes its page server stops; a job still running ends on its own share of the state.
//
// No job thread holds a lock during a network request; every failure comes back as a sentence.
// Test aids: the address opener, the clock, the page server's port and the service poll interval.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/zoom/zoom.h"

namespace sys {
class Clock;
}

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

struct ZoomState;  // zoom_internal.h

using AddressOpener = std::function<void(const std::string& address)>;

bool zoomUsesOwnApp();

class ZoomClient {
 public:
  ZoomClient(const std::string& dataFolder, const std::string& programFolder);
  ~ZoomClient();
  ZoomClient(const ZoomClient&) = delete;
  ZoomClient& operator=(const ZoomClient&) = delete;

  void startConnect();
  ZoomStatus status();
  void refreshStatus();
  void disconnect();
  Result createMeeting(const std::string& topic);
  Result prepareMeetingPage(const std::string& key, const std::string& meetingText);
  void deleteMeeting(const std::string& meetingText);
  std::vector<ZoomEvent> takeEvents();
  void setServiceToken(const std::string& token);

  // The state the jobs share: whatever may still run once the client has gone holds a copy of it.
  const std::shared_ptr<ZoomState>& state() const { return state_; }

  // Test aids.
  void setAddressOpener(AddressOpener opener);  // empty: xdg-open
  void setClock(std::shared_ptr<const sys::Clock> clock);  // null: the real clock
  void setPagePort(int port);  // before the page server starts
  void setServicePollMs(int ms);  // default 3000

 private:
  std::shared_ptr<ZoomState> state_;
};

// The deletion job of a removed zoom input's meeting, on the shared state, so it can be handed to
// whoever removes inputs; a text without digits starts nothing.
void deleteZoomMeeting(const std::shared_ptr<ZoomState>& state, const std::string& meetingText);

// The ASCII digits of a text, in order.
std::string digitsOf(const std::string& text);

// The maker's web address that the service's sentences name.
inline constexpr const char* kMakerAddress = "tavonel.tv";

}  // namespace tavonel::zoom
