#include "app/sound/plugin_step.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"

namespace tavonel {

namespace {

using json = nlohmann::json;

// Every slot object of every channel and bus, by its key.
std::map<std::string, json*> documentSlots(AppState& app) {
  std::map<std::string, json*> out;
  if (!app.setup.is_object() || !app.setup.contains("mixer") || !app.setup["mixer"].is_object()) return out;
  json& mixer = app.setup["mixer"];
  for (const char* list : {"channels", "buses"}) {
    if (!mixer.contains(list) || !mixer[list].is_array()) continue;
    for (json& owner : mixer[list]) {
      if (!owner.is_object() || !owner.contains("plugins") || !owner["plugins"].is_array()) continue;
      for (json& slot : owner["plugins"]) {
        const std::string key = jsonStr(slot, "slot");
        if (slot.is_object() && !key.empty()) out.emplace(key, &slot);
      }
    }
  }
  return out;
}

// The engine's sentences keep the wording its peers match on the wire, which names the Windows window
// embedding; the operator reads what the host asks for here: an editor that embeds in an X11 window.
std::string shownError(std::string error) {
  constexpr std::string_view wire = "Windows embedding";
  if (const size_t at = error.find(wire); at != std::string::npos) error.replace(at, wire.size(), "X11 embedding");
  return error;
}

bool inCatalogue(const AppState& app, const std::string& path, const std::string& id) {
  return !path.empty() && std::any_of(app.pluginCatalogue.begin(), app.pluginCatalogue.end(),
                                      [&](const PluginInfo& p) { return p.path == path && p.id == id; });
}

void noteEvent(const PluginStep& s, AppState& app, const json& e, std::map<std::string, json*>& slots) {
  const std::string kind = jsonStr(e, "event"), slot = jsonStr(e, "slot");
  if (kind == "plugin_list") {
    app.pluginCatalogue.clear();
    if (e.contains("plugins") && e["plugins"].is_array())
      for (const json& p : e["plugins"])
        if (p.is_object())
          app.pluginCatalogue.push_back({jsonStr(p, "path"), jsonStr(p, "id"), jsonStr(p, "name"), jsonStr(p, "vendor")});
    app.pluginScanDone = true;
  } else if (kind == "plugin_opened" && !slot.empty()) {
    // An answer to an open of a slot that has left the session since is stale.
    auto sent = s.handled.find(slot);
    if (sent == s.handled.end() || !sent->second) return;
    app.openPluginSlots.insert(slot);
    app.pluginFailures.erase(slot);
  } else if (kind == "plugin_failed" && !slot.empty()) {
    std::string error = shownError(jsonStr(e, "error"));
    if (error.empty()) error = "it did not open";
    // An open slot whose editor was refused keeps running and keeps its place in its chain.
    if (!app.openPluginSlots.count(slot)) app.pluginFailures[slot] = error;
    postNotice(app.notices, "plg-" + slot, 2, "Plugin: " + error, "", 8);
  } else if (kind == "plugin_state" && !slot.empty()) {
    auto it = slots.find(slot);
    if (it != slots.end() && e.contains("state") && e["state"].is_string()) (*it->second)["state"] = e["state"];
  }
}

}  // namespace

void keepPlugins(PluginStep& s, AppState& app, const SoundEngine& engine, const std::vector<json>& events, double now) {
  if (!engine.running) {
    // A new engine knows nothing: scan and open everything again. Slots whose editor was opened keep
    // having their state saved in the new run.
    s = PluginStep{{}, {}, std::move(s.editorsOpened), s.lastSave};
    app.openPluginSlots.clear();
    app.pluginScanDone = false;
    app.pluginScanWanted = false;
    app.pluginEditorRequests.clear();
    return;
  }
  std::map<std::string, json*> slots = documentSlots(app);
  for (const json& e : events) noteEvent(s, app, e, slots);

  if (!s.scanSent && (app.pluginScanWanted || !slots.empty())) {
    engine.send(cmdPluginScan());
    s.scanSent = true;
  }
  // Opens wait for the scan: only what it found is loaded.
  if (app.pluginScanDone) {
    for (const auto& [key, slot] : slots) {
      if (s.handled.count(key)) continue;
      const std::string path = jsonStr(*slot, "path"), id = jsonStr(*slot, "id");
      if (!inCatalogue(app, path, id)) {
        app.pluginFailures[key] = kPluginNotScanned;
        s.handled[key] = false;
        continue;
      }
      const std::optional<std::string> state =
          slot->contains("state") && (*slot)["state"].is_string() ? std::optional<std::string>(jsonStr(*slot, "state"))
                                                                   : std::nullopt;
      engine.send(cmdPluginOpen(key, path, id, state));
      s.handled[key] = true;
    }
  }
  for (auto it = s.handled.begin(); it != s.handled.end();) {
    if (slots.count(it->first)) {
      ++it;
      continue;
    }
    if (it->second) engine.send(cmdPluginClose(it->first));
    app.openPluginSlots.erase(it->first);
    app.pluginFailures.erase(it->first);
    s.editorsOpened.erase(it->first);
    it = s.handled.erase(it);
  }
  for (const std::string& key : app.pluginEditorRequests) {
    if (!app.openPluginSlots.count(key)) continue;
    engine.send(cmdPluginEditor(key));
    s.editorsOpened.insert(key);
  }
  if (now - s.lastSave >= 5) {
    for (const std::string& key : s.editorsOpened)
      if (app.openPluginSlots.count(key)) engine.send(cmdPluginSaveState(key));
    s.lastSave = now;
  }
  app.pluginScanWanted = false;
  app.pluginEditorRequests.clear();
}

}  // namespace tavonel
