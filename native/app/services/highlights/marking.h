#pragma once
// Highlight marking in the frame, after the present: the store follows the Program recording (a
// session opens when it has a file, takes the portrait recording and the pauses, closes when it
// ends), the mark request becomes a mark in that session or, while streaming without recording, in the
// live buffer's session, whose excerpts are cut 33 s later (or at once when the stream stops) and
// copied on a thread of their own, so a 150 s excerpt never holds up a frame; and the
// application state learns whether marks can be made and how many the open session holds.
// TAVONEL_MARK_TEST ("5,12.5") raises the request at those interface times, once each.
//
//   HighlightRuntime     what the marking keeps for the whole run
//   startHighlights      at start: open sessions closed, unreferenced old excerpts removed
//   runHighlightStep     one frame: sessions, test times, the mark, excerpts, the published state
//   startLiveBuffer      at each landscape Go Live: the buffer's folder emptied and its tee entry
//   noteCaptionHeard     a line the live captions delivered, which a mark made within 6 s carries
//   readHighlightStore / writeHighlightStore   the store as the frame last asked for it; a write goes to
//                      the runtime's file worker (its sync takes a loaded disk a tenth of a second and
//                      more), and a later read sees it before it reaches the disk
//   finishFileWork     at close: waits for the store's writes and the buffer's preparation still queued
// The highlights provide their runtime to the program (FeatureHost::provide), so the live captions can
// hand it what they hear and the caption file of a recording.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/highlights/live_buffer.h"
#include "app/shell/file_worker.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::highlights {

struct StoreWrites;  // marking.cpp: the newest document asked for and not on disk yet

// One excerpt being copied off the frame's thread; the frame records its outcome once `done`.
struct ExcerptCopy {
  std::string sessionId, markId, target;
  ExcerptPlan plan;
  std::string error;  // written by the copy before `done`
  std::atomic<bool> done{false};
};

struct HighlightRuntime {
  std::string storePath, bufferFolder, excerptsFolder;
  std::string recordingSessionId;
  bool portraitAttached = false, pausedSeen = false;
  double bufferStartMs = 0;
  std::string bufferSessionId;
  std::vector<PendingExcerpt> pending;
  std::vector<std::shared_ptr<ExcerptCopy>> copying;
  std::string lastCaptionText;
  double lastCaptionTime = -100;
  double lastRefresh = 0;
  int32_t lastCount = 0;
  bool testTimesRead = false;
  std::vector<double> testTimes;
  bool markAsked = false;  // a mark asked since the step last ran (the highlights feature hands it over)
  // The store's writes and the buffer folder's preparation, in the order asked; shared so the
  // runtime can be moved.
  std::shared_ptr<FileWorker> files;
  std::shared_ptr<StoreWrites> writes;
};

// The recorders and the stream as the step sees them this frame.
struct RecorderView {
  // starting: a part is being started and has not begun (the first one, or the next after a resume)
  bool recording = false, paused = false, active = false, starting = false;
  std::string file;
  bool clean = false;  // the clean feed: Program without its graphics, captions among them
};

struct HighlightFrame {
  AppState& app;
  const nlohmann::json& settings;
  RecorderView program, portrait;
  bool landscapeStreamRunning = false;
  double nowMs = 0;  // the system clock, ms since 1970
  double t = 0;      // the interface clock, seconds
};

HighlightRuntime makeHighlightRuntime(const std::string& dataFolder);
void startHighlights(const HighlightRuntime& h, double nowMs);
void runHighlightStep(HighlightRuntime& h, const HighlightFrame& f);
// At close: waits up to `waitMs` for the excerpts still being copied and records what they gave.
void finishExcerpts(HighlightRuntime& h, int waitMs);
// Empties the buffer folder, starts the buffer's clock and gives the tee entry to add to the stream.
std::string startLiveBuffer(HighlightRuntime& h, double nowMs);
nlohmann::json readHighlightStore(const HighlightRuntime& h);
// `logAfter` is logged once the document is on disk, so a line read in the log finds the file written.
void writeHighlightStore(HighlightRuntime& h, nlohmann::json document, std::string logAfter = {});
bool finishFileWork(HighlightRuntime& h, int waitMs);
// A new caption line at interface time `t` (seconds); an empty one keeps the last line.
void noteCaptionHeard(HighlightRuntime& h, const std::string& text, double t);
// TAVONEL_MARK_TEST read as a list of seconds (a piece that is no number reads as 0).
std::vector<double> parseMarkTestTimes(const std::string& text);

}  // namespace tavonel::highlights

// What the highlight button asks of the marking (posted to AppState::requests).
namespace tavonel {

// A highlight mark at this moment of the recording.
struct HighlightMark {};

}  // namespace tavonel
