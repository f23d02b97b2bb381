#pragma once
// The state document the web remote's pages follow, built from the application state once a frame,
// and the carrying out of the commands the pages queued.
//
//   RemoteStateContext         what the frame loop knows beyond the application state
//   buildRemoteState (...)     the document (keys sorted when written)
//   applyRemoteCommands (...)  carries the commands out on the application state; what the state has
//                              no member for comes back as RemoteActions for the frame loop to serve
//   raiseRemoteRequests (...)  those actions as the application state's one-frame requests
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavonel {

struct AppState;

struct RemoteStateContext {
  double frameTime = 0;           // seconds of the frame clock
  double streamStartedAt = -1;    // frame clock seconds when streaming started; below 0: unknown
  std::optional<double> streamSinceMs;  // wall-clock start of the stream (set by the bridge)
  std::optional<double> recordSinceMs;  // wall-clock start of the running recording
  bool portraitLive = false;      // the portrait stream is on air
  int32_t highlightMarks = 0;
  const nlohmann::json* settings = nullptr;  // "portrait", "destinations", "language"
};

nlohmann::json buildRemoteState(const AppState& app, const RemoteStateContext& context);

// "hh:mm:ss" for whole seconds (hours may pass two digits).
std::string clockText(long long seconds);

// One-frame requests the application state has no member for; the frame loop serves them like the
// operator's own buttons.
struct RemoteActions {
  bool cut = false;             // a cut of Preview to Program
  bool take = false;            // the quick transition ("take")
  bool tbarMoved = false;       // AppState::tbarPosition was set
  bool tbarReleased = false;
  bool recordToggle = false;    // like the Record button, without its question
  bool streamToggle = false;    // like Go Live / End stream
  bool punchIn = false;
  bool markHighlight = false;
  bool any() const {
    return cut || take || tbarMoved || tbarReleased || recordToggle || streamToggle || punchIn || markHighlight;
  }
};

RemoteActions applyRemoteCommands(AppState& app, const std::vector<nlohmann::json>& commands);

// The actions go the switcher buttons' way: the same one-frame requests, served by the steps that
// serve the buttons (the take path, Go Live, the highlights, the portrait output's punch-in). The
// recording toggle is not among them: the frame loop hands it to the recordings itself.
void raiseRemoteRequests(AppState& app, const RemoteActions& actions);

// The input whose id is the text; null for the empty text or an id no input has.
struct Input;
Input* inputRecordById(AppState& app, const std::string& id);

}  // namespace tavonel
