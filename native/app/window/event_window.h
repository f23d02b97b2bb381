#pragma once
// Which of the program's windows an SDL event belongs to, for the windows of their own beside the main
// one (screen outputs, the full-screen stage) that take their events out of the main window's queue.
#include <cstdint>

#include <SDL.h>

namespace tavonel {

// The event's window id (0 for events of no window); `mouse` tells a pointer event.
inline uint32_t eventWindowId(const SDL_Event& e, bool& mouse) {
  mouse = false;
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: mouse = true; return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: mouse = true; return e.button.windowID;
    case SDL_MOUSEWHEEL: mouse = true; return e.wheel.windowID;
    default: return 0;
  }
}

}  // namespace tavonel
