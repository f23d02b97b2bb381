#include "app/outputs/screen_windows_step.h"

#include "app/host/host.h"
#include "app/outputs/output_renders.h"
#include "app/outputs/screen_outputs.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/outputs/output_painter.h"
#include "app/outputs/screen_windows.h"
#include "app/window/image.h"
#include "app/window/main_window.h"

namespace tavonel {

void drawScreenOutputWindows(host::FrameView& f, ScreenOutputsMemory& screens, ui::ScreenOutputWindows& windows) {
  // Outputs open beside the program's window, not before it: a window shown later would cover them.
  if (!f.window.wasShown()) return;
  // The title bars carry the dark theme's wordmark whatever the theme: they are dark in both.
  const ImageTexture& mark = f.branding.wordmark;
  windows.setLogo(mark.texture ? mark.id() : nullptr, mark.width, mark.height);
  // Without an engine process the windows stay and show black tiles with their texts.
  monitor_pictures::MonitorPictures monitors;
  ui::OutputPictures pictures;
  const bool engineRuns = frameOutputPictures(f, monitors, pictures);
  const std::vector<std::string> closed = windows.draw(screens.plans, f.app, engineRuns ? &pictures : nullptr,
                                                       f.window.sdlWindow(), f.window.glContext(),
                                                       f.setup.testCopy);
  Settings& settings = f.settings;
  closeScreenOutputs(screens, settings.document, closed, [&settings] { return settings.save(); });
}

void presentScreenOutputWindows(host::FrameView& f, ui::ScreenOutputWindows& windows) {
  windows.present(f.window.sdlWindow(), f.window.glContext());
}

}  // namespace tavonel
