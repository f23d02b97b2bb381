#pragma once
// Phase 5: screen outputs. The settings' "outputs" become plans (app/platform/outputs/screen_plans.h);
// full-screen Program and Preview go to the engine's own display windows through "display_open" and
// "display_close", outputs whose engine window was closed are switched off, Escape switches off what
// covers the operator's screen, and an output full screen over the main window is pointed out once.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/platform/outputs/screen_plans.h"
#include "app/shell/notice.h"

struct SDL_Window;

namespace tavonel {

namespace host {
struct FrameView;
}

// The whole rectangle (not the usable area) of the display the window is on, in desktop pixels;
// false for no window or when the display cannot be read.
bool windowMonitorRect(SDL_Window* window, platform::Rect& rect);

// What the step keeps between frames.
struct ScreenOutputsMemory {
  std::map<std::string, std::string> openDisplays;  // engine display id -> description sent; emptied per engine start
  bool escapeHeld = false;
  std::set<std::string> coveringLastFrame;
  std::vector<platform::DisplayInfo> displays;
  double lastDisplayRefresh = 0;
  bool displaysListed = false;
  std::vector<platform::ScreenOutputPlan> plans;  // this frame's, for the interface's windows
};

// The world the step sees in one frame.
struct ScreenOutputsIO {
  nlohmann::json& settings;
  std::function<bool()> save;
  bool engineReady = false;  // the engine runs and has had its start handshake
  std::function<void(const nlohmann::json&)> send;
  std::vector<std::string> closedByEngine;
  std::function<std::vector<platform::DisplayInfo>()> listDisplays;
  bool escapeDown = false;
  std::optional<platform::Rect> foregroundMonitor;  // the focused window's monitor (the main window's when none)
  std::optional<platform::Rect> mainMonitor;
  Notices& notices;
  double t = 0;  // interface seconds
};

void runScreenOutputs(ScreenOutputsMemory& m, ScreenOutputsIO& io);

// The outputs whose own window the operator closed (its close button or Escape) are switched off, the
// settings saved, and the plans made again, so a closed window does not come back.
void closeScreenOutputs(ScreenOutputsMemory& m, nlohmann::json& settings, const std::vector<std::string>& ids,
                        const std::function<bool()>& save);

// Phase 5 on the running program: the SDL display list, the keyboard and the engine client.
void runScreenOutputsStep(ScreenOutputsMemory& m, host::FrameView& f);

}  // namespace tavonel
