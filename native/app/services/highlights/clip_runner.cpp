/*
 * Cuts highlight clips and their thumbnails with FFmpeg on detached threads and collects the
 * results for polling. ClipExport starts at most one save at a time and one worker that empties
 * the thumbnail queue; both go through runClipFfmpeg and leave a ClipResult that takeResults hands
 * over. The threads share ownership of the State, so they can outlive the ClipExport. The mutex
 * guards the queue, the results and savingId, while saving, cancel and progress are atomics that
 * are also read without it.
 */
#include "app/services/highlights/highlights.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "sys/clock.h"
#include "sys/process.h"

namespace tavonel::highlights {

namespace fs = std::filesystem;
using highlights::ClipRequest;

namespace {

// Walks back from the end line by line, so trailing line feeds and blank lines are skipped; text
// without any content gives an empty string.
std::string lastNonEmptyLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) return line;
    if (start == 0) break;
    end = start - 1;
  }
  return {};
}

// A name in the folder that nothing has yet: the clip's own, else its stem with a number.
fs::path freeDestination(const fs::path& folder, const std::string& fileName, uint64_t attempt) {
  // Whether the name is taken is for the caller to test. With the clock at 5123456, attempt 1
  // gives "stem-123456.mp4", and later attempts move the number on.
  if (attempt == 0) return folder / fileName;
  const std::string stem = fs::path(fileName).stem().string();
  const uint64_t number = static_cast<uint64_t>(steadyClockMs()) + attempt - 1;
  return folder / (stem + "-" + std::to_string(number % 1000000) + ".mp4");
}

// Runs on its own thread with copies of its arguments. FFmpeg writes into a private work folder
// and the finished clip is then copied out, so a failed or cancelled run leaves nothing in the
// destination folder. Whatever happens, one result is pushed.
void saveJob(std::shared_ptr<ClipExport::State> state, std::string sessionId, std::string markId, std::string ffmpeg,
             ClipRequest clip, ClipEncode encode, std::string folder) {
  ClipResult r;
  r.sessionId = sessionId;
  r.key = markId;
  r.note = encode.note;
  const std::string work = makeWorkFolder();
  bool ok = false;
  std::string errorLine;
  if (work.empty()) {
    errorLine = "no work folder could be made";
  } else {
    bool written = true;
    if (!clip.ass.empty()) {
      std::ofstream ass(fs::path(work) / "captions.ass", std::ios::binary | std::ios::trunc);
      ass.write(clip.ass.data(), static_cast<std::streamsize>(clip.ass.size()));
      written = static_cast<bool>(ass);
      if (!written) errorLine = "the captions could not be written";
    }
    const fs::path temp = fs::path(work) / "clip.mp4";
    if (written) {
      // The duration is kept at 0.1 s or more because the progress is a division by it.
      const ClipProgress progress{state.get(), clip.duration > 0.1 ? clip.duration : 0.1};
      bool ran = runClipFfmpeg(ffmpeg, highlights::clipSaveArgs(clip, encode.args, temp.string()), work, nullptr,
                               &errorLine, &progress, &state->cancel, 1800000);
      // An encoder that the probe saw open can still refuse a clip (its sessions all taken, a driver
      // gone): x264 cuts it instead, and the operator is told.
      if (!ran && !state->cancel.load() && !encode.fallback.empty()) {
        logWarn("highlight clip: " + encode.encoderName + " could not cut the clip (" + errorLine + "); trying x264");
        // The second run starts its percentage again, and has its own limit of 30 minutes.
        state->progress.store(0);
        ran = runClipFfmpeg(ffmpeg, highlights::clipSaveArgs(clip, encode.fallback, temp.string()), work, nullptr,
                            &errorLine, &progress, &state->cancel, 1800000);
        if (ran) r.note = encode.encoderName + " could not start, so x264 (processor) encoded the clip.";
      }
      std::error_code ec;
      const auto size = fs::file_size(temp, ec);
      // An exit code of zero is not enough: the file must exist and not be empty. From here on
      // cancel is no longer looked at, so a clip that is already cut is still saved.
      ok = ran && fs::exists(temp, ec) && (ec || size > 0);
    }
    if (ok) {
      std::error_code ec;
      // An error here is not reported by itself; the copy below then fails and supplies the
      // reason.
      fs::create_directories(folder, ec);
      fs::path dest;
      std::error_code copyError;
      bool copied = false;
      // A clip is never written over an older one: a taken name gives the next free one.
      for (uint64_t attempt = 0; attempt < 1000 && !copied; ++attempt) {
        dest = freeDestination(folder, clip.fileName, attempt);
        if (fs::exists(dest, ec)) continue;
        copyError.clear();
        copied = fs::copy_file(temp, dest, fs::copy_options::none, copyError);
        // A file that appears between the test and the copy makes copy_file fail with file_exists,
        // and the next name is tried. Other errors, such as a full disk, would not go away with
        // another name.
        if (!copied && copyError != std::errc::file_exists) break;
      }
      if (copied && fs::exists(dest, ec)) {
        r.path = dest.string();
      } else {
        r.error = "The clip could not be saved in " + folder;
        if (copyError) r.error += ": " + copyError.message();
      }
    }
  }
  if (!ok) {
    if (state->cancel.load()) r.error = "Cancelled.";
    else r.error = "FFmpeg could not cut the clip" + (errorLine.empty() ? std::string(".") : ": " + errorLine);
  }
  if (!work.empty()) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  {
    std::lock_guard<std::mutex> g(state->mutex);
    state->results.push_back(std::move(r));
    state->savingId.clear();
  }
  // The order matters: the result is in place before saving turns false, and saving is released
  // last. If it were released earlier, the next save could start and have its progress overwritten
  // with -1.
  state->progress.store(-1);
  state->saving.store(false);
}

// Takes jobs in the order they were queued and holds the lock just to fetch a job or store a
// result, never while FFmpeg runs. The picture is what FFmpeg writes to its standard output. A
// thumbnail has 20 seconds and is not affected by cancel.
void thumbnailWorker(std::shared_ptr<ClipExport::State> state) {
  for (;;) {
    ClipExport::ThumbnailJob job;
    std::string ffmpeg;
    {
      std::lock_guard<std::mutex> g(state->mutex);
      if (state->thumbnails.empty()) {
        // Cleared under the same lock that found the queue empty, so a job queued right afterwards
        // sees false and starts a new worker instead of being left behind.
        state->thumbnailWorkerRunning = false;
        return;
      }
      job = std::move(state->thumbnails.front());
      state->thumbnails.pop_front();
      ffmpeg = state->thumbnailFfmpeg;
    }
    ClipResult r;
    r.key = job.key;
    r.isThumbnail = true;
    std::string out, errorLine;
    if (runClipFfmpeg(ffmpeg, job.args, "", &out, &errorLine, nullptr, nullptr, 20000)) r.data = std::move(out);
    else r.error = errorLine;
    std::lock_guard<std::mutex> g(state->mutex);
    state->results.push_back(std::move(r));
  }
}

}  // namespace

ClipExport::ClipExport() : state_(std::make_shared<State>()) {}

// Does not wait: a running save sees the flag, stops its FFmpeg and clears its work folder on its
// own thread.
ClipExport::~ClipExport() { state_->cancel.store(true); }

bool ClipExport::save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
                      const ClipRequest& clip, const std::vector<std::string>& encodeArgs,
                      const std::string& destinationFolder) {
  // No fallback arguments are given, so a failed run is not tried a second time.
  return save(sessionId, markId, ffmpegPath, clip, ClipEncode{encodeArgs, {}, {}, {}}, destinationFolder);
}

bool ClipExport::save(const std::string& sessionId, const std::string& markId, const std::string& ffmpegPath,
                      const ClipRequest& clip, const ClipEncode& encodeArgs, const std::string& destinationFolder) {
  // The exchange tests and claims in one step, so of two calls at once one is refused. True means
  // the save was accepted; a failure, even to start the thread, arrives as a result.
  if (state_->saving.exchange(true)) return false;
  // Reset before savingId is set: cancel acts on a matching id, so a request to cancel this clip
  // cannot be wiped out here.
  state_->cancel.store(false);
  state_->progress.store(0);
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->savingId = markId;
  }
  try {
    std::thread(saveJob, state_, sessionId, markId, ffmpegPath, clip, encodeArgs, destinationFolder).detach();
  } catch (const std::system_error&) {
    // No thread: the save ends at once with its reason, as a failed run would.
    ClipResult r;
    r.sessionId = sessionId;
    r.key = markId;
    r.error = "FFmpeg could not cut the clip: no thread could be started.";
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->results.push_back(std::move(r));
    state_->savingId.clear();
    state_->progress.store(-1);
    state_->saving.store(false);
  }
  return true;
}

bool ClipExport::saving() const { return state_->saving.load(); }

std::string ClipExport::savingId() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->savingId;
}

int ClipExport::progress(const std::string& markId) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  // -1 means that this mark is not being saved now.
  if (markId.empty() || markId != state_->savingId) return -1;
  return state_->progress.load();
}

void ClipExport::cancel(const std::string& markId) {
  std::lock_guard<std::mutex> g(state_->mutex);
  if (!markId.empty() && markId == state_->savingId) state_->cancel.store(true);
}

void ClipExport::queueThumbnail(const std::string& key, const std::string& ffmpegPath,
                                const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->thumbnails.push_back({key, args});
  state_->thumbnailFfmpeg = ffmpegPath;
  if (state_->thumbnailWorkerRunning) return;
  try {
    std::thread(thumbnailWorker, state_).detach();
    // The lock is still held, and the new worker needs it before it can do anything, so it cannot
    // clear the flag before this line sets it. If the thread fails to start, the flag stays false.
    state_->thumbnailWorkerRunning = true;
  } catch (const std::system_error&) {
    // The next queued thumbnail tries again; this one waits in the queue.
  }
}

std::vector<ClipResult> ClipExport::takeResults() {
  std::lock_guard<std::mutex> g(state_->mutex);
  std::vector<ClipResult> out = std::move(state_->results);
  state_->results.clear();
  return out;
}

// "time=00:01:30.50" with a total of 181 gives 90.5 / 181, so 50. The last report in the text
// counts, and one without a readable time gives -1. The result stops at 99, as the end of a save
// is told by its result.
int progressOfReport(const std::string& text, double total) {
  const size_t at = text.rfind("time=");
  if (at == std::string::npos) return -1;
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str() + at + 5, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
  const double pct = (h * 3600.0 + m * 60.0 + s) / (total > 0 ? total : 0.1) * 100;
  if (!std::isfinite(pct)) return 0;
  return static_cast<int>(std::clamp(std::lround(std::clamp(pct, -1e6, 1e6)), 0L, 99L));
}

std::string makeWorkFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = base + "/tavonel-clip-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
  // own closing zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) return {};
  return buf.data();
}

// Blocks until FFmpeg has ended, and returns true for exit code 0 without a cancel. Two threads
// empty the pipes meanwhile: if one filled up, FFmpeg would stall and run into the time limit.
bool runClipFfmpeg(const std::string& ffmpegPath, const std::vector<std::string>& args, const std::string& workFolder,
                   std::string* out, std::string* errorLine, const ClipProgress* progress,
                   const std::atomic<bool>* cancel, int limitMs) {
  std::vector<std::string> argv{ffmpegPath};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe};
  o.cwd = workFolder;
  // Clips are cut beside a live show: they give way to all of it.
  o.priority = sys::Priority::Background;
  auto child = sys::spawn(argv, o);
  if (!child) {
    if (errorLine) *errorLine = "FFmpeg could not start";
    return false;
  }
  sys::Child& c = **child;
  std::string captured, errText;
  std::thread outReader([&c, &captured, out] {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(c.stdoutFd(), buf, sizeof buf);
      if (n <= 0) break;
      // The pipe is read even when the caller wants no output, so that it cannot fill.
      if (out) captured.append(buf, static_cast<size_t>(n));
    }
  });
  std::thread errReader([&c, &errText, progress] {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(c.stderrFd(), buf, sizeof buf);
      if (n <= 0) break;
      const std::string chunk(buf, static_cast<size_t>(n));
      errText += chunk;
      // Keeps the last 8000 bytes, enough for the closing error line, however long the run
      // reports.
      if (errText.size() > 8000) errText.erase(0, errText.size() - 8000);
      if (progress && progress->state && n > 4) {
        // Parsed from the new chunk and not from the kept tail, so an old report is not counted
        // again.
        const int p = progressOfReport(chunk, progress->totalSeconds);
        if (p >= 0) progress->state->progress.store(p);
      }
    }
  });
  const auto started = sys::realClock().now();
  bool ended = false;
  // The wait wakes every 200 ms to look at cancel and the time limit, so a cancel takes effect
  // within about that time.
  while (!(ended = c.waitFor(std::chrono::milliseconds(200)))) {
    const bool late = sys::realClock().now() - started > std::chrono::milliseconds(limitMs);
    if ((cancel && cancel->load()) || late) {
      c.kill();
      ended = c.waitFor(std::chrono::milliseconds(5000));
      break;
    }
  }
  if (!ended) c.wait();
  // The readers use the child and the strings of this call, so both must be finished before the
  // strings are read or the function returns.
  outReader.join();
  errReader.join();
  const int code = c.exitCode().value_or(1);
  // Read again after the end: a cancel that came just as FFmpeg finished still makes the run count
  // as cancelled.
  const bool cancelled = cancel && cancel->load();
  if (out) *out = std::move(captured);
  if (errorLine) *errorLine = cancelled ? "cancelled" : lastNonEmptyLine(errText);
  return code == 0 && !cancelled;
}

}  // namespace tavonel::highlights
