#pragma once
// The recording requests of the frame loop: a RecordingSpec built fresh for every start and resume of
// the Program recorder ("record") and of the portrait recorder ("precord"), from what the builder was
// made with (the clean-feed choice in the settings, ffmpeg, the engine's adapter, the data folder).
//
//   programRecordingSpec / portraitRecordingSpec   the two requests
// The portrait settings, the profile folder and the inputs' lookups are declared in the face.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/services/recording/program_recorder.h"
#include "app/services/recording/recording.h"

namespace tavonel::recording {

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

}  // namespace tavonel::recording
