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
// The captures' events are applied through the capture routes the features that run them fill
// (services/captures), so a capture plugs in without touching this phase; the Mix takes under way
// are the per-input requests' (services/input_requests).
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/captures/captures.h"
#include "app/services/input_requests/input_requests.h"
#include "app/session/composites.h"

namespace tavonel {

struct AppState;
struct Frame;

enum class CaptureKind { Card, Network, Camera };

struct InputUpkeep {
  CompositeState composites;
  bool tabsLoaded = false;
  std::set<std::string> capturedInputs;
  std::set<std::string> formattedInputs;  // inputs seen holding their capture's format
  double lastSweep = 0;
  std::string programLost;  // what the lasting notice of a lost Program source tells; empty: none shown
};

void completeMixTakes(AppState& app, std::map<std::string, MixTake>& takes, double now);
void loadInputTabs(AppState& app, const nlohmann::json& settings);
// True when the tabs were written into the settings (the caller saves them).
bool saveInputTabs(AppState& app, nlohmann::json& settings);
// The FFmpeg input arguments a capture "format" event stands for, as one text (for the log).
std::string captureFormatArgs(const nlohmann::json& format);
void applyCaptureEvents(AppState& app, CaptureKind kind, CaptureController& controller);
// Stops the captures of removed inputs (checked once a second) and, every frame, the capture of an
// input whose record no longer holds the format its capture sent (the record was read afresh, as
// opening a project does): that capture never says its format again, so it starts over.
void sweepCaptures(AppState& app, InputUpkeep& upkeep, const CaptureRoutes& routes, double now);
inline constexpr const char* kProgramLostNotice = "program-lost";
// `shown`: what the notice now on screen tells (kept by the caller from frame to frame).
void watchProgramSource(AppState& app, std::string& shown);

// The whole phase for one frame.
void runInputUpkeep(Frame& frame);

}  // namespace tavonel
