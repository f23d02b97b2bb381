#pragma once
// NDI inputs in the frame: the receivers as the controller of the network capture route, and
// the road PTZ commands of NDI cameras take to them.
//
//   NdiInputs           the receivers behind the CaptureController interface
//   ndiPtzRoad (inputs) the call the PTZ control makes for a camera whose protocol is "ndi": "" when
//                       the camera took the command, else the sentence; "NDI is not available." while
//                       the runtime is not loaded
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/ndi/ndi_receiver.h"
#include "app/services/captures/captures.h"
#include "app/services/ptz/ptz.h"

namespace tavonel {

struct NdiInputs : CaptureController {
  explicit NdiInputs(const platform::NdiRuntime& runtime = platform::ndiReceiveRuntime())
      : runtime(runtime), receivers(runtime) {}
  const platform::NdiRuntime& runtime;
  platform::NdiReceiver receivers;
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents() override { return receivers.takeEvents(); }
  bool runsCaptureFor(const std::string& inputId) const override { return receivers.has(inputId); }
  void stop(const std::string& inputId) override { receivers.stop(inputId); }
};

ptz::NdiPtzCall ndiPtzRoad(NdiInputs& inputs);

}  // namespace tavonel
