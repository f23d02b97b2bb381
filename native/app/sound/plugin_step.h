#pragma once
// The frame's plug-in step: keeps the engine's audio plug-ins in step with the slots of the session's
// mixer channels and buses. It scans once per engine run (as soon as a slot popup is open or any slot
// exists), opens every listed slot once per run, closes slots that left the document, forwards editor
// requests, asks every 5 s for the state of plug-ins whose editor was opened, and turns the engine's
// answers into the catalogue, the open set, failures (with a notice) and the slots' saved "state".
//
// A slot's "path" comes from a document that may have been made elsewhere, and the engine loads that
// library as code: only a path and id that the engine's own scan of the plug-in folders found is opened;
// any other slot shows as not loaded with the reason.
//
//   PluginStep     what the step keeps for one engine run
//   keepPlugins    once a frame, in the sound block after the device step
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sound/sound_devices.h"

namespace tavonel {

struct AppState;

struct PluginStep {
  bool scanSent = false;
  std::map<std::string, bool> handled;  // slot -> plugin_open was sent (false: refused here)
  std::set<std::string> editorsOpened;
  double lastSave = -1e9;
};

inline constexpr const char* kPluginNotScanned =
    "This plugin was not found in the plugin folders, so it was not loaded. Add it again from the list.";

void keepPlugins(PluginStep& s, AppState& app, const SoundEngine& engine, const std::vector<nlohmann::json>& events,
                 double now);

}  // namespace tavonel
