#pragma once
// What the engine is told to encode a recording with, and where a new recording goes. Pure functions
// of the settings document ("video", "audio", "record"), the output frame rate and the engine's
// graphics adapter name; missing or mistyped settings give the defaults, nothing fails. What other
// folders call of it (buildEncodeArgs, the file names) is declared in the face.
//
//   chooseEncoder          the H.264 encoder for a requested name and an adapter, among those usable here
//   recordingSinkStart     the engine's "start" of a recording sink with those arguments
//   recordingContainer     the container row of a "record.format" text (MKV for anything unknown)
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/services/recording/recording.h"

namespace tavonel {
struct OutputStart;
}

namespace tavonel::recording {

struct RecordingContainer {
  std::string key, extension, muxer, label;
  bool fragmented = false;  // written as a fragmented stream (MP4, MOV)
};

// The choice among the usable encoders is told beside kSoftwareEncoder.
std::string chooseEncoder(const std::string& requested, const std::string& adapterName);
std::string chooseEncoder(const std::string& requested, const std::string& adapterName,
                          const std::vector<std::string>& usable);
EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName,
                           const std::vector<std::string>& usable);
// The engine's "start" of a recording: `args` encoding `source` on the GPU into a sink the recorder
// reads, with no delay of the picture.
OutputStart recordingSinkStart(const std::string& id, const std::string& ffmpeg, int32_t fpsNum, int32_t fpsDen,
                               const EncodeArgs& args, const std::string& source);
RecordingContainer recordingContainer(const std::string& format);

}  // namespace tavonel::recording
