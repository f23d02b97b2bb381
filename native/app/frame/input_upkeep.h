#pragma once
// Phase 10 of the frame: the inputs kept in step with what happens around them.
//
//   completeMixTakes   a Mix take whose time has run swaps the Mix input's layouts
//   keepSources        (engine ready, splash gone) engine sources opened and closed, composites sent
//   loadInputTabs      once per run, the tabs of the main view from the settings
//   saveInputTabs      when the main view marked them changed
//   applyCaptureEvents the events of the capture sessions the program runs itself (capture cards,
//                      network receivers, the camera fall-back route) applied to their inputs
//   sweepCaptures      once a second, captures whose input was removed are stopped
//   watchProgramSource the input on Program whose source could not be opened again or stopped: Program
//                      holds its last picture, so a notice stays in the window (and the log says why)
//                      until the source is back or Program shows another input
//
// The captures' events are applied through the small CaptureController interface, so a controller
// plugs in without touching this phase: the camera capture installs itself as `cameras`, with
// `startCamera` for the inputs that open through it, the card capture as `cards`, with `startCard`
// and the card-input listing `cardInputs`, and the network receivers as `receivers`, with
// `startReceiver`.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/platform/capture/camera_args.h"
#include "app/session/composites.h"

namespace tavonel {

struct AppState;
struct Frame;

// One program-run capture registry (capture cards, network receivers, the camera route).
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

enum class CaptureKind { Card, Network, Camera };

struct MixTake {
  double start = 0;     // interface clock
  double duration = 0;  // seconds
  std::string target;   // the layout that becomes the Mix input's Program
  std::string from;     // the layout on its Program when the take began ("" none)
  std::string fx = "fade";
};

struct InputUpkeep {
  CompositeState composites;
  std::map<std::string, MixTake> pendingMixTakes;  // by Mix input id; filled by the Mix take action
  std::map<std::string, double> slideShownAt;      // by slides input id: when its slide went up
  bool tabsLoaded = false;
  std::set<std::string> capturedInputs;
  double lastSweep = 0;
  std::string programLost;  // what the lasting notice of a lost Program source tells; empty: none shown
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

void completeMixTakes(AppState& app, std::map<std::string, MixTake>& takes, double now);
void loadInputTabs(AppState& app, const nlohmann::json& settings);
// True when the tabs were written into the settings (the caller saves them).
bool saveInputTabs(AppState& app, nlohmann::json& settings);
// The FFmpeg input arguments a capture "format" event stands for, as one text (for the log).
std::string captureFormatArgs(const nlohmann::json& format);
void applyCaptureEvents(AppState& app, CaptureKind kind, CaptureController& controller);
void sweepCaptures(AppState& app, InputUpkeep& upkeep, double now);
inline constexpr const char* kProgramLostNotice = "program-lost";
// `shown`: what the notice now on screen tells (kept by the caller from frame to frame).
void watchProgramSource(AppState& app, std::string& shown);

// The whole phase for one frame.
void runInputUpkeep(Frame& frame);

}  // namespace tavonel
