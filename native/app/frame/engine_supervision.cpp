/*
 * Keeps the video engine process running and configured from the frame loop. startFirstEngine
 * launches it once; after that superviseEngine is given the clock time and turns an exit into a
 * timed restart, waits for the engine to be ready, sends it the opening commands and watches that
 * it keeps ticking. EngineSupervision carries the state from call to call, so a start, its
 * readiness and its handshake may fall in different calls. keepEngineSettings works beside this
 * and sends the fit mode again after the engine has been away.
 */
#include "app/frame/engine_supervision.h"
#include "app/shell/notice.h"
#include "app/shell/safe_mode.h"
#include "app/frame/frame.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel {

namespace {

constexpr double kFirstRestartDelay = 1.5;
constexpr double kHistorySpan = 60;
// Counts start attempts, not exits. With attempts at 0, 20 and 40 s, an exit at 50 s finds three
// and gives up; an exit at 61 s has dropped the first, finds two and restarts.
constexpr size_t kAttemptsInSpan = 3;
constexpr int kStartTries = 2;  // a third failure gives up
// An engine that runs but has ticked for none of this long is stuck (stopped, swapping, a blocked
// device): Program is frozen and the operator must be told.
constexpr double kSilentTicks = 2;

// Decides whether an exit leads to a restart, but starts nothing itself: it sets restartAt and
// superviseEngine acts on it in a later call.
void handleExit(EngineSupervision& s, SupervisedEngine& e, double t) {
  // Recorders and streams cannot outlive the engine that fed them.
  if (e.engineStopped) e.engineStopped("the video engine stopped");
  while (!s.restartHistory.empty() && t - s.restartHistory.front() > kHistorySpan) s.restartHistory.pop_front();
  abandonTbar(e.app);
  if (s.restartHistory.size() < kAttemptsInSpan) {
    s.restartPending = true;
    s.restartTries = 0;
    s.restartAt = t + kFirstRestartDelay;
    postNotice(e.app.notices, "engine", 3, "The video engine stopped \xE2\x80\x94 restarting it",
               "Engine exit code " + std::to_string(e.engine.exitCode()) +
                   ". Inputs it was playing are reopened when it is back.",
               0);
  } else {
    logError("the engine keeps stopping; not restarting it again");
    postNotice(e.app.notices, "engine", 3, "The video engine keeps stopping",
               "Save your work and restart Tavonel. The log has the details.", 0);
    s.restartPending = false;
  }
}

// Makes one try at starting. After a failed first try the next comes 3 s later, after the second
// 4.5 s, and a failed third ends the restart.
void startAttempt(EngineSupervision& s, SupervisedEngine& e, double t) {
  s.restartTries += 1;
  s.restartHistory.push_back(t);
  logWarn("restarting the engine (try " + std::to_string(s.restartTries) + ")");
  // What was learned from the old process must go before the new one starts; with handshakeDone
  // still set, the new engine would never get its opening commands.
  s.handshakeDone = false;
  s.gpuAdapterLogged = false;
  if (e.forgetEngineState) e.forgetEngineState();
  // Zero means no attempt is due, so superviseEngine does not start a second one while this engine
  // is getting ready. Only a failed start sets a new time below.
  s.restartAt = 0;
  setEngineDecodeEnvironment(s, e.engine, e.safeMode);
  if (e.engine.start(e.enginePath, e.format.width, e.format.height)) return;
  logError("the engine did not start again: " + e.engine.status());
  if (s.restartTries > kStartTries) {
    s.restartPending = false;
    postNotice(e.app.notices, "engine", 3, "The video engine could not restart",
               e.engine.status() + "\nSave your work and restart Tavonel.", 0);
  } else {
    s.restartAt = t + kFirstRestartDelay * (s.restartTries + 1);
  }
}

bool saidNotResponding(const AppState& app) {
  return std::any_of(app.notices.begin(), app.notices.end(),
                     [](const Notice& n) { return n.id == kEngineNotRespondingNotice; });
}

void answered(SupervisedEngine& e) {
  if (saidNotResponding(e.app)) dismissNotice(e.app.notices, e.app.dismissedNotices, kEngineNotRespondingNotice);
}

// Each Program monitor frame and each second's switcher figures is a tick heard; the count is watched
// on the interface clock, so a frame loop that was held up itself reads what arrived meanwhile first.
void watchTicks(EngineSupervision& s, SupervisedEngine& e, double t) {
  // Time spent not ready is no silence: the baseline moves along with the clock.
  if (!e.engine.isReady()) {
    s.ticksHeard = 0;
    s.tickHeardAt = t;
    s.notResponding = false;
    answered(e);
    return;
  }
  const uint64_t heard = e.engine.switcherStats().events + e.engine.pictureSerials().program;
  // Any difference counts as a tick, not just a rise, so a count that starts over is heard too.
  if (heard != s.ticksHeard) {
    if (s.notResponding) logInfo("the video engine answers again");
    s.ticksHeard = heard;
    s.tickHeardAt = t;
    s.notResponding = false;
    answered(e);
    return;
  }
  // An engine still starting has not ticked yet: nothing to miss.
  if (heard == 0 || s.notResponding || t - s.tickHeardAt < kSilentTicks) return;
  s.notResponding = true;
  logWarn("the video engine has not ticked for " + std::to_string(static_cast<int>(t - s.tickHeardAt)) + " s");
  postNotice(e.app.notices, kEngineNotRespondingNotice, 2, "The video engine is not responding",
             "Program is frozen until it answers again.", 0);
}

void handshake(EngineSupervision& s, SupervisedEngine& e) {
  s.handshakeDone = true;
  e.engine.send(cmdPreviews());
  e.engine.send(cmdSwitcherStart(e.format.fpsNum, e.format.fpsDen));
  e.engine.send(cmdMonitorTextures());
  e.engine.send(cmdThumbTextures());
}

}  // namespace

void abandonTbar(AppState& app) {
  app.tbarTarget = -1;
  app.tbarPosition = 0;
}

// Must run before the engine's start, as both callers do; decodeSafeMode keeps the mode that was
// chosen for it.
void setEngineDecodeEnvironment(EngineSupervision& s, EngineClient& engine, bool safeMode) {
  s.decodeSafeMode = safeMode;
  if (safeMode)
    engine.setStartEnvironment({{"TAVONEL_ENGINE_GPU_DECODE", "0"}, {"TAVONEL_ENGINE_HWACCEL", "0"}}, {});
  else
    engine.setStartEnvironment({}, {"TAVONEL_ENGINE_GPU_DECODE", "TAVONEL_ENGINE_HWACCEL"});
}

// Call it when the engine is no longer ready: superviseEngine takes a pending restart with a ready
// engine as finished. The attempt still counts in restartHistory.
void scheduleQuietRestart(EngineSupervision& s, double t) {
  s.restartPending = true;
  s.quietRestart = true;
  s.restartTries = 0;
  s.restartAt = t;
}

void superviseEngine(EngineSupervision& s, SupervisedEngine& e, double t) {
  if (e.engine.takeExited()) handleExit(s, e, t);
  if (s.restartPending && !e.engine.isReady() && s.restartAt > 0 && s.restartAt <= t) startAttempt(s, e, t);
  // A restart ends when the engine is ready, not when start() returns, so restartPending stays set
  // in between.
  if (s.restartPending && e.engine.isReady()) {
    s.restartPending = false;
    logInfo("engine restarted");
    dismissNotice(e.app.notices, e.app.dismissedNotices, "engine");
    if (!s.quietRestart) {
      postNotice(
          e.app.notices, "", 2, "Video engine",
          "The video engine restarted. Inputs it was playing are back, and recordings and streams that were on "
          "go on by themselves.",
          10);
    }
    s.quietRestart = false;
  }
  // Outside the restart branch because the first start needs the handshake too.
  if (e.engine.isReady() && !s.handshakeDone) handshake(s, e);
  watchTicks(s, e, t);
}

void keepEngineSettings(EngineSupervision& s, EngineClient& engine, const nlohmann::json& settings) {
  if (!engine.isReady()) {
    // Forgetting the mode makes the next ready engine get it again, even if the setting has not
    // changed.
    s.lastFitMode.clear();
    return;
  }
  std::string mode = "fill";
  if (settings.is_object()) {
    const auto video = settings.find("video");
    if (video != settings.end() && video->is_object()) mode = jsonStringOr(*video, "fitMode", "fill");
  }
  if (mode != s.lastFitMode) {
    engine.send(cmdFitMode(mode));
    s.lastFitMode = mode;
    logInfo("pictures that are not 16:9: " + mode);
  }
  // The adapter name may still be empty when the engine is ready, so this is tried on each call
  // until there is one to log.
  if (!s.gpuAdapterLogged && !engine.adapter().empty()) {
    s.gpuAdapterLogged = true;
    // The engine names its adapter in the form its peers match on the wire, with the Windows graphics
    // interface it stands in for; the log says what runs here.
    std::string adapter = engine.adapter();
    if (constexpr std::string_view wire = " (D3D11)"; adapter.ends_with(wire)) adapter.resize(adapter.size() - wire.size());
    logInfo("GPU: " + adapter);
  }
}

void startFirstEngine(Frame& f) {
  FrameContext& c = f.c;
  setEngineDecodeEnvironment(f.s.engine, c.engine, c.safeMode.active);
  if (!c.setup.enginePresent) {
    logError("engine not found in " + c.setup.engineFolder);
    return;
  }
  c.engine.start(c.setup.enginePath, c.setup.format.width, c.setup.format.height);
  if (!c.safeMode.active) return;
  Notice n;
  // An id of its own, so the dismissal of "engine" after a restart leaves this notice standing.
  n.id = "gpu-safe";
  n.level = 2;
  n.title = "GPU safe mode: video is decoded on the processor";
  n.body = "The graphics driver reset twice recently, so hardware video decoding is off for a day. This makes the "
           "processor much busier. If the driver is fine now (updated, or it was a one-off), turn safe mode off.";
  n.button = "Turn off safe mode";
  postNotice(c.app.notices, std::move(n));
}

}  // namespace tavonel
