#pragma once
// The recording requests of the frame loop: a RecordingSpec built fresh for every start and resume of
// the Program recorder ("record") and of the portrait recorder ("precord"), from what the builder was
// made with (the clean-feed choice in the settings, ffmpeg, the engine's adapter, the data folder).
//
//   programRecordingSpec / portraitRecordingSpec   the two requests
//   portraitConfigFromSettings                     enabled, record, bit rate (1000..20000) and size
//   withPortraitVideo                              the settings with the portrait size and bit rate in "video"
//   userProfileFolder                              $HOME (the default recordings folder is inside it)
//   findInputIndex / inputForMixerChannel          inputs named by number, by mixer channel or by id
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/services/recording/program_recorder.h"

namespace tavonel {
struct AppState;
struct Input;
}

namespace tavonel::recording {

struct PortraitConfig {
  bool enabled = false;
  bool record = false;
  int32_t bitrate = 6000;
  std::string size = "1080";
};
PortraitConfig portraitConfigFromSettings(const nlohmann::json& settings);
// 720 x 1280 for "720", 1080 x 1920 for anything else.
std::pair<int32_t, int32_t> portraitSize(const std::string& size);
nlohmann::json withPortraitVideo(const nlohmann::json& settings, const PortraitConfig& config);
std::string userProfileFolder();

struct RecordingRequests {
  const nlohmann::json& settings;
  std::string ffmpeg;
  std::function<std::string()> adapterName;  // the engine's, as its "gpu" event gave it
  std::string dataFolder;
  int32_t fpsNum = 30, fpsDen = 1;

  bool recordClean() const;  // settings "recording"."clean"
  RecordingSpec programRecordingSpec() const;
  RecordingSpec portraitRecordingSpec() const;
};

int32_t findInputIndex(const std::vector<Input>& inputs, const std::string& text);
const Input* inputForMixerChannel(const AppState& app, const std::string& text);

}  // namespace tavonel::recording
