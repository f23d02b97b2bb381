#pragma once
// The window the full-screen stage is drawn in. The running program gives one of its own (a
// borderless window on the main window's display, sharing the interface's GL context and fonts);
// without one the stage is drawn over the main window.
//
//   StageWindow::begin (name, background)   makes or keeps the window, and starts a frame of its own
//                                        interface (that context current): false when there is none
//   StageWindow::end ()                  ends that frame and makes the interface's context current again
//   setStageWindow (window)              the program's window, or null
//   stageBackgroundMode ()               TAVONEL_BACKGROUND begins "1": the stage never takes the focus
//   letterbox (place min, max)           the 16:9 stage centred in a place
//
// Interface thread only.
#include <string>

#include <imgui.h>

namespace tavonel::ui {

class StageWindow {
 public:
  virtual ~StageWindow() = default;
  virtual bool begin(const std::string& name, bool background) = 0;
  virtual void end() = 0;
};

void setStageWindow(StageWindow* window);
StageWindow* stageWindow();
bool stageBackgroundMode();

struct Letterbox {
  ImVec2 min, max;
};
Letterbox letterbox(ImVec2 min, ImVec2 max);

}  // namespace tavonel::ui
