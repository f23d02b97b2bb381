// Kept apart from the tests: Xlib's macros collide with the test framework's names.
#include "app/main/tests/close_window.h"

#include <X11/Xlib.h>

// Looks through the root window's direct children and sends the first one with a matching title a
// WM_PROTOCOLS message, so the program closes the window itself and its connection stays up. The
// result is also false when the display cannot be opened or the message cannot be sent.
bool closeWindow(const std::string& display, const std::string& titlePrefix) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool sent = false;
  Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, root, &root, &parent, &kids, &n)) {
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (unsigned i = 0; i < n && !sent; ++i) {
      char* name = nullptr;
      if (XFetchName(d, kids[i], &name) && name) {
        // Searching back from position 0 matches only at the start of the title.
        if (std::string(name).rfind(titlePrefix, 0) == 0) {
          XEvent ev{};
          ev.xclient.type = ClientMessage;
          ev.xclient.window = kids[i];
          ev.xclient.message_type = protocols;
          ev.xclient.format = 32;
          ev.xclient.data.l[0] = static_cast<long>(del);
          ev.xclient.data.l[1] = CurrentTime;
          sent = XSendEvent(d, kids[i], False, NoEventMask, &ev) != 0;
        }
        XFree(name);
      }
    }
    if (kids) XFree(kids);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}
