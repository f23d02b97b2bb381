#pragma once
// The parts of a window of its own beside the main one (a screen output, the full-screen stage): its
// SDL window, an OpenGL context that shares the interface's textures, and a Dear ImGui context over
// the interface's fonts. Made and torn down one way, so the main window's contexts stay current.
//
//   OwnWindow               the three parts; destroying it ends them, the caller's ImGui context kept
//   shareGlContext (...)    a context for the window sharing the current one's textures; main current again
//   makeOwnImGui (...)      an ImGui context for the window: no ini or log file, the cursor left to the
//                           main window; the caller's ImGui context current again
#include <SDL.h>

struct ImFontAtlas;
struct ImGuiContext;

namespace tavonel {

struct OwnWindow {
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* context = nullptr;

  OwnWindow() = default;
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
};

SDL_GLContext shareGlContext(SDL_Window* window, SDL_Window* main, SDL_GLContext mainGl);
ImGuiContext* makeOwnImGui(SDL_Window* window, SDL_GLContext gl, ImFontAtlas* fonts);

}  // namespace tavonel
