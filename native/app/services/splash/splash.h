#pragma once
// The splash as the rest of the program reaches it: the window shown from early start-up until the
// main window is ready, and the native host with its dialogs.
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The six native dialog slots over the main window (NativeDialogs), apart from the splash's host so
// the parts that only write a dialog's text need nothing of the splash's drawing. See native_host.h.
namespace tavonel::platform {

struct NativeDialogs;

struct NativeDialogSlot {
  NativeDialogs* holder = nullptr;
  int kind = 0;
  void* window = nullptr;  // null: closed
  int inputIndex = -1;
  std::string lastLog, portraitStatus;
  std::string status;  // the system-check window's status text
  // Its six buttons, in their order: run, upload, apply, power fix, GPU scheduling fix, copy.
  std::array<bool, 6> enabled{};
};

struct NativeDialogs {
  NativeDialogs();
  ~NativeDialogs();
  NativeDialogs(const NativeDialogs&) = delete;
  NativeDialogs& operator=(const NativeDialogs&) = delete;

  void closeSlot(NativeDialogSlot& slot);
  void closeAll();
  // Once per frame with the input count: drops a clip dialog whose input is gone.
  void refreshInputDialogs(size_t inputCount);
  bool portraitOpen() const { return slots[5].window != nullptr; }
  bool systemCheckOpen() const { return slots[4].window != nullptr; }
  void setPortraitStatus(const std::string& text);
  // The window that shows the portrait status (null: it closed); a new window starts without a text.
  void showPortraitWindow(void* window);
  const std::string& portraitStatus() const { return slots[5].portraitStatus; }
  // What the system-check window shows while it is open: the status line, the report (put into its
  // log box when it changed), and whether a check runs, a result is ready and each fix applies. With
  // the window closed (always, as nothing opens it) it does nothing; the check is the "syscheck" page.
  void setSystemCheck(const std::string& status, const std::string& report, bool running, bool done, bool powerFix,
                      bool gpuFix);

  std::array<NativeDialogSlot, 6> slots;
};

}  // namespace tavonel::platform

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

// The holders of the program's native windows: NativeDialogs keeps six dialog slots over the main
// window and NativeHost keeps named native windows, the start-up splash and a page-request callback.
// No part of the program opens a native dialog or a named window; the one slot in use is the
// portrait window's (slot 5), whose role the "Portrait & captions" page plays: while the page is open
// it is recorded there, so the portrait output's status line reaches it. The other slots stay closed
// and their refreshes return at once; shutdown still closes them all in the fixed order.
//
//   NativeHost::start (version, light)   shows the splash (a test copy's never takes the focus)
//   NativeHost::setStatus (text, fraction)
//   NativeHost::destroyWindows ()        at shutdown, before the engine stops
//   NativeDialogs::closeAll ()           at shutdown; slots close in the order 0, 1, 2, 3, 5, 4
//   levelText (fader) / markText (in, out)   the texts a clip dialog shows
// Interface thread only.
namespace tavonel::platform {

struct NativeHost {
  std::function<void(const std::string&)> requestPage;
  std::map<std::string, void*> namedWindows;
  Splash splash;

  ~NativeHost();
  void start(const std::string& version, bool light);
  void setStatus(const std::string& text, float fraction) { splash.setStatus(text, fraction); }
  void destroyWindows();
};

// "Level -inf dB" at silence, else "Level %.1f dB" of the fader position's gain.
std::string levelText(double gain);
// "No Mark In / Out (right-click the timeline to set them)" or "Mark In m:ss.ss  ·  Mark Out m:ss.ss|end".
std::string markText(double markIn, double markOut);

}  // namespace tavonel::platform
