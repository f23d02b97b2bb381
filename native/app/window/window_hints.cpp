// Kept apart from the window's own code: the X headers define names (None, Bool, Status) that clash
// with the rest of the program.
#include "app/window/window_hints.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "app/window/x11_of.h"

namespace tavonel::platform {

void withoutMaximise(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return;
  // The Motif hints as window managers read them: the functions listed one by one (some managers
  // ignore the form that names all but some), and the decorations left whole.
  constexpr unsigned long kFunctions = 1, kDecorations = 2;
  constexpr unsigned long kResize = 2, kMove = 4, kMinimise = 8, kClose = 32;
  constexpr unsigned long kAllDecorations = 1;
  const unsigned long hints[5] = {kFunctions | kDecorations, kResize | kMove | kMinimise | kClose, kAllDecorations, 0, 0};
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
  XFlush(d);
}

void noFocusWhenShown(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return;
  // A user time of 0 tells the window manager the window was not asked for by the person at the desk.
  const long zero = 0;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&zero), 1);
  XFlush(d);
}

void nameWindow(void* sdlWindow, const char* title) {
  Display* d = nullptr;
  Window w = 0;
  if (!title || !x11Of(sdlWindow, d, w)) return;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const int n = static_cast<int>(std::strlen(title));
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(d, w, XInternAtom(d, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), n);
  XFlush(d);
}

bool frameExtents(void* sdlWindow, int& top, int& left, int& bottom, int& right) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11Of(sdlWindow, d, w)) return false;
  const Window root = DefaultRootWindow(d);
  const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  // Asked only of a manager that says it answers, so a desktop without one costs no wait.
  bool answers = false;
  {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success && data && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < n && !answers; ++i) answers = atoms[i] == request;
    }
    if (data) XFree(data);
  }
  if (!answers) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = request;
  e.xclient.format = 32;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  // The manager sets the property on the window; a few milliseconds as a rule, a fifth of a second at most.
  for (int attempt = 0; attempt < 40; ++attempt) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool got = XGetWindowProperty(d, w, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                         Success && data && format == 32 && n == 4;
    if (got) {
      const long* v = reinterpret_cast<const long*>(data);
      left = static_cast<int>(v[0]), right = static_cast<int>(v[1]), top = static_cast<int>(v[2]),
      bottom = static_cast<int>(v[3]);
    }
    if (data) XFree(data);
    if (got) return true;
    struct timespec pause = {0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace tavonel::platform
