#pragma once
// Cameras the engine's ffmpeg cannot open itself, captured by the main program: one thread per camera
// reads its pictures (camera_device.h) and writes them raw into a capture pipe (sys/capture_pipes.h); a
// "format" event tells the frame loop the size, rate, layout and pipe, and the engine then reads the pipe.
//
//   CameraCapture::start (id, camera, wanted, maxW, maxH)   replaces any capture the id has
//   CameraCapture::has / stop / stopAll                     stop never waits for a device
//   CameraCapture::takeEvents ()                            (input id, event) pairs in queued order
//   pickNativeFormat (types, wanted, maxW, maxH)            the camera type a capture uses
//
// Events: {"event": "format", "width", "height", "fpsN", "fpsD", "pixelFormat" ("nv12" or "bgra"),
// "videoPipe", "mode": "Media Foundation"}, and {"event": "error", "error": sentence} with "fatal" true
// unless the camera stopped while streaming. A camera that stopped so is waited for when its input
// starts it again, and streams on once it is back.
// Main thread only, except the capture threads themselves.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/capture/camera_args.h"
#include "app/platform/capture/camera_device.h"

namespace tavonel::platform {

bool equalsNoCase(const std::string& a, const std::string& b);
bool containsNoCase(const std::vector<std::string>& names, const std::string& name);

// The index of the type to use (-1: none qualifies); with a wanted mode the nearest to it, else the
// largest within maxW x maxH at up to 60.5 fps. Equal scores keep the earlier type.
int pickNativeFormat(const std::vector<CameraType>& types, const CaptureMode& wanted, int maxW, int maxH);

class CameraCapture {
 public:
  explicit CameraCapture(std::shared_ptr<CameraDevices> devices);
  ~CameraCapture();

  void start(const std::string& inputId, const std::string& camera, const CaptureMode& wanted, int maxWidth,
             int maxHeight);
  bool has(const std::string& inputId) const { return table_.count(inputId) != 0; }
  void stop(const std::string& inputId);
  void stopAll();
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents();

  struct Cap {
    std::thread thread;
    std::atomic<bool> stop{false};
  };
  struct Shared;  // the event queue and the devices, shared with every capture thread

 private:
  std::shared_ptr<Shared> shared_;
  std::map<std::string, std::shared_ptr<Cap>> table_;
  std::set<std::string> unplugged_;  // ids whose camera stopped while streaming
};

}  // namespace tavonel::platform
