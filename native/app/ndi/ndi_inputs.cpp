/*
 * Turns a PTZ command into pan, tilt and zoom speeds for the input's receiver; the returned call
 * refers to the inputs, which must outlive it.
 */
#include "app/ndi/ndi_inputs.h"

namespace tavonel {

ptz::NdiPtzCall ndiPtzRoad(NdiInputs& inputs) {
  return [&inputs](const std::string& id, const std::string& action, const nlohmann::json& params) {
    if (!inputs.runtime.loaded) return std::string("NDI is not available.");
    const auto [pan, tilt] = ptz::ndiPanTiltSpeed(action, params);
    return inputs.receivers.ptz(id, action, params, {pan, tilt, ptz::ndiZoomSpeed(action, params)});
  };
}

}  // namespace tavonel
