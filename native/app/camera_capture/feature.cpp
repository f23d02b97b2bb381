#include "app/camera_capture/feature.h"

#include "app/host/host.h"
#include "app/platform/capture/camera_capture.h"
#include "app/services/captures/captures.h"

namespace tavonel::camera_capture {

void install(host::FeatureHost& host) {
  // The capture over the machine's cameras, as the input upkeep's controller of the camera route.
  auto& cameras = host.keep<CaptureControllerOf<platform::CameraCapture>>(platform::v4l2CameraDevices());
  CaptureRoutes& routes = host.service<CaptureRoutes>();
  routes.cameras = &cameras;
  routes.startCamera = [&cameras](const std::string& id, const std::string& camera, const platform::CaptureMode& wanted,
                                  int32_t w, int32_t h) { cameras.capture.start(id, camera, wanted, w, h); };
  host.on(host::Lifecycle::ShutDown, [&cameras](host::FrameView&) { cameras.capture.stopAll(); });
}

}  // namespace tavonel::camera_capture
