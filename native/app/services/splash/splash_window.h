#pragma once
// The splash: a small borderless window shown from early start-up until the main window is ready.
// It runs on a thread of its own, so it keeps animating while the interface thread loads settings,
// makes the main window and starts the engine. Start-up reports progress; when it reports the finish
// the splash completes its bar, fades out and closes itself.
//
//   start (version, background, light)  shows the window; a second start does nothing
//   setStatus (text, fraction)          a status line and a progress fraction 0..1 (never lowers)
//   finish (text)                       completes the bar with the text, fades out and closes
//   isRunning () / elapsedSeconds ()    the main window is shown once isRunning is false
//   close ()                            ends it at once (shutdown, or a failed start-up)
// Interface thread only; everything drawn is made and released on the splash thread.
//
// Without a display (no DISPLAY, or the X server refuses) there is no window and isRunning turns
// false at once. A thread that cannot start is logged and start-up goes on without a splash.
// Test aid: TAVONEL_SPLASH_NO_THREAD=1 makes the thread's start fail.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/splash/painter.h"

namespace tavonel {

namespace splash {

// What the interface thread shares with the splash thread.
struct SplashState {
  std::mutex mutex;
  std::string status = "Starting up\u2026";
  std::string version;
  std::string finalText;
  float progress = 0;  // percent, never decreases
  bool finishing = false;
  std::atomic<bool> running{false};
  std::atomic<bool> stopRequested{false};
  int64_t startTime = 0;  // steady clock, nanoseconds
  bool background = false;
  bool light = false;
  std::thread thread;
  std::atomic<uint64_t> paintedFrames{0};
  std::atomic<uint64_t> windowId{0};  // the X window while it exists
};

// The splash's progress, finish and fade-out, advanced once per frame from the shared values; no
// window needed, so the timing can be checked on its own.
struct Timeline {
  std::string status, version;
  double firstPaint = -1, statusChange = -100, finishNoticed = -1, completed = -1, fadeStart = -1;
  float displayed = 0, visibility = 0;

  // Takes the shared values at time t (seconds since start) with dt since the last frame.
  void step(SplashState& shared, double t, float dt);
  // True once the fade-out has run its course and the window is to close.
  bool done(double t) const { return fadeStart >= 0 && t - fadeStart >= 0.76; }
  Frame frameAt(double t);
};

// Draws one frame into the painter; true when it was drawn. A frame that fails builds the painter anew
// at once, with the same size and scale, and `works` then says whether it draws from now on.
bool paintFrame(Painter& painter, const Frame& frame, int widthPx, int heightPx, float scale, bool& works);

// Whether start-up ends the splash now, `elapsed` seconds after it started: never before the hold (the
// test aids' TAVONEL_SPLASH_HOLD, which keeps it up that long whatever else happens); then once start-up
// is `ready` and `leastSeconds` (6, or the test aids' shorter TAVONEL_SPLASH_LEAST) have passed, or in
// any case at 25 seconds, so a stuck start-up still shows its window.
bool finishDue(double elapsed, double holdSeconds, bool ready, double leastSeconds = 6);

// How far start-up has come, as the splash tells it: the engine is up (ready, or there is none to wait
// for), and the graphics renderer's views are ready (or there is nothing to wait for: the engine is not
// up, the renderer is not there or stopped before its views were, or 15 s have passed).
struct StartupStage {
  bool engineUp = false;
  bool viewsReady = false;
};
// The progress text due after `shown` (0 none yet, 1 "Loading graphics…", 2 "Restoring your
// workspace…"): 1 once the engine is up, 2 once the views are ready too; never backwards.
int startupStep(int shown, const StartupStage& stage);

}  // namespace splash

class Splash {
 public:
  Splash();
  ~Splash();
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  void start(const std::string& version, bool background, bool light);
  void setStatus(const std::string& text, float fraction);
  void finish(const std::string& text);
  double elapsedSeconds() const;
  bool isRunning() const { return state_->running.load(); }
  void close();

  // For tests: frames painted so far and the X window id (0 when none).
  uint64_t paintedFrames() const { return state_->paintedFrames.load(); }
  uint64_t windowId() const { return state_->windowId.load(); }

 private:
  std::unique_ptr<splash::SplashState> state_;
};

}  // namespace tavonel
