// Kept apart from the window's own code: the X headers define names (None, Bool, Status) that clash
// with the rest of the program.
#include "app/window/window_hints.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <initializer_list>

namespace tavonel::platform {

namespace {

bool x11Of(void* sdlWindow, Display*& display, Window& window) {
  if (!sdlWindow) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  window = info.info.x11.window;
  return display && window;
}

}  // namespace

void withoutMaximise(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return;
  // The Motif hints as window managers read them: the functions listed one by one (some managers
  // ignore the form that names all but some), and the decorations left whole.
  constexpr unsigned long kFunctions = 1, kDecorations = 2;
  constexpr unsigned long kResize = 2, kMove = 4, kMinimise = 8, kClose = 32;
  constexpr unsigned long kAllDecorations = 1;
  const unsigned long hints[5] = {kFunctions | kDecorations, kResize | kMove | kMinimise | kClose, kAllDecorations, 0, 0};
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
  XFlush(d);
}

void noFocusWhenShown(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return;
  // A user time of 0 tells the window manager the window was not asked for by the person at the desk.
  const long zero = 0;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&zero), 1);
  XFlush(d);
}

void nameWindow(void* sdlWindow, const char* title) {
  Display* d = nullptr;
  Window w = 0;
  if (!title || !x11Of(sdlWindow, d, w)) return;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const int n = static_cast<int>(std::strlen(title));
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(d, w, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), n);
  XFlush(d);
}

}  // namespace tavonel::platform
