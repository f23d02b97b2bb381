/*
 * Runs once a frame to turn the recorders' state and the operator's requests into changes of the
 * highlights store. Each change reads the whole document, alters it and hands it back; a worker
 * writes it to disk, while reads get the newest document from memory until it is there. A mark
 * made from the live buffer goes further: it waits in `pending` until its time is due, is copied
 * on a thread of its own in `copying`, and has its outcome recorded by a later frame. The runtime
 * belongs to the frame's thread; only StoreWrites and the running copies are shared with others.
 */
#include "app/services/highlights/highlights.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/models/portrait/picture.h"
#include "app/services/highlights/framing_graph.h"
#include "app/services/highlights/live_buffer.h"
#include "app/session/app_state.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "sys/clock.h"

namespace tavonel::highlights {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Joined with a time in ms to name a ring set aside; startLiveBuffer writes such names and
// removeSetAsideBuffers looks for them.
constexpr const char* kSetAsideSuffix = ".old-";

// Shared by the frame, which puts documents in, and the worker, which writes them out; `latest`
// and `asked` are touched only with `m` held.
struct StoreWrites {
  std::mutex m;
  json latest;         // null when everything asked for is on disk
  uint64_t asked = 0;  // counts the writes asked for, so a write finds whether a newer one came
};

namespace {

// A resumed recording starts a new part; while that part starts the recording goes on, so an open
// session stays open through it.
bool recordingOn(const HighlightRuntime& h, const HighlightFrame& f) {
  return f.program.recording || f.program.paused || (!h.recordingSessionId.empty() && f.program.starting);
}

// Opens, updates and closes the session in that order. A session opened in this call can take its
// portrait file and a pause in the same frame, because each step reads the store again and sees
// the write before it.
void trackRecordingSession(HighlightRuntime& h, const HighlightFrame& f) {
  const bool on = recordingOn(h, f);
  // The session waits for the file name, as its clips are cut from that file.
  if (on && h.recordingSessionId.empty() && !f.program.file.empty()) {
    json store = readHighlightStore(h);
    const json captions = f.settings.is_object() && f.settings.contains("captions") ? f.settings["captions"] : json();
    RecordingSessionInfo info;
    info.landscape = f.program.file;
    info.width = f.app.programWidth;
    info.height = f.app.programHeight;
    const bool captionsOn = captions.is_object() && jsonBool(captions, "enabled", false);
    // The captions drawn on Program are not in its clean feed, so a clean recording needs them burned in.
    info.captionsOnLandscape = captionsOn && jsonBool(captions, "landscape", false) && !f.program.clean;
    // The defaults differ: captions without a "portrait" setting count as on there, while a
    // missing "landscape" counts as off.
    info.captionsOnPortrait = captionsOn && jsonBool(captions, "portrait", true);
    h.recordingSessionId = openRecordingSession(store, info, f.nowMs);
    // Reset for each session, so a recording that is already paused when its session opens gets
    // its pause noted just below.
    h.portraitAttached = h.pausedSeen = false;
    writeHighlightStore(h, std::move(store));
  }
  if (!h.recordingSessionId.empty() && on) {
    // Only the first portrait file of a session is attached; the flag also keeps the store from
    // being rewritten every frame.
    if (!h.portraitAttached && f.portrait.active && !f.portrait.file.empty()) {
      h.portraitAttached = true;
      json store = readHighlightStore(h);
      attachPortraitRecording(store, h.recordingSessionId, f.portrait.file, f.nowMs);
      writeHighlightStore(h, std::move(store));
    }
    // Acts on the change alone: one write when the pause begins and one when it ends.
    if (f.program.paused != h.pausedSeen) {
      h.pausedSeen = f.program.paused;
      json store = readHighlightStore(h);
      if (h.pausedSeen) pauseRecordingSession(store, h.recordingSessionId, f.nowMs);
      else resumeRecordingSession(store, h.recordingSessionId, f.nowMs);
      writeHighlightStore(h, std::move(store));
    }
  }
  if (!on && !h.recordingSessionId.empty()) {
    json store = readHighlightStore(h);
    closeRecordingSession(store, h.recordingSessionId, f.nowMs);
    writeHighlightStore(h, std::move(store));
    h.recordingSessionId.clear();
  }
}

void raiseTestMarks(HighlightRuntime& h, const HighlightFrame& f) {
  if (!h.testTimesRead) {
    h.testTimesRead = true;
    h.testTimes = parseMarkTestTimes(envFittingText("TAVONEL_MARK_TEST", 128));
  }
  // A time that was served becomes -1 and is not raised again. Two times due in the same frame
  // give one mark, since the request is a flag.
  for (double& at : h.testTimes)
    if (at >= 0 && at <= f.t) {
      h.markAsked = true;
      at = -1;
    }
}

void serveMark(HighlightRuntime& h, const HighlightFrame& f) {
  // The request is cleared before anything can refuse it, so a refused mark shows one notice and
  // is not tried again in the next frame.
  if (!std::exchange(h.markAsked, false)) return;
  json store = readHighlightStore(h);
  // Null when no input is on Program; the mark is still made, with an empty input name and the
  // framing of the portrait settings alone.
  const Input* program = f.app.programIndex >= 0 && f.app.programIndex < static_cast<int32_t>(f.app.inputs.size())
                             ? &f.app.inputs[static_cast<size_t>(f.app.programIndex)]
                             : nullptr;
  const json portraitMember =
      f.settings.is_object() && f.settings.contains("portrait") ? f.settings["portrait"] : json::object();
  MarkInput input;
  input.framing = framingToJson(portrait::effectivePortraitFraming(portrait::readPortraitSettings(portraitMember),
                                                                   program ? program->settings : json()));
  input.width = f.app.programWidth;
  input.height = f.app.programHeight;
  input.input = program ? program->name : std::string();
  // A line heard at 10.0 s goes with a mark at 15.9 s but not at 16.0 s. The starting time of -100
  // keeps the caption empty until one is heard.
  input.caption = f.t - h.lastCaptionTime < 6 ? h.lastCaptionText : std::string();
  // A recording session comes first: the buffer takes the mark only when none is open. The buffer
  // session's id is passed by reference, because it is empty until the stream's first mark.
  const bool bufferMark = h.recordingSessionId.empty() && h.bufferStartMs > 0 && f.landscapeStreamRunning;
  const MarkResult r = bufferMark ? markInBufferSession(store, h.bufferSessionId, h.bufferStartMs, input.width,
                                                        input.height, input, f.nowMs)
                                  : markInRecordingSession(store, h.recordingSessionId, input, f.nowMs);
  if (!r.ok) {
    if (r.error == "full")
      postNotice(f.app.notices, "", 2, "This recording has as many highlights as it can hold (200).", "", 5);
    else
      postNotice(f.app.notices, "", 2, "Record or go live to mark highlights.",
                 "A highlight marks a moment in the recording; save it as a clip afterwards.", 5);
    return;
  }
  if (bufferMark) {
    const json* s = findHighlightSession(store, h.bufferSessionId);
    // The new mark is the last in the list. It falls due 33 s later: 30 s of picture after the
    // mark, and 3 s so that the two-second segment holding the end is complete and a newer one can
    // be left out.
    if (s && s->contains("marks") && (*s)["marks"].is_array() && !(*s)["marks"].empty())
      h.pending.push_back({jsonStr((*s)["marks"].back(), "id"), f.nowMs + 30000 + 3000});
  }
  writeHighlightStore(h, std::move(store), "highlight " + std::to_string(r.count) + " marked at " + markTimeText(r.atMs));
  const std::string title = "Highlight " + std::to_string(r.count) + " marked at " + markTimeText(r.atMs);
  postNotice(f.app.notices, "", 1, title,
             bufferMark ? "Kept from the live stream about 30 s from now; then save it as a clip in File > Highlights."
                        : "Save it as a clip in File > Highlights.",
             5);
}

// The outcome of a finished copy goes into its mark.
void recordCopy(HighlightRuntime& h, const ExcerptCopy& c) {
  // A plan without segments comes here with neither target nor error, so the mark gets an empty
  // path and an empty error.
  const std::string path = c.error.empty() ? c.target : std::string();
  json store = readHighlightStore(h);
  recordExcerptResult(store, c.sessionId, c.markId, c.plan, path, c.error);
  writeHighlightStore(h, std::move(store), path.empty() ? std::string("highlight: nothing of that moment was in the live buffer")
                                                        : "highlight: kept from the live buffer: " + path);
}

void takeFinishedCopies(HighlightRuntime& h) {
  for (auto it = h.copying.begin(); it != h.copying.end();) {
    // The copy sets `done` after `error`, so once this load gives true the error can be read
    // without a lock.
    if (!(*it)->done.load()) {
      ++it;
      continue;
    }
    recordCopy(h, **it);
    it = h.copying.erase(it);
  }
}

void startCopy(HighlightRuntime& h, std::shared_ptr<ExcerptCopy> c) {
  try {
    // The thread holds its own reference to the copy, so the copy outlives the runtime if need be.
    // It is detached: nothing joins it, and `done` is the only sign that it ended.
    std::thread([c] {
      c->error = writeExcerpt(c->plan, c->target);
      c->done.store(true);
    }).detach();
  } catch (const std::system_error&) {
    c->error = writeExcerpt(c->plan, c->target);  // no thread: copied here rather than lost
    c->done.store(true);
  }
  // Added whichever way the copy ran, so takeFinishedCopies records the outcome in a later step.
  h.copying.push_back(std::move(c));
}

// Gathers finished copies, starts the ones that are due, then closes the buffer's session if the
// stream has stopped. That order matters: the pending marks are found through bufferSessionId,
// which the closing clears.
void runExcerpts(HighlightRuntime& h, const HighlightFrame& f) {
  takeFinishedCopies(h);
  // True for one step only, because the closing below sets bufferStartMs to 0. Every pending mark
  // is cut in that step, with as much picture after it as the stream still gave.
  const bool stopped = h.bufferStartMs > 0 && !f.landscapeStreamRunning;
  for (auto it = h.pending.begin(); it != h.pending.end();) {
    if (it->dueMs > f.nowMs && !stopped) {
      ++it;
      continue;
    }
    // Read again for each mark, as recordCopy may have written the store for the one before.
    // `mark` points into this local document, which recordCopy does not touch.
    json store = readHighlightStore(h);
    json* session = findHighlightSession(store, h.bufferSessionId);
    const json* mark = session ? findHighlightMark(*session, it->markId) : nullptr;
    // A mark no longer in the store simply leaves the queue.
    if (mark) {
      auto copy = std::make_shared<ExcerptCopy>();
      copy->sessionId = h.bufferSessionId;
      copy->markId = it->markId;
      // A mark's atMs counts from the start of the buffer, while segments carry clock times: a
      // start of 1000000 and an atMs of 45000 look around 1045000. The newest segment is used only
      // after a stop, when nothing writes to it any more.
      copy->plan = planExcerpt(listBufferSegments(h.bufferFolder), h.bufferStartMs + jsonNum(*mark, "atMs", 0),
                               h.bufferStartMs, !stopped);
      if (copy->plan.segments.empty()) {
        recordCopy(h, *copy);  // nothing to copy: said at once
      } else if (!isSafeHighlightId(it->markId)) {
        // The mark's id names the excerpt file: one that could step out of the folder is never used.
        copy->error = "The live buffer's excerpt could not be written.";
        recordCopy(h, *copy);
      } else {
        copy->target = (fs::path(h.excerptsFolder) / (it->markId + ".ts")).string();
        startCopy(h, std::move(copy));
      }
    }
    it = h.pending.erase(it);
  }
  if (stopped) {
    json store = readHighlightStore(h);
    closeBufferSession(store, h.bufferSessionId, f.nowMs);
    writeHighlightStore(h, std::move(store));
    h.bufferStartMs = 0;
    h.bufferSessionId.clear();
  }
}

void publish(HighlightRuntime& h, const HighlightFrame& f) {
  f.app.highlightsAvailable = recordingOn(h, f) || (h.bufferStartMs > 0 && f.landscapeStreamRunning);
  if (h.recordingSessionId.empty() && h.bufferSessionId.empty()) {
    f.app.highlightCount = 0;
    return;
  }
  // Counting needs a copy of the whole store, so it is done about once a second and the last count
  // is shown between; a new mark may take that long to appear.
  if (f.t - h.lastRefresh > 1) {
    h.lastRefresh = f.t;
    json store = readHighlightStore(h);
    const json* s = findHighlightSession(store, h.recordingSessionId.empty() ? h.bufferSessionId : h.recordingSessionId);
    h.lastCount = s && s->contains("marks") && (*s)["marks"].is_array() ? static_cast<int32_t>((*s)["marks"].size()) : 0;
  }
  f.app.highlightCount = h.lastCount;
}

// Rings set aside by earlier starts, also those a run that ended before its worker got to them left.
void removeSetAsideBuffers(const std::string& folder) {
  const fs::path p(folder);
  // The prefix is longer than the buffer folder's own name, so the ring in use never matches.
  const std::string prefix = p.filename().string() + kSetAsideSuffix;
  std::error_code ec;
  for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
  }
}

}  // namespace

json readHighlightStore(const HighlightRuntime& h) {
  if (h.writes) {
    std::lock_guard<std::mutex> lock(h.writes->m);
    // Gives a copy made under the lock; the caller may change it freely, and nothing is stored
    // until writeHighlightStore is called.
    if (!h.writes->latest.is_null()) return h.writes->latest;
  }
  return readHighlightSessions(h.storePath);
}

void writeHighlightStore(HighlightRuntime& h, json document, std::string logAfter) {
  // Without a worker the write happens here, on the caller's thread.
  if (!h.files || !h.writes) {
    writeJsonFileAtomic(h.storePath, document);
    if (!logAfter.empty()) logInfo(logAfter);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(h.writes->m);
    h.writes->latest = std::move(document);
    ++h.writes->asked;
  }
  // Each job writes the newest document; one that finds nothing newer than the last write skips the
  // disk, so a burst of changes costs one write.
  h.files->post([w = h.writes, path = h.storePath, logAfter = std::move(logAfter)] {
    json doc;
    uint64_t asked = 0;
    {
      // The document is copied under the lock and written outside it, so a frame that reads the
      // store does not wait for the disk.
      std::lock_guard<std::mutex> lock(w->m);
      doc = w->latest;
      asked = w->asked;
    }
    // A write that failed keeps the document for the frame's reads and the next write.
    if (!doc.is_null() && writeJsonFileAtomic(path, doc)) {
      std::lock_guard<std::mutex> lock(w->m);
      // If write 8 is asked for while 7 is being written, the counts differ and `latest` stays, so
      // reads still see it and the job of 8 writes it.
      if (w->asked == asked) w->latest = nullptr;
    }
    // A job that found nothing to write logs too: an earlier job has already put its document, or
    // a newer one, on disk.
    if (!logAfter.empty()) logInfo(logAfter);
  });
}

// True at once when there is no worker, since writes were then made directly.
bool finishFileWork(HighlightRuntime& h, int waitMs) { return !h.files || h.files->drain(waitMs); }

// Sets the worker and the shared document together. A runtime lacking them still works, but does
// its file work on the caller's thread.
HighlightRuntime makeHighlightRuntime(const std::string& dataFolder) {
  HighlightRuntime h;
  h.files = std::make_shared<FileWorker>();
  h.writes = std::make_shared<StoreWrites>();
  h.storePath = (fs::path(dataFolder) / "highlights.json").string();
  h.bufferFolder = (fs::path(dataFolder) / "highlight-buffer").string();
  h.excerptsFolder = (fs::path(dataFolder) / "highlight-excerpts").string();
  return h;
}

// Writes straight to disk, so it belongs before the first step: a document already waiting in
// `writes` would hide this result from readHighlightStore. Without a store file none is created.
void startHighlights(const HighlightRuntime& h, double nowMs) {
  std::error_code ec;
  if (fs::exists(h.storePath, ec)) writeJsonFileAtomic(h.storePath, closeOpenSessions(readHighlightSessions(h.storePath)));
  pruneExcerpts(readHighlightSessions(h.storePath), h.excerptsFolder, nowMs);
}

// The order carries a frame's news through: a session opened now can take this frame's mark, a
// test time is served at once, and the published state reflects all of it.
void runHighlightStep(HighlightRuntime& h, const HighlightFrame& f) {
  trackRecordingSession(h, f);
  raiseTestMarks(h, f);
  serveMark(h, f);
  runExcerpts(h, f);
  publish(h, f);
}

// Looks every 20 ms and returns early once no copy is left; with a wait of 0 it still records
// those already done. The outcomes go through writeHighlightStore, so finishFileWork has to come
// after this.
void finishExcerpts(HighlightRuntime& h, int waitMs) {
  const auto until = sys::realClock().now() + std::chrono::milliseconds(waitMs);
  while (!h.copying.empty()) {
    takeFinishedCopies(h);
    if (h.copying.empty() || sys::realClock().now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string startLiveBuffer(HighlightRuntime& h, double nowMs) {
  // The last stream's ring is set aside with one rename and removed on the worker, which also lays out
  // the new ring's 150 files; a segment the engine's ffmpeg makes first is found there and made
  // private all the same. Only the rename and the folder stay here: the stream starts writing into it.
  std::error_code ec;
  std::string aside;
  if (h.files && fs::exists(h.bufferFolder, ec)) {
    aside = h.bufferFolder + kSetAsideSuffix + std::to_string(static_cast<long long>(nowMs));
    fs::rename(h.bufferFolder, aside, ec);
    if (ec) aside.clear();
  }
  // Reached with a folder still there only when the rename failed or there is no worker; the old
  // ring is then deleted here, so that its segments cannot enter a new excerpt.
  if (!h.files || fs::exists(h.bufferFolder, ec)) fs::remove_all(h.bufferFolder, ec);
  fs::create_directories(h.bufferFolder, ec);
  // Made private before the tee entry is returned, so the folder is closed to other users when the
  // first segment is written.
  fs::permissions(h.bufferFolder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (h.files) {
    h.files->post([folder = h.bufferFolder] {
      removeSetAsideBuffers(folder);
      prepareBufferFolder(folder);
    });
  } else {
    prepareBufferFolder(h.bufferFolder);
  }
  // A new clock and no session: the first mark of this stream opens its own. Marks still pending
  // are dropped, as the segments they waited for are no longer in the folder.
  h.bufferStartMs = nowMs;
  h.bufferSessionId.clear();
  h.pending.clear();
  return liveBufferArgs(h.bufferFolder);
}

// `t` has to be on the same clock as HighlightFrame::t, because serveMark subtracts one from the
// other.
void noteCaptionHeard(HighlightRuntime& h, const std::string& text, double t) {
  if (text.empty()) return;
  h.lastCaptionText = text;
  h.lastCaptionTime = t;
}

// "5,12.5" gives 5 and 12.5; "5,,x" gives 5, 0 and 0, and a comma at the end adds a 0. A 0 is due
// in the first step. Infinity and NaN also become 0.
std::vector<double> parseMarkTestTimes(const std::string& text) {
  std::vector<double> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    const double v = std::strtod(piece.c_str(), &end);
    out.push_back(end == piece.c_str() || !std::isfinite(v) ? 0 : v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace tavonel::highlights
