#include "app/frame/screen_windows_step.h"

#include "app/frame/frame.h"
#include "app/frame/interface_phase.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/ui/outputs/output_painter.h"
#include "app/ui/outputs/screen_windows.h"
#include "app/window/image.h"
#include "app/window/main_window.h"

namespace tavonel {

void drawScreenOutputWindows(Frame& f, ui::ScreenOutputWindows& windows) {
  FrameContext& c = f.c;
  // Outputs open beside the program's window, not before it: a window shown later would cover them.
  if (!c.window.wasShown()) return;
  // The title bars carry the dark theme's wordmark whatever the theme: they are dark in both.
  const ImageTexture& mark = c.branding.wordmark;
  windows.setLogo(mark.texture ? mark.id() : nullptr, mark.width, mark.height);
  // Without an engine process the windows stay and show black tiles with their texts.
  const bool engineRuns = c.engine.processId() != 0;
  ui::MonitorPictures monitors;
  if (engineRuns) {
    const EnginePicture program = f.s.pictures.picture("@program"), preview = f.s.pictures.picture("@preview");
    if (!program.empty()) monitors.program = program.id();
    if (!preview.empty()) monitors.preview = preview.id();
    if (c.services.monitorPictures) c.services.monitorPictures(f, monitors);
  }
  ui::OutputPictures pictures;
  pictures.monitors = &monitors;
  pictures.thumbnail = [&f](const std::string& key) { return framePicture(f, key); };
  const std::vector<std::string> closed = windows.draw(f.s.screens.plans, c.app, engineRuns ? &pictures : nullptr,
                                                       c.window.sdlWindow(), c.window.glContext(),
                                                       c.setup.testCopy);
  Settings& settings = c.settings;
  closeScreenOutputs(f.s.screens, settings.document, closed, [&settings] { return settings.save(); });
}

void presentScreenOutputWindows(Frame& f, ui::ScreenOutputWindows& windows) {
  windows.present(f.c.window.sdlWindow(), f.c.window.glContext());
}

}  // namespace tavonel
