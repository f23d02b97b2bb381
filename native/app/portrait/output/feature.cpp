/*
 * Runs the portrait output as one step of the LiveServices phase. The step gathers settings,
 * recording and stream state, Program's input, face results and sound levels into a
 * PortraitFrameIn, gives it to runPortraitControl, and passes the result on to app state, notices,
 * face analysis and the renderer page. The on-air guard runs first because it can change the
 * settings document that the rest reads. PortraitControl and CardsSent are kept by the host and
 * carry state from frame to frame.
 */
#include "app/portrait/output/feature.h"
#include "app/portrait/output/actions.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/services/portrait/portrait.h"
#include "app/services/recording/recording.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/services/streaming/streaming.h"
#include "app/services/splash/splash.h"
#include "sys/clock.h"

namespace tavonel::portrait {

namespace {

// The watched sound's meters, as the punch-in reads them.
std::pair<float, float> meters(const AppState& app, const std::string& source) {
  const auto [kind, which] = punchMeterOf(source);
  if (kind == "master") return {app.programLevelL, app.programLevelR};
  if (kind == "bus") {
    if (which.empty()) return {0.f, 0.f};
    // The bus letter picks the row ('C' - 'A' is 2), so punchMeterOf must give a letter that
    // busMeters has a row for. Levels are held in thousandths: 500 becomes 0.5.
    const auto& m = app.busMeters[size_t(which[0] - 'A')];
    return {float(m[0]) / 1000, float(m[1]) / 1000};
  }
  // Inputs are searched before mixer channels, so an id found in both reads the input's level. An
  // id found in neither reads as silence.
  for (const Input& in : app.inputs)
    if (in.id == which) return {in.levelL, in.levelR};
  const auto it = app.channelStatus.find("ch:" + which);
  return it == app.channelStatus.end() ? std::pair<float, float>{0.f, 0.f}
                                       : std::pair<float, float>{it->second.meterLeft, it->second.meterRight};
}

// What Program's page of the renderer was last told of the 9:16 cards.
struct CardsSent {
  std::string key;
  // Readiness as of the previous frame; going from false to true marks a new page and makes the
  // cards go out again.
  bool pageReady = false;
};

// The portrait window's line, worked out only while a window shows it.
void writeWindowStatus(platform::NativeDialogs* dialogs, const nlohmann::json& settings,
                       const recording::RecordingRuntime* rec, const streaming::GoLive* live) {
  if (!dialogs || !dialogs->portraitOpen()) return;
  PortraitWindowFacts facts;
  const nlohmann::json& destinations = memberOrNull(settings, "destinations");
  if (destinations.is_array())
    for (const nlohmann::json& d : destinations)
      if (d.is_object() && isPortraitDestination(d)) facts.destinations.push_back(streaming::destinationName(d));
  facts.streamRuns = live && live->portraitRunning();
  // The order matters: live is only dereferenced once streamRuns has shown that it is not null.
  // The recording lines below use the same pattern.
  facts.streamLive = facts.streamRuns && live->portraitLive();
  facts.recordingRuns = rec && rec->portraitStatus().isActive();
  facts.recordingPaused = facts.recordingRuns && rec->portraitStatus().isPaused();
  facts.outputEnabled = readPortraitSettings(memberOrNull(settings, "portrait")).enabled;
  dialogs->setPortraitStatus(portraitWindowStatus(facts));
}

void portraitStep(PortraitControl& c, CardsSent& cards, platform::NativeDialogs* dialogs,
                  host::HeldRequests<PunchIn>& punches, host::FrameView& f) {
  const recording::RecordingRuntime* rec = f.host.find<recording::RecordingRuntime>();
  const streaming::GoLive* live = f.host.find<streaming::GoLive>();
  const bool recordingRuns = rec && rec->portraitStatus().isActive();
  const bool streamRuns = live && live->portraitRunning();

  // A failed save is only logged; the guarded document stays in memory and this frame goes on with
  // it.
  if (guardPortraitOnAir(f.settings.document, recordingRuns, streamRuns)) {
    postNotice(f.app.notices, "", 2, kOnAirTitle, kOnAirBody, 8);
    if (!f.settings.save()) logWarn("settings could not be saved: " + f.settings.lastError);
  }
  writeWindowStatus(dialogs, f.settings.document, rec, live);

  PortraitFrameIn in;
  in.engineReady = f.engine.isReady();
  in.settings = &f.settings.document;
  in.recordingRuns = recordingRuns;
  in.streamRuns = streamRuns;
  const AppState& app = f.app;
  // With no valid Program index, programId and programSettings keep their defaults.
  if (app.programIndex >= 0 && size_t(app.programIndex) < app.inputs.size()) {
    const Input& p = app.inputs[size_t(app.programIndex)];
    in.programId = p.id;
    in.programSettings = &p.settings;
  }
  in.width = f.format().width;
  in.height = f.format().height;
  in.nowMs = f.t * 1000;
  in.trackNowMs = sys::realClock().nowMs();
  FaceResults* faces = f.host.find<FaceResults>();
  // trackedId still holds the choice from before this frame's control run. The input to analyse is
  // handed over after that run, so its results are read in a later frame at the earliest.
  if (faces && !c.trackedId.empty()) in.faces = faces->latest(c.trackedId);
  in.levels = [&app](const std::string& source) { return meters(app, source); };
  // Several requests in one frame merge into one flag of each kind; a test and a real punch-in can
  // both be set.
  for (const PunchIn& p : punches.take(f.app.requests)) (p.test ? in.punchTryRequested : in.punchRequested) = true;

  EngineClient& engine = f.engine;
  const PortraitFrameOut out = runPortraitControl(
      c, in, [&engine](const nlohmann::json& cmd) { engine.send(cmd); }, [](const std::string& line) { logInfo(line); });
  f.app.punchInUnderWay = out.punchUnderWay;
  f.app.punchWatchedLevel = static_cast<float>(out.punchLevel);
  if (out.punchRefused) postNotice(f.app.notices, "", 2, kPunchOffTitle, "", 5);
  if (faces) faces->analyse(out.trackedInput);
  // The portrait monitor shares the Program area while the output is in use and its pictures come.
  f.app.portraitShown = out.active && engine.portraitTexture() != nullptr;

  // The cards go to the page again whenever it is new (a renderer start or restart).
  renderer::Renderer& shared = f.host.service<renderer::Renderer>();
  renderer::RendererSection* bridge = &shared.bridge;
  renderer::GfxViews* gfx = &shared.client;
  const bool pageReady = bridge && gfx && bridge->ready();
  if (pageReady)
    if (auto m = portraitCardsPost(f.settings.document, out.active, out.portraitWidth, out.portraitHeight, cards.key,
                                   !cards.pageReady))
      gfx->post(*m, false);
  // Stored even when the page is not ready, so that the next ready frame counts as a new page.
  cards.pageReady = pageReady;
}

}  // namespace

void install(host::FeatureHost& host) {
  PortraitControl& c = host.keep<PortraitControl>();
  addActions(host.actions());
  CardsSent& cards = host.keep<CardsSent>();
  // After the recordings and Go Live have started or ended their portrait runs this frame.
  platform::NativeDialogs* dialogs = host.objects().dialogs;
  auto& punches = host.held<PunchIn>(host::Phase::LiveServices);
  // The step holds references, so c, cards and punches must stay at the same address for as long
  // as it can run.
  host.step(host::Phase::LiveServices, [&c, &cards, dialogs, &punches](host::FrameView& f) {
    portraitStep(c, cards, dialogs, punches, f);
  });
  // A starting engine has been told nothing yet, so the record of what was sent is reset.
  host.on(host::Lifecycle::EngineStarting, [&c](host::FrameView&) {
    forgetPortraitSent(c);
    c.monitorSent = false;
  });
}

}  // namespace tavonel::portrait
