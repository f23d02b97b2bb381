#include "app/graphics/page/stage_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/shell/log.h"
#include "app/window/event_window.h"
#include "app/window/image.h"
#include "app/window/own_window.h"
#include "app/window/window_presence.h"

namespace tavonel::ui {

struct SdlStageWindow::Window : OwnWindow {
  std::string name;
  bool built = false;
  bool gone = false;  // the server said it was gone when it was to be drawn
};

namespace {

// The bounds of the display the main window is on; the main window's own when it has none.
SDL_Rect placeOf(SDL_Window* main) {
  SDL_Rect r{0, 0, 0, 0};
  const int display = main ? SDL_GetWindowDisplayIndex(main) : -1;
  if (display >= 0 && SDL_GetDisplayBounds(display, &r) == 0 && r.w > 0 && r.h > 0) return r;
  if (main) {
    SDL_GetWindowPosition(main, &r.x, &r.y);
    SDL_GetWindowSize(main, &r.w, &r.h);
  }
  return r;
}

}  // namespace

SdlStageWindow::SdlStageWindow() = default;
void SdlStageWindow::setMain(void* mainWindow, void* glContext) {
  mainWindow_ = mainWindow;
  glContext_ = glContext;
}
SdlStageWindow::~SdlStageWindow() { close(); }

void SdlStageWindow::close() { window_.reset(); }
bool SdlStageWindow::isOpen() const { return window_ && window_->sdl; }

bool SdlStageWindow::begin(const std::string& name, bool background) {
  ImGuiContext* mainContext = ImGui::GetCurrentContext();
  if (!mainContext || !mainWindow_) return false;
  SDL_Window* main = static_cast<SDL_Window*>(mainWindow_);
  const SDL_Rect place = placeOf(main);
  if (window_ && window_->name != name) window_.reset();
  // Destroyed or taken away from outside: the stage is left (takeGoneFromOutside), not made again.
  if (window_) {
    const platform::WindowFate fate = window_->gone ? platform::WindowFate::Gone : platform::windowFate(window_->sdl, true);
    if (fate != platform::WindowFate::Here) {
      logWarn(std::string("graphics stage: its window was ") + platform::fateText(fate) + " from outside; the stage is left");
      window_.reset();
      platform::makeCurrent(mainWindow_, glContext_);
      goneFromOutside_ = true;
      return false;
    }
  }
  if (!window_) {
    window_ = std::make_unique<Window>();
    Window& w = *window_;
    w.name = name;
    const char* hint = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
    const std::string before = hint ? hint : "";
    if (background) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    // Made hidden and shown under the window watch, which ends the show's wait should the window be
    // destroyed meanwhile.
    w.sdl = SDL_CreateWindow("Graphics stage", place.x, place.y, std::max(place.w, 1), std::max(place.h, 1),
                             SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN);
    if (w.sdl) platform::showWindow(w.sdl);
    if (background) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, before.c_str());
    if (!w.sdl) {
      logWarn(std::string("graphics stage: its window could not be made: ") + SDL_GetError());
      window_.reset();
      return false;
    }
    w.gl = shareGlContext(w.sdl, main, glContext_);
    if (!w.gl) {
      logWarn(std::string("graphics stage: its window has no OpenGL context: ") + SDL_GetError());
      window_.reset();
      return false;
    }
    w.context = makeOwnImGui(w.sdl, w.gl, ImGui::GetIO().Fonts);
    if (!background) SDL_RaiseWindow(w.sdl);
    logInfo("graphics stage: full screen on " + std::to_string(place.w) + "x" + std::to_string(place.h) + " at " +
            std::to_string(place.x) + "," + std::to_string(place.y));
  }
  Window& w = *window_;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(w.sdl, &x, &y);
  SDL_GetWindowSize(w.sdl, &width, &height);
  if (x != place.x || y != place.y) SDL_SetWindowPosition(w.sdl, place.x, place.y);
  if ((width != place.w || height != place.h) && place.w > 0 && place.h > 0) SDL_SetWindowSize(w.sdl, place.w, place.h);
  // Styles follow the interface's (the kit's theme is set on the main context).
  ImGuiStyle style = ImGui::GetStyle();
  previous_ = mainContext;
  ImGui::SetCurrentContext(w.context);
  ImGui::GetStyle() = style;
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  return true;
}

bool SdlStageWindow::takeGoneFromOutside() { return std::exchange(goneFromOutside_, false); }

void SdlStageWindow::end() {
  if (!window_) return;
  ImGui::Render();
  window_->built = true;
  drawn_ = true;
  ImGui::SetCurrentContext(previous_);
}

void SdlStageWindow::present() {
  if (!drawn_) {
    // No stage this frame: its page closed it or is no longer drawn.
    if (window_) {
      logInfo("graphics stage: closed");
      window_.reset();
      if (mainWindow_) platform::makeCurrent(mainWindow_, glContext_);
    }
    return;
  }
  drawn_ = false;
  if (!window_ || !window_->built) return;
  Window& w = *window_;
  w.built = false;
  // Drawn into once it is gone, the window would end the program: the next frame leaves the stage.
  if (!platform::windowPresent(w.sdl)) {
    w.gone = true;
    return;
  }
  if (SDL_GL_MakeCurrent(w.sdl, w.gl) != 0) {
    // Refused as the window went: the main window's context must be bound for real again.
    if (mainWindow_) platform::makeCurrentAgain(mainWindow_, glContext_);
    return;
  }
  SDL_GL_SetSwapInterval(0);
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(w.sdl, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderWindowDrawData(w.context);
  SDL_GL_SwapWindow(w.sdl);
  platform::makeCurrent(mainWindow_, glContext_);
}

bool SdlStageWindow::routeEvent(const void* event, bool feedMouse) {
  if (!window_ || !window_->sdl) return false;
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  bool mouse = false;
  const uint32_t id = eventWindowId(e, mouse);
  if (id == 0 || id != SDL_GetWindowID(window_->sdl)) return false;
  if (mouse && !feedMouse) return true;
  feedWindowEvent(window_->context, e);
  return true;
}

}  // namespace tavonel::ui
