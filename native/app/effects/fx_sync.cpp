#include "app/effects/fx_sync.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/session/engine_client/engine_commands.h"
#include "app/session/input.h"
#include "app/shell/log.h"

namespace tavonel::effects {

using Json = nlohmann::json;

namespace {

const Input* findInput(const std::vector<Input>& inputs, const std::string& id) {
  if (id.empty()) return nullptr;
  for (const Input& in : inputs)
    if (in.id == id) return &in;
  return nullptr;
}

// A preview source is sent whenever its text differs from the last one (none counts as ""). It shows
// the look as it is edited: never late by the input's picture delay.
void sendPreview(FxSyncState& s, const FxSyncFrame& f, const std::string& id, Json settings) {
  if (settings.is_object()) settings.erase("videoDelayMs");
  const Json cmd = sourceFxCommand(id, settings, f.masks);
  std::string text = cmd.dump();
  std::string& last = s.lastSentFx[id];
  if (text == last) return;
  last = std::move(text);
  if (f.send) f.send(cmd);
}

// The background treatment of every live input: a change goes out at once, an input that drops it (or
// goes away) is switched off once.
void syncBackgrounds(FxSyncState& s, const FxSyncFrame& f, const std::vector<Input>& inputs) {
  std::set<std::string> active;
  for (const Input& in : inputs) {
    if (!in.hasSource || in.mediaMissing || in.sourceId.empty()) continue;
    const BackgroundFx bg = backgroundFx(in.settings);
    if (!bg.active()) continue;
    if (!active.insert(in.sourceId).second) continue;
    const std::string key = bg.blur + "|" + std::to_string(bg.touch);
    std::string& last = s.lastSentBg[in.sourceId];
    if (last != key) {
      last = key;
      if (f.send) f.send(cmdSourceBg(in.sourceId, bg.blur, bg.touch));
      logInfo("background: " + in.name + " blur " + bg.blur + ", touch-up " + std::to_string(bg.touch) + " %");
    }
    if (f.backgroundOn) f.backgroundOn(in);
  }
  for (auto it = s.lastSentBg.begin(); it != s.lastSentBg.end();) {
    if (active.count(it->first)) {
      ++it;
      continue;
    }
    if (f.send) f.send(cmdSourceBg(it->first, "off", 0));
    if (f.backgroundOff) f.backgroundOff(it->first);
    it = s.lastSentBg.erase(it);
  }
}

}  // namespace

BackgroundFx backgroundFx(const Json& settings) {
  BackgroundFx bg;
  const Json* b = settings.is_object() && settings.contains("bgfx") ? &settings["bgfx"] : nullptr;
  if (!b || !b->is_object()) return bg;
  if (auto it = b->find("blur"); it != b->end() && it->is_string() && (*it == "light" || *it == "strong"))
    bg.blur = it->get<std::string>();
  if (auto it = b->find("touch"); it != b->end() && it->is_number()) {
    const double t = it->get<double>();
    if (std::isfinite(t)) bg.touch = int32_t(std::lround(std::clamp(t, 0.0, 100.0)));
  }
  return bg;
}

void syncSourceFx(FxSyncState& s, const FxSyncFrame& f) {
  const bool sweep = f.now >= s.nextFullFxSync;
  if (sweep) s.nextFullFxSync = f.now + kFullSweepSeconds;
  const std::vector<Input> none;
  const std::vector<Input>& inputs = f.inputs ? *f.inputs : none;

  std::set<std::string> live;
  for (const Input& in : inputs) {
    if (!in.hasSource || in.mediaMissing || in.sourceId.empty()) continue;
    live.insert(in.sourceId);
    // A source not seen before (an input just added) is built at once, so its look and its picture
    // delay are there from its first pictures.
    auto it = s.lastSentFx.find(in.sourceId);
    const bool candidate = sweep || it == s.lastSentFx.end() ||
                           (!f.settingsInputId.empty() && in.id == f.settingsInputId) ||
                           (!f.feedInputId.empty() && in.id == f.feedInputId) || f.tracked.count(in.id) > 0;
    if (!candidate) continue;
    const Json cmd = sourceFxCommand(in.sourceId, in.settings, f.masks);
    std::string text = cmd.dump();
    if (it != s.lastSentFx.end() && it->second == text) continue;
    // A source that never had effects gets nothing until it has some; one that had them gets the empty
    // command once when they are all switched off.
    const bool send = it != s.lastSentFx.end() || !isEmptyFx(cmd);
    s.lastSentFx[in.sourceId] = std::move(text);
    if (send && f.send) f.send(cmd);
  }
  for (auto it = s.lastSentFx.begin(); it != s.lastSentFx.end();) {
    if (live.count(it->first) || it->first == "@bars" || it->first == "@feed") ++it;
    else it = s.lastSentFx.erase(it);
  }
  syncBackgrounds(s, f, inputs);

  const Input* feed = findInput(inputs, f.feedInputId);
  const Input* edited = feed ? feed : findInput(inputs, f.settingsInputId);
  bool bars = false;
  if (f.barsPreview && f.feedInputId.empty() && edited) {
    Json copy = edited->settings.is_object() ? edited->settings : Json::object();
    copy.erase("fx");
    if (copy.contains("look") && copy["look"].is_object() && copy["look"].contains("key") &&
        copy["look"]["key"].is_object()) {
      copy["look"]["key"]["on"] = false;
      copy["look"]["key"]["luma"] = false;
    }
    sendPreview(s, f, "@bars", std::move(copy));
    bars = true;
  }
  if (feed) {
    Json copy = feed->settings.is_object() ? feed->settings : Json::object();
    copy.erase("look");
    if (copy.contains("fx") && copy["fx"].is_object()) copy["fx"]["enabled"] = true;
    sendPreview(s, f, "@feed", std::move(copy));
  }
  const std::string sourceId = edited ? edited->sourceId : std::string();
  const std::string key = sourceId + (bars ? "|bars" : "") + (feed ? "|feed" : "");
  if (key != s.lastInspectKey) {
    s.lastInspectKey = key;
    if (f.inspect) f.inspect(sourceId, bars, feed != nullptr);
  }
}

}  // namespace tavonel::effects
