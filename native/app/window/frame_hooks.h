#pragma once
// Frames that keep coming while Linux would otherwise stop drawing: while the window is moved or sized
// (and under TAVONEL_MODAL_TEST) the window runs frames from its pump, and while a dialog program is
// open the pickers' dialog wait runs them. Frames during a dialog are modal: they start with
// newImguiFrame(window, true), so no mouse or keyboard input reaches the interface, and they end after
// presenting.
//
//   installFrameHooks (window, runFrame, result)   sets the window's frame hook and the pickers' hooks
//   removeFrameHooks (window)                      takes them away again (after the main loop)
#include <functional>

#include "app/window/main_window.h"

namespace tavonel {

// `runFrame(modal)` returns 0 to go on. `result` is the program's frame result: a move or size frame
// stores its result there, and a non-zero result destroys the window, which ends the main loop.
void installFrameHooks(MainWindow& window, std::function<int(bool modal)> runFrame, int& result);
void removeFrameHooks(MainWindow& window);

}  // namespace tavonel
