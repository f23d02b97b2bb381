/*
 * Cuts marked moments out of rolling replay buffers on a detached thread, so the caller does not
 * wait for ffmpeg. The caller starts a save and polls for its results; both threads share one Job,
 * whose done flag is set after the last result is written. For each mark the worker waits until
 * the buffer's segment list reaches Out, copies the segments it needs, cuts them with an ffmpeg
 * child process and deletes the copies. A mark that fails carries its error text in its own
 * result.
 */
#include "app/services/recording/replay_save.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/services/recording/replay_clips.h"
#include "app/services/recording/requests.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "sys/process.h"

namespace tavonel::recording {

namespace fs = std::filesystem;

namespace {

const char* const kLeftBuffer = "That replay mark has left the rolling buffer. Mark In and Out within the buffer's length.";


// A work folder of its own for each mark: the buffer's segments are overwritten in a cycle while ffmpeg
// reads them, so the cut works on copies.
fs::path workFolder() {
  static std::atomic<unsigned> serial{0};
  const int64_t ms = steadyClockMs();
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // The process id keeps two running programs apart, and the serial keeps apart two marks that get
  // the same millisecond.
  return base / ("tavonel-replay-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + "-" +
                 std::to_string(serial++));
}

// Errors are swallowed: a work folder that stays behind must not turn a finished clip into a
// failed one.
void removeAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Blank lines are skipped, so "a\nb\n\n" gives "b"; text after the last newline counts as a line
// too.
std::string lastLine(const std::string& out) {
  std::string last;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(pos, nl - pos);
    if (!line.empty() && line != "\r") last = line;
    pos = nl + 1;
  }
  return last;
}

}  // namespace

// A finished save whose results were not taken yet is replaced here, so call takeResults first.
bool ReplaySave::start(const std::string& ffmpegPath, const std::vector<std::string>& encodeArgs,
                       const std::vector<ReplayMark>& marks, const std::string& stamp) {
  if ((job_ && !job_->done.load()) || marks.empty()) return false;
  job_ = std::make_shared<Job>();
  try {
    // The thread holds its own shared_ptr, so the Job outlives a ReplaySave that is destroyed
    // during a save.
    std::thread([job = job_, ffmpegPath, encodeArgs, marks, stamp, folder = replaysFolder()] {
      for (const ReplayMark& m : marks) job->results.push_back(cutReplayMark(ffmpegPath, encodeArgs, m, stamp, folder));
      job->done.store(true);
    }).detach();
  } catch (const std::system_error&) {
    // No worker: no job either, or every later Mark Out would wait for one that never finishes.
    job_.reset();
    return false;
  }
  return true;
}

bool ReplaySave::takeResults(std::vector<ReplayResult>* results) {
  // Seeing done as true also makes the worker's writes to results visible, so the move needs no
  // lock.
  if (!job_ || !job_->done.load()) return false;
  if (results) *results = std::move(job_->results);
  job_.reset();
  return true;
}

ReplayResult cutReplayMark(const std::string& ffmpegPath, const std::vector<std::string>& encodeArgs,
                           const ReplayMark& mark, const std::string& stamp, const std::string& outputFolder) {
  ReplayResult r{mark.id, mark.name, {}, {}};
  const fs::path buffer = fs::path(mark.bufferFolder);
  std::vector<ReplaySegment> list;
  // Up to 26 reads with 25 pauses of 100 ms give the list about 2.5 seconds to reach Out. After
  // that the mark goes on with the list as it is.
  for (int attempt = 0; attempt < 26; ++attempt) {
    list = parseSegmentList(readWholeFile(buffer / "list.csv"));
    if (!list.empty() && list.back().end >= mark.outSec) break;
    if (attempt < 25) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::vector<ReplaySegment> chosen = segmentsForMark(list, mark.inSec, mark.outSec, 1.0);
  if (chosen.empty()) {
    r.error = kLeftBuffer;
    return r;
  }
  const fs::path work = workFolder();
  std::error_code ec;
  fs::create_directories(work, ec);
  std::vector<std::string> copies;
  for (const ReplaySegment& s : chosen) {
    const fs::path name = fs::path(s.file).filename();
    std::error_code cec;
    if (fs::copy_file(buffer / fs::path(s.file), work / name, fs::copy_options::overwrite_existing, cec))
      copies.push_back((work / name).string());
  }
  // One segment short would leave a hole in the clip, so a partial copy fails the whole mark. A
  // work folder that could not be created ends here too.
  if (copies.size() < chosen.size()) {
    removeAll(work);
    r.error = "The replay buffer's files could not be read.";
    return r;
  }
  const fs::path listPath = work / "concat.txt";
  {
    std::ofstream f(listPath, std::ios::binary | std::ios::trunc);
    f << concatListText(copies);
  }
  const fs::path outFolder = fs::path(outputFolder);
  fs::create_directories(outFolder, ec);
  const std::string stem = replayClipBaseName(stamp, mark.name);
  fs::path clip = outFolder / fs::path(stem + ".mp4");
  for (int n = 1; fs::exists(clip, ec); ++n) clip = outFolder / fs::path(stem + "-" + std::to_string(n) + ".mp4");
  std::string why;
  // The cut counts from the start of the first copied segment: with In 12, Out 17 and a first
  // segment starting at 10, it begins at 2 and lasts 5 seconds.
  const bool ok = runReplayFfmpeg(ffmpegPath,
                                  replayCutArgs(listPath.string(), mark.inSec - chosen.front().start,
                                                mark.outSec - mark.inSec, clip.string(), encodeArgs),
                                  120000, &why);
  removeAll(work);
  std::error_code sec;
  const auto size = fs::file_size(clip, sec);
  if (ok && !sec && size > 0) {
    r.path = clip.string();
    return r;
  }
  fs::remove(clip, sec);
  r.error = "FFmpeg could not cut the replay" + (why.empty() ? std::string(".") : ": " + why);
  return r;
}

std::string replaysFolder() {
  const std::string home = userProfileFolder();
  if (home.empty()) return "Tavonel Replays";
  if (home.back() == '/' || home.back() == '\\') return home + "Tavonel Replays";
  return home + "/Tavonel Replays";
}

bool runReplayFfmpeg(const std::string& ffmpegPath, const std::vector<std::string>& args, int timeoutMs,
                     std::string* errorText) {
  std::vector<std::string> argv{ffmpegPath};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string line = quoteCommandArg(ffmpegPath);
  for (const std::string& a : args) line += " " + quoteCommandArg(a);
  logInfo("replay cut: " + line);
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe};
  auto child = sys::spawn(argv, o);
  if (!child) {
    if (errorText) *errorText = "FFmpeg could not start";
    return false;
  }
  sys::Child& c = **child;
  std::mutex m;
  std::string captured;
  auto reader = [&m, &captured](int fd) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(m);
      captured.append(buf, static_cast<size_t>(n));
    }
  };
  // Each pipe has its own reader: if only one were drained, ffmpeg could block on the other once
  // it filled up, and would never exit.
  std::thread outReader(reader, c.stdoutFd());
  std::thread errReader(reader, c.stderrFd());
  const bool ended = c.waitFor(std::chrono::milliseconds(timeoutMs));
  if (!ended) {
    // Killing the child closes its ends of the pipes, which lets the readers reach end of file and
    // the joins below return.
    c.kill();
    c.wait();
  }
  outReader.join();
  errReader.join();
  const int code = c.exitCode().value_or(1);
  if (errorText) *errorText = ended ? lastLine(captured) : "FFmpeg took too long";
  return ended && code == 0;
}

// For the log only, since the child gets its arguments as a list. An empty argument becomes "" so
// that it stays visible.
std::string quoteCommandArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

}  // namespace tavonel::recording
