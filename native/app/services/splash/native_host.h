#pragma once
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
#include <array>
#include <functional>
#include <map>
#include <string>

#include "app/services/splash/native_dialogs.h"
#include "app/services/splash/splash.h"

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
