/*
 * Converts a camera's move and zoom parameters into speeds, holding NDI commands to -1..1. Pan
 * changes sign on the way to NDI while tilt keeps its own, and a missing move speed counts as 24,
 * which is full speed.
 */
#include "app/services/ptz/ptz.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/shell/json_read.h"

namespace tavonel::ptz {

using nlohmann::json;

std::pair<float, float> ndiPanTiltSpeed(const std::string& action, const json& params) {
  double factor = action == "stop" ? 0 : std::clamp(jsonNum(params, "speed", 24) / 24.0, 0.0, 1.0);
  double pan = std::clamp(jsonNum(params, "pan", 0), -1.0, 1.0), tilt = std::clamp(jsonNum(params, "tilt", 0), -1.0, 1.0);
  return {static_cast<float>(-pan * factor), static_cast<float>(tilt * factor)};
}

float ndiZoomSpeed(const std::string& action, const json& params) {
  if (action == "stopZoom") return 0;
  return static_cast<float>(std::clamp(jsonNum(params, "speed", 0), -1.0, 1.0));
}

double zoomSpeedFor(const json& ptz) {
  double s = jsonNum(ptz, "speed", 8);
  if (s == 0 || !std::isfinite(s)) s = 8;
  // The floor keeps slow settings moving: 1 / 24 is about 0.042 and becomes 0.05.
  if (jsonStr(ptz, "protocol") == "ndi") return std::max(s / 24.0, 0.05);
  // Rounds halves away from zero, as the VISCA road rounds its speeds.
  return static_cast<double>(std::max<long>(std::lround(std::clamp(s / 3.4, -1e9, 1e9)), 1));
}

}  // namespace tavonel::ptz
