#include "display/windows.h"

#include <SDL.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

namespace engine::display {

namespace {

// Every SDL call of the engine goes under this lock: the windows live on threads of their own, and SDL's
// video side is one per process with one event queue.
std::mutex g_sdl;
bool g_video = false;

struct Route {
  std::string id;
  EventSender events;
};
std::map<uint32_t, Route> g_routes;  // window number -> the display Escape on it is reported for

// Under g_sdl: takes every pending event; Escape on a display window sends "display_closed".
void pump_locked() {
  SDL_PumpEvents();
  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    if (ev.type != SDL_KEYDOWN || ev.key.keysym.sym != SDLK_ESCAPE) continue;
    auto r = g_routes.find(ev.key.windowID);
    if (r != g_routes.end()) r->second.events.send(ev_display_closed(r->second.id));
  }
}

struct Parts {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;

  void destroy_locked() {
    if (window) g_routes.erase(SDL_GetWindowID(window));
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    *this = Parts{};
  }
};

void run_window(std::shared_ptr<WindowShared> sh, std::string id, int32_t x, int32_t y, uint32_t w, uint32_t h,
                EventSender events) {
  pthread_setname_np(pthread_self(), "display-out");
  if (const char* delay = std::getenv("TAVONEL_DISPLAY_OPEN_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  Parts p;
  std::string error;
  {
    std::lock_guard lk(g_sdl);
    if (!g_video) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
      } else if (!std::getenv("SDL_VIDEODRIVER") && (std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0 ||
                                                     std::strcmp(SDL_GetCurrentVideoDriver(), "dummy") == 0)) {
        // Without a screen SDL falls back to drawing nowhere; a display output there would claim to
        // show Program while nobody sees it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = kNoScreen;
      } else {
        g_video = true;
      }
    }
    if (error.empty()) {
      // Shown without taking the focus from the operator's window.
      SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
      p.window = SDL_CreateWindow("Tavonel Output", x, y, int(w), int(h),
                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                                      SDL_WINDOW_HIDDEN);
      if (!p.window) error = SDL_GetError();
    }
    if (p.window) {
      p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
      if (!p.renderer) error = SDL_GetError();
    }
    if (p.renderer) {
      p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, int(w), int(h));
      if (!p.texture) error = SDL_GetError();
    }
    if (!error.empty()) {
      p.destroy_locked();
    } else {
      SDL_ShowCursor(SDL_DISABLE);
      SDL_ShowWindow(p.window);
      SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
      SDL_RenderClear(p.renderer);
      SDL_RenderPresent(p.renderer);
      g_routes[SDL_GetWindowID(p.window)] = Route{id, events};
    }
  }
  bool keep = false;
  {
    std::lock_guard lk(sh->reply_mu);
    if (!sh->abandoned) {
      sh->replied = true;
      sh->error = error;
      sh->handle = p.window ? SDL_GetWindowID(p.window) : 0;
      keep = error.empty();
    }
  }
  sh->reply_cv.notify_all();
  if (!keep) {
    // Nobody holds this window any more (or it never came): it must not stay over the screen.
    std::lock_guard lk(g_sdl);
    p.destroy_locked();
    return;
  }
  uint64_t shown = 0;
  std::vector<uint8_t> frame;
  while (!sh->closing.load()) {
    bool fresh = false;
    {
      std::unique_lock lk(sh->mailbox.mu);
      sh->mailbox.cv.wait_for(lk, std::chrono::milliseconds(10),
                              [&] { return sh->closing.load() || sh->mailbox.seq != shown; });
      if (sh->mailbox.seq != shown && sh->mailbox.frame.size() == size_t(w) * h * 4) {
        frame.swap(sh->mailbox.frame);
        shown = sh->mailbox.seq;
        fresh = true;
      }
    }
    std::lock_guard lk(g_sdl);
    pump_locked();
    if (fresh) {
      SDL_UpdateTexture(p.texture, nullptr, frame.data(), int(w) * 4);
      SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
      SDL_RenderPresent(p.renderer);
    }
  }
  std::lock_guard lk(g_sdl);
  p.destroy_locked();
}

}  // namespace

Window::~Window() { close(); }

void Window::close() {
  shared_->closing.store(true);
  shared_->mailbox.cv.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Window::show(std::vector<uint8_t>& rgba) {
  {
    std::lock_guard lk(shared_->mailbox.mu);
    shared_->mailbox.frame.swap(rgba);
    ++shared_->mailbox.seq;
  }
  shared_->mailbox.cv.notify_all();
}

std::shared_ptr<Window> open_window(const std::string& id, int32_t x, int32_t y, uint32_t width, uint32_t height,
                                    EventSender events, std::chrono::milliseconds wait, std::string* error) {
  auto w = std::make_shared<Window>();
  w->width_ = width;
  w->height_ = height;
  auto sh = w->shared_;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  try {
    w->thread_ = std::thread(run_window, sh, id, x, y, width, height, std::move(events));
  } catch (const std::system_error& x) {
    *error = std::string("display window: ") + x.what();
    return nullptr;
  }
  std::unique_lock lk(sh->reply_mu);
  sh->reply_cv.wait_until(lk, deadline, [&] { return sh->replied; });
  if (!sh->replied) {
    sh->abandoned = true;
    lk.unlock();
    w->thread_.detach();  // it ends on its own and takes its window with it
    *error = "display window did not open";
    return nullptr;
  }
  if (!sh->error.empty()) {
    *error = "display window: " + sh->error;
    lk.unlock();
    w->thread_.join();
    return nullptr;
  }
  w->handle_ = sh->handle;
  return w;
}

}  // namespace engine::display
