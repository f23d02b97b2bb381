#pragma once
// The capture sessions the program runs itself (capture cards, network receivers, the camera
// fall-back route), as the input upkeep sees them. Each is run by a feature of its own, which fills
// its route here at install (host.service<CaptureRoutes>()); the upkeep applies their events to the
// inputs, opens inputs through them and stops the captures of removed inputs. A route left empty is
// not in this build.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/platform/capture/camera_args.h"

namespace tavonel {

// One program-run capture registry.
struct CaptureController {
  virtual ~CaptureController() = default;
  virtual std::vector<std::pair<std::string, nlohmann::json>> takeEvents() = 0;  // (input id, event)
  virtual bool runsCaptureFor(const std::string& inputId) const = 0;
  virtual void stop(const std::string& inputId) = 0;
};

// The controller of a capture registry that has these three itself (takeEvents, has, stop): the
// registry is `capture`, made from `args`.
template <class Capture>
struct CaptureControllerOf : CaptureController {
  Capture capture;
  template <class... Args>
  explicit CaptureControllerOf(Args&&... args) : capture(std::forward<Args>(args)...) {}
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents() override { return capture.takeEvents(); }
  bool runsCaptureFor(const std::string& inputId) const override { return capture.has(inputId); }
  void stop(const std::string& inputId) override { capture.stop(inputId); }
};

struct CaptureRoutes {
  CaptureController* cards = nullptr;
  CaptureController* receivers = nullptr;
  CaptureController* cameras = nullptr;
  std::function<void(const std::string& inputId, const std::string& camera, const platform::CaptureMode& wanted,
                     int32_t maxWidth, int32_t maxHeight)>
      startCamera;
  std::function<void(const std::string& inputId, int index, bool audio)> startCard;
  std::function<bool(nlohmann::json& out)> cardInputs;
  std::function<void(const std::string& inputId, const std::string& ndiName, const std::string& url,
                     const std::string& bandwidth, bool sound)>
      startReceiver;
};

// The routes left empty, by what they capture ("capture cards", "network receivers", "camera captures").
inline std::vector<std::string> missingCaptureRoutes(const CaptureRoutes& r) {
  std::vector<std::string> out;
  if (!r.cards || !r.startCard || !r.cardInputs) out.push_back("capture cards");
  if (!r.receivers || !r.startReceiver) out.push_back("network receivers");
  if (!r.cameras || !r.startCamera) out.push_back("camera captures");
  return out;
}

}  // namespace tavonel
