// Kept apart from the tests: Xlib's macros collide with the test framework's names.
#include "app/main/tests/desktop_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

#include "sys/tests/close_box.h"

namespace {

// A window that goes while the tree is walked (a splash closing, a page's window) is no error of the
// test's: the walk goes on without it, where Xlib's own handler would end the test program.
int ignoreGoneWindows(Display*, XErrorEvent*) { return 0; }

// The display for one request; closed (after the server has everything) when it goes.
struct Connection {
  Display* d;
  XErrorHandler previous;
  explicit Connection(const std::string& display)
      : d(XOpenDisplay(display.c_str())), previous(XSetErrorHandler(ignoreGoneWindows)) {}
  ~Connection() {
    if (d) {
      XSync(d, False);
      XCloseDisplay(d);
    }
    XSetErrorHandler(previous);
  }
};

bool titled(Display* d, Window w, const std::string& prefix) {
  char* name = nullptr;
  bool match = false;
  if (XFetchName(d, w, &name) && name) {
    match = std::string(name).rfind(prefix, 0) == 0;
    XFree(name);
  }
  return match;
}

// Depth first below `parent`: the root's children are the window manager's frames (or the clients
// themselves on a bare server), the clients are below them.
Window find(Display* d, Window parent, const std::string& prefix, int depth) {
  Window root = 0, up = 0, *kids = nullptr, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i)
    if (titled(d, kids[i], prefix)) found = kids[i];
  for (unsigned i = 0; i < n && !found && depth > 0; ++i) found = find(d, kids[i], prefix, depth - 1);
  if (kids) XFree(kids);
  return found;
}

bool withWindow(const std::string& display, const std::string& prefix, const std::function<bool(Display*, Window)>& f) {
  Connection c(display);
  if (!c.d) return false;
  const Window w = find(c.d, DefaultRootWindow(c.d), prefix, 3);
  return w != 0 && f(c.d, w);
}

bool toManager(Display* d, Window w, const char* type, long a, long b, long c, long e, long f = 0) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, type, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a;
  ev.xclient.data.l[1] = b;
  ev.xclient.data.l[2] = c;
  ev.xclient.data.l[3] = e;
  ev.xclient.data.l[4] = f;
  return XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev) != 0;
}

}  // namespace

bool closeWindow(const std::string& display, const std::string& titlePrefix) {
  return withWindow(display, titlePrefix, systest::sendCloseBox);
}

bool setWindowState(const std::string& display, const std::string& titlePrefix, const std::string& state, bool on) {
  return withWindow(display, titlePrefix, [&](Display* d, Window w) {
    const bool full = state == "fullscreen";
    const Atom first = XInternAtom(d, full ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom second = full ? 0 : XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    return toManager(d, w, "_NET_WM_STATE", on ? 1 : 0, static_cast<long>(first), static_cast<long>(second), 1);
  });
}

bool minimiseWindow(const std::string& display, const std::string& titlePrefix) {
  return withWindow(display, titlePrefix,
                    [](Display* d, Window w) { return XIconifyWindow(d, w, DefaultScreen(d)) != 0; });
}

bool activateWindow(const std::string& display, const std::string& titlePrefix) {
  return withWindow(display, titlePrefix,
                    [](Display* d, Window w) { return toManager(d, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0); });
}

bool moveResizeWindow(const std::string& display, const std::string& titlePrefix, int x, int y, int width, int height) {
  return withWindow(display, titlePrefix, [&](Display* d, Window w) {
    // Static gravity (10), with x, y, width and height given (bits 8 to 11), from a pager (2 at bit 12).
    return toManager(d, w, "_NET_MOVERESIZE_WINDOW", 10 | (0xF << 8) | (2 << 12), x, y, width, height);
  });
}

WindowBox windowBox(const std::string& display, const std::string& titlePrefix) {
  WindowBox box;
  withWindow(display, titlePrefix, [&](Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return false;
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    box = {x, y, a.width, a.height, a.map_state == IsViewable};
    return true;
  });
  return box;
}

bool managedByWindowManager(const std::string& display, const std::string& titlePrefix) {
  return withWindow(display, titlePrefix, [](Display* d, Window w) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "WM_STATE", False), 0, 2, False, AnyPropertyType, &type, &format, &items,
                           &after, &data) == Success && data && format == 32 && items >= 1)
      state = reinterpret_cast<const long*>(data)[0];
    if (data) XFree(data);
    return parent != root && (state == NormalState || state == IconicState);
  });
}
