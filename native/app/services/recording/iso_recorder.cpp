/*
 * Runs one recording session beside each Program recording. runIsoStep decides per frame when to
 * begin, and IsoRecorder::start then opens a file reader and, where wanted, a sound pipe per input
 * before it sends the engine its start command. From there engine events drive each entry of
 * recordings_, until finish takes it out and saveFile remuxes the result on a thread. feedIsoSound
 * runs beside this and moves tapped sound into the pipes, whose writer threads share only a locked
 * queue and atomic flags with the caller. The "ended" events must keep arriving after a stop,
 * because they are what completes a file.
 */
#include "app/services/recording/iso_recorder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/services/recording/encode_settings.h"
#include "app/services/recording/replay_save.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/kinds.h"
#include "app/shell/notice.h"
#include "app/services/recording/requests.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/text.h"
#include "sys/priority.h"

namespace tavonel::recording {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string sessionStampNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

// ---- the sound pipe ----------------------------------------------------------------------------

bool IsoSoundPipe::make(const std::string& id, std::string* error) {
  // Ends an earlier writer first; assigning to a thread that is still joinable would terminate the
  // program.
  close();
  std::string cleaned = id;
  for (char& c : cleaned)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '-';
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // The process id keeps two running copies of the program from sharing a pipe. The unlink that
  // follows clears a leftover of the same name, on which mkfifo would fail.
  name_ = (base / ("tavonel-pcm-" + std::to_string(::getpid()) + "-" + cleaned)).string();
  ::unlink(name_.c_str());
  if (::mkfifo(name_.c_str(), 0600) != 0) {
    if (error) *error = "the sound pipe could not be made (error " + std::to_string(errno) + ")";
    name_.clear();
    return false;
  }
  // A reader that goes away must end the writer quietly, not the program.
  ::signal(SIGPIPE, SIG_IGN);
  // close() leaves the stop flag set, so it has to be reset before the thread starts, or the new
  // writer would leave at once.
  stopRequested_ = false;
  connected_ = false;
  writer_ = sys::startThread(sys::Priority::Program, [this] { writeLoop(); });
  return true;
}

void IsoSoundPipe::writeLoop() {
  // Waits for the engine's encoder to open its end (a non-blocking open fails until then).
  int fd = -1;
  while (!stopRequested_.load()) {
    fd = ::open(name_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    // The short sleep also bounds how long close() waits for a writer that no encoder ever
    // connected to.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (fd < 0) return;
  connected_ = true;
  std::vector<float> buffer;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(lock_);
      wake_.wait(l, [this] { return stopRequested_.load() || !queue_.empty(); });
      // Leaves only once the queue is empty, so sound queued before a stop is still offered to the
      // pipe.
      if (queue_.empty() && stopRequested_.load()) break;
      // Takes the whole queue in one swap and writes outside the lock, so push never waits for a
      // slow encoder. The buffer was cleared in the last round, which leaves the queue empty.
      buffer.swap(queue_);
    }
    const char* p = reinterpret_cast<const char*>(buffer.data());
    size_t left = buffer.size() * sizeof(float);
    bool failed = false;
    while (left > 0 && !failed) {
      // A write may take only part of the data, so the pointer and the rest move on by what was
      // accepted.
      const ssize_t n = ::write(fd, p, std::min<size_t>(left, 1 << 20));
      if (n > 0) {
        p += n;
        left -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // With a full pipe after a stop, the remaining sound is given up; otherwise close() could
        // wait in join for an encoder that no longer reads.
        if (stopRequested_.load()) failed = true;
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failed = true;
      }
    }
    buffer.clear();
    if (failed) {
      // From here push drops its samples instead of filling a queue that nobody empties.
      connected_ = false;
      break;
    }
  }
  ::close(fd);
}

void IsoSoundPipe::push(const float* samples, size_t frames) {
  // Sound that comes before the encoder has opened the pipe is dropped, so the stream begins with
  // current sound and not with a backlog.
  if (!connected_.load() || stopRequested_.load() || !samples || frames == 0) return;
  {
    std::lock_guard<std::mutex> l(lock_);
    queue_.insert(queue_.end(), samples, samples + frames * 2);
    // When the encoder falls behind, the oldest sound goes. With 191000 floats waiting, 800 new
    // frames make 192600, and the first 600 are erased. Both the limit and each addition are even,
    // so left and right never swap.
    if (queue_.size() > kMaxQueued) queue_.erase(queue_.begin(), queue_.end() - static_cast<long>(kMaxQueued));
  }
  wake_.notify_all();
}

size_t IsoSoundPipe::queued() {
  std::lock_guard<std::mutex> l(lock_);
  return queue_.size();
}

// May be called repeatedly, and on a pipe that was never made. The join comes before the name is
// cleared, because the writer reads name_ while it tries to open the pipe.
void IsoSoundPipe::close() {
  if (name_.empty() && !writer_.joinable()) return;
  stopRequested_ = true;
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
  connected_ = false;
  std::lock_guard<std::mutex> l(lock_);
  queue_.clear();
}

// ---- the recorder ------------------------------------------------------------------------------

IsoRecorder::~IsoRecorder() {
  // The finishing threads must be joined before their vector is destroyed, since destroying a
  // joinable thread terminates the program.
  waitForFinishing();
  recordings_.clear();
}

std::string IsoRecorder::start(const std::vector<IsoRequest>& requests, const IsoSessionSpec& spec, double now,
                               const Send& send) {
  // One session at a time: while an entry of the last one is still ending, nothing starts and the
  // text is empty.
  if (!recordings_.empty() || requests.empty()) return {};
  ffmpegPath_ = spec.ffmpegPath;
  sessionStamp_ = sessionStampNow();
  sessionStartedAt_ = utcNowText();
  const int64_t timeOfDay = localTimeOfDayMs();
  sessionStart_ = now;
  programStart_ = spec.programStart;
  // Turns the interface clock into UTC through the elapsed time: with now at 120 and Program
  // started at 90, the text is that of 30 seconds ago.
  programStartedAt_ = programStart_ >= 0 ? utcTextSecondsAgo(now - programStart_) : std::string();
  fps_ = spec.fpsDen < 1 ? 30.0 : static_cast<double>(spec.fpsNum) / spec.fpsDen;
  if (spec.settings.is_object() && spec.settings.contains("video") && spec.settings["video"].is_object() &&
      spec.settings["video"].contains("fps") && spec.settings["video"]["fps"].is_number())
    fps_ = spec.settings["video"]["fps"].get<double>();
  syncEntries_.clear();
  int withSound = 0;
  for (const IsoRequest& q : requests) {
    auto r = std::make_unique<Recording>();
    r->key = q.key;
    r->name = q.name;
    r->source = q.source;
    r->inputNumber = q.inputNumber;
    r->audio = q.audio;
    r->audioKeys = q.audioKeys;
    r->settings = q.settings;
    r->sinkId = "iso-" + q.key;
    r->path = isoFilePath(q.settings, spec.settings, spec.profileFolder, sessionStamp_, q.name, q.key);
    const fs::path folder = fs::path(r->path).parent_path();
    std::error_code ec;
    // The result is not checked here, because a missing folder shows up as a failed open just
    // below, which reports the reason.
    fs::create_directories(folder, ec);
    r->reader = std::make_unique<RecordingPipeReader>();
    std::string why;
    // A file that cannot be opened costs only this input its recording; the loop goes on with the
    // others.
    if (!r->reader->open(r->path, &why)) {
      logError("ISO " + q.name + ": cannot write " + r->path + " (" + why + ")");
      if (notify)
        notify(false, q.name + ": ISO recording could not start",
               "Tavonel cannot write in " + folder.string() + " (" + why + ").");
      continue;
    }
    if (r->audio) {
      r->soundPipe = std::make_unique<IsoSoundPipe>();
      std::string e;
      // Without a pipe the input is still recorded, picture only. This has to be settled before
      // the encode arguments are built, since r->audio decides whether they keep their sound part.
      if (!r->soundPipe->make(r->sinkId, &e)) {
        logWarn("ISO " + q.name + ": " + e + "; recorded without its sound");
        r->soundPipe.reset();
        r->audio = false;
      }
    }
    const EncodeArgs args = isoEncodeArgs(q.settings, spec.settings, spec.fpsNum, spec.fpsDen, spec.adapterName,
                                          r->audio, sessionStartedAt_, timeOfDay);
    OutputStart o = recordingSinkStart(r->sinkId, ffmpegPath_, spec.fpsNum, spec.fpsDen, args, q.source);
    // The file keeps the input's picture as late behind its sound as Program shows it.
    o.videoDelayMs = static_cast<int32_t>(pictureDelayMs(q.settings));
    o.noAudio = !r->audio;
    if (r->audio) o.audioInput = r->soundPipe->name();
    if (send) send(cmdStart(o));
    logInfo("ISO " + q.name + ": " + r->path + " (" + args.encoder +
            (r->audio ? ", with its sound" : ", picture only") + ")");
    if (r->audio) ++withSound;
    const std::string id = r->sinkId;
    recordings_[id] = std::move(r);
  }
  if (recordings_.empty()) return {};
  // Arms writeSyncSheet for this session.
  syncDone_ = false;
  const size_t n = recordings_.size();
  std::string text = "ISO recording started for " + std::to_string(n) + (n == 1 ? " input" : " inputs");
  if (withSound > 0) text += " (" + std::to_string(withSound) + " with sound)";
  return text;
}

void IsoRecorder::onEngineEvent(const json& e, double now) {
  if (!e.is_object()) return;
  const std::string event = jsonStr(e, "event");
  if (event == "error") {
    const std::string message = jsonStr(e, "message");
    for (auto& [sinkId, r] : recordings_) {
      // An engine error names its output only in the text. The colon and space belong to the
      // match, so "start iso-1: " does not fit a message about iso-10.
      const std::string prefix = "start " + sinkId + ": ";
      if (message.rfind(prefix, 0) == 0) {
        r->error = message.substr(prefix.size());
        // finish erases the entry this loop stands on, so the function must return right after it.
        finish(sinkId, -1);
        return;
      }
    }
    return;
  }
  const std::string id = jsonStr(e, "id");
  auto it = recordings_.find(id);
  if (it == recordings_.end()) return;
  Recording& r = *it->second;
  if (event == "log") {
    r.logTail.push_back(jsonStr(e, "line"));
    // The last eight lines are kept, for the log entry that finish writes on a failure.
    if (r.logTail.size() > 8) r.logTail.erase(r.logTail.begin());
  } else if (event == "sink") {
    r.reader->startCopy(jsonStr(e, "path"));
  } else if (event == "started") {
    r.started = true;
    // The offset is taken when the event is handled: a session begun at 12.0 and an event at
    // 12.345 give 345 ms.
    syncEntries_.push_back({r.name, r.inputNumber, r.path, r.audio, utcNowText(),
                            static_cast<int64_t>(std::llround((now - sessionStart_) * 1000))});
  } else if (event == "ended") {
    auto c = e.find("code");
    // A missing or non-integer code becomes -1, which counts as a failure unless the recording was
    // being stopped.
    finish(id, c != e.end() && c->is_number_integer() ? c->get<int>() : -1);
  }
}

// Only asks for the end. The entry stays in recordings_ until its "ended" event reaches finish,
// and the stopping flag makes repeated calls harmless.
void IsoRecorder::stop(const std::string& key, const Send& send) {
  for (auto& [sinkId, r] : recordings_) {
    if (r->key != key || r->stopping) continue;
    r->stopping = true;
    if (send) send(cmdStop(sinkId));
    if (r->soundPipe) r->soundPipe->close();
    logInfo("ISO " + r->name + ": stop");
  }
}

void IsoRecorder::stopAll(const Send& send) {
  for (const std::string& k : recordingKeys()) stop(k, send);
}

std::vector<std::string> IsoRecorder::recordingKeys() const {
  std::vector<std::string> keys;
  for (const auto& [sinkId, r] : recordings_) keys.push_back(r->key);
  return keys;
}

// The single way out for a started recording. With tell false a failure is logged but raises no
// notice, which onEngineGone uses when it posts one notice for all.
void IsoRecorder::finish(const std::string& sinkId, int code, bool tell) {
  auto it = recordings_.find(sinkId);
  if (it == recordings_.end()) return;
  std::unique_ptr<Recording> r = std::move(it->second);
  recordings_.erase(it);
  if (r->soundPipe) r->soundPipe->close();
  r->reader->stop();
  // Size and write error are read after the reader has stopped, so they describe the final file.
  const uint64_t size = fileSize(r->path);
  const std::string w = r->reader->error();
  if (size == 0) {
    std::error_code ec;
    fs::remove(r->path, ec);
  }
  // After a requested stop any file with content is good, whatever the exit code. Without one,
  // code 0 and no error at all are required: code 1 with 5 MB written is reported as a failure,
  // yet the file is kept below.
  const bool ok = size > 0 && (r->stopping || (code == 0 && r->error.empty() && w.empty()));
  if (ok) {
    saveFile(r->path, r->name);
    return;
  }
  // The most specific cause wins: the engine's message, then the write error, then the exit code.
  std::string reason = !r->error.empty() ? r->error
                       : !w.empty()      ? "writing the file: " + w
                       : size > 0        ? "the encoder stopped (code " + std::to_string(code) + ")"
                                         : std::string("nothing was recorded (the encoder did not start)");
  std::string line = "ISO " + r->name + " failed: " + reason;
  for (const std::string& l : r->logTail) line += "\n  " + l;
  logError(line);
  // Only the notice gets the disk-full wording; the log line above already holds the technical
  // reason.
  if (r->error.empty() && r->reader->diskFull())
    reason = diskFullText(-1, size > 0 ? shortName(r->path) : std::string());
  if (notify && tell) notify(false, "ISO recording failed: " + r->name, reason);
  if (size > 0) saveFile(r->path, r->name);
}

void IsoRecorder::saveFile(const std::string& path, const std::string& name) {
  const std::string ext = lowerAscii(fs::path(path).extension().string());
  if (ext != ".mkv" && ext != ".mp4" && ext != ".mov") {
    logInfo("ISO " + name + " saved: " + path);
    return;
  }
  std::lock_guard<std::mutex> l(finishLock_);
  // Captures copies, because the Recording is gone by the time the remux runs.
  finishThreads_.emplace_back([ffmpeg = ffmpegPath_, path, name] {
    const fs::path p(path);
    // "a.mp4" is remuxed to "a.finishing.mp4". The same folder lets the rename stay on one file
    // system, and the kept extension tells ffmpeg and isoRemuxArgs which container to write.
    const fs::path f = p.parent_path() / (p.stem().string() + ".finishing" + p.extension().string());
    std::string why;
    const bool ran = runReplayFfmpeg(ffmpeg, isoRemuxArgs(path, f.string()), 600000, &why);
    std::error_code ec;
    if (!ran || fileSize(f.string()) == 0) {
      fs::remove(f, ec);
      logWarn("ISO " + name + ": " + path + " could not be finished (" + (why.empty() ? "code 1" : why) +
              "); kept as written");
      return;
    }
    // The recording is removed only after the remux ran and left a file with content; on any
    // failure above it stays as written.
    fs::remove(p, ec);
    fs::rename(f, p, ec);
    logInfo("ISO " + name + " saved: " + path + " (" + std::to_string(fileSize(path) / 1048576) + " MB)");
  });
}

void IsoRecorder::waitForFinishing() {
  // Joining under the lock cannot deadlock, since the finishing threads do not take finishLock_.
  std::lock_guard<std::mutex> l(finishLock_);
  for (std::thread& t : finishThreads_)
    if (t.joinable()) t.join();
  finishThreads_.clear();
}

void IsoRecorder::onEngineGone(bool goesOn) {
  // The ids are gathered first because finish erases from recordings_, which would break a loop
  // over it.
  std::vector<std::string> ids;
  for (auto& [sinkId, r] : recordings_) {
    ids.push_back(sinkId);
    if (r->error.empty()) r->error = "the video engine stopped";
    // Each file ends where the engine did and is kept; the next session starts new ones.
    if (goesOn) {
      // Marks the end as wanted, so finish accepts any file with content despite the code of -1
      // and the error set above.
      r->stopping = true;
      logWarn("ISO " + r->name + ": the video engine stopped; " + r->path +
              " is kept and a new file starts when the engine is back");
    }
  }
  for (const std::string& id : ids) finish(id, -1, !goesOn);
  if (goesOn && !ids.empty() && notify)
    notify(false, "ISO recordings go on in new files",
           "The video engine stopped. What each input recorded is kept, and each input's recording goes on in a "
           "new file when the engine is back.");
}

void IsoRecorder::shutdown(const Send& send, const std::function<void()>& pump, double seconds) {
  stopAll(send);
  // Waits in steps of 100 ms, so 5 seconds allow 50 rounds. Entries leave only through finish, so
  // pump has to deliver the engine's events for the wait to end early.
  for (int i = 0; i < static_cast<int>(seconds * 10) && !recordings_.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (pump) pump();
  }
  waitForFinishing();
}

std::vector<std::string> IsoRecorder::soundKeys() const {
  // The set sorts the keys and drops duplicates, so feedIsoSound can compare two lists directly
  // and sees a change only when there is one.
  std::set<std::string> keys;
  for (const auto& [sinkId, r] : recordings_)
    if (r->audio && r->soundPipe && !r->stopping) keys.insert(r->audioKeys.begin(), r->audioKeys.end());
  return {keys.begin(), keys.end()};
}

void IsoRecorder::feedSound(const std::map<std::string, std::vector<float>>& tapped) {
  for (auto& [sinkId, r] : recordings_) {
    if (!r->audio || !r->soundPipe || r->stopping) continue;
    std::vector<float> mix;
    for (const std::string& k : r->audioKeys) {
      auto t = tapped.find(k);
      if (t == tapped.end()) continue;
      // The mix grows to the longest part, and a shorter one counts as silence past its end:
      // {0.25, 0.25} and {0.5, 0.5, 0.5, 0.5} sum to {0.75, 0.75, 0.5, 0.5}, which is two stereo
      // frames. The sum is not limited.
      if (mix.size() < t->second.size()) mix.resize(t->second.size(), 0.0f);
      for (size_t i = 0; i < t->second.size(); ++i) mix[i] += t->second[i];
    }
    if (!mix.empty()) r->soundPipe->push(mix.data(), mix.size() / 2);
  }
}

void IsoRecorder::writeSyncSheet(double now) {
  if (syncDone_) return;
  // One input that has neither started nor been stopped holds the sheet back, for at most 10
  // seconds. Failed recordings have left the map and are not waited for.
  for (const auto& [sinkId, r] : recordings_)
    if (!r->started && !r->stopping && now - sessionStart_ < 10) return;
  // Set before the write, so a session gets one attempt and a failing disk is not tried again
  // every frame.
  syncDone_ = true;
  if (syncEntries_.empty()) return;
  // Positive when the session began after Program: 12.5 against 10 gives 2500 ms.
  const int64_t programOffsetMs =
      programStart_ >= 0 ? static_cast<int64_t>(std::llround((sessionStart_ - programStart_) * 1000)) : 0;
  const json sheet =
      writeIsoSync(sessionStamp_, sessionStartedAt_, fps_, programStartedAt_, programOffsetMs, syncEntries_);
  const std::string path = isoSyncPath(syncEntries_.front().path, sessionStamp_);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << sheet.dump(2) << "\n";
  // Closing flushes the stream, so the check below also catches errors from the last bytes.
  f.close();
  if (f) logInfo("ISO sync sheet: " + path);
  else logWarn("ISO sync sheet not written: " + path);
}

namespace {

// Whether every input whose recording an engine restart ended has its source open again (an input that
// went meanwhile, or lost its source, is not waited for).
bool resumedInputsOpen(const IsoFrameState& state, const IsoFrame& f) {
  for (const std::string& key : state.resumeKeys) {
    const auto in = std::find_if(f.app.inputs.begin(), f.app.inputs.end(), [&](const Input& i) { return i.id == key; });
    if (in == f.app.inputs.end() || !in->hasSource || in->sourceId.empty() || in->mediaMissing) continue;
    if (!f.sourceOpen || !f.sourceOpen(in->sourceId)) return false;
  }
  return true;
}

constexpr double kResumeWait = 10;  // seconds a new session waits for its inputs' sources after a restart

}  // namespace

void isoEngineGone(IsoRecorder& iso, IsoFrameState& state, bool programGoesOn) {
  // The keys must be read before onEngineGone, which empties the recorder.
  state.resumeKeys = programGoesOn ? iso.recordingKeys() : std::vector<std::string>{};
  // Means no deadline yet; runIsoStep sets one once the Program recording is confirmed again, so
  // the time the engine takes to return does not count.
  state.resumeBy = -1;
  iso.onEngineGone(programGoesOn);
  if (programGoesOn) state.sessionForThisRecording = false;
}

// Called once per frame. It starts at most one session per Program recording, stops everything
// when Program ends, and stops single inputs that lose their source.
void runIsoStep(IsoRecorder& iso, IsoFrameState& state, const IsoFrame& f) {
  AppState& app = f.app;
  bool startSession = f.programActive && f.programConfirmed && !state.sessionForThisRecording;
  if (startSession && !state.resumeKeys.empty()) {
    if (state.resumeBy < 0) state.resumeBy = f.now + kResumeWait;
    startSession = resumedInputsOpen(state, f) || f.now >= state.resumeBy;
  }
  if (!f.programActive) {
    state.sessionForThisRecording = false;
    state.resumeKeys.clear();
    // Runs every frame until the last file has ended, which is harmless because stop skips entries
    // already stopping.
    if (iso.isRecording()) iso.stopAll(f.send);
  } else if (startSession) {
    // Set before the attempt, so a session in which no input could start is not tried again on
    // every frame.
    state.sessionForThisRecording = true;
    state.resumeKeys.clear();
    state.resumeBy = -1;
    std::vector<IsoRequest> requests;
    std::vector<std::string> notRunning;
    for (const Input& in : app.inputs) {
      if (!in.hasSource || in.sourceId.empty() || in.mediaMissing || !isoEnabled(in.settings)) continue;
      if (!f.sourceOpen || !f.sourceOpen(in.sourceId)) {
        notRunning.push_back(in.name);
        continue;
      }
      IsoRequest q;
      q.key = in.id;
      q.name = in.name;
      q.source = in.sourceId;
      q.inputNumber = in.num;
      const bool decks = kindOf(in).sound == SoundFrom::PlaylistDecks;
      // A playlist counts as having sound even when hasAudio is false, since its decks are tapped
      // under keys of their own.
      q.audio = isoSoundWanted(in.settings) && (in.hasAudio || decks);
      q.audioKeys = {in.sourceId};
      if (decks) {
        q.audioKeys.push_back(in.sourceId + "~0");
        q.audioKeys.push_back(in.sourceId + "~1");
      }
      q.settings = in.settings;
      requests.push_back(std::move(q));
    }
    IsoSessionSpec spec;
    spec.ffmpegPath = f.ffmpeg;
    spec.profileFolder = userProfileFolder();
    spec.adapterName = f.adapter;
    spec.settings = f.settings;
    spec.fpsNum = f.fpsNum;
    spec.fpsDen = f.fpsDen;
    spec.programStart = f.programStart;
    const std::string text = iso.start(requests, spec, f.now, f.send);
    if (!text.empty()) postNotice(app.notices, "iso", 1, text, "", 5);
    // An input switched to ISO whose source does not run (a clip that is paused or stopped, a device that is
    // gone) would otherwise be left out without a word.
    if (!notRunning.empty()) {
      std::string names;
      for (const std::string& n : notRunning) names += (names.empty() ? "" : ", ") + n;
      logWarn("ISO: not recorded, its source is not running: " + names);
      postNotice(app.notices, "iso-left", 2, "Not ISO-recorded: " + names,
                 "Its source was not running when the recording started: a paused or stopped clip, or a device "
                 "that is not there, records nothing. Play it, then start the recording again.",
                 10);
    }
  }
  // recordingKeys returns a copy. The test is the same as for starting, except that turning ISO
  // off during a recording does not stop it.
  for (const std::string& key : iso.recordingKeys()) {
    const auto in = std::find_if(app.inputs.begin(), app.inputs.end(), [&](const Input& i) { return i.id == key; });
    if (in == app.inputs.end() || !in->hasSource || in->sourceId.empty() || in->mediaMissing) iso.stop(key, f.send);
  }
}

void feedIsoSound(IsoRecorder& iso, IsoFrameState& state, double now,
                  const std::function<void(std::vector<std::string>)>& setTapKeys,
                  const std::function<void(std::map<std::string, std::vector<float>>&)>& takeTaps) {
  const std::vector<std::string> keys = iso.soundKeys();
  std::map<std::string, std::vector<float>> tapped;
  if (keys != state.tapKeys) {
    state.tapKeys = keys;
    if (setTapKeys) setTapKeys(keys);
    // One last take, with the result thrown away, so sound left from the ended recordings does not
    // reach the next session.
    if (keys.empty() && takeTaps) takeTaps(tapped);
  }
  if (!keys.empty() && takeTaps) {
    tapped.clear();
    takeTaps(tapped);
    iso.feedSound(tapped);
  }
  // Runs even with no sound to feed, as picture-only sessions need their sheet too.
  iso.writeSyncSheet(now);
}

IsoRecorder::Notify isoNoticePoster(std::vector<Notice>& notices) {
  // Holds a reference, so the notices vector must outlive the returned function.
  return [&notices](bool ok, const std::string& title, const std::string& body) {
    postNotice(notices, "", ok ? 1 : 3, title, body, ok ? 6.0f : 10.0f);
  };
}

}  // namespace tavonel::recording
