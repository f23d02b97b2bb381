#pragma once
// What the features beside the PTZ control need of it: the road a camera set to NDI is moved by, and
// the speed conversions both roads share.
//
//   NdiRoad          the NDI road of the run (host.service<ptz::NdiRoad>()): the NDI feature sets its call
//                    while its receivers can take commands; unset, a camera set to NDI gets
//                    "NDI is not available."
//   ndiPanTiltSpeed  a "move" or "stop" command's pan and tilt as NDI's speeds (-1..1)
//   ndiZoomSpeed     a "zoom" or "stopZoom" command's zoom speed (-1..1)
//   zoomSpeedFor     the zoom speed the Input Settings pad sends for a camera's "ptz" settings
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::ptz {

// (camera input id, action, parameters) -> "" when accepted, else a sentence.
using NdiPtzCall = std::function<std::string(const std::string&, const std::string&, const nlohmann::json&)>;

struct NdiRoad {
  NdiPtzCall call;
};

std::pair<float, float> ndiPanTiltSpeed(const std::string& action, const nlohmann::json& params);
float ndiZoomSpeed(const std::string& action, const nlohmann::json& params);
double zoomSpeedFor(const nlohmann::json& ptz);

}  // namespace tavonel::ptz
