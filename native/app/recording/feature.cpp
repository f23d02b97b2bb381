#include "app/recording/feature.h"
#include "app/recording/actions.h"

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/platform/audio/audio_io.h"
#include "app/services/recording/recording.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"

namespace tavonel::recording {

namespace {

struct Recordings {
  RecordingRuntime recordings;  // the Program and portrait recorders
  ReplayRuntime replays;        // instant replay: the rolling buffers live in the data folder's "replay"
  IsoRecorder iso;              // isolated recordings of single inputs, alongside each Program recording
  IsoFrameState isoState;
};

RecordingStep recordingStep(host::FrameView& f) {
  return RecordingStep{f.app,  f.settings, f.engine, f.ffmpeg(), f.format().fpsNum, f.format().fpsDen, f.t,
                       f.engineHandshakeDone, f.engineRestartPending};
}

// The recordings' share of the engine's output events, after Go Live took its streams'.
void serveLiveEvents(Recordings& r, host::FrameView& f) {
  EngineClient& engine = f.engine;
  const auto send = [&engine](const nlohmann::json& c) { engine.send(c); };
  const auto sourceOpen = [&engine](const std::string& id) { return engine.isSourceOpen(id); };
  replayEngineEvents(r.replays, f.outputEvents, f.t);
  routeRecordingEvents(r.recordings, f.outputEvents);
  for (const nlohmann::json& e : f.outputEvents) r.iso.onEngineEvent(e, f.t);
  runReplayStep(r.replays, {f.app, f.settings.document, f.ffmpeg(), engine.isReady(), sourceOpen, send,
                            engine.adapter(), f.format().fpsNum, f.format().fpsDen, f.t});
  takeRecordingResults(r.recordings, recordingStep(f));
  runIsoStep(r.iso, r.isoState,
             {f.app, f.settings.document, f.ffmpeg(), engine.adapter(), f.format().fpsNum, f.format().fpsDen, f.t,
              r.recordings.program.isActive(), r.recordings.program.isRecording(),
              r.recordings.program.partStartTime(), sourceOpen, send});
  runProgramScreenshots(r.recordings, recordingStep(f));
}

}  // namespace

void install(host::FeatureHost& host) {
  Recordings& r = host.keep<Recordings>();
  r.recordings.recordTestFrom = -1;
  addActions(host.actions());
  host.provide(r.recordings);
  // A recording that a crash cut off is repaired first.
  r.recordings.dataFolder = host.start().dataFolder;
  r.recordings.program.repair(r.recordings.dataFolder, host.start().ffmpegPath);
  r.recordings.portrait.repair(r.recordings.dataFolder, host.start().ffmpegPath);
  r.replays.dataFolder = host.start().dataFolder;
  AppState& app = host.objects().app;
  r.iso.notify = isoNoticePoster(app.notices);

  // The isolated recordings' sound comes from the mixer's taps.
  host.step(host::Phase::Sound, [&r](host::FrameView& f) {
    platform::AudioIo* io = f.host.find<platform::AudioIo>();
    if (!io) return;
    feedIsoSound(
        r.iso, r.isoState, f.t, [io](std::vector<std::string> keys) { io->setSourceTapKeys(std::move(keys)); },
        [io](std::map<std::string, std::vector<float>>& out) { io->takeSourceTaps(out); });
  });
  host.step(host::Phase::Notices, [&r](host::FrameView& f) {
    if (takeRecordingNoticeAction(r.recordings, f.noticeAction, f.app.requests)) f.noticeAction.clear();
  });
  // The toggles and pauses asked go to the recording step, screenshots to the live services' step; one
  // asked after its step waits for the next frame's.
  auto& toggles = host.held<RecordToggle>(host::Phase::Recording);
  auto& pauses = host.held<RecordPause>(host::Phase::Recording);
  auto& shots = host.held<ProgramScreenshot>(host::Phase::LiveServices);
  host.step(host::Phase::Recording, [&r, &toggles, &pauses](host::FrameView& f) {
    for (const RecordToggle& t : toggles.take(f.app.requests)) {
      r.recordings.toggleAsked = true;
      r.recordings.askGraphics = r.recordings.askGraphics || t.askGraphics;
    }
    if (pauses.takeAny(f.app.requests)) r.recordings.pauseAsked = true;
    // The test aid's recording starts and stops at times counted from the show being up.
    if (r.recordings.recordTestFrom < 0 && host::showIsUp(f)) r.recordings.recordTestFrom = f.t;
    runRecordingControl(r.recordings, recordingStep(f));
  });
  host.step(host::Phase::LiveServices, [&r, &shots](host::FrameView& f) {
    if (shots.takeAny(f.app.requests)) r.recordings.screenshotAsked = true;
    serveLiveEvents(r, f);
  });
  host.on(host::Lifecycle::EngineStopped, [&r](host::FrameView& f) {
    recordingEngineStopped(r.recordings);
    replayEngineStopped(r.replays, f.app);
    // A Program recording that goes on after the restart takes its isolated recordings with it, in new files.
    isoEngineGone(r.iso, r.isoState, r.recordings.program.isAwaitingEngine());
  });
  host.on(host::Lifecycle::Closing, [&r](host::FrameView& f) {
    EngineClient& engine = f.engine;
    const auto sendToEngine = [&engine](const nlohmann::json& c) { engine.send(c); };
    r.iso.stopAll(sendToEngine);
    shutDownRecording(r.recordings, engine);
    const double now = f.t;
    r.iso.shutdown(sendToEngine, [&engine, &r, now] {
      engine.poll();
      for (const nlohmann::json& e : engine.takeOutputEvents()) r.iso.onEngineEvent(e, now);
    }, 5);
  });
}

}  // namespace tavonel::recording
