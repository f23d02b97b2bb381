/*
 * Runs at most one recording at a time as a chain of part files that end up as a single file.
 * Starting a part opens its file through reader_ and asks the engine to encode; the engine's
 * events then attach the pipe, start the clock and end the part. endPart decides what follows:
 * wait for a new engine, stay paused, or finish, with several parts joined on a background thread.
 * A JSON manifest names the parts meanwhile, so that repair can pick up a recording cut off by a
 * crash. Messages for the operator queue under mu_ because join threads add to them; active_ has
 * no lock, so calls that touch it must not overlap.
 */
#include "app/services/recording/program_recorder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/services/recording/encode_settings.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/helpers.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "protocol/events.h"

namespace fs = std::filesystem;

namespace tavonel::recording {

namespace {

constexpr uint64_t kMinimumFree = 524288000;  // 500 MiB

// The mount point a folder lives on: where the operator has to make room.
std::string mountRoot(const fs::path& folder) {
  // The target folder may not exist yet, so the path first climbs to the nearest ancestor that
  // stat can read. From there it climbs while the parent has the same device number; the last
  // folder before that number changes is the mount point.
  std::error_code ec;
  fs::path p = fs::absolute(folder, ec);
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0 && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  const dev_t dev = st.st_dev;
  while (p.has_parent_path() && p != p.parent_path()) {
    struct stat up {};
    if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != dev) break;
    p = p.parent_path();
  }
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// A bare file name has no parent, and the current folder stands in for it, so that the calls on
// the folder get a usable path.
std::string folderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

// Join threads call queueResult on this object, so they must end before its members go. This can
// block for as long as ffmpeg still runs.
ProgramRecorder::~ProgramRecorder() {
  reader_.stop();
  waitForJoins();
}

// The name depends on id_ alone, so successive recordings of one recorder share one manifest path.
// Empty while no folder is set, which turns the manifest off.
std::string ProgramRecorder::manifestPath() const {
  if (manifestFolder_.empty()) return {};
  return (fs::path(manifestFolder_) / ("recording-" + id_ + ".json")).string();
}

// Rewrites the whole file from active_, so call it after the part list has changed. The parts keep
// their recording order, which is the order repair joins them in.
void ProgramRecorder::writeManifest() const {
  const std::string path = manifestPath();
  if (path.empty() || !active_) return;
  nlohmann::json m = {{"finalPath", active_->finalPath}, {"parts", active_->parts}};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << m.dump();
}

// Sums the ended parts and the running one, so pauses and engine outages do not count. With 60 s
// in ended parts, a part begun at 100 and now at 130, the result is 90. Before the engine reports
// "started", the running part adds nothing.
double ProgramRecorder::elapsed(double now) const {
  if (!active_) return 0;
  double e = active_->recordedSeconds;
  if (active_->running && active_->started && active_->partStart >= 0)
    e += now - active_->partStart;
  return e;
}

// Returns an empty string on success, otherwise the text for the operator.
std::string ProgramRecorder::start(const RecordingSpec& spec, const SendCommand& send) {
  if (active_) return "A recording is already running.";
  const std::string folder = jsonStr(spec.settings.is_object() && spec.settings.contains("record")
                                         ? spec.settings["record"] : nlohmann::json::object(), "folder");
  if (std::string why = recordingFolderProblem(folder); !why.empty())
    return why + " Choose another folder in Settings \xE2\x86\x92 Recording.";
  ffmpeg_ = spec.ffmpeg;
  ActiveRecording rec;
  rec.finalPath = recordingFilePath(spec.settings, spec.profileFolder, std::time(nullptr),
                                    [](const std::string& p) { return pathExists(p); }, spec.fileSuffix);
  // The first part is written straight to the final path; later parts get a "-part" name beside
  // it.
  rec.parts = {rec.finalPath};
  rec.source = spec.source;
  // startPart writes into active_, so it must be set before that call. A failure clears it again,
  // or the next start would be refused.
  active_ = std::move(rec);
  if (std::string why = startPart(active_->finalPath, spec, send); !why.empty()) {
    active_.reset();
    return why;
  }
  return {};
}

// The caller must already have added path to active_->parts, since the manifest written at the end
// has to name this part while it is being recorded. Failures return before the engine is told
// anything and before the manifest changes, so the caller just takes the part off the list again.
std::string ProgramRecorder::startPart(const std::string& path, const RecordingSpec& spec, const SendCommand& send) {
  const std::string folder = folderOf(path);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Free space is blocks open to ordinary users times the fragment size, multiplied in 64 bits.
  // With 4096-byte fragments, 127999 blocks are refused and 128000 pass. If statvfs itself fails
  // the check is skipped, and opening the file decides.
  struct statvfs vs {};
  if (::statvfs(folder.c_str(), &vs) == 0 &&
      static_cast<uint64_t>(vs.f_bavail) * static_cast<uint64_t>(vs.f_frsize) < kMinimumFree) {
    return "Less than 500 MB free on " + mountRoot(folder) +
           ". Free some space or choose another folder in Settings \xE2\x86\x92 Recording.";
  }
  std::string why;
  if (!reader_.open(path, &why)) {
    return "Tavonel cannot write in " + folder + " (" + why + "). Choose another folder in Settings \xE2\x86\x92 Recording.";
  }
  const EncodeArgs args = buildEncodeArgs(spec.settings, spec.fpsNum, spec.fpsDen, spec.adapterName);
  // An empty data folder keeps the one set earlier, for instance by repair.
  if (!spec.dataFolder.empty()) manifestFolder_ = spec.dataFolder;
  OutputStart o = recordingSinkStart(id_, spec.ffmpeg, spec.fpsNum, spec.fpsDen, args, spec.source);
  if (spec.d3d11Encode) o.d3d11Encode = true;
  if (spec.width > 0 && spec.height > 0) {
    o.width = spec.width;
    o.height = spec.height;
  }
  send(cmdStart(o));
  logInfo(id_ + ": " + path + " (" + args.encoder + ")");
  ActiveRecording& a = *active_;
  // The part counts as running from the moment the command is sent, so an error or an engine loss
  // before the first picture still goes through endPart. partStart stays at -1 until "started"
  // gives the time.
  a.running = true;
  a.started = a.stopRequested = a.pauseRequested = a.paused = false;
  a.partStart = -1;
  a.error.clear();
  a.engineLog.clear();
  ++session_;
  writeManifest();
  return {};
}

// The engine gets the same command as for a stop; pauseRequested is what later makes endPart keep
// the recording open instead of finishing it.
void ProgramRecorder::pause(const SendCommand& send) {
  if (!active_ || !active_->running || active_->stopRequested) return;
  active_->pauseRequested = active_->stopRequested = true;
  send(cmdStop(id_));
  logInfo(id_ + ": pause");
}

std::string ProgramRecorder::resume(const RecordingSpec& spec, const SendCommand& send) {
  if (!active_ || !active_->paused) return {};
  // With one part so far, show.mkv is followed by show-part2.mkv. If the part cannot start, paused
  // stays set, so the operator can resume again or stop.
  const std::string path = partPath(active_->finalPath, static_cast<int>(active_->parts.size()) + 1);
  active_->parts.push_back(path);
  if (std::string why = startPart(path, spec, send); !why.empty()) {
    active_->parts.pop_back();
    return why;
  }
  return {};
}

void ProgramRecorder::stop(const SendCommand& send) {
  if (!active_) return;
  // No part is running in these two states, so no "ended" event would come to finish the
  // recording.
  if (active_->paused || active_->awaitingEngine) {
    finishRecording();
    return;
  }
  if (active_->stopRequested) return;
  active_->stopRequested = true;
  send(cmdStop(id_));
  logInfo(id_ + ": stop");
}

// Drives the part through its events: "sink" names the pipe to copy, "started" sets the time,
// "ended" closes the part. The last three are ignored unless a part is running, so a late "ended"
// cannot close a part twice.
void ProgramRecorder::onEngineEvent(const nlohmann::json& e) {
  if (!active_ || !e.is_object()) return;
  const std::string event = jsonStr(e, "event");
  if (event == "error") {
    const std::string message = jsonStr(e, "message");
    // Errors are matched by the start of their message, not by an id field, and this has to happen
    // before the id check below.
    const std::string prefix = "start " + id_ + ": ";
    if (message.rfind(prefix, 0) != 0) return;
    active_->error = message.substr(prefix.size());
    // endPart may finish the recording and clear active_, so nothing may use it afterwards.
    if (active_->running) endPart(-1);
    return;
  }
  if (jsonStr(e, "id") != id_) return;
  if (event == "log") {
    const std::string line = jsonStr(e, "line");
    // startPart does not reset toldBehind, so the operator hears this once per recording, not once
    // per part.
    if (!active_->toldBehind && line.rfind(protocol::event::kOutputBehind, 0) == 0) {
      active_->toldBehind = true;
      logWarn(id_ + ": " + line);
      // The engine's own encode gives way in quality and keeps the show; a recording that ffmpeg encodes
      // loses the moments it cannot take.
      if (line.find("gives way in quality") != std::string::npos)
        queueResult(false, "The recording gives way in quality",
                    "This computer cannot encode the recording as fast as the show runs, so it is encoded at a "
                    "lower quality, with some pictures repeated. The file keeps the whole show, its picture and "
                    "sound together.",
                    "");
      else
        queueResult(false, "The recording is falling behind",
                    "This computer cannot encode the recording as fast as the show runs, so moments are left out "
                    "of the file.",
                    "");
    }
    active_->engineLog.push_back(line);
    while (active_->engineLog.size() > 12) active_->engineLog.pop_front();
  } else if (event == "sink" && active_->running) {
    reader_.startCopy(jsonStr(e, "path"));
  } else if (event == "started" && active_->running) {
    active_->started = true;
    active_->partStart = clock_;
    if (active_->engineLostAt >= 0) {
      // From the engine's going to this part's first picture: the show the recording does not hold.
      const long long missed = std::max(1LL, std::llround(clock_ - active_->engineLostAt));
      active_->engineLostAt = -1;
      logInfo(id_ + ": recording again on the restarted engine (" + std::to_string(missed) + " s not recorded)");
      queueResult(true, "Recording again",
                  "The video engine is back. About " + std::to_string(missed) +
                      " s of the show are not in the recording; its parts become one file when you stop.",
                  "");
    }
  } else if (event == "ended" && active_->running) {
    // A missing or non-integer code becomes -1, which counts as a failure unless a stop was
    // requested.
    const auto c = e.find("code");
    endPart(c != e.end() && c->is_number_integer() ? c->get<int>() : -1);
  }
}

// Ends the running part when the engine has gone. Without a stop or pause under way, the recording
// then waits for resumeAfterEngine or engineGaveUp.
void ProgramRecorder::engineStopped() {
  if (!active_ || !active_->running) return;
  // A stop or pause that was sent ends the part as the engine would have ended it.
  if (active_->stopRequested) {
    endPart(0);
    return;
  }
  endPart(-1, true);
}

std::string ProgramRecorder::resumeAfterEngine(const RecordingSpec& spec, const SendCommand& send) {
  if (!active_ || !active_->awaitingEngine) return {};
  ActiveRecording& a = *active_;
  // Parts are numbered by their place; a first part that stayed empty was removed, and its name is free.
  const std::string path =
      a.parts.empty() ? a.finalPath : partPath(a.finalPath, static_cast<int>(a.parts.size()) + 1);
  a.parts.push_back(path);
  // Unlike a failed resume, a failure here ends the recording with the parts it holds.
  if (std::string why = startPart(path, spec, send); !why.empty()) {
    a.parts.pop_back();
    logError(id_ + ": the recording cannot go on after the engine restart: " + why);
    queueResult(false, a.parts.empty() ? "Recording failed" : "The recording stopped", why, "");
    finishRecording();
    return why;
  }
  a.awaitingEngine = false;
  logInfo(id_ + ": the recording goes on in part " + std::to_string(a.parts.size()));
  return {};
}

void ProgramRecorder::engineGaveUp() {
  if (!active_ || !active_->awaitingEngine) return;
  logError(id_ + ": no video engine is coming back; the recording ends with what it holds");
  queueResult(false, active_->parts.empty() ? "Recording failed" : "The recording stopped",
              "the video engine could not be restarted", "");
  finishRecording();
}

// Closes the running part and picks the next state. active_ must be set. finishRecording clears
// active_ and leaves the reference a dangling, so each branch that calls it returns at once.
void ProgramRecorder::endPart(int code, bool engineGone) {
  ActiveRecording& a = *active_;
  // Waits for the copy thread, so the size and the error read below are final.
  reader_.stop();
  // The engine writes on until it ends the part, so the part's time runs to that end, not to the stop.
  if (a.started && a.partStart >= 0) a.recordedSeconds += clock_ - a.partStart;
  a.running = a.started = false;
  a.partStart = -1;
  const std::string last = a.parts.empty() ? std::string() : a.parts.back();
  const uint64_t size = last.empty() ? 0 : fileSize(last);
  const std::string readerError = reader_.error();
  const bool diskFull = reader_.diskFull();
  // An empty file would spoil the join, so it leaves both the disk and the manifest. size keeps
  // its 0, which still marks the part as failed further down.
  if (size == 0 && !last.empty()) {
    ::unlink(last.c_str());
    a.parts.pop_back();
    writeManifest();
  }
  // The engine's going is no fault of the recording: what the part holds stays, and the next engine
  // records the next part.
  if (engineGone && readerError.empty() && a.error.empty()) {
    a.stopRequested = a.pauseRequested = false;
    a.awaitingEngine = true;
    // If the engine goes again before a new part has started, the first loss time stays, so the
    // gap reported later covers the whole outage.
    if (a.engineLostAt < 0) a.engineLostAt = clock_;
    logWarn(id_ + ": the video engine stopped; the recording goes on in a new part when it is back (" +
            std::to_string(a.parts.size()) + " part(s) kept)");
    queueResult(false, "The recording waits for the video engine",
                "What was recorded is kept. The recording goes on by itself in a new part when the engine is back, "
                "and its parts become one file when you stop.",
                "");
    return;
  }
  // After a requested stop the exit code does not matter: code 255 with bytes in the file is a
  // good part. A part without bytes is a failure even then.
  const bool failed = (!a.stopRequested && code != 0) || !a.error.empty() || !readerError.empty() || size == 0;
  if (failed) {
    // The engine's own message comes first, then a write error, then the exit code. On a full disk
    // the operator's text is replaced by one with the recorded time; 3725 s reads "1 h 2 min".
    std::string reason;
    if (!a.error.empty()) reason = a.error;
    else if (!readerError.empty()) reason = "writing the file: " + readerError;
    else if (size > 0) reason = "the encoder stopped (code " + std::to_string(code) + ")";
    else reason = "nothing was recorded (the encoder did not start)";
    std::string line = "recording failed: " + reason;
    // The last four engine lines at most go to the log: with 12 kept, it begins at index 8.
    const size_t from = a.engineLog.size() > 4 ? a.engineLog.size() - 4 : 0;
    for (size_t i = from; i < a.engineLog.size(); ++i) line += "\n  " + a.engineLog[i];
    logError(line);
    // The log keeps the system's words; the operator is told what happened and what is kept.
    if (a.error.empty() && diskFull) reason = diskFullText(a.recordedSeconds, a.parts.empty() ? std::string() : shortName(a.finalPath));
    queueResult(false, a.parts.empty() ? "Recording failed" : "The recording stopped", reason, "");
    finishRecording();
    return;
  }
  if (!a.pauseRequested) {
    finishRecording();
    return;
  }
  a.stopRequested = a.pauseRequested = false;
  a.paused = true;
  logInfo("recording: paused after " + std::to_string(static_cast<long long>(a.recordedSeconds)) +
          " s; Resume continues in a new part");
}

// Takes the recording out of active_ first, so a new one can start while this one is still being
// joined.
void ProgramRecorder::finishRecording() {
  ActiveRecording a = std::move(*active_);
  active_.reset();
  if (a.parts.empty()) {
    if (const std::string m = manifestPath(); !m.empty()) ::unlink(m.c_str());
    return;
  }
  const std::string name = shortName(a.finalPath);
  if (a.parts.size() >= 2) {
    queueResult(true, "Joining the recording", std::to_string(a.parts.size()) + " parts \xE2\x86\x92 " + name, "");
    joinInBackground(a.parts, a.finalPath, "Recording saved", false);
    return;
  }
  // A single part in these containers also goes through ffmpeg, which copies its streams into a
  // fresh file. Other types are saved as they were written.
  const std::string& ext = a.finalPath.size() >= 4 ? a.finalPath.substr(a.finalPath.size() - 4) : a.finalPath;
  if (ext == ".mkv" || ext == ".mp4" || ext == ".mov") {
    joinInBackground(a.parts, a.finalPath, "Recording saved", false);
    return;
  }
  if (const std::string m = manifestPath(); !m.empty()) ::unlink(m.c_str());
  std::string saved = a.finalPath;
  if (a.parts[0] != a.finalPath && !moveNoReplace(a.parts[0], a.finalPath)) saved = a.parts[0];
  logInfo("recording saved: " + saved + " (" + sizeInMiB(saved) + " MB)");
  queueResult(true, "Recording saved", shortName(saved), saved);
}

// The thread owns its copy of the job but uses this recorder for the result, so waitForJoins must
// run before the recorder is destroyed. runJoin deletes the manifest once ffmpeg has run, unless
// it names a newer recording by then.
void ProgramRecorder::joinInBackground(std::vector<std::string> parts, std::string finalPath, std::string title,
                                       bool cutOff) {
  JoinJob job{ffmpeg_, std::move(parts), std::move(finalPath), std::move(title), cutOff, manifestPath()};
  joins_.emplace_back([this, job = std::move(job)] {
    runJoin(job, [this](RecorderResult r) { queueResult(r.ok, r.title, r.body, r.path); });
  });
}

void ProgramRecorder::queueResult(bool ok, std::string title, std::string body, std::string path) {
  std::lock_guard lk(mu_);
  results_.push_back({ok, std::move(title), std::move(body), std::move(path)});
}

// Hands over the queued messages and leaves the queue empty, so a message is delivered once.
std::vector<RecorderResult> ProgramRecorder::takeResults() {
  std::lock_guard lk(mu_);
  return std::exchange(results_, {});
}

// Blocks until the recording is closed and the joins are done. pump must deliver engine events to
// this object, since the wait ends early when one of them ends the part. With seconds at 2.5 it
// makes up to 25 rounds of 100 ms, plus the time pump takes.
void ProgramRecorder::shutdown(const SendCommand& send, const std::function<void()>& pump, double seconds) {
  if (active_ && active_->running) {
    stop(send);
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
      if (!active_ || !active_->running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (pump) pump();
    }
  }
  // The engine did not answer in time. The stop was already requested, so what the file holds is
  // kept as a normal end.
  if (active_ && active_->running) endPart(0);
  // Reached when the recording was paused, was waiting for the engine, or became paused because a
  // pause was still under way.
  if (active_) finishRecording();
  waitForJoins();
}

void ProgramRecorder::waitForJoins() {
  for (std::thread& t : joins_)
    if (t.joinable()) t.join();
  joins_.clear();
}

// Call it before a recording starts: the manifest path is shared, so the manifest of a running
// recording would be taken for a cut-off one and deleted.
void ProgramRecorder::repair(const std::string& dataFolder, const std::string& ffmpeg) {
  manifestFolder_ = dataFolder;
  if (ffmpeg_.empty()) ffmpeg_ = ffmpeg;
  const std::string path = manifestPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  // With exceptions off, broken JSON gives a discarded value, which fails the is_object check
  // below.
  const nlohmann::json m = nlohmann::json::parse(text.str(), nullptr, false);
  ::unlink(path.c_str());
  if (!m.is_object()) return;
  const auto parts = m.find("parts");
  const auto final = m.find("finalPath");
  if (parts == m.end() || !parts->is_array() || final == m.end() || !final->is_string()) return;
  std::vector<std::string> taken;
  // Missing and empty files have size 0 and drop out; the others keep their order.
  for (const auto& p : *parts)
    if (p.is_string() && fileSize(p.get<std::string>()) > 0) taken.push_back(p.get<std::string>());
  if (taken.empty()) return;
  const std::string finalPath = final->get<std::string>();
  logWarn(id_ + ": a recording was cut off (" + std::to_string(taken.size()) + " part(s)); repairing " + finalPath);
  // The manifest is gone already; the job must not delete one a new recording writes meanwhile.
  JoinJob job{ffmpeg_, std::move(taken), finalPath, "Recording repaired", true, {}};
  // The job has cutOff set, so runJoin accepts an ffmpeg error code as long as the joined file has
  // bytes.
  joins_.emplace_back([this, job = std::move(job)] {
    runJoin(job, [this](RecorderResult r) { queueResult(r.ok, r.title, r.body, r.path); });
  });
}

}  // namespace tavonel::recording
