/*
 * Owns the setup, the frame's event step and the teardown of every kind of recording, and hands
 * the work on to the replay, recorder and isolated-recording steps. In a frame, one list of engine
 * events is read by each of them in turn, and the steps that depend on recorder state run after
 * the events have changed it. The engine reaches those steps as small send and query functions.
 */
#include "app/services/recording/recording.h"

#include <nlohmann/json.hpp>

#include "app/services/recording/iso_recorder.h"
#include "app/services/recording/program_recorder.h"
#include "app/services/recording/recording_control.h"
#include "app/services/recording/replay_frame.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/settings.h"
#include "app/shell/file_worker.h"

namespace tavonel::recording {

// The two recorders share one data folder, so their ids must differ: the manifests are then
// recording-record.json and recording-precord.json.
RecordingRuntime::RecordingRuntime()
    : program(std::make_unique<ProgramRecorder>("record")),
      portrait(std::make_unique<ProgramRecorder>("precord")),
      files(std::make_shared<FileWorker>()),
      replays(std::make_unique<ReplayRuntime>()),
      iso(std::make_unique<IsoRecorder>()),
      isoState(std::make_unique<IsoFrameState>()) {}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
RecordingRuntime::~RecordingRuntime() = default;

const RecorderStatus& RecordingRuntime::programStatus() const { return *program; }
const RecorderStatus& RecordingRuntime::portraitStatus() const { return *portrait; }

void openRecordings(RecordingRuntime& r, const std::string& dataFolder, const std::string& ffmpeg,
                    std::vector<Notice>& notices) {
  r.dataFolder = dataFolder;
  r.program->repair(r.dataFolder, ffmpeg);
  r.portrait->repair(r.dataFolder, ffmpeg);
  r.replays->dataFolder = dataFolder;
  r.iso->notify = isoNoticePoster(notices);
}

void feedIsoRecordings(RecordingRuntime& r, double now, const std::function<void(std::vector<std::string>)>& setTapKeys,
                       const std::function<void(std::map<std::string, std::vector<float>>&)>& takeTaps) {
  feedIsoSound(*r.iso, *r.isoState, now, setTapKeys, takeTaps);
}

void serveRecordingEvents(RecordingRuntime& r, const RecordingStep& f,
                          const std::vector<nlohmann::json>& outputEvents) {
  EngineClient& engine = f.engine;
  const auto send = [&engine](const nlohmann::json& c) { engine.send(c); };
  const auto sourceOpen = [&engine](const std::string& id) { return engine.isSourceOpen(id); };
  // The list is const and nothing is taken out of it, so each consumer sees all events and picks
  // its own.
  replayEngineEvents(*r.replays, outputEvents, f.now);
  routeRecordingEvents(r, outputEvents);
  for (const nlohmann::json& e : outputEvents) r.iso->onEngineEvent(e, f.now);
  runReplayStep(*r.replays, {f.app, f.settings.document, f.ffmpeg, engine.isReady(), sourceOpen, send,
                             engine.adapter(), f.fpsNum, f.fpsDen, f.now});
  // Runs after the events are routed, so a recording that ended in this frame is told and its
  // flags change in the same frame.
  takeRecordingResults(r, f);
  runIsoStep(*r.iso, *r.isoState,
             {f.app, f.settings.document, f.ffmpeg, engine.adapter(), f.fpsNum, f.fpsDen, f.now,
              r.program->isActive(), r.program->isRecording(), r.program->partStartTime(), sourceOpen, send});
  runProgramScreenshots(r, f);
}

void recordingsEngineStopped(RecordingRuntime& r, AppState& app) {
  // Must come first: it puts the Program recorder into the waiting state that isoEngineGone is
  // told about below.
  recordingEngineStopped(r);
  replayEngineStopped(*r.replays, app);
  // A Program recording that goes on after the restart takes its isolated recordings with it, in new files.
  isoEngineGone(*r.iso, *r.isoState, r.program->isAwaitingEngine());
}

void closeRecordings(RecordingRuntime& r, EngineClient& engine, double now) {
  const auto sendToEngine = [&engine](const nlohmann::json& c) { engine.send(c); };
  r.iso->stopAll(sendToEngine);
  shutDownRecording(r, engine);
  r.iso->shutdown(sendToEngine, [&engine, &r, now] {
    engine.poll();
    for (const nlohmann::json& e : engine.takeOutputEvents()) r.iso->onEngineEvent(e, now);
  }, 5);
}

}  // namespace tavonel::recording
