#pragma once
// Highlights as the rest of the program reaches them: the store of marks, marking in the frame, clip
// export and the export runner.
//
// The service's other headers are its inside: they include this one, and no other folder does.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/file_worker.h"

// One highlight as a clip job: whether the moment can be cut now, from which file, the window, the
// picture size and the filter graph (landscape: fit and pad; 9:16: the mark's framing rebuilt, or the
// portrait recording fitted), the captions to burn in and the file name; and the ffmpeg arguments of
// a clip save and of a thumbnail. Nothing here touches the disk except through `usable`.
//
//   exportHighlight         the ClipRequest of a mark, or the sentence why it cannot be cut
//   clipWindow              start and duration of a clip around a mark, cut at the file's ends
//   highlightFileName       "Tavonel-highlight-YYYY-MM-DD-HHMM-<n>.mp4" in local time
//   clipSaveArgs            ffmpeg arguments of a save (no program path)
//   highlightThumbnailArgs  ffmpeg arguments of one JPEG on standard output, or none
//   resolveRecordingsFolder the Clips folder of the settings
namespace tavonel::highlights {

struct ClipRequest {
  bool ok = false;
  std::string error;
  std::string source;
  double start = 0, duration = 0;  // seconds, whole milliseconds
  int32_t width = 0, height = 0;
  std::string filter;  // from "[0:v]" to "[v]"
  std::string ass;     // captions to burn in; empty for none
  std::string fileName;
};

// A path that names an existing, non-empty file.
using UsableFile = std::function<bool(const std::string& path)>;
bool usableFile(const std::string& path);

ClipRequest exportHighlight(const nlohmann::json& document, const std::string& sessionId, const std::string& markId,
                            const std::string& orientation, const std::string& runningSessionId, double nowMs,
                            const UsableFile& usable, const std::string& captionText,
                            const nlohmann::json& captionSettings);
std::pair<double, double> clipWindow(double markMs, double beforeSec, double afterSec, double lengthMs);
std::string highlightFileName(int64_t unixSeconds, int markNumber);
std::vector<std::string> clipSaveArgs(const ClipRequest& clip, const std::vector<std::string>& encodeArgs,
                                      const std::string& outputPath);
std::vector<std::string> highlightThumbnailArgs(const nlohmann::json& session, const nlohmann::json& mark,
                                                const UsableFile& usable, bool landscape);
// A local file as ffmpeg reads it: "file:" and the absolute path, so no name is taken for a protocol
// or an option.
std::string ffmpegFileInput(const std::string& path);
// The folder that receives the clips: the settings' "record" "folder" (by default "Tavonel Recordings"
// in the home folder) followed by "Clips"; just "Clips" when neither is known.
std::string resolveRecordingsFolder(const nlohmann::json* settings);

}  // namespace tavonel::highlights

// Saving highlight clips and making their thumbnails without holding up the interface: one save at a
// time on a thread of its own (progress 0..99 from ffmpeg's "time=" lines, cancel within about 200 ms,
// 30 minutes at most), and one thumbnail worker that runs queued thumbnails one after the other.
// ffmpeg is started from an argument list in a private work folder made with mkdtemp, which is removed
// whatever happens; the finished clip is copied into the destination under a name not yet taken.
//
//   ClipExport::save / saving / savingId / progress / cancel / queueThumbnail / takeResults
//   runClipFfmpeg   one ffmpeg run with progress, cancel and a time limit
//   makeWorkFolder  "<temp>/tavonel-clip-XXXXXX", or "" when none could be made
namespace tavonel::highlights {

struct ClipResult {
  std::string sessionId;  // empty for a thumbnail
  std::string key;        // the mark id of a save, or the thumbnail key
  bool isThumbnail = false;
  std::string data;       // JPEG bytes of a thumbnail
  std::string path;       // the saved clip
  std::string error;      // why a save failed ("Cancelled." after a cancel)
  std::string note;       // said with a saved clip: x264 encoded it in place of the settings' encoder
};

// How a clip is encoded: the settings' encode list, and x264's for when that encoder cannot start.
struct ClipEncode {
  std::vector<std::string> args;
  std::vector<std::string> fallback;  // empty: no second try
  std::string note;                   // said with the saved clip whatever encoded it (empty: nothing)
  std::string encoderName;            // the settings' encoder as the operator reads it
};

class ClipExport {
 public:
  ClipExport();
  ~ClipExport();
  ClipExport(const ClipExport&) = delete;
  ClipExport& operator=(const ClipExport&) = delete;

  bool save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
            const highlights::ClipRequest& clip, const std::vector<std::string>& encodeArgs,
            const std::string& destinationFolder);
  bool save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
            const highlights::ClipRequest& clip, const ClipEncode& encode, const std::string& destinationFolder);
  bool saving() const;
  std::string savingId() const;
  int progress(const std::string& markId) const;
  void cancel(const std::string& markId);
  void queueThumbnail(const std::string& key, const std::string& ffmpegPath, const std::vector<std::string>& args);
  std::vector<ClipResult> takeResults();

  struct ThumbnailJob {
    std::string key;
    std::vector<std::string> args;
  };
  struct State {
    mutable std::mutex mutex;
    std::deque<ThumbnailJob> thumbnails;
    std::string thumbnailFfmpeg;
    bool thumbnailWorkerRunning = false;
    std::vector<ClipResult> results;
    std::string savingId;
    std::atomic<int> progress{-1};
    std::atomic<bool> cancel{false};
    std::atomic<bool> saving{false};
  };

 private:
  std::shared_ptr<State> state_;
};

struct ClipProgress {
  ClipExport::State* state = nullptr;
  double totalSeconds = 0.1;
};

bool runClipFfmpeg(const std::string& ffmpegPath, const std::vector<std::string>& args, const std::string& workFolder,
                   std::string* out, std::string* errorLine, const ClipProgress* progress,
                   const std::atomic<bool>* cancel, int limitMs);
std::string makeWorkFolder();
// The progress a "time=" report gives of a clip of `total` seconds, or -1 when the text has none.
int progressOfReport(const std::string& text, double totalSeconds);

}  // namespace tavonel::highlights

// The highlights store: "highlights.json" in the data folder, the one document that remembers the
// moments the operator marked, grouped into sessions (one per Program recording, or one per live
// stream that was not recorded, whose marks point to excerpts of the live buffer). Every operation
// changes a document held in memory; the caller reads the file, applies one and writes it back at once.
//
//   readHighlightSessions / writeJsonFileAtomic   the file, whole (damaged or missing: no sessions)
//   makeHighlightId        "h" + time in base 36 + a per-process counter in base 36
//   isSafeHighlightId      an id that may become part of a file name ([A-Za-z0-9_-], 1..64 bytes)
//   open/mark/pause/resume/close...   the sessions' life, marks, the portrait file and the caption file
//   markTimeInFile         where a mark lies inside the file a clip is cut from
//   closeOpenSessions      at start: sessions an earlier run left open end where they began
namespace tavonel::highlights {

inline constexpr size_t kMaxSessions = 60;
inline constexpr size_t kMaxMarks = 200;

struct MarkInput {
  nlohmann::json framing;  // only an object is stored; anything else becomes null
  int32_t width = 0, height = 0;
  std::string input, caption;
};

struct MarkResult {
  bool ok = false;
  std::string error;  // "", "full" or "not-recording"
  double atMs = 0;
  uint64_t count = 0;
};

struct RecordingSessionInfo {
  std::string landscape;
  int32_t width = 0, height = 0;
  bool captionsOnLandscape = false, captionsOnPortrait = false;
};

// The live buffer's records, which the runtime keeps; the buffer's work is behind the face
// (live_buffer.h).
struct BufferSegment {
  std::string path;
  double timeMs = 0;       // last write, ms since 1970
  uint64_t size = UINT64_MAX;  // all bits set: could not be read
};

struct ExcerptPlan {
  std::vector<BufferSegment> segments;  // ascending time
  double fileStartMs = 0;               // from the buffer session's "startedAt"
  double fileLenMs = 0;
};

struct PendingExcerpt {
  std::string markId;
  double dueMs = 0;
};

nlohmann::json readHighlightSessions(const std::string& path);
// Parent folders made, one space of indent per level, UTF-8 kept, through "<path>.tmp"; a failed write
// leaves the old file as it was (false).
bool writeJsonFileAtomic(const std::string& path, const nlohmann::json& document);

nlohmann::json& highlightSessions(nlohmann::json& document);
nlohmann::json* findHighlightSession(nlohmann::json& document, const std::string& id);
nlohmann::json* findHighlightMark(nlohmann::json& session, const std::string& id);
const nlohmann::json* findHighlightMark(const nlohmann::json& session, const std::string& id);
std::string makeHighlightId(double timeMs);
bool isSafeHighlightId(const std::string& id);

std::string openRecordingSession(nlohmann::json& document, const RecordingSessionInfo& info, double now);
MarkResult markInRecordingSession(nlohmann::json& document, const std::string& sessionId, const MarkInput& input,
                                  double now);
MarkResult markInBufferSession(nlohmann::json& document, std::string& sessionId, double bufferStartMs, int32_t width,
                               int32_t height, const MarkInput& input, double now);
void attachPortraitRecording(nlohmann::json& document, const std::string& sessionId, const std::string& path,
                             double now);
void pauseRecordingSession(nlohmann::json& document, const std::string& sessionId, double now);
void resumeRecordingSession(nlohmann::json& document, const std::string& sessionId, double now);
void closeRecordingSession(nlohmann::json& document, const std::string& sessionId, double now);
void closeBufferSession(nlohmann::json& document, const std::string& sessionId, double now);
nlohmann::json closeOpenSessions(nlohmann::json document);
void attachCaptionFile(nlohmann::json& document, const std::string& mediaPath, const std::string& captionPath);
void recordExcerptResult(nlohmann::json& document, const std::string& sessionId, const std::string& markId,
                         const ExcerptPlan& plan, const std::string& excerptPath, const std::string& error);
double markTimeInFile(const nlohmann::json& session, const nlohmann::json& mark, bool portrait);

// "m:ss" below an hour, "h:mm:ss" from one, of a mark's atMs rounded to whole seconds.
std::string markTimeText(double atMs);

}  // namespace tavonel::highlights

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
