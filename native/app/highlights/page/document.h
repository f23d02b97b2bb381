#pragma once
// The highlights page's copy of "highlights.json", its folders and its small texts.
//
// The page draws from its own copy, refreshed from the file at most every 1.5 s and only when the
// file's modification time changed. The frame loop writes the same file meanwhile (new marks, the path
// of a saved clip), so the page never writes its copy back whole: its edits are kept as changes by
// session and mark id and applied to what the file holds at the moment of the write, which goes
// through a temporary file renamed over the target. A write that fails keeps the changes and the
// unsaved flag, and says why; a later refresh applies the kept changes over the file's new content.
//
//   resolveDataDir ()                 TAVONEL_DATA_DIR, else "Tavonel/native" in the configuration folder
//   resolveRecordingsFolder (settings)  the folder that receives the clips (export.h), shared with the
//                                     clip saver so the page opens the folder the clips go to
//   refreshHighlightSessions (doc, now) / writeHighlightSessions (doc, now)
//   setMarkMember / removeHighlightSession / removeHighlightMark   edits of the copy, kept for the write
//   sortSessionsNewestFirst, sessionDateText, pathFileName
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/highlights/highlights.h"  // resolveRecordingsFolder

namespace tavonel::highlights {

inline constexpr int64_t kUnknownFileTime = std::numeric_limits<int64_t>::min();
inline constexpr double kRefreshSeconds = 1.5;

// One change of the page, replayed on the file's current content.
struct HighlightEdit {
  enum Kind { Members, RemoveSession, RemoveMark } kind = Members;
  std::string session, mark;
  nlohmann::json members = nlohmann::json::object();  // Members: the mark members the page set
};

struct HighlightDocument {
  nlohmann::json document;  // null until the first refresh, then an object with a "sessions" array
  double lastCheck = -10;
  int64_t lastSeen = 0;  // modification time of the file as last read or written
  bool unsaved = false;
  std::vector<HighlightEdit> edits;  // not written yet
  std::string error;                 // why the last write failed; empty after a good one
  double lastWrite = -10;            // when a write was last tried (interface clock)
  std::string path;                  // the file; empty: resolveDataDir() + "/highlights.json"
  // Waits for the frame's own writes of the file still on their way to the disk, so a write of the
  // page's changes never lands under one of them (and is never undone by it).
  std::function<void()> beforeWrite;
};

std::string resolveDataDir();
std::string highlightsFilePath(const HighlightDocument& d);

void refreshHighlightSessions(HighlightDocument& d, double now);
// True when the file now holds the page's changes.
bool writeHighlightSessions(HighlightDocument& d, double now);

// The changes applied to a document, in order: members merged into the first mark with the id in the
// first session with the id that holds it; a session removal removes every session with the id; a mark
// removal removes, in each session with the id, the first mark with the id.
void applyHighlightEdits(nlohmann::json& document, const std::vector<HighlightEdit>& edits);

// Sets the member in the copy's mark and keeps the change; sets the unsaved flag.
void setMarkMember(HighlightDocument& d, const std::string& sessionId, const std::string& markId, const char* key,
                   const nlohmann::json& value);
void removeHighlightSession(HighlightDocument& d, const std::string& sessionId);
void removeHighlightMark(HighlightDocument& d, const std::string& sessionId, const std::string& markId);

void sortSessionsNewestFirst(std::vector<size_t>& order, const nlohmann::json& sessions);
std::string sessionDateText(double ms);
std::string pathFileName(const std::string& path);

}  // namespace tavonel::highlights
