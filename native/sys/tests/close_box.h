#pragma once
// What a window manager sends when the user clicks a window's close box: a WM_PROTOCOLS message that
// asks the client window for WM_DELETE_WINDOW. For the tests that close a program's window as a user does.
#include <X11/Xlib.h>

namespace systest {

// False when the message could not be sent; it still waits in the display's queue until a flush.
inline bool sendCloseBox(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  return XSendEvent(d, w, False, NoEventMask, &ev) != 0;
}

}  // namespace systest
