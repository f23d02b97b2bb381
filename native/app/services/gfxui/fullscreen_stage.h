#pragma once
// The full-screen stage of the graphics pages: one stage, letterboxed to 16:9 on black, on a window of
// its own when the running program gives one (a borderless window on the main window's display, sharing
// the interface's GL context and fonts), else over the main window.
//
//   StageWindow::begin (name, background)   makes or keeps the window, and starts a frame of its own
//                                        interface (that context current): false when there is none
//   StageWindow::end ()                  ends that frame and makes the interface's context current again
//   StageWindow::takeGoneFromOutside ()  true once after its window was destroyed or taken away from
//                                        outside: the stage is then left, as when the operator leaves it
//   drawFullscreenStage (window, name, open, painter, guides)   the stage, on `window` (null: over the
//                                        main window); `open` turns false when the operator leaves it
//   drawStageGuides (list, min, max)     the title-safe and action-safe boxes of a stage, dashed
//   stageBackgroundMode ()               TAVONEL_BACKGROUND begins "1": the stage never takes the focus
//   letterbox (place min, max)           the 16:9 stage centred in a place
//
// Interface thread only.
#include <functional>
#include <string>

#include <imgui.h>

namespace tavonel::ui {

class StageWindow {
 public:
  virtual ~StageWindow() = default;
  virtual bool begin(const std::string& name, bool background) = 0;
  virtual void end() = 0;
  virtual bool takeGoneFromOutside() { return false; }
};

bool stageBackgroundMode();

struct Letterbox {
  ImVec2 min, max;
};
Letterbox letterbox(ImVec2 min, ImVec2 max);

void drawStageGuides(ImDrawList* list, ImVec2 min, ImVec2 max);
using StagePainter = std::function<void(ImDrawList*, ImVec2, ImVec2)>;
void drawFullscreenStage(StageWindow* window, const char* name, bool& open, const StagePainter& painter, bool showGuides);

}  // namespace tavonel::ui
