/*
 * Keeps a copy of the highlights file in memory, along with a queue of edits that have not been
 * written yet. A refresh replaces the copy with the file's content and replays the queue on it.
 * The edit functions change the copy at once and queue the same change. A write reads the file
 * again, replays the queue on that content and puts the result in the file's place. Both replays
 * go through applyOne, and the queue is emptied only by a write that succeeded. The remaining
 * functions find the file and prepare dates, names and session order for display.
 */
#include "app/highlights/page/document.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/shell/data_folder.h"
#include "app/shell/json_read.h"
#include "app/shell/replace_file.h"

namespace tavonel::highlights {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

json emptyDocument() { return json{{"sessions", json::array()}}; }

// Has to hold before d["sessions"] is used: on a const json, operator[] needs the key to be there.
bool isStoreDocument(const json& d) {
  return d.is_object() && d.contains("sessions") && d["sessions"].is_array();
}

// The file's modification time, or kUnknownFileTime when it cannot be read.
int64_t fileTime(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return kUnknownFileTime;
  return static_cast<int64_t>(t.time_since_epoch().count());
}

// The file parsed; false when it cannot be read or is not a store document.
bool readStore(const fs::path& p, json& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, broken text gives a discarded value. That is not an object, so the check
  // below refuses it and `out` keeps what the caller put in it.
  json d = json::parse(text, nullptr, false);
  if (!isStoreDocument(d)) return false;
  out = std::move(d);
  return true;
}

// The result points into the session's own array, so it holds only until that array is changed.
json* markIn(json& session, const std::string& markId) {
  if (!session.is_object()) return nullptr;
  auto marks = session.find("marks");
  if (marks == session.end() || !marks->is_array()) return nullptr;
  for (json& m : *marks)
    if (m.is_object() && jsonStr(m, "id") == markId) return &m;
  return nullptr;
}

bool sessionHas(const json& s, const std::string& id) { return s.is_object() && jsonStr(s, "id") == id; }

void applyOne(json& document, const HighlightEdit& e) {
  if (!isStoreDocument(document)) return;
  json& sessions = document["sessions"];
  switch (e.kind) {
    case HighlightEdit::Members:
      for (json& s : sessions) {
        if (!sessionHas(s, e.session)) continue;
        // A session with the id but without the mark does not end the search: a later one with the
        // same id may hold it.
        if (json* m = markIn(s, e.mark)) {
          for (auto it = e.members.begin(); it != e.members.end(); ++it) (*m)[it.key()] = it.value();
          return;
        }
      }
      return;
    case HighlightEdit::RemoveSession: {
      json kept = json::array();
      for (json& s : sessions)
        if (!sessionHas(s, e.session)) kept.push_back(std::move(s));
      sessions = std::move(kept);
      return;
    }
    case HighlightEdit::RemoveMark:
      for (json& s : sessions) {
        if (!sessionHas(s, e.session)) continue;
        auto marks = s.find("marks");
        if (marks == s.end() || !marks->is_array()) continue;
        for (size_t i = 0; i < marks->size(); ++i) {
          const json& m = (*marks)[i];
          if (m.is_object() && jsonStr(m, "id") == e.mark) {
            marks->erase(i);
            // Leaves the inner loop only, so a further session with the same id is searched too.
            break;
          }
        }
      }
      return;
  }
}

std::string failureSentence(const ReplaceFailure& f) {
  const char* step = f.step == ReplaceFailure::Step::Open     ? "opening"
                     : f.step == ReplaceFailure::Step::Write  ? "writing"
                                                              : "replacing";
  return std::string("The highlight changes were not saved (") + step + " highlights.json failed: " +
         std::strerror(f.err) + ").";
}

}  // namespace

std::string resolveDataDir() {
  // A variable set to an empty text counts as not set.
  if (const char* v = std::getenv("TAVONEL_DATA_DIR"); v && *v) return v;
  const fs::path config = userConfigFolder();
  if (config.empty()) return {};
  return (config / "Tavonel" / "native").string();
}

std::string highlightsFilePath(const HighlightDocument& d) {
  if (!d.path.empty()) return d.path;
  const std::string dir = resolveDataDir();
  // With no folder known, the name is relative to the working directory.
  return dir.empty() ? std::string("highlights.json") : (fs::path(dir) / "highlights.json").string();
}

void applyHighlightEdits(json& document, const std::vector<HighlightEdit>& edits) {
  for (const HighlightEdit& e : edits) applyOne(document, e);
}

void refreshHighlightSessions(HighlightDocument& d, double now) {
  // A null copy skips the wait. After a check at 10.0 the file is looked at again from 11.5 on.
  if (!d.document.is_null() && now - d.lastCheck < kRefreshSeconds) return;
  d.lastCheck = now;
  const fs::path p = highlightsFilePath(d);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) {
    d.document = emptyDocument();
    // A file put back later is read even when it carries the time it had before.
    d.lastSeen = kUnknownFileTime;
    return;
  }
  const int64_t t = fileTime(p);
  if (t == kUnknownFileTime) {
    d.document = emptyDocument();
    return;
  }
  if (t == d.lastSeen && !d.document.is_null()) return;
  // Noted before the read, so a file that does not parse shows as empty and is not parsed again
  // until its time changes.
  d.lastSeen = t;
  json fresh;
  if (!readStore(p, fresh)) fresh = emptyDocument();
  // Changes not written yet stay the page's: they are laid over what the file holds now.
  applyHighlightEdits(fresh, d.edits);
  d.document = std::move(fresh);
}

bool writeHighlightSessions(HighlightDocument& d, double now) {
  // Noted before any step can fail, because the page spaces its retries by this time.
  d.lastWrite = now;
  // Has to run before the file is read below, or `current` could miss marks still on their way to
  // the disk.
  if (d.beforeWrite) d.beforeWrite();
  const fs::path p = highlightsFilePath(d);
  std::error_code ec;
  json current = emptyDocument();
  if (fs::exists(p, ec) && !readStore(p, current)) {
    // Writing over a file that cannot be read would lose whatever it still holds.
    d.error = "The highlight changes were not saved: highlights.json could not be read.";
    return false;
  }
  applyHighlightEdits(current, d.edits);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw on them.
  const std::string text = current.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
  if (const ReplaceFailure f = replaceFileBytes(p, text, true)) {
    d.error = failureSentence(f);
    return false;
  }
  // Takes the time of this write, so the next refresh does not read back what the copy already
  // holds.
  d.lastSeen = fileTime(p);
  d.document = std::move(current);
  d.edits.clear();
  d.unsaved = false;
  d.error.clear();
  return true;
}

void setMarkMember(HighlightDocument& d, const std::string& sessionId, const std::string& markId, const char* key,
                   const json& value) {
  // One edit gathers the members set on a mark, and a later value of a key overwrites the earlier
  // one: a drag from 30 to 45 leaves a single edit holding 45.
  HighlightEdit* edit = nullptr;
  for (HighlightEdit& e : d.edits)
    if (e.kind == HighlightEdit::Members && e.session == sessionId && e.mark == markId) edit = &e;
  if (!edit) {
    d.edits.push_back({HighlightEdit::Members, sessionId, markId, json::object()});
    edit = &d.edits.back();
  }
  edit->members[key] = value;
  // The copy gets just the new member; the others were applied when they were set.
  HighlightEdit one{HighlightEdit::Members, sessionId, markId, json{{key, value}}};
  applyOne(d.document, one);
  d.unsaved = true;
}

void removeHighlightSession(HighlightDocument& d, const std::string& sessionId) {
  HighlightEdit e{HighlightEdit::RemoveSession, sessionId, "", json::object()};
  applyOne(d.document, e);
  d.edits.push_back(std::move(e));
  d.unsaved = true;
}

void removeHighlightMark(HighlightDocument& d, const std::string& sessionId, const std::string& markId) {
  HighlightEdit e{HighlightEdit::RemoveMark, sessionId, markId, json::object()};
  applyOne(d.document, e);
  d.edits.push_back(std::move(e));
  d.unsaved = true;
}

// Sorts positions and leaves the sessions where they are. Equal start times keep their order, and
// a position past the end counts as 0.
void sortSessionsNewestFirst(std::vector<size_t>& order, const json& sessions) {
  auto started = [&sessions](size_t i) {
    return i < sessions.size() ? jsonNum(sessions[i], "startedAt", 0) : 0.0;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return started(a) > started(b); });
}

std::string sessionDateText(double ms) {
  // NaN is the value that differs from itself. It and huge values are refused before the cast,
  // which is undefined for a number time_t cannot hold.
  if (!(ms == ms) || ms > 3.0e17 || ms < -3.0e17) return "";
  const std::time_t secs = static_cast<std::time_t>(ms / 1000.0);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return "";
  // The day of the month without a leading zero.
  char head[24], tail[24];
  // strftime gives 0 when the text does not fit. The parts join as "Tue, Mar " + "4" + ", 03:07
  // PM".
  if (std::strftime(head, sizeof head, "%a, %b ", &tm) == 0 || std::strftime(tail, sizeof tail, ", %I:%M %p", &tm) == 0)
    return "";
  return std::string(head) + std::to_string(tm.tm_mday) + tail;
}

std::string pathFileName(const std::string& path) {
  // Takes both separators, whatever the platform: "C:\rec\a.mp4" and "/rec/a.mp4" both give
  // "a.mp4".
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace tavonel::highlights
