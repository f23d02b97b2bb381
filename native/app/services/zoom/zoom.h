#pragma once
// Zoom as the rest of the program reaches it: host.service<zoom::ZoomService>(), which the Zoom feature
// fills in at install. Unfilled (no Zoom in the program) there is no account and no meeting is made.
//
//   shown ()                            this computer's Zoom account as the add-input page shows it
//   createMeeting (topic)               blocking: a new meeting (run it as a task)
//   prepareMeetingPage (key, meeting)   blocking: the local page that starts the meeting as its host,
//                                       with a one-time ticket
// The calls may run on any thread; the members are set once, at install.
#include <functional>
#include <string>

namespace tavonel::zoom {

// What the Zoom code says of this computer's Zoom account.
struct ZoomShown {
  bool configured = false;  // Zoom can be used at all
  bool connected = false;   // an account is signed in
  bool sdkPresent = false;  // the Meeting SDK's web files were found
  bool waiting = false;     // a sign-in is under way
  bool ownApp = false;      // signed in through the user's own Zoom app (TAVONEL_ZOOM_PROVIDER=dev)
  std::string who;          // the account's e-mail address
  std::string error;        // the last failure's sentence
};

struct Result {
  bool ok = false;
  std::string error;
  std::string meetingId;
  std::string joinUrl;
  std::string pageUrl;
};

struct ZoomService {
  std::function<ZoomShown()> shown;
  std::function<Result(const std::string& topic)> createMeeting;
  std::function<Result(const std::string& key, const std::string& meetingText)> prepareMeetingPage;
};

}  // namespace tavonel::zoom
