#pragma once
// The recordings' runtime (in the face) in the frame, after the present:
//   runRecordingControl  (phase 21, declared in the face) the toggles asked become starts, stops, pauses
//                        and resumes of the Program and portrait recorders
//   routeRecordingEvents (phase 24) the engine's output events: replay-buffer lines to the log when
//                        TAVONEL_REPLAY_LOG is set, everything else to the portrait and Program recorders
//   takeRecordingResults (phase 24) the recorders' results as notices ("rec-saved" with "Show in folder"),
//                        and the recording flags of the application state
//   runProgramScreenshots (phase 24) a screenshot request asks the engine for Program as raw pixels and
//                        saves them as a PNG in the Pictures folder; the read, the PNG encode and the
//                        write run on the runtime's file worker, and a later frame tells the outcome
#include <atomic>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/services/recording/program_recorder.h"
#include "app/services/recording/recording.h"
#include "app/shell/file_worker.h"

namespace tavonel::recording {

// One Program screenshot being saved off the frame's thread; the frame tells its outcome once `done`.
struct ShotSave {
  std::string raw;            // the engine's raw pixels, removed once read
  int32_t width = 0, height = 0;
  std::string destination, error;  // written by the save before `done`
  std::atomic<bool> done{false};
};

void routeRecordingEvents(RecordingRuntime& r, const std::vector<nlohmann::json>& events);
void takeRecordingResults(RecordingRuntime& r, const RecordingStep& f);
void runProgramScreenshots(RecordingRuntime& r, const RecordingStep& f);
// The engine stopped: both recorders end their running parts, keep them, and wait for the next engine.
void recordingEngineStopped(RecordingRuntime& r);
// At exit: running recordings are stopped, waiting for the engine to end them, and finished.
void shutDownRecording(RecordingRuntime& r, EngineClient& engine);

}  // namespace tavonel::recording
