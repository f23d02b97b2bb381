// The start-up demo: the shell services in the order the program starts them (log, desktop
// notifications, crash handlers and the previous crash, the splash with its progress reports, the
// main window made hidden), then a frame loop that finishes the splash and shows the main window
// once it has closed, and the orderly shutdown. It prints what happens as lines on its output:
//   splash:started / splash:frames <n> / splash:closed / window:shown / notice:<id> / bye
// TAVONEL_SPLASH_HOLD keeps the splash up at least that many seconds; TAVONEL_CRASH_TEST=1 makes the
// access violation of the crash test once the window has run for 5 seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/services/splash/splash.h"
#include "app/shell/crash.h"
#include "app/shell/data_folder.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/sysnotify.h"
#include "app/window/main_window.h"

namespace {
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}
}  // namespace

int main() {
  using namespace tavonel;
  const auto dataDir = setUpDataFolder();
  openLog(logFileIn(dataDir));
  logInfo("Tavonel 3.0.2 starting");
  sysnotify::registerApp("tavonel", "Tavonel", (exeFolder() / "assets" / "branding" / "windowLogo.png").string());
  installCrashHandlers(dataDir / "crashes");
  if (isDevelopmentDataFolder(dataDir)) installFirstChanceLogging();
  const auto previous = takePreviousCrashReport(dataDir / "crashes");
  if (!previous.empty()) logWarn("the previous run crashed; report " + previous.string());

  platform::NativeHost host;
  host.start("3.0.2", false);
  say("splash:started");
  host.setStatus("Loading configuration\u2026", 0.08f);
  // Start-up work on the interface thread; the splash keeps animating on its own. (The count starts
  // at the splash's first frame, which may take a moment on a busy machine.)
  for (int i = 0; i < 1000 && host.splash.isRunning() && host.splash.paintedFrames() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const uint64_t before = host.splash.paintedFrames();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  say("splash:frames " + std::to_string(host.splash.paintedFrames() - before));

  host.setStatus("Starting the switcher\u2026", 0.20f);
  MainWindow window;
  if (!window.create("Tavonel", 1600, 900, false)) {
    host.splash.close();
    logError("Direct3D 11 could not start");
    return 1;
  }
  platform::NativeDialogs dialogs;
  host.setStatus("Starting the video engine\u2026", 0.55f);
  Notices notices;
  if (!previous.empty())
    postNotice(notices, {"crash", 2, "Tavonel closed unexpectedly",
                         "Your last session was restored. A crash report was saved:\n" + previous.string(), 20, -1,
                         ""});
  for (const auto& n : notices) say("notice:" + n.id);

  const char* holdText = std::getenv("TAVONEL_SPLASH_HOLD");
  const double hold = holdText ? std::atof(holdText) : 0;
  const char* crash = std::getenv("TAVONEL_CRASH_TEST");
  const bool crashTest = crash && crash[0] == '1';
  const auto loopStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shownAt;
  int reported = 0;
  bool finished = false;
  std::vector<std::string> dismissed;
  std::string noticeAction;
  const float clear[4] = {0.05f, 0.07f, 0.09f, 1};
  while (window.pump()) {
    if (window.takeCloseRequest()) break;
    const double t = seconds(loopStart);
    if (host.splash.isRunning() && !finished) {
      if (reported == 0 && t > 0.3) host.setStatus("Loading graphics\u2026", 0.75f), reported = 1;
      if (reported == 1 && t > 0.8) host.setStatus("Restoring your workspace\u2026", 0.9f), reported = 2;
      const double elapsed = host.splash.elapsedSeconds();
      if (reported == 2 && elapsed >= std::max(6.0, hold)) {
        host.splash.finish("Ready");
        finished = true;
      }
    }
    if (!host.splash.isRunning() && !window.wasShown()) {
      say("splash:closed");
      window.show();
      shownAt = std::chrono::steady_clock::now();
      say("window:shown");
    }
    dialogs.refreshInputDialogs(0);
    if (sysnotify::deliverNotices(notices, dismissed, noticeAction)) window.bringToFront();
    window.clearBackBuffer(clear);
    window.present(1);
    if (window.wasShown()) {
      if (crashTest && seconds(shownAt) > 5) forceAccessViolation();
      if (!crashTest && seconds(shownAt) > 1) break;
    }
  }

  logInfo("Tavonel native closing");
  dialogs.closeAll();
  host.destroyWindows();
  host.splash.close();
  window.teardown();
  sysnotify::stop();
  closeLog();
  say("bye");
  return 0;
}
