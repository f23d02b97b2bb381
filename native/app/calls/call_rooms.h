#pragma once
// The frame's side of Call inputs: one "create" task per Call input without a room, and what a
// finished task leaves on the input (room, guest link on the clipboard, or the failure on its card).
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/calls/call_client.h"
#include "app/session/app_state.h"

namespace tavonel::call {

struct CallTask {
  std::string inputId;
  std::string action;  // "create", or "link" for a new guest link
  std::future<Result> result;
};

struct CallRooms {
  std::vector<CallTask> tasks;
  std::filesystem::path dataFolder;
  // Runs a room request off the frame's thread; tests replace it.
  std::function<std::future<Result>(const std::string& server, const std::string& name, const std::string& quality)> create;
  std::function<std::future<Result>(const std::string& roomId)> link;
  std::function<void(const std::string&)> copy;  // the clipboard
  // Tasks a newer one replaced: kept until they end, so dropping one never waits on the call server.
  std::vector<std::future<Result>> replaced;
};

// The Call inputs' link requests of this frame, taken out of the input requests: "calllink" asks the
// operator (`askNewLink` with the input's index), "calllinknew" (their answer) starts a new guest link
// for the input's room, replacing a task still running for it. "callcopy" and "callopen" of a Call
// input without a link while a task makes one are answered here ("Still making the guest link…");
// the frame serves the others.
void serveLinkRequests(CallRooms& rooms, AppState& app, const std::function<void(int32_t index)>& askNewLink);

// Takes the finished tasks, then (while `rendererReady`) starts one for each Call input that needs a room.
void runCallRooms(CallRooms& rooms, AppState& app, const nlohmann::json& settings, bool rendererReady);

}  // namespace tavonel::call
