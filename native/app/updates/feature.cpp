/*
 * Connects the updater to the host once at start; everything after that runs in callbacks. The
 * host keeps the `Updater` and `Runtime`, and the frame step, the "manual:" requests and the
 * shutdown handler share them by reference. Presses on the About page arrive as posted requests,
 * become flags in `Runtime`, and are served in the same step. `frameIO` gives the update code its
 * access to the current frame.
 */
#include "app/updates/feature.h"

#include <cstdlib>

#include "app/host/host.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "app/shell/relaunch.h"
#include "app/pages/page_host.h"
#include "app/updates/about_section.h"
#include "app/updates/install.h"
#include "app/updates/runtime.h"
#include "app/updates/whatsnew_page.h"

namespace tavonel::updates {

namespace {

// An unset variable and an empty one both read as "", so switches that count by mere presence call
// `getenv` directly.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The callbacks hold `f` by reference, so the result must not be kept beyond the frame it was
// built for.
FrameIO frameIO(host::FrameView& f, const std::string& version) {
  FrameIO io{f.app, f.settings.document};
  io.now = f.t;
  io.version = version;
  io.exeFolder = f.setup.exeFolder;
  // Presence alone counts: in a test copy even an empty TAVONEL_UPDATE_CHECK turns the checks on.
  io.autoChecks = !f.setup.testCopy || std::getenv("TAVONEL_UPDATE_CHECK") != nullptr;
  io.testCopy = f.setup.testCopy;
  io.sampleWhatsNew = env("TAVONEL_WHATSNEW_UPDATE");
  io.windowShown = f.splashDone;
  io.save = [&f] {
    if (!f.settings.save()) logWarn("[update] settings could not be saved: " + f.settings.lastError);
  };
  io.openPage = [&f](const std::string& id) { f.host.openPage(id); };
  io.closePage = [&f](const std::string& id) { f.host.closePage(id); };
  io.pageOpen = [&f](const std::string& id) { return f.host.isPageOpen(id); };
  io.request = [&f](const std::string& r) { f.host.dispatch(r, f); };
  io.quit = [&f] {
    if (f.quit) *f.quit = true;
  };
  io.logInfo = [](const std::string& t) { logInfo(t); };
  io.logWarn = [](const std::string& t) { logWarn(t); };
  io.logError = [](const std::string& t) { logError(t); };
  return io;
}

}  // namespace

void install(host::FeatureHost& host) {
  host.pages().add({.id = "whatsnew", .title = "What's new — Tavonel", .width = 600, .height = 520,
                    .maximizable = false, .minWidth = 480, .minHeight = 380});
  // These references are captured by callbacks that run long after this function returns, so the
  // objects belong to the host and not to this scope.
  Updater& updater = host.keep<Updater>();
  Runtime& runtime = host.keep<Runtime>();
  const FrameSetup& start = host.start();
  const bool allowed = std::getenv("TAVONEL_UPDATER_TEST") != nullptr || !isDevelopmentCopy(start.exeFolder);
  std::string version = start.version;
  if (allowed && !env("TAVONEL_UPDATER_VERSION").empty()) version = env("TAVONEL_UPDATER_VERSION");
  updater.configure(start.dataFolder, version, allowed, [](const std::string& line) { logInfo(line); });
  // Comes after `configure`, which hands the updater its data folder and version.
  updater.checkLastInstall();

  host.pages().body("whatsnew", drawWhatsNew);
  ui::PageExtension about;
  about.section = [](ui::HtmlPage&, ui::PageContext& ctx, const std::string& id, float width) {
    // False leaves every other block of the settings page alone; only "aboutUpdate" is drawn here.
    if (id != "aboutUpdate") return false;
    drawAboutUpdate(ctx, width);
    return true;
  };
  host.pages().extend("settings", about);
  auto& checks = host.held<UpdateCheck>(host::Phase::LiveServices);
  auto& downloads = host.held<UpdateDownload>(host::Phase::LiveServices);
  host.step(host::Phase::LiveServices, [&updater, &runtime, &checks, &downloads, version](host::FrameView& f) {
    // The flags are set before `serveUpdates` runs, so a press taken in this frame is already
    // visible to it.
    if (checks.takeAny(f.app.requests)) runtime.checkAsked = true;
    if (downloads.takeAny(f.app.requests)) runtime.downloadAsked = true;
    FrameIO io = frameIO(f, version);
    serveUpdates(runtime, updater, io);
    takeManual(runtime, io);
  });
  // Requests come outside the frame step, so this builds a `FrameIO` of its own from the frame it
  // is given.
  host.request("manual:", [&runtime, version](const std::string& topic, host::FrameView& f) {
    FrameIO io = frameIO(f, version);
    serveManual(runtime, io, topic, platform::manual::Options{"", f.setup.exeFolder});
  });
  // An update waiting when the program closes is unpacked now and taken at the next start, unless
  // the last install did not finish (the operator then installs it from the prompt).
  host.on(host::Lifecycle::ShutDown, [&updater, &runtime](host::FrameView&) {
    // The order matters: an install already started is not started again, and `install` runs only
    // if `installOnExit` agrees. The flag is set only when `install` returns true, and the
    // relaunch below depends on it.
    if (!runtime.installStarted && updater.installOnExit() && updater.install(false, false)) runtime.installStarted = true;
    // "Restart and update": the program starts again once this run has let everything go.
    if (runtime.installStarted && updater.relaunchAsked())
      requestRelaunch(relaunchTarget("/proc/self/exe", updater.dataFolder(), updater.status().version).string());
  });
}

}  // namespace tavonel::updates
