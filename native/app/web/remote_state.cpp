#include "app/web/remote_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/session/app_state.h"
#include "app/session/phone_zones.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

using Json = nlohmann::json;

namespace {

Json uidAt(const AppState& app, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(app.inputs.size())) return nullptr;
  return app.inputs[static_cast<size_t>(index)].id;
}

// Fader positions as the mixer stores them: 1 - level, to four decimals (a float level of 0.7 reads 0.3).
double faderPos(float level) { return std::round((1.0 - static_cast<double>(level)) * 10000.0) / 10000.0; }

std::string safeSetOf(const Json* settings) {
  if (settings == nullptr || !settings->is_object()) return "tiktok";
  auto d = settings->find("destinations");
  if (d == settings->end() || !d->is_array()) return "tiktok";
  for (const auto& dest : *d) {
    if (!dest.is_object()) continue;
    auto picture = dest.find("picture");
    if (picture == dest.end() || *picture != Json("portrait")) continue;
    Json platform = dest.value("platform", Json());
    if (!platform.is_string()) continue;
    std::string p = platform.get<std::string>();
    if (p == "tiktok") return "tiktok";
    if (p == "youtube") return "shorts";
    if (p == "facebook" || p == "instagram") return "reels";
  }
  return "tiktok";
}

}  // namespace

std::string clockText(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return text;
}

Json buildRemoteState(const AppState& app, const RemoteStateContext& c) {
  static const Json zones = appZonesJson();
  Json inputs = Json::array();
  Json channels = Json::array();
  for (const Input& in : app.inputs) {
    inputs.push_back(Json{{"uid", in.id}, {"num", in.num}, {"name", in.name}, {"kind", in.kind}});
    if (in.hasAudio)
      channels.push_back(Json{{"id", in.id}, {"name", in.name}, {"pos", faderPos(in.fader)},
                              {"mute", in.mute}, {"afv", in.afv}});
  }
  Json labels = Json::object();
  for (const auto& row : transitionTable()) labels[row.id] = row.label;
  Json keys = Json::array();
  for (int n = 1; n <= 4; ++n) {
    Json k{{"n", n}, {"on", false}, {"empty", true}, {"name", ""}};
    for (const auto& item : app.gfxSlots)
      if (item.slot == n) k = Json{{"n", n}, {"on", item.onAir}, {"empty", item.name.empty()}, {"name", item.name}};
    keys.push_back(std::move(k));
  }
  std::string clock = "00:00:00";
  if (app.onAir && c.streamStartedAt >= 0)
    clock = clockText(static_cast<long long>(std::floor(std::max(0.0, c.frameTime - c.streamStartedAt))));

  const Json* settings = c.settings;
  Json portrait = settings && settings->is_object() ? settings->value("portrait", Json::object()) : Json::object();
  bool portraitOn = portrait.is_object() && portrait.value("enabled", Json(false)).is_boolean() &&
                    portrait.value("enabled", false);
  Json sizeSetting = portrait.is_object() ? portrait.value("size", Json()) : Json();
  bool small = (sizeSetting.is_string() && sizeSetting.get<std::string>() == "720") ||
               (sizeSetting.is_number() && sizeSetting.get<double>() == 720);
  std::string lang = "en";
  if (settings && settings->is_object()) {
    auto l = settings->find("language");
    if (l != settings->end() && l->is_string()) lang = l->get<std::string>();
  }
  auto since = [](const std::optional<double>& v) -> Json { return v ? Json(std::llround(*v)) : Json(nullptr); };
  Json creator{{"on", portraitOn},
               {"size", small ? Json::array({720, 1280}) : Json::array({1080, 1920})},
               {"streaming", app.onAir},
               {"portraitLive", c.portraitLive},
               {"recording", app.recording},
               {"streamSince", app.onAir ? since(c.streamSinceMs) : Json(nullptr)},
               {"recordSince", app.recording ? since(c.recordSinceMs) : Json(nullptr)},
               {"safe", safeSetOf(settings)},
               {"zones", zones},
               {"marks", c.highlightMarks},
               {"lang", lang}};
  return Json{{"config", true},
              {"creator", std::move(creator)},
              {"inputs", std::move(inputs)},
              {"programUid", uidAt(app, app.programIndex)},
              {"previewUid", uidAt(app, app.previewIndex)},
              {"fx", transitionIdFromLabel(app.fx)},
              {"fxMs", app.fxMs},
              {"fxLabels", std::move(labels)},
              {"keys", std::move(keys)},
              {"live", app.onAir},
              {"clock", clock},
              {"recording", app.recording},
              {"streaming", app.onAir},
              {"transP", app.tbarPosition},
              {"audio", Json{{"master", Json{{"pos", faderPos(app.masterFader)}, {"mute", false}}},
                             {"channels", std::move(channels)}}}};
}

namespace {

double numberOf(const Json& c, const char* key, double fallback) {
  auto it = c.find(key);
  return it != c.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

Input* inputRecordById(AppState& app, const std::string& id) {
  if (id.empty()) return nullptr;
  int32_t i = app.findInput(id);
  if (i < 0 || i >= static_cast<int32_t>(app.inputs.size())) return nullptr;
  return &app.inputs[static_cast<size_t>(i)];
}

RemoteActions applyRemoteCommands(AppState& app, const std::vector<Json>& commands) {
  RemoteActions a;
  for (const Json& c : commands) {
    if (!c.is_object()) continue;
    const std::string action = jsonStr(c, "action");
    if (action == "cue" || action == "cutTo") {
      int32_t i = app.findInput(jsonStr(c, "uid"));
      if (i < 0 || i >= static_cast<int32_t>(app.inputs.size())) continue;
      app.previewIndex = i;
      app.previewGfx.clear();
      if (action == "cutTo") a.cut = true;
    } else if (action == "cut") {
      a.cut = true;
    } else if (action == "take") {
      a.take = true;
    } else if (action == "fx") {
      auto it = c.find("fx");
      app.fx = transitionLabel(it != c.end() && it->is_string() ? it->get<std::string>() : "fade");
    } else if (action == "fxMs") {
      double ms = std::trunc(numberOf(c, "ms", 600));
      app.fxMs = static_cast<int32_t>(std::clamp(ms, 100.0, 5000.0));
    } else if (action == "toggleKey") {
      double n = numberOf(c, "n", 0);
      for (size_t i = 0; i < app.gfxSlots.size(); ++i)
        if (app.gfxSlots[i].slot == n && !app.gfxSlots[i].name.empty())
          app.setGraphicOn(static_cast<int32_t>(i), !app.gfxSlots[i].onAir);
    } else if (action == "toggleRecord") {
      a.recordToggle = true;
    } else if (action == "toggleStream") {
      a.streamToggle = true;
    } else if (action == "manualMove") {
      app.tbarPosition = std::clamp(numberOf(c, "p", 0), 0.0, 1.0);
      a.tbarMoved = true;
    } else if (action == "manualEnd") {
      a.tbarReleased = true;
    } else if (action == "setChannelPos") {
      double pos = std::clamp(numberOf(c, "pos", 0.3), 0.0, 1.0);
      std::string id = jsonStr(c, "id");
      if (id == "master") {
        app.masterFader = static_cast<float>(1.0 - pos);
      } else if (Input* in = inputRecordById(app, id)) {
        in->fader = static_cast<float>(1.0 - pos);
      }
    } else if (action == "toggleMute") {
      if (Input* in = inputRecordById(app, jsonStr(c, "id"))) in->mute = !in->mute;
    } else if (action == "toggleAfv") {
      if (Input* in = inputRecordById(app, jsonStr(c, "id"))) in->afv = !in->afv;
    } else if (action == "punchIn") {
      a.punchIn = true;
    } else if (action == "markHighlight") {
      a.markHighlight = true;
    } else if (action == "mix") {
      // The remote answers a Mix function as accepted, so it must act: Cut and Take go the way of the
      // Input Settings buttons, Preview names the mix's next picture by input number.
      const int32_t i = app.findInput(jsonStr(c, "uid"));
      if (i < 0) continue;
      const std::string op = jsonStr(c, "op");
      if (op == "cut" || op == "take") {
        app.inputRequests.push_back({i, "mix" + op, -1});
      } else if (op == "preview") {
        const double n = numberOf(c, "value", 0);
        if (n != std::floor(n) || n < 1 || n > static_cast<double>(app.inputs.size())) continue;
        const size_t target = static_cast<size_t>(n) - 1;
        if (static_cast<int32_t>(target) == i) continue;
        Json& settings = app.inputs[static_cast<size_t>(i)].settings;
        if (!settings.is_object()) settings = Json::object();
        Json& mix = settings["mix"];
        if (!mix.is_object()) mix = {{"program", nullptr}, {"preview", nullptr}, {"fx", "fade"}, {"ms", 1000}};
        mix["preview"] = app.inputs[target].id;
      }
    } else if (action == "manualStart") {
    } else {
      // The action comes from a page: keep the log line one line of printable text.
      std::string shown;
      for (char ch : action.substr(0, 80)) shown.push_back(static_cast<unsigned char>(ch) < 0x20 ? '?' : ch);
      logInfo("web remote: \"" + shown + "\" is not in this version yet");
    }
  }
  return a;
}

void raiseRemoteRequests(AppState& app, const RemoteActions& a) {
  if (a.cut) app.cutRequested = true;
  if (a.take) app.quickPlayRequested = true;
  if (a.tbarMoved) app.tbarMoved = true;
  if (a.tbarReleased) app.tbarReleased = true;
  if (a.streamToggle) app.streamToggleRequested = true;
  if (a.cut || a.take || a.streamToggle)
    logInfo(std::string("web remote: ") + (a.cut ? "cut" : a.take ? "take" : "Go Live"));
  if (a.markHighlight) app.highlightMarkRequested = true;
  // The portrait output's step serves it later in the same frame, as it serves the hotkey's.
  if (a.punchIn) app.punchInRequested = true;
}

}  // namespace tavonel
