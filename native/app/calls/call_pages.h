#pragma once
// What the call and phone pages report (state, note, guests joining and leaving), the tally script
// sent back to a live page, the call return switched on by the first live call and off by the last,
// and call sound as the text the renderer's call pages take.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"

namespace tavonel::call {

struct CallPages {
  std::set<std::string> live;  // input ids whose page reports "live"
  bool returnSent = false;     // the engine was last told that calls are live
  std::function<void(const std::string& view, const std::string& script)> runScript;
  std::function<void(const nlohmann::json& command)> sendEngine;
};

void takePageReports(CallPages& pages, AppState& app, const std::vector<std::pair<std::string, nlohmann::json>>& reports);
// Tells the engine to start or stop the call return when live calls begin or end (engine ready only).
void driveCallReturn(CallPages& pages, const AppState& app, bool engineReady);
// Samples clamped to -1..1 as 16-bit little-endian integers (x * 32767, halves away from zero), base64.
std::string callAudioText(const std::vector<float>& samples);

}  // namespace tavonel::call
