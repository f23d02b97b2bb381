/*
 * Each request function takes the X connection and window id out of an SDL window, sends one
 * request there and ends with XSync, so the server has handled it on return. The False passed to
 * XSync keeps queued events for SDL. Without an X11 window nothing is sent.
 */
#include "app/window/tests/x_requests.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tavonel::testing {

namespace {

bool x11(void* sdlWindow, Display*& display, Window& window) {
  SDL_SysWMinfo info;
  // SDL checks this version to learn the struct's layout; the lookup below fails if it is left
  // unset.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  window = info.info.x11.window;
  return true;
}

}  // namespace

bool resizeOnServer(void* sdlWindow, int width, int height) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11(sdlWindow, d, w)) return false;
  // SDL keeps the smallest size for the window manager; a bare server applies any size asked.
  XResizeWindow(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(d, False);
  return true;
}

void mapNoWindow(void* sdlWindow) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11(sdlWindow, d, w)) return;
  XMapWindow(d, static_cast<Window>(0x7ffffff0));
  // The error arrives during this sync, so Xlib's error handler runs before the function returns.
  XSync(d, False);
}

bool leftButtonOnServer(void* sdlWindow, int x, int y, bool press) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11(sdlWindow, d, w)) return false;
  XEvent e{};
  e.xbutton.type = press ? ButtonPress : ButtonRelease;
  e.xbutton.display = d;
  e.xbutton.window = w;
  e.xbutton.root = DefaultRootWindow(d);
  e.xbutton.x = x;
  e.xbutton.y = y;
  e.xbutton.button = Button1;
  // X gives the buttons as they were just before the event: none for a press, button 1 for its
  // release.
  e.xbutton.state = press ? 0 : Button1Mask;
  e.xbutton.same_screen = True;
  e.xbutton.time = CurrentTime;
  XSendEvent(d, w, True, press ? ButtonPressMask : ButtonReleaseMask, &e);
  XSync(d, False);
  return true;
}

bool pointerMotionOnServer(void* sdlWindow, int x, int y, bool held) {
  Display* d = nullptr;
  Window w = 0;
  if (!x11(sdlWindow, d, w)) return false;
  XEvent e{};
  e.xmotion.type = MotionNotify;
  e.xmotion.display = d;
  e.xmotion.window = w;
  e.xmotion.root = DefaultRootWindow(d);
  e.xmotion.x = x;
  e.xmotion.y = y;
  e.xmotion.state = held ? Button1Mask : 0;
  e.xmotion.same_screen = True;
  e.xmotion.time = CurrentTime;
  // A client that selected either mask gets the event, so a drag also reaches one listening only
  // for Button1MotionMask.
  XSendEvent(d, w, True, held ? (PointerMotionMask | Button1MotionMask) : PointerMotionMask, &e);
  XSync(d, False);
  return true;
}

}  // namespace tavonel::testing
