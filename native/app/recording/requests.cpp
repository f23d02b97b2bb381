/*
 * Turns the settings document into the specs recordings start from, and looks up inputs by number
 * or mixer channel. The portrait spec is the Program spec with some fields replaced, so a new
 * Program field reaches portrait too unless it is overridden there. Settings are read or copied,
 * never changed in place.
 */
#include "app/recording/requests.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>

#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel::recording {

PortraitConfig portraitConfigFromSettings(const nlohmann::json& settings) {
  const nlohmann::json empty = nlohmann::json::object();
  // Both branches are const lvalues, so p refers to the settings or to the local object without a
  // copy.
  const nlohmann::json& p =
      settings.is_object() && settings.contains("portrait") && settings["portrait"].is_object() ? settings["portrait"] : empty;
  PortraitConfig c;
  c.enabled = jsonBool(p, "enabled", false);
  c.record = jsonBool(p, "record", false);
  const double b = jsonNum(p, "bitrate", 6000);
  // The finite check comes before llround, whose result for NaN or infinity is unspecified; 25000
  // becomes 20000, 400 becomes 1000.
  c.bitrate = static_cast<int32_t>(std::clamp<long long>(std::isfinite(b) ? std::llround(b) : 6000, 1000, 20000));
  c.size = jsonStringOr(p, "size", "1080");
  return c;
}

std::pair<int32_t, int32_t> portraitSize(const std::string& size) {
  // Any text but "720" gives 1080 by 1920.
  return size == "720" ? std::pair{720, 1280} : std::pair{1080, 1920};
}

nlohmann::json withPortraitVideo(const nlohmann::json& settings, const PortraitConfig& config) {
  // Works on a copy and keeps the other video keys; a missing or non-object "video" is replaced
  // first.
  nlohmann::json s = settings.is_object() ? settings : nlohmann::json::object();
  if (!s.contains("video") || !s["video"].is_object()) s["video"] = nlohmann::json::object();
  const auto [w, h] = portraitSize(config.size);
  s["video"]["width"] = w;
  s["video"]["height"] = h;
  s["video"]["bitrate"] = config.bitrate;
  return s;
}

std::string userProfileFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

bool RecordingRequests::recordClean() const {
  if (!settings.is_object() || !settings.contains("recording")) return false;
  return jsonBool(settings["recording"], "clean", false);
}

RecordingSpec RecordingRequests::programRecordingSpec() const {
  RecordingSpec s;
  s.ffmpeg = ffmpeg;
  s.profileFolder = userProfileFolder();
  s.adapterName = adapterName ? adapterName() : std::string();
  s.settings = settings;
  s.fpsNum = fpsNum;
  s.fpsDen = fpsDen;
  const bool clean = recordClean();
  s.source = clean ? "@clean" : "@program";
  s.fileSuffix = clean ? "-clean" : "";
  s.dataFolder = dataFolder;
  s.width = s.height = 0;
  s.d3d11Encode = true;
  return s;
}

RecordingSpec RecordingRequests::portraitRecordingSpec() const {
  RecordingSpec s = programRecordingSpec();
  const PortraitConfig config = portraitConfigFromSettings(settings);
  s.settings = withPortraitVideo(settings, config);
  std::tie(s.width, s.height) = portraitSize(config.size);
  // Replaces the source and suffix the clean setting chose, so that setting has no effect on
  // portrait.
  s.source = "@portrait";
  s.fileSuffix = "-portrait";
  s.d3d11Encode = true;
  return s;
}

int32_t findInputIndex(const std::vector<Input>& inputs, const std::string& text) {
  for (size_t i = 0; i < inputs.size(); ++i)
    if (std::to_string(inputs[i].num) == text) return static_cast<int32_t>(i);
  return -1;
}

const Input* inputForMixerChannel(const AppState& app, const std::string& text) {
  const nlohmann::json& setup = app.setup;
  if (setup.is_object() && setup.contains("mixer") && setup["mixer"].is_object() &&
      setup["mixer"].contains("channels") && setup["mixer"]["channels"].is_array()) {
    for (const auto& ch : setup["mixer"]["channels"]) {
      if (!ch.is_object() || jsonStr(ch, "id") != text) continue;
      // A channel whose input is gone does not end the search: later channels, then the text as an
      // input id, are tried. The pointer returned is into app.inputs and lasts only until that
      // vector changes.
      const int32_t i = app.findInput(jsonStr(ch, "inputUid"));
      if (i >= 0) return &app.inputs[static_cast<size_t>(i)];
    }
  }
  const int32_t i = app.findInput(text);
  return i >= 0 ? &app.inputs[static_cast<size_t>(i)] : nullptr;
}

}  // namespace tavonel::recording
