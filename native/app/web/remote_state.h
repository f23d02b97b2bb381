#pragma once
// The state document the web remote's pages follow, built from the application state once a frame,
// and the carrying out of the commands the pages queued.
//
//   RemoteStateContext         what the frame loop knows beyond the application state
//   buildRemoteState (...)     the document (keys sorted when written)
//   remoteActionCalls (...)    the rows of the action table the commands run (app/host/actions.h), in
//                              order, for the web remote's step to run
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/actions.h"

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

// One row of the action table as a remote command asks it: inputs and channels by their ids, a graphics
// slot by its number, a fader's level (1 - the page's position), a transition by its id.
struct RemoteCall {
  std::string action;
  host::ActionCall call;
};

// What the commands the pages queued ask of the action table, in the order asked. The record toggle
// asks start or stop by what the application state says now (the question of the Record button is
// not asked of a page). A command the remote has no action for is said in the log.
struct RemoteActions {
  std::vector<RemoteCall> calls;
  bool has(const std::string& action) const {
    for (const RemoteCall& c : calls)
      if (c.action == action) return true;
    return false;
  }
};
RemoteActions remoteActionCalls(const AppState& app, const std::vector<nlohmann::json>& commands);

// The input whose id is the text; null for the empty text or an id no input has.
struct Input;
Input* inputRecordById(AppState& app, const std::string& id);

}  // namespace tavonel
