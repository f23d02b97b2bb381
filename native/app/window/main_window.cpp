#include "app/window/main_window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/window/close_signals.h"
#include "app/window/event_window.h"
#include "app/window/file_drop.h"
#include "app/window/pickers.h"
#include "app/window/window_presence.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace tavonel {

namespace {

constexpr int kRebuildTries = 20;
constexpr int kRebuildPauseMs = 100;
constexpr std::int64_t kModalFrameSpacingNs = 8'000'000;
constexpr const char* kGlslVersion = "#version 130";

// The wake event's type, registered with the first window; 0 until then (a wake before it is dropped:
// the first frames run without waiting anyway).
std::atomic<std::uint32_t> wakeType{0};
std::atomic<bool> wakeQueued{false};

// A decimal number of seconds from an environment variable (at most 16 characters), 0 when unset or bad.
double envSeconds(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return 0;
  std::string s(v);
  if (s.size() > 16) s.resize(16);
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  return std::isfinite(d) && d > 0 ? d : 0;
}

SDL_Window* sdl(void* w) { return static_cast<SDL_Window*>(w); }

// Mesa's software rasteriser starts a drawing thread per core, and reads how many from the environment
// alone, when the first window's display is opened. For the operator window a few threads draw the same
// frames as a dozen with about a quarter less of the processor: less waking, and fewer tiles handed
// round. Set before main, while the program has one thread, only where the user set nothing; a
// hardware driver never reads it, and no child gets it.
constexpr const char* kRasteriserThreadsVariable = "LP_NUM_THREADS";
constexpr const char* kRasteriserThreads = "4";
[[maybe_unused]] const bool rasteriserThreadsSet = [] {
  if (std::getenv(kRasteriserThreadsVariable) != nullptr) return false;
  ::setenv(kRasteriserThreadsVariable, kRasteriserThreads, 0);
  sys::keepFromChildren(kRasteriserThreadsVariable);
  return true;
}();

bool isMouseEvent(Uint32 type) {
  return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP ||
         type == SDL_MOUSEWHEEL;
}

}  // namespace

MainWindow::~MainWindow() { teardown(); }

bool MainWindow::create(const std::string& title, int width, int height, bool showNow) {
  if (window_) return true;
  // The shell's answer, not this class's own accessor of the same name.
  testCopy_ = ::tavonel::isTestCopy();
  testDisplay_ = testCopy_ && envFlag("TAVONEL_TEST_DISPLAY");
  // Only a real desktop will do: without one the program must say so, not draw into an invisible
  // off-screen window. SDL_VIDEODRIVER in the environment still wins.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
  platform::catchDisplayErrors();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    displayMissing_ = true;
    logError(std::string("the window system could not start: ") + SDL_GetError());
    return false;
  }
  platform::catchDisplayErrors();
  if (wakeType.load() == 0) {
    const Uint32 type = SDL_RegisterEvents(1);
    if (type != static_cast<Uint32>(-1)) wakeType = type;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  std::string t = testCopy_ ? "Tavonel - TEST COPY (automated test: your mouse does nothing here)" : title;
  SDL_Window* w = SDL_CreateWindow(t.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                       SDL_WINDOW_HIDDEN);
  if (!w) {
    logError(std::string("the main window could not be made: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  window_ = w;
  if (!createContext()) {
    logError(std::string("the OpenGL device could not be made: ") + SDL_GetError());
    SDL_DestroyWindow(w);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  // From here on no wait for the window system outlasts the window it waits for.
  platform::watchWindows(w);
  creationDpi_ = dpi();
  std::uint32_t scaleDpi = creationDpi_ ? creationDpi_ : 96;
  SDL_SetWindowMinimumSize(w, static_cast<int>(1200 * scaleDpi / 96), static_cast<int>(720 * scaleDpi / 96));
  resetTestPeriod_ = envSeconds("TAVONEL_GPU_RESET_TEST");
  if (resetTestPeriod_ > 0) nextResetTest_ = steadyClockMs() + static_cast<std::int64_t>(resetTestPeriod_ * 1000);
  modalTestSeconds_ = envSeconds("TAVONEL_MODAL_TEST");
  if (showNow) show();
  return true;
}

bool MainWindow::createContext() {
  pictureLost_ = true;
  swapped_ = true;  // a new context sizes its back buffer at its first frame
  // A robust context tells us when the driver reset the GPU, so the frame loop can rebuild instead of
  // drawing into a dead context. Drivers without it get a plain context and only the test losses.
  resetStatus_ = nullptr;
  bool robust = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  SDL_GLContext c = SDL_GL_CreateContext(sdl(window_));
  if (!c) {
    robust = false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    c = SDL_GL_CreateContext(sdl(window_));
  }
  if (!c) return false;
  if (SDL_GL_MakeCurrent(sdl(window_), c) != 0) {
    SDL_GL_DeleteContext(c);
    return false;
  }
  context_ = c;
  areasCheckedFor_ = nullptr;  // a new context may differ (and may even reuse the old address)
  swapInterval_ = -100;
  if (robust && SDL_GL_ExtensionSupported("GL_ARB_robustness"))
    resetStatus_ = SDL_GL_GetProcAddress("glGetGraphicsResetStatusARB");
  return true;
}

std::uint32_t MainWindow::dpi() const {
  if (!window_) return 0;
  int display = SDL_GetWindowDisplayIndex(sdl(window_));
  float ddpi = 0, hdpi = 0, vdpi = 0;
  if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, &hdpi, &vdpi) != 0 || !(hdpi > 0)) return 96;
  return static_cast<std::uint32_t>(std::lround(hdpi));
}

void MainWindow::wake() {
  const std::uint32_t type = wakeType.load();
  if (type == 0 || wakeQueued.exchange(true)) return;
  SDL_Event e{};
  e.type = type;
  if (SDL_PushEvent(&e) != 1) wakeQueued = false;
}

static_assert(sizeof(SDL_Event) <= 64, "the waited event fits its place");

bool MainWindow::waitForEvents(int ms) {
  if (hasWaited_) return true;
  // Peeking would leave the queue's poll-cycle mark in front of the event, and the next pump would
  // stop there; the event is taken instead and handed to the next pump first.
  SDL_Event e;
  if (ms <= 0) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
  } else if (SDL_WaitEventTimeout(&e, ms) != 1) {
    return false;
  }
  std::memcpy(waited_, &e, sizeof e);
  hasWaited_ = true;
  return true;
}

bool MainWindow::waitForInput(int ms) {
  if (hasWaited_) return true;
  const auto end = sys::realClock().now() + std::chrono::milliseconds(std::max(ms, 0));
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - sys::realClock().now()).count();
    SDL_Event e;
    if (left <= 0) {
      SDL_PumpEvents();
      if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    } else if (SDL_WaitEventTimeout(&e, static_cast<int>(left)) != 1) {
      return false;
    }
    if (e.type != 0 && e.type == wakeType.load()) {
      wakeQueued = false;
      ++wakesTaken_;
      if (left <= 0) return false;
      continue;
    }
    std::memcpy(waited_, &e, sizeof e);
    hasWaited_ = true;
    return true;
  }
}

int MainWindow::addEventRoute(std::function<bool(const void*, bool)> route) {
  moreRoutes_.emplace_back(++lastRouteId_, std::move(route));
  return lastRouteId_;
}

void MainWindow::removeEventRoute(int id) {
  std::erase_if(moreRoutes_, [id](const auto& r) { return r.first == id; });
}

void MainWindow::dispatch(const void* ev) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(ev);
  // A wake only ends a wait; it is nobody's input.
  if (e.type != 0 && e.type == wakeType.load()) {
    wakeQueued = false;
    ++wakesTaken_;
    return;
  }
  ++eventsHandled_;
  // A test copy must not be disturbed by whoever sits at the machine: real mouse input never reaches it.
  bool feedImgui = !(shutsOutPointer() && isMouseEvent(e.type));
  if (stageRoute_ && stageRoute_(ev, feedImgui)) return;
  for (const auto& [id, route] : moreRoutes_)
    if (route(ev, feedImgui)) return;
  if (eventRoute_ && eventRoute_(ev, feedImgui)) return;
  // Events are handled between frames, or from a dialog's wait, which may come while another window's
  // interface is being built (inside this one's frame): this window's go to its own even then.
  ImGuiContext* const building = ImGui::GetCurrentContext();
  if (imguiContext_ && building && building != imguiContext_ && building->WithinFrameScope)
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(imguiContext_));
  if (feedImgui && ImGui::GetCurrentContext() && ImGui::GetIO().BackendPlatformUserData) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (window_ && (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)) {
      const bool motion = e.type == SDL_MOUSEMOTION;
      if ((motion ? e.motion.windowID : e.button.windowID) == SDL_GetWindowID(sdl(window_))) {
        pointerX_ = motion ? e.motion.x : e.button.x;
        pointerY_ = motion ? e.motion.y : e.button.y;
        pointerKnown_ = true;
      }
    }
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN) platform::noteInputWindow(imguiContext_);
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button >= 1 && e.button.button <= 32) {
      buttonsHanded_ |= SDL_BUTTON(e.button.button);
      pressedThisPump_ |= SDL_BUTTON(e.button.button);
    }
    else if (e.type == SDL_MOUSEBUTTONUP && e.button.button >= 1 && e.button.button <= 32)
      buttonsHanded_ &= ~SDL_BUTTON(e.button.button);
    takeKeyModifiers(e);
  }
  ImGui::SetCurrentContext(building);
  switch (e.type) {
    case SDL_QUIT:  // the close button of the last window (close signals come through takeCloseSignal)
      closeRequested_ = true;
      break;
    case SDL_WINDOWEVENT: {
      if (!window_ || e.window.windowID != SDL_GetWindowID(sdl(window_))) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closeRequested_ = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: pictureLost_ = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          pictureLost_ = true;
          // A minimised window keeps its pending size, so restoring never resizes to nothing.
          if (!(SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_MINIMIZED)) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
            if (w > 0 && h > 0) {
              pendingWidth_ = w;
              pendingHeight_ = h;
            }
          }
          if (inSizeMove_) runModalFrame();
          break;
        case SDL_WINDOWEVENT_MOVED:
          if (inSizeMove_) runModalFrame();
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: pendingDpi_ = dpi(); break;
        default: break;
      }
      break;
    }
    case SDL_DROPBEGIN:
      if (drop_) drop_->dropBegin();
      break;
    case SDL_DROPFILE: {
      if (drop_ && e.drop.file) {
        int mx = 0, my = 0, wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        if (window_) SDL_GetWindowPosition(sdl(window_), &wx, &wy);
        drop_->dropFile(e.drop.file, mx - wx, my - wy);
      }
      SDL_free(e.drop.file);
      break;
    }
    case SDL_DROPTEXT:
      if (drop_) drop_->dropText();
      SDL_free(e.drop.file);
      break;
    case SDL_DROPCOMPLETE:
      if (drop_) drop_->dropComplete();
      break;
    default: break;
  }
}

bool MainWindow::pump() {
  std::int64_t now = steadyClockMs();
  if (firstPump_ == 0) firstPump_ = now;
  // The modal test runs frames from inside the pump the way a real move or size loop does.
  if (modalTestSeconds_ > 0 && !modalTestDone_ && now - firstPump_ > 5000 && window_) {
    modalTestDone_ = true;
    inSizeMove_ = true;
    lastModalFrame_ = 0;
    std::int64_t end = now + static_cast<std::int64_t>(modalTestSeconds_ * 1000);
    while (steadyClockMs() < end && !destroyed_) {
      SDL_WaitEventTimeout(nullptr, 10);
      dispatchQueued();
      runModalFrame();
    }
    inSizeMove_ = false;
  }
  if (pumpHook_) pumpHook_();
  dispatchQueued();
  // A button let go over another of the program's windows (the pointer's grab went there) never comes
  // back here: once nothing waits, a button held since an earlier pump that the desktop has up is up
  // here too. One pressed in this pump is held for this frame whatever the desktop says.
  if (!buttonEventsWaiting()) buttonsHanded_ &= SDL_GetMouseState(nullptr, nullptr) | pressedThisPump_;
  // A close signal that came while the program was still starting is carried out now the window is here.
  if (takeCloseSignal()) closeRequested_ = closeSignalled_ = true;
  watchOwnWindow();
  if (destroyed_ || !window_) return false;
  applyPendingResize();
  return true;
}

void MainWindow::goneFromOutside() {
  gone_ = true;
  // Nothing may draw into it now; GL calls on the interface's context do nothing from here on.
  platform::makeCurrent(window_, context_);
  logWarn("the main window was destroyed from outside; the show is kept and the program closes");
  closeRequested_ = closeSignalled_ = true;
}

bool MainWindow::stillThere() {
  if (!drawable()) return false;
  if (!shown_ || destroyed_) return true;
  // Asked right before it is drawn into: drawn into once it is gone, the window would end the program
  // (see window_presence.h).
  if (platform::windowPresent(window_)) return true;
  goneFromOutside();
  return false;
}

void MainWindow::watchOwnWindow() {
  if (!window_ || !shown_ || gone_ || destroyed_) return;
  // Looked up once a second, so a window gone while nothing is drawn is noticed too.
  const platform::WindowFate fate = platform::knownGone(window_) ? platform::WindowFate::Gone
                                                                  : platform::windowFate(window_, true);
  if (fate == platform::WindowFate::Gone) {
    goneFromOutside();
    return;
  }
  if (fate == platform::WindowFate::Unmapped || fate == platform::WindowFate::Reparented) {
    logWarn(std::string("the main window was ") + platform::fateText(fate) + " from outside; it shows again");
    platform::reclaimWindow(window_);
    pictureLost_ = true;
  }
}

bool MainWindow::buttonEventsWaiting() const {
  if (hasWaited_) {
    SDL_Event e;
    std::memcpy(&e, waited_, sizeof e);
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return true;
  }
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) > 0;
}

void MainWindow::dispatchQueued() {
  // The interface sees key state once per frame, so a key pressed and let go between two frames (a quick
  // tap, a remote key sender) would never be seen down. A key changes at most once per pump; its next change
  // waits in the queue for the next frame, and everything behind it keeps its order. A modifier's change
  // after another key's change waits too: the frame's Ctrl, Shift and Alt are the last event's, so Ctrl let
  // go in the frame that Space went down would make Ctrl+Space a plain Space (a take).
  // A mouse button changes at most once per pump too (a quick click is down in one frame and up in the
  // next, as the interface sees it anyway), and keys and text typed after a button's change wait for
  // the next frame: the field clicked takes the keyboard in the frame of the press or of the release
  // (one that opens for typing when let go), and the field that had it until then would otherwise take
  // what was typed (it is drawn first), or the switcher's keys would act before the new field has it.
  // A press after keys or text waits in turn: a click on something drawn before the field
  // being typed in would take the keyboard from it before it read them, and they would act on air.
  // The pointer's moves after a button's change wait as well, so the frame of a press sees the pointer
  // where it was pressed: a press and a quick drag in one slow frame would otherwise start the drag
  // (a programme's edge, a fader) from where the pointer had gone by then. So does a wheel turn: the
  // interface scrolls before it looks where the pointer is, and a turn seen in the frame of a release
  // would move what lies under the click before the button it was made on took it.
  pressedThisPump_ = 0;
  std::vector<int> changed;
  bool otherKeyChanged = false;
  bool clicked = false;
  bool typedSeen = false;
  SDL_Event e;
  const auto keyCode = [](const SDL_Event& ev) {
    return (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && !ev.key.repeat ? static_cast<int>(ev.key.keysym.scancode)
                                                                             : -1;
  };
  const auto typed = [](const SDL_Event& ev) {
    return ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT || ev.type == SDL_TEXTEDITING;
  };
  const auto isModifier = [](int code) { return code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI; };
  const auto button = [](const SDL_Event& ev) { return ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP; };
  const auto mustWait = [&](const SDL_Event& ev) {
    if (clicked && (typed(ev) || button(ev) || ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEWHEEL)) return true;
    if (typedSeen && ev.type == SDL_MOUSEBUTTONDOWN) return true;
    const int code = keyCode(ev);
    return code >= 0 && (std::find(changed.begin(), changed.end(), code) != changed.end() ||
                         (isModifier(code) && otherKeyChanged));
  };
  const auto take = [&](const SDL_Event& ev) {
    if (button(ev)) clicked = true;
    if (typed(ev)) typedSeen = true;
    const int code = keyCode(ev);
    if (code < 0) return;
    changed.push_back(code);
    if (!isModifier(code)) otherKeyChanged = true;
  };
  if (hasWaited_) {
    hasWaited_ = false;
    std::memcpy(&e, waited_, sizeof e);
    take(e);
    dispatch(&e);
  }
  SDL_PumpEvents();
  for (;;) {
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
      // Nothing is waiting: polling once more ends this poll cycle of the event queue (and hands over
      // anything that arrived just now, under the same rules: one that must wait is kept for the next pump).
      while (SDL_PollEvent(&e)) {
        if (mustWait(e)) {
          std::memcpy(waited_, &e, sizeof e);
          hasWaited_ = true;
          return;
        }
        take(e);
        dispatch(&e);
      }
      return;
    }
    if (mustWait(e)) return;
    if (SDL_PollEvent(&e) != 1) return;  // the cycle ended before it; the next pump takes it
    take(e);
    dispatch(&e);
  }
}

void MainWindow::modalTick() {
  if (pumpHook_) pumpHook_();
  dispatchQueued();
  if (modalDepth >= 1 && !destroyed_) runModalFrame();
}

bool MainWindow::takePictureLost() {
  bool lost = pictureLost_;
  pictureLost_ = false;
  return lost;
}

void MainWindow::present(int syncInterval, bool newPicture) {
  if (!drawable()) return;
  if (swapInterval_ != syncInterval) {
    SDL_GL_SetSwapInterval(syncInterval);
    swapInterval_ = syncInterval;
  }
  if (newPicture) swapWhole();
  afterPresent();
}

void MainWindow::swapWhole() {
  SDL_GL_SwapWindow(sdl(window_));
  // The software rasteriser looks at the window's size again only after a swap: the next frame's back
  // buffer has the size the window has then.
  swapped_ = true;
}

bool MainWindow::presentsAreas() {
  if (!drawable()) return false;
  if (areasCheckedFor_ != context_) {
    SDL_GL_MakeCurrent(sdl(window_), static_cast<SDL_GLContext>(context_));
    areaPresenter_ = platform::areaPresenter(window_);
    areasCheckedFor_ = context_;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = renderer ? renderer : "";
    softwareGl_ = name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos ||
                  name.find("Software Rasterizer") != std::string::npos;
  }
  return areaPresenter_ != nullptr;
}

bool MainWindow::keepsBackBuffer() { return presentsAreas() && softwareGl_; }

void MainWindow::presentAreas(const std::vector<PixelArea>& areas) {
  if (!drawable()) return;
  if (!presentsAreas()) {
    swapWhole();
  } else if (staleBuffer_) {
    // Drawn into a back buffer of the window's size before it changed (copies never make the rasteriser
    // look again): swapped whole, so the next frame, drawn whole, has a back buffer of the new size.
    swapWhole();
    pictureLost_ = true;
  } else if (platform::presentAreas(areaPresenter_, window_, softwareGl_ ? mergeAreas(areas) : areas, bufferWidth_,
                                    bufferHeight_)) {
    refusedCopies_ = 0;
  } else {
    // The display refused a copy (the window changed under it): this frame goes out whole and the next
    // is drawn whole. A display that keeps refusing gets whole frames from now on.
    swapWhole();
    pictureLost_ = true;
    if (++refusedCopies_ >= 3) {
      logWarn("the display refused three copies of parts of the window in a row; whole frames from now on");
      areaPresenter_ = nullptr;
    }
  }
  afterPresent();
}

void MainWindow::afterPresent() {
  if (resetStatus_) {
    using ResetStatusFn = GLenum (*)();
    switch (reinterpret_cast<ResetStatusFn>(resetStatus_)()) {
      case GL_NO_ERROR: break;
      case 0x8253: lostReason_ = "DXGI_ERROR_DEVICE_HUNG"; deviceLost_ = true; return;      // guilty
      case 0x8254: lostReason_ = "DXGI_ERROR_DEVICE_RESET"; deviceLost_ = true; return;     // innocent
      default: lostReason_ = "device removed"; deviceLost_ = true; return;                 // unknown
    }
  }
  if (resetTestPeriod_ > 0 && steadyClockMs() >= nextResetTest_) {
    nextResetTest_ = steadyClockMs() + static_cast<std::int64_t>(resetTestPeriod_ * 1000);
    lostReason_ = "TAVONEL_GPU_RESET_TEST";
    deviceLost_ = true;
    return;
  }
  // A minimised window is not drawn by anyone; idle instead of spinning.
  occluded_ = shown_ && (SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_MINIMIZED);
  if (occluded_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void MainWindow::useBackBuffer() {
  if (!drawable()) return;
  SDL_GL_MakeCurrent(sdl(window_), static_cast<SDL_GLContext>(context_));
  // A step that drew into a picture of its own may have left it bound.
  using BindFramebuffer = void (*)(GLenum, GLuint);
  if (auto bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer")))
    bind(0x8D40 /* GL_FRAMEBUFFER */, 0);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
  glViewport(0, 0, w, h);
  // The back buffer has the size the window had on the server when the rasteriser last looked: at the
  // first frame after a swap (which this is when one came since the last frame). A window of another
  // size since (SDL may not have heard of it yet) makes this frame's back buffer stale.
  if (presentsAreas()) {
    int sw = 0, sh = 0;
    platform::windowPixels(window_, sw, sh);
    if (swapped_) bufferWidth_ = sw, bufferHeight_ = sh;
    swapped_ = false;
    staleBuffer_ = sw != bufferWidth_ || sh != bufferHeight_ || w != bufferWidth_ || h != bufferHeight_;
  }
}

void MainWindow::clearBackBuffer(const float rgba[4]) {
  if (!drawable()) return;
  useBackBuffer();
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  glClear(GL_COLOR_BUFFER_BIT);
}

void MainWindow::applyPendingResize() {
  // The default framebuffer follows the window by itself; the viewport is set on every clear.
  if (pendingWidth_ && pendingHeight_ && context_) {
    pendingWidth_ = 0;
    pendingHeight_ = 0;
  }
}

bool MainWindow::recreateDevice() {
  if (!window_) return false;
  if (context_) {
    SDL_GL_MakeCurrent(sdl(window_), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = nullptr;
  }
  pendingWidth_ = pendingHeight_ = 0;
  occluded_ = false;
  for (int i = 0; i < kRebuildTries; ++i) {
    if (createContext()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRebuildPauseMs));
  }
  return false;
}

void MainWindow::show() {
  if (!window_ || shown_) return;
  shown_ = true;
  showing_ = true;
  std::uint32_t now = dpi();
  if (now && creationDpi_ && now != creationDpi_) pendingDpi_ = now;
  SDL_Window* w = sdl(window_);
  if (shutsOutPointer()) {
    // A test copy covers the work area without taking the keyboard from the person at the machine.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(w)), &area) == 0) {
      SDL_SetWindowPosition(w, area.x, area.y);
      SDL_SetWindowSize(w, area.w, area.h);
    }
    platform::showWindow(w);
  } else {
    // The hint is the process's, and a window shown before may have set it.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    platform::showWindow(w);
    SDL_MaximizeWindow(w);
    SDL_RaiseWindow(w);
  }
  showing_ = false;
}

void MainWindow::teardown() {
  if (context_) {
    if (window_) SDL_GL_MakeCurrent(sdl(window_), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = nullptr;
  }
  if (window_) {
    platform::destroyWindow(window_);
    platform::stopWatchingWindows();
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
}

void MainWindow::destroy() {
  // The context stays until teardown: the renderer back end still releases its objects on it.
  destroyed_ = true;
  if (window_) platform::hideWindow(window_);
}

void MainWindow::setIcon(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (!window_ || width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), width, height, 32,
                                                         width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(sdl(window_), icon);  // SDL keeps its own copy
  SDL_FreeSurface(icon);
  icon_.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(width) * height * 4);
  iconWidth_ = width;
  iconHeight_ = height;
}

void MainWindow::bringToFront() {
  if (!window_ || destroyed_ || gone_) return;
  if (SDL_GetWindowFlags(sdl(window_)) & SDL_WINDOW_MINIMIZED) platform::restoreWindow(window_);
  SDL_RaiseWindow(sdl(window_));
}

void MainWindow::runModalFrame() {
  if (!frameHook_ || inModalFrame_) return;
  std::int64_t now = sys::realClock().nowNs();
  if (lastModalFrame_ != 0 && now - lastModalFrame_ < kModalFrameSpacingNs) return;
  lastModalFrame_ = now;
  inModalFrame_ = true;
  applyPendingResize();
  frameHook_();
  inModalFrame_ = false;
}

bool MainWindow::takeCloseRequest() {
  bool r = closeRequested_;
  closeRequested_ = false;
  return r;
}

bool MainWindow::takeDeviceLost() {
  bool r = deviceLost_;
  deviceLost_ = false;
  return r;
}

float MainWindow::takeDpiChange() {
  float scale = 0;
  if (pendingDpi_ != 0 && pendingDpi_ != appliedDpi_) {
    appliedDpi_ = pendingDpi_;
    scale = static_cast<float>(pendingDpi_) / 96.f;
  }
  pendingDpi_ = 0;
  return scale;
}

void MainWindow::addReceivedPath(std::string path) {
  while (!path.empty() && path.back() == '\0') path.pop_back();
  receivedPaths_.push_back(std::move(path));
}

std::vector<std::string> MainWindow::takeReceivedPaths() {
  std::vector<std::string> out;
  out.swap(receivedPaths_);
  return out;
}

void MainWindow::drawableSize(int& width, int& height) const {
  width = height = 0;
  if (window_) SDL_GL_GetDrawableSize(sdl(window_), &width, &height);
}

bool initImguiBackends(MainWindow& window) {
  if (!window.exists()) return false;
  if (!ImGui_ImplSDL2_InitForOpenGL(sdl(window.sdlWindow()), window.glContext())) return false;
  if (!ImGui_ImplOpenGL3_Init(kGlslVersion)) {
    ImGui_ImplSDL2_Shutdown();
    return false;
  }
  window.setImguiContext(ImGui::GetCurrentContext());
  // A new interface: no window of it was clicked in yet.
  platform::noteInputWindow(nullptr);
  return true;
}

void shutdownImguiBackends() {
  if (!ImGui::GetCurrentContext()) return;
  if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
  if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplSDL2_Shutdown();
}

bool rebuildDeviceWithImgui(MainWindow& window) {
  if (ImGui::GetCurrentContext() && ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
  if (!window.recreateDevice()) return false;
  return ImGui::GetCurrentContext() ? ImGui_ImplOpenGL3_Init(kGlslVersion) : true;
}

namespace {

// The back end asks the display server where the pointer is. While a button is held (the back end
// has captured the pointer for the drag) this SDL answers that from a cache the pointer's moves no
// longer refresh under X (seen with pointer moves sent through XTEST): the position stays where the
// press was, and a drag that reads the position stands still. SDL's own pointer events follow it,
// outside the window too while it is captured, so the position is taken from them: from the last one
// handed to the interface, since SDL's record already has the moves still waiting in the queue.
void pointerFromEvents(const MainWindow& window, ImGuiIO& io) {
  SDL_Window* w = sdl(window.sdlWindow());
  if (!w || io.MousePos.x == -FLT_MAX || SDL_GetMouseFocus() != w) return;
  int x = 0, y = 0;
  if (!window.pointerHanded(x, y)) SDL_GetMouseState(&x, &y);
  io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

}  // namespace

void newImguiFrame(const MainWindow& window, bool inputOff) {
  ImGuiIO& io = ImGui::GetIO();
  // The pointer is one for all the program's windows: the interface whose window it is over sets it.
  SDL_Window* const over = SDL_GetMouseFocus();
  const bool pointerHere = over == nullptr || over == sdl(window.sdlWindow());
  if (pointerHere) io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
  else io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  pointerFromEvents(window, io);
  // The back end reads the buttons from SDL's record of the pointer, which already has the presses
  // still waiting in the queue behind keys the pump held back for later frames: a click made while
  // typed keys wait (a busy machine) would act before them, and once more when its own events are
  // handed over, a toggle turning on and off again. And that record is the desktop's, not this
  // window's: a button held in a page's window is not held here. So the buttons are as the events
  // handed to this window left them.
  const std::uint32_t handed = window.buttonsHanded();
  io.MouseDown[0] = (handed & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
  io.MouseDown[1] = (handed & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
  io.MouseDown[2] = (handed & SDL_BUTTON(SDL_BUTTON_MIDDLE)) != 0;
  // Over another of the program's windows the pointer is nowhere here, unless a drag that began here
  // holds it.
  if (!pointerHere && handed == 0) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  // A dialog drawn in the window (the in-window picker) keeps the keyboard and the pointer over it.
  if (inputOff && platform::pickerWindowIn(window.imguiContext()) && !window.shutsOutPointer()) {
    if (!platform::pickerWindowHolds(io.MousePos.x, io.MousePos.y)) {
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      for (bool& down : io.MouseDown) down = false;
      io.MouseWheel = io.MouseWheelH = 0;
    }
    ImGui::NewFrame();
    return;
  }
  // This back end reads the pointer's state itself each frame, so the mouse is taken away here.
  if (inputOff || window.shutsOutPointer()) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0;
  }
  if (inputOff) suppressKeyboardInput();
  ImGui::NewFrame();
}

void suppressKeyboardInput() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  for (bool& down : io.KeysDown) down = false;
  io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  io.InputQueueCharacters.resize(0);
}

bool imguiFrameInProgress() {
  ImGuiContext* c = ImGui::GetCurrentContext();
  return c && c->WithinFrameScope;
}

}  // namespace tavonel
