#pragma once
// Starting the headless browser that draws the views: Debian's Chromium, driven over its DevTools pipe
// (commands on its descriptor 3, answers and events on its descriptor 4), with its own profile folder.
//
// Chromium's sandbox stays on. Chromium refuses to run its sandbox as root; there the sandbox is turned
// off and the caller is told so it can warn. Nothing that turns on Chromium's one-shot command mode (a URL,
// a window size or a background colour on its command line) is passed.
//
// TAVONEL_GFX_BROWSER names another browser program (test aid: a missing program).
#include <memory>
#include <string>
#include <vector>

#include "sys/process.h"
#include "sys/result.h"

namespace gfx {

inline constexpr const char* kDefaultBrowser = "/usr/lib/chromium/chromium";
// Each window of this browser loads its address bar's suggestion pages, for a bar nobody sees: with a
// window for each view, 7-10 s of processor time at every start. A name the browser does not know is
// passed over.
inline constexpr const char* kNoAddressBarPages =
    "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup";

struct Browser {
  std::unique_ptr<sys::Child> process;
  int toBrowser = -1;    // our end of its command pipe
  int fromBrowser = -1;  // our end of its event pipe
  std::string profile;   // the profile folder it runs with
  bool ownProfile = false;  // made for this run; removed at the end
  bool sandboxOff = false;
};

// The program that will be started (TAVONEL_GFX_BROWSER or the Debian path).
std::string browserProgram();
// The arguments after the program name.
std::vector<std::string> browserArguments(const std::string& profile, const std::string& logFile, bool sandboxOff,
                                          bool fakeMedia);
// Starts it; the log file (may be empty) receives the browser's own diagnostics.
sys::Result<Browser> startBrowser(const std::string& cacheFolder, const std::string& logFile);

// The files of a kept profile (its history, sessions, top sites, metrics) that hold the address of a
// program page with a link after its "#" (`pages` is that address up to the page's name, without the
// scheme: "host/app/"), as earlier versions opened the pages that need a token: removed, with the
// journals beside them, before the browser starts. Their paths below the profile, removed or not
// (`left` gets those that could not be); the browser's caches are not read.
std::vector<std::string> forgetPageLinks(const std::string& profile, const std::string& pages,
                                         std::vector<std::string>* left = nullptr);

}  // namespace gfx
