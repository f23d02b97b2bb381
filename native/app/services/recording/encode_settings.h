#pragma once
// What the engine is told to encode a recording with, and where a new recording goes. Pure functions
// of the settings document ("video", "audio", "record"), the output frame rate and the engine's
// graphics adapter name; missing or mistyped settings give the defaults, nothing fails.
//
//   chooseEncoder          the H.264 encoder for a requested name and an adapter, among those usable here
//   buildEncodeArgs        codec arguments, container arguments (ending "pipe:1"), encoder, pixel format
//   recordingSinkStart     the engine's "start" of a recording sink with those arguments
//   recordingContainer     the container row of a "record.format" text (MKV for anything unknown)
//   recordingContainerTag  "MP4", "MOV", "TS" or "MKV" for the status bar
//   recordingFilePath      a new recording's path: folder, "Tavonel-<local stamp><suffix>", extension,
//                          " (n)" before the extension while the name is taken
//   recordingFolderProblem why a "record.folder" text cannot be used (empty when it can)
#include <cstdint>
#include <ctime>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tavonel {
struct OutputStart;
}

namespace tavonel::recording {

struct EncodeArgs {
  std::vector<std::string> encode;  // codec arguments
  std::vector<std::string> output;  // container arguments, last "pipe:1"
  std::string encoder;
  std::string pixelFormat = "nv12";
  // The settings' encoder when this machine cannot use it and libx264 encodes instead; else empty.
  std::string unavailable;
};

struct RecordingContainer {
  std::string key, extension, muxer, label;
  bool fragmented = false;  // written as a fragmented stream (MP4, MOV)
};

// A requested encoder is used when it is usable here (`usable`: the encoder probe's list); every other
// request, an encoder this build lacks or that does not open, and an adapter of no known maker get the
// software encoder. Without `usable` the probe's list of this run is asked.
inline constexpr const char* kSoftwareEncoder = "libx264";

std::string chooseEncoder(const std::string& requested, const std::string& adapterName);
std::string chooseEncoder(const std::string& requested, const std::string& adapterName,
                          const std::vector<std::string>& usable);
EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName);
EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName,
                           const std::vector<std::string>& usable);
// The x264 preset of "video"."x264Preset": one of the settings page's presets, else "veryfast".
std::string x264Preset(const nlohmann::json& settings);
// The engine's "start" of a recording: `args` encoding `source` on the GPU into a sink the recorder
// reads, with no delay of the picture.
OutputStart recordingSinkStart(const std::string& id, const std::string& ffmpeg, int32_t fpsNum, int32_t fpsDen,
                               const EncodeArgs& args, const std::string& source);
RecordingContainer recordingContainer(const std::string& format);
std::string recordingContainerTag(const nlohmann::json& settings);

using ExistsTest = std::function<bool(const std::string&)>;
std::string recordingFilePath(const nlohmann::json& settings, const std::string& profileFolder, std::time_t time,
                              const ExistsTest& exists, const std::string& suffix);

// A recordings folder must be a full path without "." or ".." steps, so nothing written into the
// settings can steer a recording outside the folder it names.
std::string recordingFolderProblem(const std::string& folder);

}  // namespace tavonel::recording
