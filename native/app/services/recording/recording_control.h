#pragma once
// Recording in the frame, after the present:
//   runRecordingControl  (phase 21) the record and pause toggles asked (with the
//                        "Record with the graphics?" prompt when asked for) become starts, stops, pauses
//                        and resumes of the Program and portrait recorders; TAVONEL_RECORD_TEST raises the
//                        toggle at the times it lists ("5,20": start at 5 s, stop at 20 s), counted from
//                        `recordTestFrom` (the program sets it when the show is up); a
//                        recording that an engine restart interrupted goes on in a new part on the engine
//                        that is back (and ends with what it holds when none is coming)
//   routeRecordingEvents (phase 24) the engine's output events: replay-buffer lines to the log when
//                        TAVONEL_REPLAY_LOG is set, everything else to the portrait and Program recorders
//   takeRecordingResults (phase 24) the recorders' results as notices ("rec-saved" with "Show in folder"),
//                        and the recording flags of the application state
//   runProgramScreenshots (phase 24) a screenshot request asks the engine for Program as raw pixels and
//                        saves them as a PNG in the Pictures folder; the read, the PNG encode and the
//                        write run on the runtime's file worker, and a later frame tells the outcome
// The recorders live for the whole run in RecordingRuntime, which the recording feature keeps and offers
// through the host (find<recording::RecordingRuntime>()).
#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/services/recording/program_recorder.h"
#include "app/shell/file_worker.h"

namespace tavonel {
struct AppState;
struct Settings;
class EngineClient;
class RequestQueue;
}  // namespace tavonel::recording

namespace tavonel::recording {

// What the recording steps work on in one frame.
struct RecordingStep {
  AppState& app;
  Settings& settings;
  EngineClient& engine;
  const std::string& ffmpeg;
  int32_t fpsNum = 30, fpsDen = 1;
  double now = 0;  // the interface clock
  // The engine's supervision: the start handshake went to the engine that runs now; a restart is on its way.
  bool engineHandshakeDone = true;
  bool engineRestartPending = false;
};

// One Program screenshot being saved off the frame's thread; the frame tells its outcome once `done`.
struct ShotSave {
  std::string raw;            // the engine's raw pixels, removed once read
  int32_t width = 0, height = 0;
  std::string destination, error;  // written by the save before `done`
  std::atomic<bool> done{false};
};

struct RecordingRuntime {
  recording::ProgramRecorder program{"record"};
  recording::ProgramRecorder portrait{"precord"};
  std::string dataFolder;
  bool testAidsRead = false;
  std::vector<double> recordTestTimes;  // seconds from recordTestFrom; -1 once used
  double recordTestFrom = 0;            // interface seconds; negative: not yet
  bool recordClean = false;
  // What was asked of the recordings since their steps last ran (the recording feature hands its
  // requests over): a record toggle (askGraphics: "Record with the graphics?" first), a pause, a screenshot.
  bool toggleAsked = false;
  bool askGraphics = false;
  bool pauseAsked = false;
  bool screenshotAsked = false;
  std::string lastRecordingPath;  // the "Show in folder" of "rec-saved"
  // Screenshots: the raw file asked of the engine (empty: none pending) and when.
  std::string pendingShot;
  double shotAskedAt = 0;
  std::vector<std::shared_ptr<ShotSave>> savingShots;
  std::shared_ptr<FileWorker> files = std::make_shared<FileWorker>();
};

void runRecordingControl(RecordingRuntime& r, const RecordingStep& f);
void routeRecordingEvents(RecordingRuntime& r, const std::vector<nlohmann::json>& events);
void takeRecordingResults(RecordingRuntime& r, const RecordingStep& f);
void runProgramScreenshots(RecordingRuntime& r, const RecordingStep& f);
// The engine stopped: both recorders end their running parts, keep them, and wait for the next engine.
void recordingEngineStopped(RecordingRuntime& r);
// At exit: running recordings are stopped, waiting for the engine to end them, and finished.
void shutDownRecording(RecordingRuntime& r, EngineClient& engine);
// "rec-saved" asks for the last saved recording's folder (RevealFile), which the frame opens or says why not.
bool takeRecordingNoticeAction(RecordingRuntime& r, const std::string& action, RequestQueue& requests);

}  // namespace tavonel::recording

// What Record and the screenshot button ask of the recordings (posted to AppState::requests).
namespace tavonel {

// Start or stop recording; askGraphics: first ask "Record with the graphics?" (when none runs).
struct RecordToggle {
  bool askGraphics = false;
};
// Pause a running recording, or resume a paused one.
struct RecordPause {};
// Program as a picture in the Pictures folder.
struct ProgramScreenshot {};

}  // namespace tavonel
