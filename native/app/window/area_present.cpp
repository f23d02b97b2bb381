// Kept apart from the window's own code: the X headers define names (None, Bool, Status) that clash
// with the rest of the program.
#include "app/window/area_present.h"

#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "app/shell/log.h"
#include "app/window/window_presence.h"

namespace tavonel {

PixelArea clipArea(const PixelArea& a, int width, int height) {
  const int x0 = std::clamp(a.x, 0, std::max(width, 0)), y0 = std::clamp(a.y, 0, std::max(height, 0));
  const int x1 = std::clamp(a.x + a.width, 0, std::max(width, 0));
  const int y1 = std::clamp(a.y + a.height, 0, std::max(height, 0));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<PixelArea> mergeAreas(const std::vector<PixelArea>& areas) {
  std::vector<PixelArea> out;
  for (const PixelArea& a : areas)
    if (a.width > 0 && a.height > 0) out.push_back(a);
  const auto size = [](const PixelArea& a) { return static_cast<long long>(a.width) * a.height; };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < out.size() && !merged; ++i)
      for (size_t j = i + 1; j < out.size() && !merged; ++j) {
        const PixelArea& a = out[i];
        const PixelArea& b = out[j];
        const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        const PixelArea box{x0, y0, std::max(a.x + a.width, b.x + b.width) - x0,
                            std::max(a.y + a.height, b.y + b.height) - y0};
        // At most a quarter more than the two together.
        if (size(box) * 4 > (size(a) + size(b)) * 5) continue;
        out[i] = box;
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
  }
  return out;
}

namespace platform {

namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

std::atomic<unsigned long> gDisplayErrors{0};

// Xlib's own handler prints the error and ends the program. A window manager that refuses a request,
// or a copy that meets a window which changed size a moment ago, is no reason to end a live show: each
// kind of error is logged the first time and counted, and whoever made the request looks at the count.
int onDisplayError(Display* display, XErrorEvent* e) {
  // A window or drawable the server no longer knows is one destroyed from outside: nothing of ours may
  // draw into it or wait for it from now on.
  if (e->error_code == BadWindow || e->error_code == BadDrawable) noteMissingWindow(e->resourceid);
  // The wait breaker asks after windows that may be gone on a connection of its own.
  if (isWatchDisplay(display)) return 0;
  gDisplayErrors.fetch_add(1);
  static std::mutex lock;
  static std::set<unsigned> seen;
  const unsigned kind = (static_cast<unsigned>(e->error_code) << 16) | (static_cast<unsigned>(e->request_code) << 8) |
                        static_cast<unsigned>(e->minor_code);
  {
    std::lock_guard<std::mutex> g(lock);
    if (!seen.insert(kind).second) return 0;
  }
  char text[160] = {};
  XGetErrorText(display, e->error_code, text, sizeof text - 1);
  logWarn("display error " + std::string(text) + " (request " + std::to_string(e->request_code) + "." +
          std::to_string(e->minor_code) + "); the program goes on");
  return 0;
}

bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

bool x11Window(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr && xwindow != 0;
}

}  // namespace

void catchDisplayErrors() {
  // SDL puts a handler of its own in place when its video starts, which ends in the one it found there,
  // and puts that one back when its video ends, just before it closes its connections: this one goes in
  // before SDL's video starts and again after, so an error the server reports late (one of SDL's own
  // wake-up messages, sent to a window destroyed from outside, read when SDL closes that connection)
  // never ends the program either. Xlib's handler is the process's alone; no display is needed for it.
  XSetErrorHandler(onDisplayError);
}

unsigned long displayErrors() { return gDisplayErrors.load(); }

void* areaPresenter(void* sdlWindow) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(static_cast<SDL_Window*>(sdlWindow), display, xwindow)) return nullptr;
  // Only a GLX context draws into the X window itself (an EGL one has no GLX context current).
  if (!glXGetCurrentContext() || glXGetCurrentDisplay() != display) return nullptr;
  if (!hasExtension(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
    return nullptr;
  return SDL_GL_GetProcAddress("glXCopySubBufferMESA");
}

void windowPixels(void* sdlWindow, int& width, int& height) {
  width = height = 0;
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11Window(static_cast<SDL_Window*>(sdlWindow), display, xwindow)) return;
  // Asked every frame: a question to the server would cost a round trip each time. The server tells
  // every change of the window's size in a ConfigureNotify; SDL has the size of the last one it handled,
  // and one it has not handled yet waits in the display's queue (read from the connection as it stands,
  // without waiting), where it is looked at and left for SDL.
  SDL_GetWindowSize(static_cast<SDL_Window*>(sdlWindow), &width, &height);
  struct Latest {
    Window window;
    int width = 0, height = 0;
  } latest{xwindow};
  XEvent e;
  XCheckIfEvent(
      display, &e,
      [](Display*, XEvent* ev, XPointer arg) -> Bool {
        auto* l = reinterpret_cast<Latest*>(arg);
        if (ev->type == ConfigureNotify && ev->xconfigure.window == l->window)
          l->width = ev->xconfigure.width, l->height = ev->xconfigure.height;
        return False;
      },
      reinterpret_cast<XPointer>(&latest));
  if (latest.width > 0 && latest.height > 0) width = latest.width, height = latest.height;
}

bool presentAreas(void* presenter, void* sdlWindow, const std::vector<PixelArea>& areas, int limitWidth,
                  int limitHeight) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!presenter || !x11Window(static_cast<SDL_Window*>(sdlWindow), display, xwindow)) return false;
  // The back buffer has the size the window had when the frame was drawn; the window may have another
  // by now (a window manager placing it, a resize). A copy past either edge is refused by the server.
  int width = 0, height = 0;
  windowPixels(sdlWindow, width, height);
  width = std::min(width, limitWidth);
  height = std::min(height, limitHeight);
  const auto copy = reinterpret_cast<CopySubBuffer>(presenter);
  // Each copy flushes what was drawn before it, so the areas go out as drawn. Mesa's software copy
  // waits for the server to have read the back buffer before it returns (the next frame draws into it),
  // which also brings back any error of the copy: no wait of our own.
  for (const PixelArea& area : areas) {
    const PixelArea a = clipArea(area, width, height);
    if (a.width > 0 && a.height > 0) copy(display, xwindow, a.x, a.y, a.width, a.height);
  }
  XFlush(display);
  // Any error the server told of since the last present counts, those it told of the last frame's
  // copies after they were made among them: the caller then swaps whole and draws the next frame whole,
  // as for a refusal of these.
  static std::atomic<unsigned long> seen{0};
  const unsigned long now = gDisplayErrors.load();
  return seen.exchange(now) == now;
}

}  // namespace platform
}  // namespace tavonel
