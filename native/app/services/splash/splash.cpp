/*
 * Shows a start-up splash in its own X11 window, drawn by a thread with its own display
 * connection, so the caller's work never holds up the animation. The caller writes status,
 * progress and the finish request into the shared SplashState under its mutex; stop, running and
 * window id are atomics. Once per frame the thread lets Timeline::step read that state, turns the
 * result into a Frame, has the Painter draw it and copies the picture to the window. After
 * finish() the timeline completes the bar, fades and ends the loop by itself, while close() ends
 * it without a fade. Either way close() must still join the thread.
 */
#include "app/services/splash/splash.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/services/splash/painter.h"
#include "app/shell/log.h"
#include "sys/clock.h"

namespace tavonel {
namespace splash {
namespace {

// The desktop's text scale: Xft.dpi when the session sets it, else 96.
double desktopDpi(Display* dpy) {
  // This string belongs to Xlib and is not freed here; it is null when the session has published
  // no resources.
  const char* rms = XResourceManagerString(dpy);
  if (!rms) return 96;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(rms);
  double dpi = 96;
  char* type = nullptr;
  XrmValue value;
  if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    // The value points into the database, so it is converted before the database is destroyed.
    // Text that is no number gives 0, which fails the range check and leaves 96.
    double d = std::atof(value.addr);
    if (d >= 48 && d <= 480) dpi = d;
  }
  if (db) XrmDestroyDatabase(db);
  return dpi;
}

// The primary monitor's rectangle: the one the desktop names primary, else the one holding the
// desktop's top left corner; the whole screen when the server tells of no monitors.
void primaryMonitor(Display* dpy, int& x, int& y, int& w, int& h) {
  const int screen = DefaultScreen(dpy);
  // The whole screen is written first, so every early return below leaves a usable rectangle.
  x = 0;
  y = 0;
  w = DisplayWidth(dpy, screen);
  h = DisplayHeight(dpy, screen);
  int events = 0, errors = 0, count = 0;
  if (!XRRQueryExtension(dpy, &events, &errors)) return;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, RootWindow(dpy, screen), True, &count);
  if (!monitors) return;
  const XRRMonitorInfo* pick = nullptr;
  for (int i = 0; i < count && !pick; ++i)
    if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0) pick = &monitors[i];
  // The far edges are exclusive: a monitor at x = -1920 with width 1920 ends at 0 and does not
  // hold the corner.
  for (int i = 0; i < count && !pick; ++i)
    if (monitors[i].x <= 0 && monitors[i].y <= 0 && monitors[i].x + monitors[i].width > 0 &&
        monitors[i].y + monitors[i].height > 0)
      pick = &monitors[i];
  if (pick) {
    x = pick->x;
    y = pick->y;
    w = pick->width;
    h = pick->height;
  }
  XRRFreeMonitors(monitors);
}

// The primary monitor's work area: the monitor less what the window manager keeps for its panels.
// The manager publishes one work area over the whole desktop, so on several monitors centring in it
// alone would put the splash across two of them.
void workArea(Display* dpy, int& x, int& y, int& w, int& h) {
  const int screen = DefaultScreen(dpy);
  primaryMonitor(dpy, x, y, w, h);
  // True asks for the atom only if it already exists; None means no client has ever named it, so
  // there is no work area to read.
  Atom prop = XInternAtom(dpy, "_NET_WORKAREA", True);
  if (prop == None) return;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, RootWindow(dpy, screen), prop, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && count >= 4 && format == 32) {
    // Xlib hands 32-bit format data back as an array of long, even where long has 64 bits.
    const long* v = reinterpret_cast<const long*>(data);
    // The overlap of monitor and work area. A monitor at x 1920, 1920 x 1080, with a work area of
    // 0, 32, 3840, 1048 gives 1920, 32, 1920, 1048.
    const long left = std::max<long>(x, v[0]), top = std::max<long>(y, v[1]);
    const long right = std::min<long>(x + w, v[0] + v[2]), bottom = std::min<long>(y + h, v[1] + v[3]);
    // Without a real overlap the monitor's full rectangle stays in place.
    if (v[2] > 0 && v[3] > 0 && right > left && bottom > top) {
      x = static_cast<int>(left);
      y = static_cast<int>(top);
      w = static_cast<int>(right - left);
      h = static_cast<int>(bottom - top);
    }
  }
  if (data) XFree(data);
}

// Replaces the property with a single atom, dropping any values it held before.
void setAtomProperty(Display* dpy, Window win, const char* name, const char* value) {
  Atom a = XInternAtom(dpy, value, False);
  XChangeProperty(dpy, win, XInternAtom(dpy, name, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&a), 1);
}

// A drag anywhere moves the window: the window manager takes the move over.
void startMove(Display* dpy, Window win, const XButtonEvent& b) {
  // The button press gave this client an implicit pointer grab; until that is released the window
  // manager cannot grab the pointer for the move.
  XUngrabPointer(dpy, CurrentTime);
  XEvent ev {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = b.x_root;
  ev.xclient.data.l[1] = b.y_root;
  ev.xclient.data.l[2] = 8;  // move
  ev.xclient.data.l[3] = static_cast<long>(b.button);
  ev.xclient.data.l[4] = 1;
  // The request goes to the root window with the redirect and notify masks, which is where a
  // window manager listens for it.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Every way out clears `running`, also when no display or window could be had, so nobody takes a
// splash that never appeared for a live one.
void splashThread(SplashState* st) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    st->running.store(false);
    return;
  }
  const int screen = DefaultScreen(dpy);
  // 96 dpi is scale 1; 144 dpi gives 1.5 and a window of 720 x 450 pixels.
  const double scale = desktopDpi(dpy) / 96;
  const int width = static_cast<int>(std::lround(480 * scale)), height = static_cast<int>(std::lround(300 * scale));
  int ax, ay, aw, ah;
  workArea(dpy, ax, ay, aw, ah);
  const int x = ax + (aw - width) / 2, y = ay + (ah - height) / 2;

  // The server fills the window with this colour by itself, so it has a fitting background before
  // the first frame and also when the painter does not work.
  const unsigned long bg = st->light ? 0xEEF1F5 : 0x070A0E;
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, bg);
  if (!win) {
    XCloseDisplay(dpy);
    st->running.store(false);
    return;
  }
  XStoreName(dpy, win, "Tavonel");
  XClassHint cls;
  cls.res_name = const_cast<char*>("tavonel-splash");
  cls.res_class = const_cast<char*>("TavonelSplash");
  XSetClassHint(dpy, win, &cls);
  XSizeHints size {};
  // Equal minimum and maximum sizes ask the window manager to keep the size fixed, which the
  // painter and the cairo surface, both built for it once, depend on.
  size.flags = PPosition | PSize | PMinSize | PMaxSize;
  size.x = x;
  size.y = y;
  size.width = size.min_width = size.max_width = width;
  size.height = size.min_height = size.max_height = height;
  XSetWMNormalHints(dpy, win, &size);
  // A test copy's splash never takes the focus; a normal one stays above other windows.
  XWMHints hints {};
  hints.flags = InputHint;
  hints.input = st->background ? False : True;
  XSetWMHints(dpy, win, &hints);
  setAtomProperty(dpy, win, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_SPLASH");
  // Set before the window is mapped, because the window manager reads the initial state at
  // mapping; later changes would need a client message.
  if (!st->background) setAtomProperty(dpy, win, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
  XSelectInput(dpy, win, ExposureMask | ButtonPressMask | StructureNotifyMask);
  st->windowId.store(win);

  Painter painter(st->light);
  bool works = painter.init(width, height, static_cast<float>(scale));
  if (!works) logWarn("splash: Direct2D could not start; the splash stays plain");
  cairo_surface_t* target =
      cairo_xlib_surface_create(dpy, win, DefaultVisual(dpy, screen), width, height);
  cairo_t* out = cairo_create(target);
  XMapWindow(dpy, win);
  XFlush(dpy);

  Timeline tl;
  int64_t previous = sys::realClock().nowNs();
  if (!st->stopRequested.load()) {
    for (;;) {
      // Takes only the events already waiting; XNextEvent on an empty queue would block and freeze
      // the animation.
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ButtonPress && ev.xbutton.button == Button1) startMove(dpy, win, ev.xbutton);
      }
      const int64_t now = sys::realClock().nowNs();
      const double t = (now - st->startTime) / 1e9;
      // The cap keeps the bar from leaping after a stall: a two-second hang counts as 0.1 s of
      // smoothing, while `t` still follows the real clock.
      const float dt = std::min(0.1f, static_cast<float>((now - previous) / 1e9));
      previous = now;
      tl.step(*st, t, dt);
      if (tl.done(t)) break;
      if (works && paintFrame(painter, tl.frameAt(t), width, height, static_cast<float>(scale), works)) {
        // The surface is asked for anew each frame, since a rebuild in paintFrame can replace it.
        cairo_set_source_surface(out, painter.surface(), 0, 0);
        cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
        cairo_paint(out);
        cairo_surface_flush(target);
        XFlush(dpy);
        st->paintedFrames.fetch_add(1);
      }
      const double took = (sys::realClock().nowNs() - now) / 1e9;
      // Fills the frame up to about 16 ms, roughly 60 a second: 6 ms of work is followed by about
      // 10 ms of sleep. Frames of 12 ms or more go on at once.
      if (took < 0.012) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((0.016 - took) * 1000)));
      if (st->stopRequested.load()) break;
    }
  }
  // The cairo objects draw through the window and the connection, so they go first; the published
  // id is cleared before the window it names is destroyed.
  cairo_destroy(out);
  cairo_surface_destroy(target);
  st->windowId.store(0);
  XDestroyWindow(dpy, win);
  XSync(dpy, True);
  XCloseDisplay(dpy);
  st->running.store(false);
}

}  // namespace

void Timeline::step(SplashState& shared, double t, float dt) {
  float progress;
  bool finishing;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.status != status) {
      // The first text does not count as a change, so statusAge starts above 100 s and the text is
      // treated as long settled.
      if (!status.empty()) statusChange = t;
      status = shared.status;
    }
    progress = shared.progress;
    finishing = shared.finishing;
    if (finishing && finishNoticed < 0) {
      finishNoticed = t;
      // `status` was already copied above, so the final text shows from the next step on, and
      // counts as a change then.
      if (!shared.finalText.empty() && shared.finalText != shared.status) shared.status = shared.finalText;
    }
    version = shared.version;
  }
  // Without reports the bar creeps towards 90 % on its own.
  const float target = finishing ? 100.f : std::max(progress, static_cast<float>(90 * (1 - std::exp(-2.2 * t / 6.5))));
  // Raising to 60 * dt makes the speed independent of the frame rate: a sixtieth of a second
  // closes 7.5 % of the gap, 0.1 s about 37 %.
  displayed += (1 - std::pow(0.925f, 60 * dt)) * (target - displayed);
  // The approach alone only ever nears the target, so the last bit is snapped.
  if (std::fabs(target - displayed) < 0.05f) displayed = target;
  const float goal = displayed > 0.5f && displayed < 99.5f ? 1.f : 0.f;
  visibility += std::min(1.f, dt / 0.3f * 2.5f) * (goal - visibility);
  // The time limit covers a bar that is still far behind: from 80 % it is at about 99.2 after 0.7
  // s and would miss 99.5. Both moments are set once and never move.
  if (finishNoticed >= 0 && completed < 0 && (displayed >= 99.5f || t - finishNoticed > 0.7)) completed = t;
  if (completed >= 0 && fadeStart < 0 && t - completed >= 0.18) fadeStart = t;
}

// The failed frame is dropped even when the rebuild succeeds. With `works` false the thread stops
// drawing but keeps stepping the timeline, so the window still closes on time.
bool paintFrame(Painter& painter, const Frame& frame, int widthPx, int heightPx, float scale, bool& works) {
  if (painter.frame(frame)) return true;
  works = painter.init(widthPx, heightPx, scale);
  return false;
}

// The hold wins over everything, even the 25-second limit: with a hold of 30 the answer at 26 is
// still false. Past the hold, 25 seconds end the splash whether ready or not.
bool finishDue(double elapsed, double holdSeconds, bool ready, double leastSeconds) {
  if (elapsed < holdSeconds) return false;
  return (ready && elapsed >= leastSeconds) || elapsed >= 25;
}

// The step never goes back: with 2 shown and the views not ready it stays 2. Until the engine is
// up, `viewsReady` is not looked at.
int startupStep(int shown, const StartupStage& stage) {
  if (!stage.engineUp) return shown;
  if (!stage.viewsReady) return std::max(shown, 1);
  return std::max(shown, 2);
}

// The first call fixes the zero point of `elapsed`, so the animation starts at 0 however long
// opening the window took.
Frame Timeline::frameAt(double t) {
  if (firstPaint < 0) firstPaint = t;
  Frame f;
  f.elapsed = static_cast<float>(t - firstPaint);
  f.fadeOut = fadeStart >= 0 ? static_cast<float>(t - fadeStart) : -1.f;
  f.status = status;
  f.version = version;
  f.statusAge = static_cast<float>(t - statusChange);
  f.progress = displayed;
  f.barVisibility = visibility;
  return f;
}

}  // namespace splash

Splash::Splash() : state_(std::make_unique<splash::SplashState>()) {}

Splash::~Splash() { close(); }

void Splash::start(const std::string& version, bool background, bool light) {
  splash::SplashState& st = *state_;
  // A thread that ended by itself stays joinable until close(), so a second start before that does
  // nothing; assigning over a joinable thread would terminate the program.
  if (st.running.load() || st.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.version = version;
  }
  st.background = background;
  st.light = light;
  st.startTime = sys::realClock().nowNs();
  // The splash thread talks to the X server beside the main window's own connection.
  static const bool threadsReady = XInitThreads() != 0;
  (void)threadsReady;
  // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
  // had already given up.
  st.running.store(true);
  try {
    // A value beginning with 1 takes the same path as a real failure to create the thread.
    const char* fail = std::getenv("TAVONEL_SPLASH_NO_THREAD");
    if (fail && fail[0] == '1') throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    st.thread = std::thread(splash::splashThread, &st);
  } catch (const std::system_error& e) {
    // Start-up goes on without a splash rather than stopping, and nothing waits for one.
    st.running.store(false);
    logWarn(std::string("splash: the splash thread could not start (") + e.what() + "); starting without it");
  }
}

void Splash::setStatus(const std::string& text, float fraction) {
  splash::SplashState& st = *state_;
  std::lock_guard<std::mutex> lock(st.mutex);
  if (!text.empty() && !st.finishing) st.status = text;
  // The fraction becomes percent and never falls: 0.4 stores 40 and a later 0.3 leaves it. Empty
  // text updates the progress alone.
  st.progress = std::max(st.progress, std::clamp(fraction, 0.f, 1.f) * 100);
}

// Only records the request and returns; the thread notices it at its next step.
void Splash::finish(const std::string& text) {
  splash::SplashState& st = *state_;
  std::lock_guard<std::mutex> lock(st.mutex);
  st.finalText = text;
  st.finishing = true;
}

double Splash::elapsedSeconds() const {
  // Time keeps counting after the thread has ended by itself, until close() has joined it; from
  // then on, as before the start, the answer is 0.
  if (!state_->running.load() && !state_->thread.joinable()) return 0;
  return (sys::realClock().nowNs() - state_->startTime) / 1e9;
}

// Waits for the thread, which checks the flag once per frame. The join must come before `state_`
// is destroyed, since the thread works on it through a plain pointer. Calling it again, or without
// a start, is harmless.
void Splash::close() {
  state_->stopRequested.store(true);
  if (state_->thread.joinable()) state_->thread.join();
  state_->running.store(false);
}

}  // namespace tavonel
