#pragma once
// The frame's side of Zoom inputs: a meeting made for a zoom input that has none, and the meeting's
// start page prepared for one that has, each as a task; a failure keeps the input out for the run.
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/services/zoom/zoom.h"
#include "app/session/app_state.h"

namespace tavonel::call {

struct ZoomTask {
  std::string inputId;
  std::string action;  // "create" or "open"
  std::future<zoom::Result> result;
};

struct ZoomMeetings {
  std::vector<ZoomTask> tasks;
  std::map<std::string, std::string> startAddresses;  // input id -> the page that starts its meeting as host
  std::set<std::string> failed;
  // The zoom front's blocking calls, run off the frame's thread; tests replace them.
  std::function<std::future<zoom::Result>(const std::string& name)> create;
  std::function<std::future<zoom::Result>(const std::string& inputId, const std::string& meetingId)> open;
  std::function<void(const std::string&)> copy;
};

void runZoomMeetings(ZoomMeetings& z, AppState& app, bool rendererAndEngineReady);

}  // namespace tavonel::call
