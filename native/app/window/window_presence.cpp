// Kept apart from the window's own code: the X headers define names (None, Bool, Status) that clash
// with the rest of the program.
#include "app/window/window_presence.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/window/x11_of.h"

namespace tavonel::platform {

namespace {

// A wait for the window system on a window that is still there lasts a few milliseconds as a rule; a
// window manager that takes this long to map a window has stopped answering.
constexpr std::int64_t kStuckManagerMs = 3000;
// Before the breaker asks the server whether the window waited for is still there.
constexpr std::int64_t kLookAfterMs = 100;
// A verdict other than "here" counts once two looks this far apart agree.
constexpr std::int64_t kStaysForMs = 900;
constexpr std::int64_t kLookEveryMs = 1000;

enum WaitKind { kNoWait = 0, kMapWait = 1, kUnmapWait = 2 };

std::mutex gGoneLock;
std::set<unsigned long>& goneIds() {
  static std::set<unsigned long> ids;
  return ids;
}
bool isGone(unsigned long id) {
  std::lock_guard<std::mutex> g(gGoneLock);
  return goneIds().count(id) != 0;
}
void markGone(unsigned long id) {
  std::lock_guard<std::mutex> g(gGoneLock);
  goneIds().insert(id);
}
// Windows the window manager was asked to map and never did (the breaker ended the wait): not withdrawn
// by anyone, only not shown yet, until they are seen mapped.
std::set<unsigned long>& unansweredIds() {
  static std::set<unsigned long> ids;
  return ids;
}

// What the interface thread last found of each window it asked about.
struct Standing {
  std::int64_t nextLook = 0;
  WindowFate seen = WindowFate::Here;
  std::int64_t seenSince = 0;
};
std::map<unsigned long, Standing>& standings() {
  static std::map<unsigned long, Standing> map;
  return map;
}

// The breaker: its own connection, the beacon on SDL's (a window of ours nobody else listens to, which
// the breaker's events are sent to), and the wait under way on the interface thread.
struct Breaker {
  Display* own = nullptr;
  Display* sdlDisplay = nullptr;
  Window beacon = 0;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  unsigned long window = 0;  // waited for; 0: no wait
  int kind = kNoWait;
  std::int64_t since = 0;
  unsigned serial = 0;
};
Breaker& breaker() {
  static Breaker b;
  return b;
}
std::atomic<const void*> gWatchDisplay{nullptr};
std::atomic<unsigned long> gBroken{0};

// Marks a call that may wait for the server's word on `window` (SDL waits for MapNotify or UnmapNotify
// without a bound).
class WaitScope {
 public:
  WaitScope(unsigned long window, int kind) {
    Breaker& b = breaker();
    std::lock_guard<std::mutex> g(b.lock);
    b.window = window, b.kind = kind, b.since = steadyClockMs(), ++b.serial;
  }
  ~WaitScope() {
    Breaker& b = breaker();
    std::lock_guard<std::mutex> g(b.lock);
    b.window = 0, b.kind = kNoWait;
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// The event SDL waits for, sent to the beacon: SDL's wait takes it (it looks only at the type and at the
// window the event names); one that comes after the wait ended names a window SDL does not know and is
// dropped by its event pump.
void sendAwaited(Breaker& b, unsigned long window, int kind) {
  for (int type : {MapNotify, UnmapNotify}) {
    if ((type == MapNotify && !(kind & kMapWait)) || (type == UnmapNotify && !(kind & kUnmapWait))) continue;
    XEvent e{};
    e.type = type;
    if (type == MapNotify) e.xmap.event = b.beacon, e.xmap.window = window;
    else e.xunmap.event = b.beacon, e.xunmap.window = window;
    XSendEvent(b.own, b.beacon, False, StructureNotifyMask, &e);
  }
  XFlush(b.own);
}

void runBreaker() {
  Breaker& b = breaker();
  unsigned sentFor = 0;
  std::int64_t sentAt = 0;
  std::unique_lock<std::mutex> lock(b.lock);
  while (!b.stop) {
    b.wake.wait_for(lock, std::chrono::milliseconds(50));
    if (b.stop || b.window == 0) continue;
    const unsigned long window = b.window;
    const int kind = b.kind;
    const unsigned serial = b.serial;
    const std::int64_t waited = steadyClockMs() - b.since;
    if (waited < kLookAfterMs) continue;
    lock.unlock();
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    const bool gone = isGone(window) || XGetGeometry(b.own, window, &root, &x, &y, &w, &h, &border, &depth) == 0;
    if (gone) markGone(window);
    const std::int64_t now = steadyClockMs();
    if ((gone || waited >= kStuckManagerMs) && (sentFor != serial || now - sentAt >= 1000)) {
      if (!gone && (kind & kMapWait)) {
        std::lock_guard<std::mutex> g(gGoneLock);
        unansweredIds().insert(window);
      }
      if (sentFor != serial) {
        gBroken.fetch_add(1);
        logWarn(gone ? "window: a wait for the window system on a window that is gone was ended; the program goes on"
                     : "window: the window manager did not answer for 3 s; the program goes on without its answer");
      }
      sentFor = serial, sentAt = now;
      sendAwaited(b, window, kind);
    }
    lock.lock();
  }
}

long wmStateOf(Display* d, Window w) {
  static Atom wmState = 0;
  if (!wmState) wmState = XInternAtom(d, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long state = -1;
  if (XGetWindowProperty(d, w, wmState, 0, 2, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && format == 32 && n >= 1)
    state = reinterpret_cast<const long*>(data)[0];
  if (data) XFree(data);
  return state;
}

WindowFate look(Display* d, Window w, bool shownWanted) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) == 0) return WindowFate::Gone;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return WindowFate::Gone;
  if (children) XFree(children);
  bool unanswered = false;
  {
    std::lock_guard<std::mutex> g(gGoneLock);
    if (a.map_state != IsUnmapped) unansweredIds().erase(w);
    else unanswered = unansweredIds().count(w) != 0;
  }
  const long state = wmStateOf(d, w);
  const bool managed = state == NormalState || state == IconicState;
  // Framed by a window manager, or on the desktop itself: where a window of ours belongs.
  if (parent != root && !managed) return WindowFate::Reparented;
  // A minimised window is unmapped, and says so; one the window manager never mapped was not withdrawn
  // by anyone.
  if (shownWanted && !unanswered && a.map_state == IsUnmapped && state != IconicState) return WindowFate::Unmapped;
  return WindowFate::Here;
}

// SDL's destroy first hides a window it thinks is shown, and waits for its UnmapNotify: for a window that
// is gone, that event is put in front of SDL's queue (and taken out again when SDL did not wait).
Bool isOwnPutBack(Display*, XEvent* e, XPointer arg) {
  return e->type == UnmapNotify && e->xunmap.send_event && e->xunmap.window == *reinterpret_cast<Window*>(arg) &&
         e->xunmap.event == *reinterpret_cast<Window*>(arg);
}

// The display server gone (it ended, or its connection broke): nothing of the interface can go on, and
// Xlib would end the process through exit(), whose clean-up stops threads it cannot stop and is reported
// as a crash. The working session is stored every frame, so the show stands as the last frame left it;
// the engine ends on its own once the program is gone. Every connection of ours notices, each on its own
// thread: the first ends the process, the others wait for it.
int displayLost(Display*) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true))
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  logError("window: the connection to the display was lost; the show is kept as the last frame left it and the program ends");
  std::_Exit(1);
}

}  // namespace

const char* fateText(WindowFate fate) {
  switch (fate) {
    case WindowFate::Here: return "here";
    case WindowFate::Gone: return "destroyed";
    case WindowFate::Unmapped: return "withdrawn from the screen";
    case WindowFate::Reparented: return "taken into another program's window";
  }
  return "here";
}

void watchWindows(void* sdlWindow) {
  Breaker& b = breaker();
  if (b.thread.joinable()) return;
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return;
  XSetIOErrorHandler(displayLost);
  b.own = XOpenDisplay(DisplayString(d));
  if (!b.own) {
    logWarn("window: no second connection to the display; a wait for a window that is gone is not ended");
    return;
  }
  XSetWindowAttributes attrs{};
  attrs.event_mask = StructureNotifyMask;
  attrs.override_redirect = True;
  b.beacon = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWEventMask | CWOverrideRedirect, &attrs);
  XFlush(d);
  b.sdlDisplay = d;
  b.stop = false;
  gWatchDisplay = b.own;
  b.thread = std::thread(runBreaker);
}

void stopWatchingWindows() {
  Breaker& b = breaker();
  if (!b.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> g(b.lock);
    b.stop = true;
  }
  b.wake.notify_all();
  b.thread.join();
  XCloseDisplay(b.own);
  b.own = nullptr;
  gWatchDisplay = nullptr;
  if (b.sdlDisplay && b.beacon) XDestroyWindow(b.sdlDisplay, b.beacon);
  if (b.sdlDisplay) XFlush(b.sdlDisplay);
  b.beacon = 0;
  b.sdlDisplay = nullptr;
}

bool windowPresent(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return true;
  if (isGone(w)) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) != 0) return true;
  markGone(w);
  return false;
}

bool knownGone(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  return x11Of(sdlWindow, d, w) && isGone(w);
}

bool makeCurrent(void* sdlWindow, void* glContext) {
  if (glContext && knownGone(sdlWindow)) {
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), nullptr);
    return false;
  }
  return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), static_cast<SDL_GLContext>(glContext)) == 0;
}

bool makeCurrentAgain(void* sdlWindow, void* glContext) {
  // SDL binds nothing when it counts this window and context as current; the display library drops
  // its current context when a bind fails (a window destroyed from outside just before it was drawn),
  // which SDL never hears of. Letting go first makes SDL bind for real.
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), nullptr);
  return makeCurrent(sdlWindow, glContext);
}

WindowFate windowFate(void* sdlWindow, bool shownWanted) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return WindowFate::Here;
  if (isGone(w)) return WindowFate::Gone;
  Standing& s = standings()[w];
  const std::int64_t now = steadyClockMs();
  if (now < s.nextLook) return WindowFate::Here;
  s.nextLook = now + kLookEveryMs;
  const WindowFate found = look(d, w, shownWanted);
  if (found == WindowFate::Gone) {
    markGone(w);
    return WindowFate::Gone;
  }
  if (found != s.seen) {
    s.seen = found;
    s.seenSince = now;
    return WindowFate::Here;
  }
  return found != WindowFate::Here && now - s.seenSince >= kStaysForMs ? found : WindowFate::Here;
}

namespace {

// Shows, hides or restores a window, waiting (within its bound) for the server to say the map or unmap
// happened; a window the server already lost is left alone.
void changeMapping(void* sdlWindow, void (*change)(SDL_Window*), WaitKind wait) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) {
    if (sdlWindow) change(static_cast<SDL_Window*>(sdlWindow));
    return;
  }
  if (isGone(w)) return;
  WaitScope scope(w, wait);
  change(static_cast<SDL_Window*>(sdlWindow));
}

}  // namespace

void showWindow(void* sdlWindow) { changeMapping(sdlWindow, SDL_ShowWindow, kMapWait); }

void hideWindow(void* sdlWindow) { changeMapping(sdlWindow, SDL_HideWindow, kUnmapWait); }

void restoreWindow(void* sdlWindow) { changeMapping(sdlWindow, SDL_RestoreWindow, kMapWait); }

void destroyWindow(void* sdlWindow) {
  if (!sdlWindow) return;
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) {
    SDL_DestroyWindow(window);
    return;
  }
  standings().erase(w);
  const bool gone = isGone(w);
  if (gone && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) {
    XEvent e{};
    e.type = UnmapNotify;
    e.xunmap.send_event = True;
    e.xunmap.display = d;
    e.xunmap.event = w;
    e.xunmap.window = w;
    XPutBackEvent(d, &e);
  }
  {
    WaitScope scope(w, kUnmapWait);
    SDL_DestroyWindow(window);
  }
  if (gone) {
    XEvent left;
    while (XCheckIfEvent(d, &left, isOwnPutBack, reinterpret_cast<XPointer>(&w))) {
    }
  }
}

void reclaimWindow(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w) || isGone(w)) return;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return;
  if (children) XFree(children);
  if (parent != root && wmStateOf(d, w) != NormalState && wmStateOf(d, w) != IconicState) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(sdlWindow), &x, &y);
    XReparentWindow(d, w, root, x, y);
  }
  standings().erase(w);
  // SDL thinks it shown (no unmap reached it) or hidden (one did): either way it is mapped again.
  XMapRaised(d, w);
  XFlush(d);
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) showWindow(sdlWindow);
}

void noteMissingWindow(unsigned long id) {
  if (id) markGone(id);
}

bool isWatchDisplay(const void* display) { return display && display == gWatchDisplay.load(); }

unsigned long waitsBroken() { return gBroken.load(); }

}  // namespace tavonel::platform
