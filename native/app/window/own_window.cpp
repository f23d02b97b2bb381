#include "app/window/own_window.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "app/window/window_presence.h"

namespace tavonel {

OwnWindow::~OwnWindow() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (context) {
    ImGui::SetCurrentContext(context);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
  }
  // Deleting a context that is current leaves none current; the interface's is made current again by
  // whoever draws next.
  if (gl) SDL_GL_DeleteContext(gl);
  // Never waits for a window destroyed from outside.
  if (sdl) platform::destroyWindow(sdl);
}

SDL_GLContext shareGlContext(SDL_Window* window, SDL_Window* main, SDL_GLContext mainGl) {
  // A context of its own: one context made current on two windows does not survive every driver.
  // It shares the interface's textures, so the engine's pictures need no copy.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // A context SDL could not make current on a window destroyed as it was made is gone, and the main
  // window's with it, while SDL still counts that one current.
  if (gl) platform::makeCurrent(main, mainGl);
  else platform::makeCurrentAgain(main, mainGl);
  return gl;
}

ImGuiContext* makeOwnImGui(SDL_Window* window, SDL_GLContext gl, ImFontAtlas* fonts) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext(fonts);
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The cursor is one for all windows; the main window's interface sets it, these only hide it.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui::SetCurrentContext(previous);
  return context;
}

}  // namespace tavonel
