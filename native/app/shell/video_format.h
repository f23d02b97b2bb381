#pragma once
// The Program picture size and frame rate: what the engine composes, the renderer draws and the
// outputs encode. Read once at start from the settings' "video" object; a change applies at the next
// start. A non-positive denominator counts as 30 frames per second wherever the rate is used.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavonel {

struct VideoFormat {
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t fpsNum = 30;
  int32_t fpsDen = 1;

  // {"width", "height", "fps"}: sizes within 160..7680 x 120..4320 (both or neither, made even);
  // fps snapped to the NTSC rates, whole numbers or a reduced fraction over 1000.
  static VideoFormat fromSettings(const nlohmann::json& video);
  // "1080p29.97" for the usual heights, else "3840x1600 30".
  std::string label() const;
  // "29.97", "59.94", "23.976", the whole number, or the rate with at most three decimals.
  std::string rateLabel() const;
  // The rate rounded and kept within 1..30, for the monitors.
  int32_t monitorFps() const;
  double rate() const;
};

// The Program format of a run from the whole settings document ("video", defaults when it is missing or
// not an object), said in the log.
VideoFormat programFormatOf(const nlohmann::json& settings);

}  // namespace tavonel
