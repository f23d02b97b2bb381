#pragma once
// The end of every frame (phase 27): the project's upkeep, the native dialog windows, and whether the
// program closes. The window closes at once when something set the quit flag; a close asked for by the
// user first offers to save unsaved project changes (one prompt however often the window is closed).
#include "app/frame/frame.h"

namespace tavonel {

void endFrame(Frame& frame);

}  // namespace tavonel
