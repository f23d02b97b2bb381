#pragma once
// The X display and window under an SDL window, for the few files that speak to the X server
// themselves. Included only by those files: the X headers define names (None, Bool, Status) that
// clash with the rest of the program.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tavonel::platform {

// False when there is no window or it is not on X.
inline bool x11Of(void* sdlWindow, Display*& display, Window& window) {
  if (!sdlWindow) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  window = info.info.x11.window;
  return display && window;
}

}  // namespace tavonel::platform
