#include "app/frame/frame_end.h"

#include <utility>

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
  // A close by signal keeps the show without asking: nobody may be there to answer (a logout, a
  // shutdown, an unattended machine). The unsaved changes stay in the working session, which the
  // orderly shutdown stores once more, so the next start has them as after any close.
  if (c.window.closeSignalled()) {
    c.window.takeCloseRequest();
    c.project.dropPrompts();
    c.window.destroy();
    return;
  }
  // File > Quit is the window's own close.
  const bool quit = std::exchange(c.app.quitRequested, false);
  if (!c.window.takeCloseRequest() && !quit) return;
  if (!c.app.projectDirty) {
    c.window.destroy();
    return;
  }
  if (c.project.pendingPrompt == static_cast<int>(HostPromptKind::SaveChanges)) return;
  MainWindow* window = &c.window;
  c.project.confirmSave("closing", [window] { window->destroy(); });
}

}  // namespace tavonel
