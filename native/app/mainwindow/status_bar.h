#pragma once
// The status bar along the bottom of the main window: the output format, the engine's live figures
// (frames drawn, render time), graphics memory, processor use, and the engine's state while it does
// not run; on the right the encoder summary and the Screenshot and Settings buttons.
#include <imgui.h>

#include <string>
#include <vector>

namespace tavonel {
class EngineClient;
struct AppState;
namespace platform {
struct CpuUsage;
struct GpuMemoryUsage;
}  // namespace platform
}  // namespace tavonel

namespace tavonel::ui {

// What the bar reads besides the application state.
struct StatusSources {
  const EngineClient* engine = nullptr;  // none: the engine was not found
  std::string engineStatus;              // shown while the engine is not ready ("not started"), or does not tick
  double nowMs = 0;                      // the clock the engine client stamps its statistics with
  const platform::CpuUsage* cpu = nullptr;
  const platform::GpuMemoryUsage* gpu = nullptr;
};

void drawStatusBar(AppState& state, const StatusSources& sources, ImVec2 pos, float width, float height);

// The limits of the frame and render figures at a frame rate: fewer frames than `minFrames` and a
// render time above `maxRenderMs` are warnings.
struct StatusLimits {
  double minFrames = 0, maxRenderMs = 0;
};
StatusLimits statusLimits(int fpsNum, int fpsDen);
// One figure of the row, in the order drawn.
struct StatusFigure {
  std::string label, value;
  bool warning = false;
  std::string tooltip;
};
std::vector<StatusFigure> statusFigures(const AppState& state, const StatusSources& sources);

// Whether the engine's last "switcher_stats" may still be shown: received, at most 3000 ms old.
bool statsFresh(const EngineClient* engine, double nowMs);

}  // namespace tavonel::ui
