#include "app/frame/frame_end.h"

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/project_host/project_host.h"
#include "app/window/main_window.h"

namespace tavonel {

void endFrame(Frame& f) {
  FrameContext& c = f.c;
  c.project.update();
  runPhase(f, host::Phase::NativeDialogs);
  if (f.s.quit) {
    c.window.destroy();
    return;
  }
  if (!c.window.takeCloseRequest()) return;
  if (!c.app.projectDirty) {
    c.window.destroy();
    return;
  }
  if (c.project.pendingPrompt == static_cast<int>(HostPromptKind::SaveChanges)) return;
  MainWindow* window = &c.window;
  c.project.confirmSave("closing", [window] { window->destroy(); });
}

}  // namespace tavonel
