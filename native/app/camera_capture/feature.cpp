#include "app/camera_capture/feature.h"

#include "app/frame/input_upkeep.h"
#include "app/host/host.h"
#include "app/platform/capture/camera_capture.h"

namespace tavonel::camera_capture {

void install(host::FeatureHost& host) {
  // The capture over the machine's cameras, as the input upkeep's controller of the camera route.
  auto& cameras = host.keep<CaptureControllerOf<platform::CameraCapture>>(platform::v4l2CameraDevices());
  // Before the inputs' sources are kept: the upkeep shares itself on its first frame.
  host.step(host::Phase::EngineEvents, [&cameras](host::FrameView& f) {
    InputUpkeep* upkeep = f.host.find<InputUpkeep>();
    if (!upkeep || upkeep->cameras) return;
    upkeep->cameras = &cameras;
    upkeep->startCamera = [&cameras](const std::string& id, const std::string& camera,
                                     const platform::CaptureMode& wanted, int32_t w, int32_t h) {
      cameras.capture.start(id, camera, wanted, w, h);
    };
  });
  host.on(host::Lifecycle::ShutDown, [&cameras](host::FrameView&) { cameras.capture.stopAll(); });
}

}  // namespace tavonel::camera_capture
