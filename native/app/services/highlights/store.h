#pragma once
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
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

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

struct ExcerptPlan;  // live_buffer.h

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
