#pragma once
// Asks the top-level window whose title begins with `titlePrefix` to close, the way a window manager's
// close button does (WM_DELETE_WINDOW). False when no such window was found on the display.
#include <string>

bool closeWindow(const std::string& display, const std::string& titlePrefix);
