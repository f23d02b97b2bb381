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

RecordingStep recordingStep(host::FrameView& f) {
  return RecordingStep{f.app,  f.settings, f.engine, f.ffmpeg(), f.format().fpsNum, f.format().fpsDen, f.t,
                       f.engineHandshakeDone, f.engineRestartPending};
}

}  // namespace

void install(host::FeatureHost& host) {
  RecordingRuntime& r = host.keep<RecordingRuntime>();
  r.recordTestFrom = -1;
  addActions(host.actions());
  host.provide(r);
  // A recording that a crash cut off is repaired first.
  openRecordings(r, host.start().dataFolder, host.start().ffmpegPath, host.objects().app.notices);

  // The isolated recordings' sound comes from the mixer's taps.
  host.step(host::Phase::Sound, [&r](host::FrameView& f) {
    platform::AudioIo* io = f.host.find<platform::AudioIo>();
    if (!io) return;
    feedIsoRecordings(
        r, f.t, [io](std::vector<std::string> keys) { io->setSourceTapKeys(std::move(keys)); },
        [io](std::map<std::string, std::vector<float>>& out) { io->takeSourceTaps(out); });
  });
  host.step(host::Phase::Notices, [&r](host::FrameView& f) {
    if (takeRecordingNoticeAction(r, f.noticeAction, f.app.requests)) f.noticeAction.clear();
  });
  // The toggles and pauses asked go to the recording step, screenshots to the live services' step; one
  // asked after its step waits for the next frame's.
  auto& toggles = host.held<RecordToggle>(host::Phase::Recording);
  auto& pauses = host.held<RecordPause>(host::Phase::Recording);
  auto& shots = host.held<ProgramScreenshot>(host::Phase::LiveServices);
  host.step(host::Phase::Recording, [&r, &toggles, &pauses](host::FrameView& f) {
    for (const RecordToggle& t : toggles.take(f.app.requests)) {
      r.toggleAsked = true;
      r.askGraphics = r.askGraphics || t.askGraphics;
    }
    if (pauses.takeAny(f.app.requests)) r.pauseAsked = true;
    // The test aid's recording starts and stops at times counted from the show being up.
    if (r.recordTestFrom < 0 && host::showIsUp(f)) r.recordTestFrom = f.t;
    runRecordingControl(r, recordingStep(f));
  });
  host.step(host::Phase::LiveServices, [&r, &shots](host::FrameView& f) {
    if (shots.takeAny(f.app.requests)) r.screenshotAsked = true;
    serveRecordingEvents(r, recordingStep(f), f.outputEvents);
  });
  host.on(host::Lifecycle::EngineStopped, [&r](host::FrameView& f) { recordingsEngineStopped(r, f.app); });
  host.on(host::Lifecycle::Closing, [&r](host::FrameView& f) { closeRecordings(r, f.engine, f.t); });
}

}  // namespace tavonel::recording
