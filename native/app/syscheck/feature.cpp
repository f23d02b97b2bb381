/*
 * Ties the system check to the host: it registers the page, the requests that open it and press
 * its buttons, a step at the live services and a stop on closing. A button does no work itself.
 * Its request sets a flag in app.systemCheck, and the step hands that state, with the frame's
 * engine, format and settings values, to runSystemCheckFrame. The check's runtime and the page's
 * state are kept by the host, because the registered callbacks hold references to them.
 */
#include "app/syscheck/feature.h"

#include <cmath>
#include <ctime>
#include <filesystem>

#include "app/host/host.h"
#include "app/pages/registry.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/services/splash/splash.h"
#include "app/shell/fonts.h"
#include "app/shell/log.h"
#include "app/services/streaming/streaming.h"
#include "app/syscheck/page.h"
#include "app/syscheck/runtime.h"

namespace tavonel::syscheck {

namespace {

// gmtime_r fills a tm of our own, so no static buffer is shared with other threads. The text has
// 20 characters, as in 1970-01-01T00:00:00Z, and fits the 32 bytes with its end mark.
std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &t);
  return b;
}

// Takes the folder from the path the next recording would get, so the drive test measures where
// recordings go. The callback answers false for any name, and the file name is dropped here
// anyway.
std::string nextRecordingFolder(const nlohmann::json& settings) {
  const std::string next = recording::recordingFilePath(settings, recording::userProfileFolder(), std::time(nullptr),
                                                        [](const std::string&) { return false; }, "");
  return std::filesystem::path(next).parent_path().string();
}

// The page's and the window's buttons: one-frame flags the check's step takes up.
void checkRequest(AppState& app, const std::string& x) {
  auto& sc = app.systemCheck;
  if (x == "run") sc.run = true;
  else if (x == "upload") sc.upload = true;
  else if (x == "copy") sc.copy = true;
  else if (x == "fix:power") sc.fixPower = true;
  else if (x == "fix:gpuSched") sc.fixGpuScheduling = true;
  else if (x.rfind("apply", 0) == 0) {
    sc.apply = true;
    // "apply" or "apply:" alone means no payload, hence the length test before substr(6) cuts the
    // six characters off. Text that is not JSON comes back as discarded instead of throwing and is
    // also turned into null.
    sc.applyPayload = x.size() < 7 ? nlohmann::json(nullptr) : nlohmann::json::parse(x.substr(6), nullptr, false);
    if (sc.applyPayload.is_discarded()) sc.applyPayload = nullptr;
  }
}

}  // namespace

void install(host::FeatureHost& host) {
  Runtime& r = host.keep<Runtime>();
  PageState& page = host.keep<PageState>();
  host.pages().body("syscheck", [&page](ui::PageContext& ctx) { drawSysCheck(page, ctx); });
  host.request("action:sc:", [](const std::string& x, host::FrameView& v) { checkRequest(v.app, x); });
  for (const char* key : {"syscheck", "settings:syscheck"})
    host.request(key, [](const std::string&, host::FrameView& v) { v.host.openPage("syscheck"); });
  platform::NativeDialogs* dialogs = host.objects().dialogs;
  host.step(host::Phase::LiveServices, [&r, dialogs](host::FrameView& f) {
    const bool open = f.host.isPageOpen("syscheck");
    const bool windowOpen = dialogs && dialogs->systemCheckOpen();
    // Idle: no page, no window, no check or upload under way, and the page was not open before
    // either. Requests left over are cleared here, so an old press cannot start something when the
    // page opens later.
    if (!open && !windowOpen && !r.wasOpen && !r.check.running() && !r.uploadRunning) {
      f.app.systemCheck = AppState::SystemCheckRequests{};
      return;
    }
    const EngineSwitcherStats& stats = f.engine.switcherStats();
    CheckFrame c{f.app, f.settings.document};
    c.t = f.t;
    c.pageOpen = open;
    c.engineExpected = f.setup.enginePresent;
    // Ready also waits for the first statistics, since renderMs is read from them.
    c.engineReady = f.engine.isReady() && stats.received;
    c.renderMs = stats.renderMs;
    c.width = f.format().width;
    c.height = f.format().height;
    c.fps = f.format().rate();
    c.ffmpeg = f.ffmpeg();
    c.recordFolder = nextRecordingFolder(f.settings.document);
    c.neededKbps = streaming::neededUploadKbps(f.settings.document);
    c.destinations = streaming::enabledDestinations(f.settings.document);
    c.parts.segmenter = f.app.segmenterStarted;
    c.parts.whisperServer = f.app.speechStatus.whisperPresent;
    // Holds the frame by reference, so it may be called only during this step.
    c.save = [&f] {
      if (f.settings.save()) return true;
      logWarn("system check: settings not saved: " + f.settings.lastError);
      return false;
    };
    c.copy = [](const std::string& text) { copyToClipboard(text); };
    c.windowOpen = windowOpen;
    if (dialogs)
      c.window = [dialogs](const std::string& status, const std::string& report, bool running, bool done, bool powerFix,
                           bool gpuFix) { dialogs->setSystemCheck(status, report, running, done, powerFix, gpuFix); };
    c.now = utcNow;
    runSystemCheckFrame(r, c);
  });
  // A check under way runs an encoding test at full speed: on a busy machine that would hold up every
  // other part's close.
  host.on(host::Lifecycle::Closing, [&r](host::FrameView&) { r.check.stop(); });
}

}  // namespace tavonel::syscheck
