#pragma once
// What a desktop does to a program's top-level window, done the way a window manager's buttons and a
// pager do it: close (WM_DELETE_WINDOW), maximise, fullscreen, minimise and restore (EWMH requests to
// the window manager), and where the window is. The window is the first top-level client window whose
// title begins with `titlePrefix`, found below the window manager's frames. False (or an empty box)
// when no such window was found on the display.
#include <string>

struct WindowBox {
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
  bool mapped = false;
  bool found() const { return width > 0 && height > 0; }
};

bool closeWindow(const std::string& display, const std::string& titlePrefix);
// Adds or removes _NET_WM_STATE_MAXIMIZED_VERT and _HORZ ("maximized") or _NET_WM_STATE_FULLSCREEN
// ("fullscreen").
bool setWindowState(const std::string& display, const std::string& titlePrefix, const std::string& state, bool on);
bool minimiseWindow(const std::string& display, const std::string& titlePrefix);
// _NET_ACTIVE_WINDOW from a pager: the window manager restores a minimised window and raises it.
bool activateWindow(const std::string& display, const std::string& titlePrefix);
// A move or resize asked of the window manager, as a user's drag would end.
bool moveResizeWindow(const std::string& display, const std::string& titlePrefix, int x, int y, int width, int height);
WindowBox windowBox(const std::string& display, const std::string& titlePrefix);
// Whether a window manager manages the window now: its frame holds it (its parent is not the root) and
// it told the window its state (WM_STATE normal or iconic).
bool managedByWindowManager(const std::string& display, const std::string& titlePrefix);
