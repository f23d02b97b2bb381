#pragma once
// Which of the program's windows an SDL event belongs to, for the windows of their own beside the main
// one (screen outputs, the full-screen stage) that take their events out of the main window's queue.
#include <cstdint>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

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

// Hands an event to a window's own interface; the caller's interface is current again after.
inline void feedWindowEvent(ImGuiContext* context, const SDL_Event& e) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGui_ImplSDL2_ProcessEvent(&e);
  ImGui::SetCurrentContext(previous);
}

// The interface back end takes Ctrl, Shift and Alt from the keyboard as it is after the whole queue was
// read, so a chord pressed and let go within one frame (a quick tap, a busy machine) would reach the
// shortcuts without them: Ctrl+Space as a take. A key's own event says what was held with it; call this
// after the back end has had the event, with the window's interface current.
inline void takeKeyModifiers(const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return;
  ImGuiIO& io = ImGui::GetIO();
  const Uint16 mod = e.key.keysym.mod;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace tavonel
