// Cameras and capture cards by device name, and NDI sources by theirs.
#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/session/kinds/families.h"
#include "app/shell/json_read.h"

namespace tavonel::kinds {
namespace {

using nlohmann::json;

// An entry with "ndi" set needs only a name, taken from "ndiName" or else "device", and returns
// before the audio device or any FFmpeg arguments are set. Otherwise "device" decides whether
// there is a source.
void readCamera(Input& in, const json& s, const InputBuilders& b) {
  if (jsonBool(s, "ndi", false)) {
    std::string name = jsonStr(s, "ndiName");
    if (name.empty()) name = jsonStr(s, "device");
    in.hasSource = in.playing = !name.empty();
    return;
  }
  const std::string d = jsonStr(s, "device");
  in.audioDevice = jsonStr(s, "audio");
  // The builder is optional: without it ffmpegArgs keeps what it held, while the flags below still
  // follow the stored names.
  if (b.cameraDeviceArgs) in.ffmpegArgs = b.cameraDeviceArgs(d, jsonStr(s, "camFormat"), "");
  in.hasAudio = !in.audioDevice.empty();
  in.hasSource = in.playing = !d.empty();
}

}  // namespace

void addCameras(std::vector<KindRow>& rows) {
  rows.push_back({.kinds = {"camera"}, .addTabs = {"camera", "ndi"},
                  .read = readCamera,
                  .route = SourceRoute::Camera,
                  .sections = {.ptz = true, .iso = true, .replay = true}});
}

}  // namespace tavonel::kinds
