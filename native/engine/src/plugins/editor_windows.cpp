#include "plugins/editor_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <mutex>

namespace engine::plugins {

namespace {

// Xlib's default answer to a protocol error ends the process. A plug-in that destroys its own child
// windows out of order must not take the engine's sound and pictures with it, so errors are logged.
int log_x_error(Display* d, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::fprintf(stderr, "engine: plugin editor X error: %s (request %d)\n", text, e->request_code);
  return 0;
}

}  // namespace

struct EditorWindows::Conn {
  Display* display = nullptr;
  Atom wm_protocols = 0, wm_delete = 0, net_wm_name = 0, utf8 = 0, net_wm_state = 0, state_above = 0;
};

EditorWindows::~EditorWindows() {
  if (!conn_) return;
  XCloseDisplay(conn_->display);
  delete conn_;
}

int EditorWindows::fd() const { return conn_ ? ConnectionNumber(conn_->display) : -1; }

sys::Result<unsigned long> EditorWindows::create(const std::string& title, uint32_t width, uint32_t height) {
  using R = sys::Result<unsigned long>;
  if (!conn_) {
    // Plug-ins may talk to the same server from their own threads.
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
      const char* name = XDisplayName(nullptr);
      return R::fail(std::string("cannot open display \"") + (name ? name : "") + "\"");
    }
    XSetErrorHandler(log_x_error);
    conn_ = new Conn{d,
                     XInternAtom(d, "WM_PROTOCOLS", False),
                     XInternAtom(d, "WM_DELETE_WINDOW", False),
                     XInternAtom(d, "_NET_WM_NAME", False),
                     XInternAtom(d, "UTF8_STRING", False),
                     XInternAtom(d, "_NET_WM_STATE", False),
                     XInternAtom(d, "_NET_WM_STATE_ABOVE", False)};
  }
  Display* d = conn_->display;
  const int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, width, height, 0, BlackPixel(d, screen),
                                 BlackPixel(d, screen));
  if (!w) return R::fail("the editor window could not be created");
  XStoreName(d, w, title.c_str());
  XChangeProperty(d, w, conn_->net_wm_name, conn_->utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XSetWMProtocols(d, w, &conn_->wm_delete, 1);
  // A plain frame: the plug-in draws a fixed size, so the window offers no resizing.
  if (XSizeHints* hints = XAllocSizeHints()) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(width);
    hints->min_height = hints->max_height = static_cast<int>(height);
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
  }
  // Kept above the operator's window, where an engineer tweaking a plug-in needs it.
  XChangeProperty(d, w, conn_->net_wm_state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&conn_->state_above), 1);
  XSelectInput(d, w, StructureNotifyMask);
  // The plug-in makes its child window over a connection of its own: the server must know ours first.
  XSync(d, False);
  return R::ok(w);
}

void EditorWindows::show(unsigned long w) {
  if (!conn_) return;
  XMapRaised(conn_->display, w);
  XFlush(conn_->display);
}

void EditorWindows::raise(unsigned long w) {
  if (!conn_) return;
  XMapRaised(conn_->display, w);
  XSetInputFocus(conn_->display, w, RevertToParent, CurrentTime);
  XFlush(conn_->display);
}

void EditorWindows::destroy(unsigned long w) {
  if (!conn_) return;
  XDestroyWindow(conn_->display, w);
  XFlush(conn_->display);
}

void EditorWindows::pump(std::set<unsigned long>& hidden) {
  if (!conn_) return;
  Display* d = conn_->display;
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == ClientMessage && ev.xclient.message_type == conn_->wm_protocols &&
        static_cast<Atom>(ev.xclient.data.l[0]) == conn_->wm_delete) {
      XUnmapWindow(d, ev.xclient.window);
      hidden.insert(ev.xclient.window);
    }
  }
  XFlush(d);
}

}  // namespace engine::plugins
