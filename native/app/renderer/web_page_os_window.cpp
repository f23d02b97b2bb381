#include "app/renderer/web_page_os_window.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/shell/log.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/window/draw_signature.h"
#include "app/window/event_window.h"
#include "app/window/image.h"
#include "app/window/own_window.h"
#include "app/window/window_presence.h"

namespace tavonel {

using nlohmann::json;

namespace {

// F1 as the SDL back end reports it: io.KeysDown is indexed by the SDL scancode.
constexpr int kScancodeF1 = 58;
// A move or a resize reaches the settings once the window has kept its bounds this long: a drag by the
// window manager comes as one move after another, and the settings file would be written for each.
constexpr double kBoundsSettle = 0.5;

std::vector<ui::WorkArea> displayWorkAreas() {
  std::vector<ui::WorkArea> areas;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
    if (r.w > 0 && r.h > 0)
      areas.push_back({static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)});
  }
  return areas;
}

int rounded(float v) { return static_cast<int>(std::lround(v)); }

// How long after it opens the window is put where it was asked for, once the window manager has framed
// it: a frame put where the window was asked for would move the window down by its title bar each time.
constexpr double kPlaceFor = 3.0;

}  // namespace

// The title as the window manager shows it (below, apart from the rest for Xlib's macros).
void setWindowTitleUtf8(SDL_Window* window, const std::string& title);

ui::WorkArea webPageWindowPlace(const ui::WorkArea* remembered, const ui::WorkArea& main, float width, float height,
                                const std::vector<ui::WorkArea>& areas, float scale) {
  if (remembered) return ui::fitBounds(*remembered, areas, 18 * scale);
  const ui::WorkArea centred{main.x + (main.w - width) / 2, main.y + (main.h - height) / 2, width, height};
  return ui::fitBounds(centred, areas, height / 2);
}

struct WebPageOsWindow::Window : OwnWindow {
  void* sharedWith = nullptr;  // the interface's GL context its own shares textures with
  std::string title;
  bool closedBySystem = false;
  bool gone = false;           // the server said it was gone when it was to be drawn
  bool built = false;          // a frame was built and not yet shown
  bool dirty = true;           // its picture must be shown again (new, exposed, resized)
  uint64_t lastSignature = 0;
  uint64_t lastUploadMark = 0;
  int pointerX = 0, pointerY = 0;
  bool pointerKnown = false;
  float bounds[4] = {0, 0, 0, 0};  // as last seen
  float written[4] = {-1, -1, -1, -1};
  double changedAt = -1;           // when the bounds last moved; -1: settled
  int wantX = 0, wantY = 0;        // where it was asked to open
  double placeUntil = -1;          // until when it is put there once framed; -1: placed
};

WebPageOsWindow::WebPageOsWindow() = default;
WebPageOsWindow::~WebPageOsWindow() = default;

void WebPageOsWindow::open() {
  if (wanted_) raise_ = true;
  wanted_ = true;
}

void WebPageOsWindow::close() {
  wanted_ = false;
  raise_ = false;
  window_.reset();
}

uint32_t WebPageOsWindow::windowId() const { return window_ && window_->sdl ? SDL_GetWindowID(window_->sdl) : 0; }

bool WebPageOsWindow::make(const WebPageFrame& f) {
  SDL_Window* main = static_cast<SDL_Window*>(f.mainWindow);
  const float s = ui::kit::scale > 0 ? ui::kit::scale : 1.0f;
  ui::WorkArea mainRect{0, 0, 0, 0};
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(main, &x, &y);
  SDL_GetWindowSize(main, &w, &h);
  mainRect = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  const std::optional<ui::WorkArea> kept = ui::rememberedBounds(f.settings, kWebPageId);
  const ui::WorkArea place =
      webPageWindowPlace(kept ? &*kept : nullptr, mainRect, kWebPageWidth * s, kWebPageHeight * s, displayWorkAreas(), s);

  window_ = std::make_unique<Window>();
  Window& win = *window_;
  win.title = ui::tr(kWebPageTitle);
  win.wantX = rounded(place.x), win.wantY = rounded(place.y);
  win.placeUntil = f.now + kPlaceFor;
  // Made hidden and shown once it is whole: the show waits for the server, and only a window shown by
  // the window watch has that wait ended should the window be destroyed meanwhile.
  win.sdl = SDL_CreateWindow(win.title.c_str(), rounded(place.x), rounded(place.y), std::max(rounded(place.w), 1),
                             std::max(rounded(place.h), 1),
                             SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!win.sdl) {
    logWarn(std::string("web page window: it could not be made: ") + SDL_GetError());
    window_.reset();
    return false;
  }
  win.gl = shareGlContext(win.sdl, main, static_cast<SDL_GLContext>(f.glContext));
  if (!win.gl) {
    logWarn(std::string("web page window: it has no OpenGL context: ") + SDL_GetError());
    window_.reset();
    return false;
  }
  win.sharedWith = f.glContext;
  SDL_SetWindowMinimumSize(win.sdl, rounded(kWebPageMinWidth * s), rounded(kWebPageMinHeight * s));
  setWindowTitleUtf8(win.sdl, win.title);
  win.context = makeOwnImGui(win.sdl, win.gl, ImGui::GetIO().Fonts);
  const char* hint = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
  const std::string before = hint ? hint : "";
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, f.background ? "1" : "0");
  platform::showWindow(win.sdl);
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, before.c_str());
  if (!f.background) SDL_RaiseWindow(win.sdl);
  SDL_GetWindowPosition(win.sdl, &x, &y);
  SDL_GetWindowSize(win.sdl, &w, &h);
  const float now[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  std::copy(now, now + 4, win.bounds);
  // Where it opened is not where the operator put it: only a move or a resize is remembered.
  std::copy(now, now + 4, win.written);
  logInfo("web page window: opened (" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "x" +
          std::to_string(h) + ")");
  return true;
}

void WebPageOsWindow::rememberBounds(const WebPageFrame& f, bool& changed) {
  Window& win = *window_;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(win.sdl, &x, &y);
  if (win.placeUntil >= 0) {
    // The window manager frames the window where it was asked for; once it says how large the frame is,
    // the window is moved so that its inside is there, as it was when remembered.
    int top = 0, left = 0;
    const bool framed = SDL_GetWindowBordersSize(win.sdl, &top, &left, nullptr, nullptr) == 0 && (top > 0 || left > 0);
    if (framed && (x != win.wantX || y != win.wantY)) {
      SDL_SetWindowPosition(win.sdl, win.wantX, win.wantY);
      win.placeUntil = -1;
      return;
    }
    if (f.now > win.placeUntil) win.placeUntil = -1;
    else if (!framed) return;
  }
  SDL_GetWindowSize(win.sdl, &w, &h);
  const float now[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  // A minimised or maximised window keeps the bounds it had before.
  const uint32_t flags = SDL_GetWindowFlags(win.sdl);
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) return;
  if (!std::equal(now, now + 4, win.bounds)) {
    std::copy(now, now + 4, win.bounds);
    win.changedAt = f.now;
    return;
  }
  if (win.changedAt < 0 || f.now - win.changedAt < kBoundsSettle) return;
  win.changedAt = -1;
  if (std::equal(now, now + 4, win.written) || !f.settings) return;
  std::copy(now, now + 4, win.written);
  if (!f.settings->is_object()) *f.settings = json::object();
  json& all = (*f.settings)["pageBounds"];
  if (!all.is_object()) all = json::object();
  const json entry = json::array({static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h)});
  if (all[kWebPageId] != entry) {
    all[kWebPageId] = entry;
    changed = true;
  }
}

bool WebPageOsWindow::draw(const WebPageFrame& f, WebPageWindowState& state) {
  bool boundsChanged = false;
  ImGuiContext* mainContext = ImGui::GetCurrentContext();
  if (!wanted_ || !mainContext || !f.mainWindow) {
    window_.reset();
    return false;
  }
  // A new interface device: the window's context shared the old one's textures.
  if (window_ && window_->sharedWith != f.glContext) window_.reset();
  // Destroyed, withdrawn or taken away from outside: closed, as by its close box (it opens again when asked).
  if (window_) {
    const platform::WindowFate fate = window_->gone ? platform::WindowFate::Gone : platform::windowFate(window_->sdl, true);
    if (fate != platform::WindowFate::Here) {
      logWarn(std::string("web page window: its window was ") + platform::fateText(fate) + " from outside; it is closed");
      close();
      platform::makeCurrent(f.mainWindow, f.glContext);
      return false;
    }
  }
  if (!window_ && !make(f)) {
    wanted_ = false;
    return false;
  }
  Window& win = *window_;
  const bool raise = std::exchange(raise_, false);
  if (raise && !f.background) {
    if (SDL_GetWindowFlags(win.sdl) & SDL_WINDOW_MINIMIZED) platform::restoreWindow(win.sdl);
    platform::showWindow(win.sdl);
    SDL_RaiseWindow(win.sdl);
  }

  // Styles follow the interface's (the kit's theme is set on the main context).
  const ImGuiStyle style = ImGui::GetStyle();
  ImGui::SetCurrentContext(win.context);
  ImGui::GetStyle() = style;
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  if (!f.feedMouse) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0;
  } else if (io.MousePos.x != -FLT_MAX && win.pointerKnown) {
    // SDL's own record of the pointer stands still under X while a button holds it (a drag); its
    // events do not.
    io.MousePos = ImVec2(static_cast<float>(win.pointerX), static_cast<float>(win.pointerY));
  }
  ImGui::NewFrame();

  const float s = ui::kit::scale > 0 ? ui::kit::scale : 1.0f;
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  if (raise || ImGui::GetFrameCount() <= 1) ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20 * s, 16 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::kit::colourVec(ui::kit::tokens.bg));
  ImGui::Begin("###webpage-window", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  std::string title;
  bool keep = drawWebPage(f.app, state, f.pictureOf, title);
  const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  if (focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) keep = false;
  if (focused && ImGui::IsKeyPressed(kScancodeF1, false) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && f.request)
    f.request(std::string("manual:") + kWebPageId);
  ImGui::End();
  ImGui::Render();
  win.built = true;
  // Drawn again only when what it shows changed: its draw data, or a picture uploaded since.
  std::vector<ImTextureID> still{io.Fonts->TexID};
  bool onlyStill = true;
  const ImDrawData* data = ImGui::GetDrawData();
  const uint64_t signature = pictureSignature(data, still, onlyStill);
  uint64_t mark = 0;
  if (!onlyStill && data)
    for (int n = 0; n < data->CmdListsCount; ++n)
      for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer)
        if (cmd.TextureId != io.Fonts->TexID)
          mark = std::max(mark, textureUploadMark(static_cast<unsigned>(reinterpret_cast<uintptr_t>(cmd.TextureId))));
  if (signature != win.lastSignature || mark != win.lastUploadMark) win.dirty = true;
  win.lastSignature = signature;
  win.lastUploadMark = mark;
  ImGui::SetCurrentContext(mainContext);

  if (!title.empty() && title != win.title) {
    win.title = title;
    setWindowTitleUtf8(win.sdl, title);
  }
  rememberBounds(f, boundsChanged);
  if (!keep || win.closedBySystem) {
    logInfo("web page window: closed");
    close();
    platform::makeCurrent(f.mainWindow, f.glContext);
  }
  return boundsChanged;
}

void WebPageOsWindow::present(void* mainWindow, void* glContext) {
  if (!window_ || !window_->built) return;
  Window& win = *window_;
  win.built = false;
  if (!win.dirty) return;
  // Drawn into once it is gone, the window would end the program: the next frame closes it.
  if (!platform::windowPresent(win.sdl)) {
    win.gone = true;
    return;
  }
  if (SDL_GL_MakeCurrent(win.sdl, win.gl) != 0) {
    platform::makeCurrentAgain(mainWindow, glContext);
    return;
  }
  win.dirty = false;
  SDL_GL_SetSwapInterval(0);
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(win.sdl, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 bg = ui::kit::colourVec(ui::kit::tokens.bg);
  glClearColor(bg.x, bg.y, bg.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderWindowDrawData(win.context);
  SDL_GL_SwapWindow(win.sdl);
  platform::makeCurrent(mainWindow, glContext);
}

bool WebPageOsWindow::routeEvent(const void* event, bool feedMouse) {
  if (!window_ || !window_->sdl) return false;
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  bool mouse = false;
  const uint32_t id = eventWindowId(e, mouse);
  if (id == 0 || id != SDL_GetWindowID(window_->sdl)) return false;
  Window& win = *window_;
  if (e.type == SDL_WINDOWEVENT) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE: win.closedBySystem = true; break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED: win.dirty = true; break;
      case SDL_WINDOWEVENT_LEAVE: win.pointerKnown = false; break;
      default: break;
    }
  }
  if (mouse && !feedMouse) return true;
  if (e.type == SDL_MOUSEMOTION) {
    win.pointerX = e.motion.x, win.pointerY = e.motion.y, win.pointerKnown = true;
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    win.pointerX = e.button.x, win.pointerY = e.button.y, win.pointerKnown = true;
  }
  feedWindowEvent(win.context, e);
  return true;
}

}  // namespace tavonel

// Xlib's macros (None, Status, Bool...) would reach whatever came after it in this file.
#include <SDL_syswm.h>

namespace tavonel {

void setWindowTitleUtf8(SDL_Window* window, const std::string& title) {
  SDL_SetWindowTitle(window, title.c_str());
  // Outside a UTF-8 locale (the program runs in the C one) SDL leaves out the window manager's UTF-8
  // name, and the title's dash shows as stray Latin-1 characters.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False), utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, info.info.x11.window, name, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XFlush(display);
}

}  // namespace tavonel
