#pragma once
// The holders of the program's native windows: NativeDialogs keeps six dialog slots over the main
// window and NativeHost keeps named native windows, the start-up splash and a page-request callback.
// No part of the program opens a native dialog or a named window, so every slot stays closed and
// the per-frame refreshes return at once; shutdown still closes them all in the fixed order.
//
//   NativeHost::start (version, light)   shows the splash (a test copy's never takes the focus)
//   NativeHost::setStatus (text, fraction)
//   NativeHost::destroyWindows ()        at shutdown, before the engine stops
//   NativeDialogs::closeAll ()           at shutdown; slots close in the order 0, 1, 2, 3, 5, 4
//   levelText (fader) / markText (in, out)   the texts a clip dialog shows
// Interface thread only.
#include <array>
#include <functional>
#include <map>
#include <string>

#include "app/splash/splash.h"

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
  // What the system-check window shows while it is open: the status line, the report (put into its
  // log box when it changed), and whether a check runs, a result is ready and each fix applies. With
  // the window closed (always, as nothing opens it) it does nothing; the check is the "syscheck" page.
  void setSystemCheck(const std::string& status, const std::string& report, bool running, bool done, bool powerFix,
                      bool gpuFix);

  std::array<NativeDialogSlot, 6> slots;
};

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
