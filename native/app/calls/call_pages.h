#pragma once
// What the call and phone pages report (state, note, guests joining and leaving), the tally script
// sent back to a live page, the call return switched on by the first live call and off by the last,
// the engine's call section handed to the renderer, and call sound as the text the renderer's call
// pages take.
#include <cstdint>
#include <functional>
#include <map>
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
  // The engine's call section as it announced it, and whether the renderer was told of it.
  std::string section;
  int32_t sectionWidth = 0, sectionHeight = 0;
  bool rendererTold = false;
  std::vector<std::string> callSources;  // last handed to the mixer
  std::function<void(const std::string& name, int32_t width, int32_t height)> startCallReturn;
  std::function<void(const std::string& inputId, const std::string& pcm)> sendCallAudio;
};

void takePageReports(CallPages& pages, AppState& app, const std::vector<std::pair<std::string, nlohmann::json>>& reports);
// Tells the engine to start or stop the call return when live calls begin or end (engine ready only).
void driveCallReturn(CallPages& pages, const AppState& app, bool engineReady);
// Keeps the engine's announcement (its "call_ready" event, null when none came this frame) and tells a
// ready renderer of the section once per announcement and once each time it becomes ready anew.
void driveCallSection(CallPages& pages, const nlohmann::json& announced, bool engineReady, bool rendererReady);
// The engine source ids of the live, usable Call inputs: the mixer's call sources.
std::vector<std::string> liveCallSources(const CallPages& pages, const AppState& app);
// Each live call's own mix, tapped by the mixer under its source id, sent to its page.
void sendCallSound(CallPages& pages, const AppState& app, const std::map<std::string, std::vector<float>>& taps,
                   bool rendererReady);
// Samples clamped to -1..1 as 16-bit little-endian integers (x * 32767, halves away from zero), base64.
std::string callAudioText(const std::vector<float>& samples);

}  // namespace tavonel::call
