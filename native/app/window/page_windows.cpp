#include "app/window/page_windows.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/shell/log.h"
#include "app/window/event_window.h"
#include "app/window/main_window.h"
#include "app/window/own_window.h"
#include "app/window/pickers.h"
#include "app/window/window_hints.h"
#include "app/window/window_presence.h"

namespace tavonel {

namespace {

// Frames after a window first shows in which it is put back where it was asked to be: a window
// manager places a new window's frame, not its client area, where the window asked, until it has
// told the window how wide its frame is.
constexpr int kSettleFrames = 30;

SDL_Window* sdlOf(void* w) { return static_cast<SDL_Window*>(w); }

// The work area a window is on: the last holding its centre, else the first; none without areas.
WindowArea workAreaHolding(const std::vector<WindowArea>& areas, const WindowArea& b) {
  WindowArea found = areas.empty() ? WindowArea{} : areas.front();
  const float cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  for (const WindowArea& a : areas)
    if (a.x <= cx && cx < a.x + a.w && a.y <= cy && cy < a.y + a.h) found = a;
  return found;
}

int pixels(float v) { return static_cast<int>(std::lround(v)); }

struct Frame {
  int top, left, bottom, right;
};
struct Placed {
  int x, y, h;
};
// Where a window's client area at x, y (w x h, already on the work area) goes so that the window
// manager's frame around it lies on the area at the top and the left: its title bar, where the window
// is taken to be moved, must not be out of reach. A window too wide for that stays where it is across;
// one that comes down so far that its frame would go past the area's bottom is cut to fit when it can
// be resized, and keeps its title bar on the area all the same when it cannot. No area (no monitors
// known): left where it is.
Placed keepFrameOnArea(const WindowArea& area, int x, int y, int w, int h, Frame f, bool resizable, int minHeight) {
  if (!(area.w > 0 && area.h > 0)) return {x, y, h};
  const int areaBottom = pixels(area.y + area.h);
  Placed p{std::max(x, pixels(area.x) + f.left), std::max(y, pixels(area.y) + f.top), h};
  if (p.x + w + f.right > pixels(area.x + area.w)) p.x = x;
  if (p.y > y && p.y + h + f.bottom > areaBottom && resizable)
    p.h = std::max(areaBottom - f.bottom - p.y, std::max(minHeight, 1));
  return p;
}

// A page's window takes the keyboard when it shows, unless `quiet`; the hint is the process's, so it
// goes back to what it was.
void show(SDL_Window* w, bool quiet) {
  const char* hint = SDL_GetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN);
  const std::string before = hint ? hint : "";
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, quiet ? "1" : "0");
  platform::showWindow(w);
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, before.c_str());
}

}  // namespace

void beginOwnInterfaceFrame(ImGuiContext* own, ImGuiContext* main) {
  const float step = main && main->IO.DeltaTime > 0 ? main->IO.DeltaTime : 1.0f / 60.0f;
  if (main) own->Style = main->Style;
  own->IO.DeltaTime = step;
  if (main) {
    // NewFrame moves both on by one step. Never back: a context must not see time run backwards.
    own->Time = std::max(own->Time, main->Time - static_cast<double>(step));
    // A context whose last frame ended may skip frames (the frames it was not drawn in).
    if (own->FrameCountEnded == own->FrameCount && main->FrameCount - 1 > own->FrameCount)
      own->FrameCount = own->FrameCountEnded = main->FrameCount - 1;
  }
  ImGui::SetCurrentContext(own);
  ImGui::NewFrame();
  if (main) own->Time = std::max(own->Time, main->Time);  // exactly main's, whatever the rounding
}

struct SdlPageWindows::Window {
  SDL_Window* sdl = nullptr;
  SDL_GLContext gl = nullptr;
  void* sharedWith = nullptr;     // the interface's context its own shares textures and buffers with
  ImGuiContext* context = nullptr;
  bool backend = false;           // the interface's platform back end is on this window
  std::string title;
  bool closeAsked = false;
  bool built = false;             // its interface was drawn this frame
  PageWindowShown shown;
  std::uint32_t buttons = 0;      // the pointer's buttons as the events handed to it left them
  int pointerX = 0, pointerY = 0;
  bool pointerKnown = false;
  WindowArea wanted;              // where the client area was asked to go
  int settle = 0;
  float minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;
  bool resizable = true;
  bool aside = false;             // hidden while the main window asks a question
  bool drawFailed = false;        // the server said it was gone when it was to be drawn
};

SdlPageWindows::SdlPageWindows(MainWindow& main) : main_(main) {}

SdlPageWindows::~SdlPageWindows() { closeAll(); }

std::vector<WindowArea> SdlPageWindows::workAreas() {
  std::vector<WindowArea> areas;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
    areas.push_back({float(r.x), float(r.y), float(r.w), float(r.h)});
  }
  return areas;
}

WindowArea SdlPageWindows::mainArea() {
  SDL_Window* m = sdlOf(main_.sdlWindow());
  if (!m) return {};
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(m, &x, &y);
  SDL_GetWindowSize(m, &w, &h);
  return {float(x), float(y), float(w), float(h)};
}

bool SdlPageWindows::make(Window& w, const std::string& id, const PageWindowAsk& ask) {
  SDL_Window* main = sdlOf(main_.sdlWindow());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (ask.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!ask.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  WindowArea b = ask.bounds;
  if (!(b.w > 0 && b.h > 0)) {
    const WindowArea m = mainArea();
    b.w = std::max(ask.minWidth, 640.0f), b.h = std::max(ask.minHeight, 480.0f);
    b.x = m.x + (m.w - b.w) / 2, b.y = m.y + (m.h - b.h) / 2;
  }
  w.sdl = SDL_CreateWindow(ask.title.c_str(), pixels(b.x), pixels(b.y), std::max(pixels(b.w), 1), std::max(pixels(b.h), 1),
                           flags);
  if (!w.sdl) {
    logWarn("window " + id + ": its window could not be made: " + SDL_GetError());
    return false;
  }
  w.gl = shareGlContext(w.sdl, main, static_cast<SDL_GLContext>(main_.glContext()));
  if (!w.gl) {
    logWarn("window " + id + ": its window has no OpenGL context: " + SDL_GetError());
    platform::destroyWindow(w.sdl);
    w.sdl = nullptr;
    return false;
  }
  w.sharedWith = main_.glContext();
  w.title = ask.title;
  platform::nameWindow(w.sdl, ask.title.c_str());
  w.resizable = ask.resizable;
  // Owned by the main window, as a page's window is: kept above it, so a click on the switcher never
  // buries the page the operator is working in.
  if (main) SDL_SetWindowModalFor(w.sdl, main);
  int iw = 0, ih = 0;
  const std::vector<std::uint8_t>& icon = main_.iconPixels(iw, ih);
  if (!icon.empty()) {
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.data()), iw, ih, 32, iw * 4,
                                                            SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(w.sdl, s);
      SDL_FreeSurface(s);
    }
  }
  if (ask.resizable && !ask.maximizable) platform::withoutMaximise(w.sdl);
  if (background_) platform::noFocusWhenShown(w.sdl);
  if (!w.context) {
    ImGuiContext* caller = ImGui::GetCurrentContext();
    w.context = ImGui::CreateContext(caller ? ImGui::GetIO().Fonts : nullptr);
    ImGuiIO& io = w.context->IO;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigWindowsMoveFromTitleBarOnly = true;
    ImGui::SetCurrentContext(caller);
  }
  {
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(w.context);
    w.backend = ImGui_ImplSDL2_InitForOpenGL(w.sdl, w.gl);
    ImGui::SetCurrentContext(caller);
  }
  w.minWidth = w.minHeight = w.maxWidth = w.maxHeight = -1;
  PageWindowAsk made = ask;
  made.place = false;  // made where it was asked to be
  apply(w, made);
  // A window manager puts a new window's frame where the window asked to be: asked how wide the frame
  // will be, the window asks for the place that puts its client area where it was wanted, so it shows
  // there at once instead of moving there a moment later; and with its frame on the work area, where
  // it stays.
  int frameTop = 0, frameLeft = 0, frameBottom = 0, frameRight = 0;
  if (platform::frameExtents(w.sdl, frameTop, frameLeft, frameBottom, frameRight)) {
    const int height = pixels(b.h);
    const Placed p = keepFrameOnArea(workAreaHolding(workAreas(), b), pixels(b.x), pixels(b.y), pixels(b.w), height,
                                     {frameTop, frameLeft, frameBottom, frameRight}, ask.resizable,
                                     pixels(ask.minHeight));
    b.x = float(p.x), b.y = float(p.y), b.h = float(p.h);
    if (p.h != height) SDL_SetWindowSize(w.sdl, std::max(pixels(b.w), 1), p.h);
    SDL_SetWindowPosition(w.sdl, p.x - frameLeft, p.y - frameTop);
  }
  if (aside_) {
    w.aside = true;
  } else {
    show(w.sdl, background_);
    if (!background_) SDL_RaiseWindow(w.sdl);
  }
  w.wanted = b;
  w.settle = kSettleFrames;
  w.shown = PageWindowShown{};
  w.buttons = 0;
  w.pointerKnown = false;
  w.closeAsked = false;
  return true;
}

void SdlPageWindows::apply(Window& w, const PageWindowAsk& ask) {
  if (ask.title != w.title) {
    w.title = ask.title;
    SDL_SetWindowTitle(w.sdl, ask.title.c_str());
    platform::nameWindow(w.sdl, ask.title.c_str());
  }
  if (ask.resizable != w.resizable) {
    w.resizable = ask.resizable;
    SDL_SetWindowResizable(w.sdl, ask.resizable ? SDL_TRUE : SDL_FALSE);
  }
  if (ask.minWidth != w.minWidth || ask.minHeight != w.minHeight) {
    w.minWidth = ask.minWidth;
    w.minHeight = ask.minHeight;
    SDL_SetWindowMinimumSize(w.sdl, std::max(pixels(ask.minWidth), 1), std::max(pixels(ask.minHeight), 1));
  }
  // A page has a largest size only where it has one size (SDL takes no "none" once one was set).
  if ((ask.maxWidth != w.maxWidth || ask.maxHeight != w.maxHeight) && ask.maxWidth > 0 && ask.maxHeight > 0) {
    w.maxWidth = ask.maxWidth;
    w.maxHeight = ask.maxHeight;
    SDL_SetWindowMaximumSize(w.sdl, std::max(pixels(ask.maxWidth), 1), std::max(pixels(ask.maxHeight), 1));
  }
  if (ask.place) {
    SDL_SetWindowSize(w.sdl, std::max(pixels(ask.bounds.w), 1), std::max(pixels(ask.bounds.h), 1));
    SDL_SetWindowPosition(w.sdl, pixels(ask.bounds.x), pixels(ask.bounds.y));
    w.wanted = ask.bounds;
    w.settle = kSettleFrames;
  }
  if (aside_ != w.aside) {
    w.aside = aside_;
    if (aside_) {
      // Where it is, to come back to: a window manager may place a window that shows again anew.
      int x = 0, y = 0, width = 0, height = 0;
      SDL_GetWindowPosition(w.sdl, &x, &y);
      SDL_GetWindowSize(w.sdl, &width, &height);
      if (w.settle == 0) w.wanted = {float(x), float(y), float(width), float(height)};
      platform::hideWindow(w.sdl);
    } else {
      show(w.sdl, true);
      SDL_SetWindowPosition(w.sdl, pixels(w.wanted.x), pixels(w.wanted.y));
      w.settle = kSettleFrames;
      w.shown.lost = true;
    }
  }
  if (ask.raise && !background_ && !aside_) {
    if (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_MINIMIZED) platform::restoreWindow(w.sdl);
    platform::showWindow(w.sdl);
    SDL_RaiseWindow(w.sdl);
  }
}

bool SdlPageWindows::begin(const std::string& id, const PageWindowAsk& ask) {
  ImGuiContext* caller = ImGui::GetCurrentContext();
  if (!caller || !main_.exists() || !main_.glContext() || current_) return false;
  std::unique_ptr<Window>& slot = windows_[id];
  if (!slot) slot = std::make_unique<Window>();
  Window& w = *slot;
  // A window destroyed, withdrawn or taken away from outside is forgotten as if its page were closed (the
  // host closes the page, which opens again in a new window when asked): none of SDL's calls that wait
  // for the server may be made on it.
  if (w.sdl) {
    const platform::WindowFate fate = w.drawFailed ? platform::WindowFate::Gone : platform::windowFate(w.sdl, !w.aside);
    if (fate != platform::WindowFate::Here) {
      logWarn("window " + id + ": its window was " + platform::fateText(fate) + " from outside; the page is closed");
      destroy(w);
      return false;
    }
  }
  if (w.sdl && w.sharedWith != main_.glContext()) {
    // The interface's device was made again: a context shared with the old one shares nothing now.
    if (w.gl) SDL_GL_DeleteContext(w.gl);
    w.gl = shareGlContext(w.sdl, sdlOf(main_.sdlWindow()), static_cast<SDL_GLContext>(main_.glContext()));
    w.sharedWith = main_.glContext();
    w.shown.lost = true;
    if (!w.gl) {
      logWarn("window " + id + ": its window has no OpenGL context after the graphics reset: " + SDL_GetError());
      destroy(w);
    }
  }
  if (!w.sdl) {
    if (!make(w, id, ask)) return false;
  } else {
    apply(w, ask);
  }
  // Where the window manager put the window, the first frames after it showed: it places a new
  // window's frame where the client area was asked to go, and says how big the frame is only once it
  // has framed it. Then a client area that sits just that frame away from where it was asked goes
  // there; one anywhere else was put there by someone (a drag, the manager's own rules) and stays.
  if (w.settle > 0) {
    --w.settle;
    int top = 0, left = 0, bottom = 0, right = 0, x = 0, y = 0;
    const bool framed = SDL_GetWindowBordersSize(w.sdl, &top, &left, &bottom, &right) == 0 &&
                        (top | left | bottom | right) != 0;
    SDL_GetWindowPosition(w.sdl, &x, &y);
    const int wx = pixels(w.wanted.x), wy = pixels(w.wanted.y);
    if (framed && x == wx + left && y == wy + top && (left | top) != 0) {
      SDL_SetWindowPosition(w.sdl, wx, wy);
    } else if (framed) {
      // Moved by someone else (a drag, the manager's own rules), or where it was asked: either way
      // its frame goes onto its monitor's work area as it would have before it showed.
      if (x != wx || y != wy) w.settle = 0;
      const int height = pixels(w.wanted.h);
      const Placed p = keepFrameOnArea(workAreaHolding(workAreas(), {float(x), float(y), w.wanted.w, w.wanted.h}), x, y,
                                       pixels(w.wanted.w), height, {top, left, bottom, right}, w.resizable,
                                       pixels(w.minHeight));
      if (p.x != x || p.y != y || p.h != height) {
        w.wanted.x = float(p.x), w.wanted.y = float(p.y), w.wanted.h = float(p.h);
        w.settle = std::max(w.settle, 2);
        if (p.h != height) SDL_SetWindowSize(w.sdl, pixels(w.wanted.w), p.h);
        SDL_SetWindowPosition(w.sdl, p.x, p.y);
      }
    }
  }

  previous_ = caller;
  current_ = &w;
  ImGui::SetCurrentContext(w.context);
  ImGuiIO& io = ImGui::GetIO();
  SDL_Window* over = SDL_GetMouseFocus();
  if (over == w.sdl) io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
  else io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  if (w.backend) ImGui_ImplSDL2_NewFrame();
  // A minimised window keeps its size: the page lays itself out as it will show again.
  int width = 0, height = 0;
  SDL_GetWindowSize(w.sdl, &width, &height);
  if (!(io.DisplaySize.x > 0 && io.DisplaySize.y > 0)) io.DisplaySize = ImVec2(float(std::max(width, 1)), float(std::max(height, 1)));
  // The buttons and the pointer are this window's as its own events left them: SDL's record of the
  // pointer is the desktop's, and under X it stands still while a drag holds the pointer.
  if (!main_.buttonEventsWaiting()) w.buttons &= SDL_GetMouseState(nullptr, nullptr);
  io.MouseDown[0] = (w.buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
  io.MouseDown[1] = (w.buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
  io.MouseDown[2] = (w.buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
  if ((over == w.sdl || w.buttons != 0) && w.pointerKnown)
    io.MousePos = ImVec2(float(w.pointerX), float(w.pointerY));
  else
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // A file picker drawn in this window while a dialog's frames run keeps the pointer over it and the
  // keyboard; the rest of the page takes neither.
  const bool picking = inputOff_ && !aside_ && platform::pickerWindowIn(w.context);
  if ((inputOff_ && !(picking && platform::pickerWindowHolds(io.MousePos.x, io.MousePos.y))) || aside_ ||
      main_.shutsOutPointer()) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0;
  }
  if ((inputOff_ && !picking) || aside_) suppressKeyboardInput();
  beginOwnInterfaceFrame(w.context, caller);
  return true;
}

WindowArea SdlPageWindows::bounds() {
  if (!current_ || !current_->sdl) return {};
  // While the window manager still frames a new window, it is where it was asked to be.
  if (current_->settle > 0) return current_->wanted;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(current_->sdl, &x, &y);
  SDL_GetWindowSize(current_->sdl, &w, &h);
  return {float(x), float(y), float(w), float(h)};
}

bool SdlPageWindows::takeCloseRequest() {
  if (!current_) return false;
  const bool asked = current_->closeAsked;
  current_->closeAsked = false;
  return asked;
}

void SdlPageWindows::end() {
  if (!current_) return;
  ImGui::Render();
  current_->built = true;
  current_ = nullptr;
  ImGui::SetCurrentContext(previous_);
  previous_ = nullptr;
}

void SdlPageWindows::destroy(Window& w) {
  if (w.context && w.backend) {
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(w.context);
    ImGui_ImplSDL2_Shutdown();
    ImGui::SetCurrentContext(caller == w.context ? nullptr : caller);
  }
  w.backend = false;
  if (w.sdl) gone_.insert(SDL_GetWindowID(w.sdl));
  if (w.gl) SDL_GL_DeleteContext(w.gl);
  if (w.sdl) platform::destroyWindow(w.sdl);
  w.gl = nullptr;
  w.sdl = nullptr;
  w.sharedWith = nullptr;
  w.built = false;
  w.drawFailed = false;
  // Deleting a context leaves none current; the interface's goes back.
  if (main_.sdlWindow() && main_.glContext()) platform::makeCurrent(main_.sdlWindow(), main_.glContext());
}

void SdlPageWindows::close(const std::string& id) {
  const auto it = windows_.find(id);
  if (it == windows_.end() || !it->second->sdl || current_ == it->second.get()) return;
  destroy(*it->second);
}

void SdlPageWindows::closeAll() {
  ImGuiContext* caller = ImGui::GetCurrentContext();
  for (auto& [id, w] : windows_) {
    destroy(*w);
    if (w->context) {
      if (caller == w->context) caller = nullptr;
      ImGui::DestroyContext(w->context);
      w->context = nullptr;
    }
  }
  windows_.clear();
  current_ = nullptr;
  ImGui::SetCurrentContext(caller);
}

std::vector<std::string> SdlPageWindows::open() const {
  std::vector<std::string> ids;
  for (const auto& [id, w] : windows_)
    if (w->sdl) ids.push_back(id);
  return ids;
}

bool SdlPageWindows::buttonsHeld() {
  int x = 0, y = 0;
  return SDL_GetGlobalMouseState(&x, &y) != 0;
}

bool SdlPageWindows::routeEvent(const void* event, bool feedMouse) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(event);
  bool mouse = false;
  const std::uint32_t id = eventWindowId(e, mouse);
  if (id == 0) return false;
  Window* w = nullptr;
  for (auto& [key, candidate] : windows_)
    if (candidate->sdl && SDL_GetWindowID(candidate->sdl) == id) w = candidate.get();
  // The last keys and moves of a page window that has just closed belong to nobody: the switcher
  // must not take a key let go in a page as its own.
  if (!w) return gone_.count(id) != 0;
  if (e.type == SDL_WINDOWEVENT) {
    switch (e.window.event) {
      case SDL_WINDOWEVENT_CLOSE: w->closeAsked = true; break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED: w->shown.lost = true; break;
      default: break;
    }
  }
  if (mouse && !feedMouse) return true;
  if (e.type == SDL_MOUSEMOTION) {
    w->pointerX = e.motion.x, w->pointerY = e.motion.y, w->pointerKnown = true;
  } else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    w->pointerX = e.button.x, w->pointerY = e.button.y, w->pointerKnown = true;
    if (e.button.button >= 1 && e.button.button <= 32) {
      if (e.type == SDL_MOUSEBUTTONDOWN) w->buttons |= SDL_BUTTON(e.button.button);
      else w->buttons &= ~SDL_BUTTON(e.button.button);
    }
  }
  if (!w->backend || !w->context) return true;
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN) platform::noteInputWindow(w->context);
  ImGuiContext* caller = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->context);
  ImGui_ImplSDL2_ProcessEvent(&e);
  takeKeyModifiers(e);
  ImGui::SetCurrentContext(caller);
  return true;
}

void SdlPageWindows::present(const std::function<bool(const ImDrawData*, PageWindowShown&)>& draw,
                             const float clear[4]) {
  bool any = false, refused = false;
  ImGuiContext* mainContext = ImGui::GetCurrentContext();
  for (auto& [id, w] : windows_) {
    if (!w->built) continue;
    w->built = false;
    if (!w->sdl || !w->gl || !w->context) continue;
    const Uint32 flags = SDL_GetWindowFlags(w->sdl);
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) continue;
    ImGui::SetCurrentContext(w->context);
    ImDrawData* data = ImGui::GetDrawData();
    ImGui::SetCurrentContext(mainContext);
    if (!data || !data->Valid || !draw(data, w->shown)) continue;
    // Drawn into once it is gone, the window would end the program: the next frame forgets it.
    if (!platform::windowPresent(w->sdl)) {
      w->drawFailed = true;
      continue;
    }
    w->shown.lost = false;
    if (SDL_GL_MakeCurrent(w->sdl, w->gl) != 0) {
      refused = true;
      continue;
    }
    any = true;
    // Several windows swap in one frame; only the main window waits for the display.
    SDL_GL_SetSwapInterval(0);
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(w->sdl, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The interface's renderer draws it: its shader, buffers and font texture are shared.
    ImGui_ImplOpenGL3_RenderDrawData(data);
    SDL_GL_SwapWindow(w->sdl);
  }
  if (refused) platform::makeCurrentAgain(main_.sdlWindow(), main_.glContext());
  else if (any) platform::makeCurrent(main_.sdlWindow(), main_.glContext());
}

}  // namespace tavonel
