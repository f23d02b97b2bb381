/*
 * Keeps highlight sessions and their marks as one JSON document in memory; the disk is touched
 * just by the read at start and the atomic write back. A session is opened with endedAt 0,
 * collects marks whose atMs counts from startedAt, and gets its end time on closing, which also
 * removes it when it has no marks. Sessions and marks are found again by id, and a missing one
 * makes the change a no-op or an error result. Buffer marks start without a file and are completed
 * later by recordExcerptResult.
 */
#include "app/services/highlights/highlights.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/services/highlights/live_buffer.h"
#include "app/shell/json_read.h"
#include "app/shell/replace_file.h"
#include "app/shell/text.h"

namespace tavonel::highlights {

using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Shared by sessions and marks, and atomic so that ids made on different threads still draw
// different counts.
std::atomic<uint32_t> idCounter{0};

// Digits come out lowest first, so each goes in at the front: 36 gives "10". The do loop runs once
// even for 0, which gives "0" rather than an empty text.
std::string base36(uint64_t v) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  do {
    out.insert(out.begin(), digits[v % 36]);
    v /= 36;
  } while (v);
  return out;
}

// Newest first, so going past kMaxSessions cuts the oldest from the tail. Inserting shifts the
// array, so session pointers taken earlier must not be used afterwards.
void insertSession(json& sessions, json session) {
  sessions.insert(sessions.begin(), std::move(session));
  if (sessions.size() > kMaxSessions) sessions.erase(sessions.begin() + kMaxSessions, sessions.end());
}

json makeMark(const json& session, const MarkInput& in, double now) {
  json m = json::object();
  m["id"] = makeHighlightId(now);
  m["framing"] = in.framing.is_object() ? in.framing : json(nullptr);
  // A size below 1 means unknown: the session's own size is used, and 1920x1080 when that is
  // missing too.
  m["W"] = in.width >= 1 ? in.width : static_cast<int32_t>(jsonNum(session, "width", 1920));
  m["H"] = in.height >= 1 ? in.height : static_cast<int32_t>(jsonNum(session, "height", 1080));
  m["input"] = cutOnCharacter(in.input, 120);
  m["caption"] = cutOnCharacter(in.caption, 200);
  m["before"] = 30;
  m["after"] = 10;
  m["clip"] = nullptr;
  return m;
}

// A new mark at `atMs` into the session's marks, unless they are full. A mark of the replay buffer is
// still being captured: it has no file yet.
MarkResult addMark(json& session, const MarkInput& input, double now, double atMs, bool capturing) {
  MarkResult r;
  json& marks = session["marks"];
  // A session read from disk may lack marks or hold something else there; it becomes an empty list
  // before the size is checked.
  if (!marks.is_array()) marks = json::array();
  // The 200th mark is accepted and the 201st is refused with "full", leaving the existing marks
  // untouched.
  if (marks.size() >= kMaxMarks) {
    r.error = "full";
    return r;
  }
  json m = makeMark(session, input, now);
  m["atMs"] = atMs;
  if (capturing) {
    m["file"] = nullptr;
    m["capturing"] = true;
  }
  marks.push_back(std::move(m));
  r.ok = true;
  r.atMs = atMs;
  r.count = marks.size();
  return r;
}

// Drops the session when it has no marks; the caller has ended it.
void dropWhenEmpty(json& document, const std::string& id) {
  json* s = findHighlightSession(document, id);
  if (!s) return;
  // Missing marks or marks that are no array count as empty, so such a session is dropped too.
  const auto marks = s->find("marks");
  if (marks != s->end() && marks->is_array() && !marks->empty()) return;
  json& sessions = highlightSessions(document);
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->is_object() && jsonStr(*it, "id") == id) it = sessions.erase(it);
    else ++it;
  }
}

}  // namespace

json readHighlightSessions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, damaged text parses to a discarded value that is no object, so it ends
    // in the empty document below just as a missing file does.
    json d = json::parse(text, nullptr, false);
    if (d.is_object() && d.contains("sessions") && d["sessions"].is_array()) return d;
  }
  return json{{"sessions", json::array()}};
}

bool writeJsonFileAtomic(const std::string& path, const json& document) {
  std::error_code ec;
  const fs::path p(path);
  // A folder that can't be made is not reported here; the write that follows then fails and gives
  // the false result.
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // Texts that are not valid UTF-8 (a damaged caption) are written replaced rather than throwing.
  const std::string text = document.dump(1, ' ', false, json::error_handler_t::replace);
  return !replaceFileBytes(p, text + "\n", true);
}

// Repairs the document while reading it: a non-object is replaced and a missing or wrong
// "sessions" becomes an empty array. Even a plain lookup can therefore change the document.
json& highlightSessions(json& document) {
  if (!document.is_object()) document = json::object();
  json& s = document["sessions"];
  if (!s.is_array()) s = json::array();
  return s;
}

// The pointer leads into the sessions array and holds until a session is inserted or erased.
json* findHighlightSession(json& document, const std::string& id) {
  for (json& s : highlightSessions(document))
    if (s.is_object() && jsonStr(s, "id") == id) return &s;
  return nullptr;
}

json* findHighlightMark(json& session, const std::string& id) {
  if (!session.is_object()) return nullptr;
  const auto marks = session.find("marks");
  if (marks == session.end() || !marks->is_array()) return nullptr;
  for (json& m : *marks)
    if (m.is_object() && jsonStr(m, "id") == id) return &m;
  return nullptr;
}

const json* findHighlightMark(const json& session, const std::string& id) {
  // Casting const away is sound because the other overload looks up with find and never with
  // operator[], which could add a key.
  return findHighlightMark(const_cast<json&>(session), id);
}

std::string makeHighlightId(double timeMs) {
  const double t = std::isfinite(timeMs) && timeMs > 0 ? std::trunc(timeMs) : 0;
  // Converting a double of 2^64 or more to uint64_t is undefined, so it is capped first. NaN,
  // infinite and negative times have already become 0. As an example, time 1000 with count 0 gives
  // "hrs0".
  const uint64_t ms = t >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(t);
  return "h" + base36(ms) + base36(idCounter.fetch_add(1));
}

bool isSafeHighlightId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  // Plain ASCII ranges, independent of the locale: dots, slashes, spaces and UTF-8 bytes are
  // refused.
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string openRecordingSession(json& document, const RecordingSessionInfo& info, double now) {
  json& sessions = highlightSessions(document);
  const std::string id = makeHighlightId(now);
  json s = json::object();
  s["id"] = id;
  s["startedAt"] = now;
  // Zero means still open; closeOpenSessions looks for exactly this. pausedAt and pausedMs are
  // left out, and their readers take 0 for them.
  s["endedAt"] = 0;
  s["landscape"] = info.landscape;
  s["portrait"] = nullptr;
  s["portraitOffsetMs"] = 0;
  s["srt"] = nullptr;
  s["width"] = info.width < 1 ? 1920 : info.width;
  s["height"] = info.height < 1 ? 1080 : info.height;
  s["captionsOnPortrait"] = info.captionsOnPortrait;
  s["captionsOnLandscape"] = info.captionsOnLandscape;
  s["marks"] = json::array();
  insertSession(sessions, std::move(s));
  return id;
}

MarkResult markInRecordingSession(json& document, const std::string& sessionId, const MarkInput& input, double now) {
  MarkResult r;
  json* s = sessionId.empty() ? nullptr : findHighlightSession(document, sessionId);
  if (!s) {
    r.error = "not-recording";
    return r;
  }
  // During a pause the recording stands still, so the mark lands where the pause began; that pause
  // is not in pausedMs yet. Started at 1000 with 5000 ms paused earlier, a mark at 21000 gets atMs
  // 15000.
  const double pausedAt = jsonNum(*s, "pausedAt", 0);
  const double atMs = (pausedAt > 0 ? pausedAt : now) - jsonNum(*s, "startedAt", 0) - jsonNum(*s, "pausedMs", 0);
  return addMark(*s, input, now, atMs, false);
}

// Opens the session at the first mark and hands its id back through sessionId, so later marks join
// it. An id whose session is no longer in the document also leads to a new one.
MarkResult markInBufferSession(json& document, std::string& sessionId, double bufferStartMs, int32_t width,
                               int32_t height, const MarkInput& input, double now) {
  json* s = sessionId.empty() ? nullptr : findHighlightSession(document, sessionId);
  if (!s) {
    json b = json::object();
    const std::string id = makeHighlightId(now);
    b["id"] = id;
    b["buffer"] = true;
    // The start is that of the buffer, not of the mark, so atMs is a position in the buffer: start
    // 5000 and now 65000 give 60000.
    b["startedAt"] = bufferStartMs;
    b["endedAt"] = 0;
    b["landscape"] = nullptr;
    b["portrait"] = nullptr;
    b["portraitOffsetMs"] = 0;
    b["srt"] = nullptr;
    b["width"] = width < 1 ? 1920 : width;
    b["height"] = height < 1 ? 1080 : height;
    b["captionsOnPortrait"] = false;
    b["marks"] = json::array();
    insertSession(highlightSessions(document), std::move(b));
    sessionId = id;
    // The object was moved into the array, so the pointer has to be looked up there.
    s = findHighlightSession(document, sessionId);
  }
  return addMark(*s, input, now, now - jsonNum(*s, "startedAt", 0), true);
}

void attachPortraitRecording(json& document, const std::string& sessionId, const std::string& path, double now) {
  json* s = findHighlightSession(document, sessionId);
  // The first portrait file stays; a later one is ignored.
  if (!s || !jsonStr(*s, "portrait").empty()) return;
  const double offset = now - jsonNum(*s, "startedAt", 0);
  // A portrait recording begun 15 s or more after the session is not taken as its counterpart.
  if (offset >= 15000) return;
  (*s)["portrait"] = path;
  (*s)["portraitOffsetMs"] = offset;
}

void pauseRecordingSession(json& document, const std::string& sessionId, double now) {
  json* s = findHighlightSession(document, sessionId);
  // A repeated pause keeps the first time, otherwise the part already waited would be lost from
  // pausedMs.
  if (s && !(jsonNum(*s, "pausedAt", 0) > 0)) (*s)["pausedAt"] = now;
}

void resumeRecordingSession(json& document, const std::string& sessionId, double now) {
  json* s = findHighlightSession(document, sessionId);
  if (!s) return;
  const double pausedAt = jsonNum(*s, "pausedAt", 0);
  // Without an open pause, the sum below would add the whole clock time. Paused at 10000 and
  // resumed at 14000, pausedMs grows by 4000.
  if (!(pausedAt > 0)) return;
  (*s)["pausedMs"] = jsonNum(*s, "pausedMs", 0) + now - pausedAt;
  (*s)["pausedAt"] = 0;
}

void closeRecordingSession(json& document, const std::string& sessionId, double now) {
  json* s = findHighlightSession(document, sessionId);
  if (!s) return;
  (*s)["pausedAt"] = 0;
  (*s)["endedAt"] = now;
  dropWhenEmpty(document, sessionId);
}

void closeBufferSession(json& document, const std::string& sessionId, double now) {
  json* s = findHighlightSession(document, sessionId);
  if (!s) return;
  (*s)["endedAt"] = now;
  // A mark still being captured keeps the session, so its excerpt result can still find it.
  dropWhenEmpty(document, sessionId);
}

json closeOpenSessions(json document) {
  if (!document.is_object() || !document.contains("sessions") || !document["sessions"].is_array())
    document = json{{"sessions", json::array()}};
  // The true end is unknown after an interrupted run, so the start stands in for it; marks are
  // kept, and sessions without any are not removed.
  for (json& s : document["sessions"])
    if (s.is_object() && !(jsonNum(s, "endedAt", 0) > 0)) s["endedAt"] = jsonNum(s, "startedAt", 0);
  return document;
}

void attachCaptionFile(json& document, const std::string& mediaPath, const std::string& captionPath) {
  for (json& s : highlightSessions(document)) {
    if (!s.is_object()) continue;
    // Sessions lie newest first, so the newest one with this file and no captions yet gets them,
    // and the search stops there.
    if ((jsonStr(s, "landscape") == mediaPath || jsonStr(s, "portrait") == mediaPath) && jsonStr(s, "srt").empty()) {
      s["srt"] = captionPath;
      return;
    }
  }
}

void recordExcerptResult(json& document, const std::string& sessionId, const std::string& markId,
                         const ExcerptPlan& plan, const std::string& excerptPath, const std::string& error) {
  json* s = findHighlightSession(document, sessionId);
  json* m = s ? findHighlightMark(*s, markId) : nullptr;
  // The session or mark may have gone while the excerpt was copied; its result is then dropped.
  if (!m) return;
  (*m)["capturing"] = false;
  // An empty path means failure: file stays null and captureError says why.
  if (!excerptPath.empty()) {
    (*m)["file"] = excerptPath;
    (*m)["fileStartMs"] = plan.fileStartMs;
    (*m)["fileLenMs"] = plan.fileLenMs;
  } else {
    (*m)["captureError"] = error.empty() ? std::string("Nothing of that moment was in the live buffer.") : error;
  }
}

double markTimeInFile(const json& session, const json& mark, bool portrait) {
  double base = 0;
  // A mark with its own excerpt counts from the excerpt's start, whatever `portrait` says: atMs
  // 60000 with fileStartMs 35000 gives 25000.
  if (mark.is_object() && mark.contains("file") && mark["file"].is_string()) base = jsonNum(mark, "fileStartMs", 0);
  else if (portrait) base = jsonNum(session, "portraitOffsetMs", 0);
  const double t = jsonNum(mark, "atMs", 0) - base;
  // A mark made before the portrait file or excerpt began falls on its first moment.
  return t < 0 ? 0 : t;
}

std::string markTimeText(double atMs) {
  // Rounding comes before the split, so 59600 ms reads "1:00" and never "0:60"; 3661000 ms reads
  // "1:01:01".
  const double r = std::round(atMs / 1000.0);
  // A mark before the session's start (a clock set back) reads as its start.
  const long long secs = std::isfinite(r) && r >= 1 && r < 9e15 ? static_cast<long long>(r) : 0;
  char buf[64];
  if (secs < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", secs / 60, secs % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
  return buf;
}

}  // namespace tavonel::highlights
