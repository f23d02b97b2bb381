/*
 * Turns the program settings into recording requests and resolves the texts that name an input.
 * The portrait request is the program request with its source, file suffix, size and video
 * settings replaced, so a change to the program request reaches both. Settings of the wrong JSON
 * type are tolerated: they are read as missing or replaced by an empty object.
 */
#include "app/services/recording/requests.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdlib>

#include "app/models/portrait/picture.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"

namespace tavonel::recording {

PortraitConfig portraitConfigFromSettings(const nlohmann::json& settings) {
  const nlohmann::json none;
  const auto it = settings.is_object() ? settings.find("portrait") : settings.end();
  const portrait::PortraitSettings p = portrait::readPortraitSettings(settings.is_object() && it != settings.end() ? *it : none);
  PortraitConfig c;
  c.enabled = p.enabled;
  c.record = p.record;
  c.bitrate = p.bitrate;
  c.size = p.size;
  return c;
}

std::pair<int32_t, int32_t> portraitSize(const std::string& size) { return portrait::portraitSize(size); }

// Works on a copy, so the caller's settings keep the program's size and bitrate. Other video keys,
// such as the encoder, carry over.
nlohmann::json withPortraitVideo(const nlohmann::json& settings, const PortraitConfig& config) {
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

// The contains check must come first: operator[] on a const json must not be given a missing key.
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

// The source and suffix are both overwritten, so the clean-feed choice has no effect on the
// portrait recording.
RecordingSpec RecordingRequests::portraitRecordingSpec() const {
  RecordingSpec s = programRecordingSpec();
  const PortraitConfig config = portraitConfigFromSettings(settings);
  s.settings = withPortraitVideo(settings, config);
  std::tie(s.width, s.height) = portraitSize(config.size);
  s.source = "@portrait";
  s.fileSuffix = "-portrait";
  s.d3d11Encode = true;
  return s;
}

// Numbers are compared as text, so "07" does not find input 7. The first match wins, and -1 means
// none.
int32_t findInputIndex(const std::vector<Input>& inputs, const std::string& text) {
  for (size_t i = 0; i < inputs.size(); ++i)
    if (std::to_string(inputs[i].num) == text) return static_cast<int32_t>(i);
  return -1;
}

// A mixer channel id takes precedence over an input id with the same text. A matching channel
// whose input is gone does not end the search. The result points into app.inputs, so it must not
// be kept across a change to that vector.
const Input* inputForMixerChannel(const AppState& app, const std::string& text) {
  const nlohmann::json& setup = app.setup;
  if (setup.is_object() && setup.contains("mixer") && setup["mixer"].is_object() &&
      setup["mixer"].contains("channels") && setup["mixer"]["channels"].is_array()) {
    for (const auto& ch : setup["mixer"]["channels"]) {
      if (!ch.is_object() || jsonStr(ch, "id") != text) continue;
      const int32_t i = app.findInput(jsonStr(ch, "inputUid"));
      if (i >= 0) return &app.inputs[static_cast<size_t>(i)];
    }
  }
  const int32_t i = app.findInput(text);
  return i >= 0 ? &app.inputs[static_cast<size_t>(i)] : nullptr;
}

}  // namespace tavonel::recording
