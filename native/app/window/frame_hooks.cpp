#include "app/window/frame_hooks.h"

#include <imgui.h>

#include "app/window/pickers.h"

namespace tavonel {

void installFrameHooks(MainWindow& window, std::function<int(bool)> runFrame, int& result) {
  MainWindow* w = &window;
  int* res = &result;
  window.setFrameHook([w, res, runFrame] {
    if (w->modalDepth < 1) {
      if (*res == 0) *res = runFrame(false);
      if (*res != 0) w->destroy();
      return;
    }
    // A dialog opened from inside a frame: that frame is still open, so no other can start now.
    if (imguiFrameInProgress()) return;
    ImGuiIO& io = ImGui::GetIO();
    int flags = io.ConfigFlags;
    // The in-window picker is the dialog itself, so it keeps the pointer (newImguiFrame keeps it to it).
    if (!platform::pickerWindowIn(ImGui::GetCurrentContext())) io.ConfigFlags |= ImGuiConfigFlags_NoMouse;
    runFrame(true);
    ImGui::GetIO().ConfigFlags = flags;
  });
  platform::modalLoopHook() = [w](bool entering) {
    if (entering) {
      // The first tick of a new dialog draws at once.
      if (w->modalDepth++ == 0) w->restartModalFrames();
    } else if (w->modalDepth > 0) {
      --w->modalDepth;
    }
  };
  platform::dialogWait() = [w] { w->modalTick(); };
}

void removeFrameHooks(MainWindow& window) {
  window.setFrameHook(nullptr);
  platform::modalLoopHook() = nullptr;
  platform::dialogWait() = nullptr;
}

}  // namespace tavonel
