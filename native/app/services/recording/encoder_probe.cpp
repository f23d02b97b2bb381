/*
 * Finds out on a background thread which H.264 encoders ffmpeg can really open, and answers
 * questions about them at any time. startEncoderProbe runs probeEncoders, which lists ffmpeg's
 * encoders and then tries the known hardware ones among them. The result goes into one shared
 * ProbeState; until then readers get libx264 alone. The list is read and replaced under its mutex,
 * and callers get a copy.
 */
#include "app/services/recording/encoder_probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/shell/log.h"
#include "sys/process.h"

namespace tavonel::recording {

namespace {

using Clock = std::chrono::steady_clock;

// Standard output of a short ffmpeg run, or nothing when it could not start or ran past the limit.
bool runForOutput(const std::vector<std::string>& argv, int limitMs, std::string* out) {
  auto spawned = sys::spawn(argv, {.in = sys::Stdio::Null, .out = out ? sys::Stdio::Pipe : sys::Stdio::Null,
                                   .err = sys::Stdio::Null});
  if (!spawned) return false;
  sys::Child& child = **spawned;
  // One deadline covers both the reading and the exit. Text is appended as it arrives, so a false
  // return can still leave part of it in out.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  if (out) {
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{child.stdoutFd(), POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
      if (r < 0 && errno != EINTR) break;
      // Covers the 200 ms slice running out as well as an interrupted poll; the deadline is
      // checked again at the top.
      if (r <= 0) continue;
      const ssize_t n = ::read(child.stdoutFd(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || out->size() > (1u << 20)) break;
      out->append(buf, static_cast<size_t>(n));
    }
    // After an early break the child may still be writing; with the read end closed it gets an
    // error instead of blocking on a full pipe.
    child.closeStdout();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (!child.waitFor(std::max(left, std::chrono::milliseconds(0)))) {
    child.kill();
    child.wait();
    return false;
  }
  return child.exitCode() == 0;
}

struct ProbeState {
  std::mutex m;
  std::vector<std::string> usable{"libx264"};
  std::atomic<bool> started{false}, done{false};
};

// Never destroyed: the probe's thread may still be writing into it while the program ends.
ProbeState& probeState() {
  static ProbeState* s = new ProbeState;
  return *s;
}

}  // namespace

std::vector<std::string> encoderOptions(const std::string& encoder) {
  if (encoder == "h264_nvenc") return {"-preset", "p4", "-tune", "ll"};
  if (encoder == "h264_amf")
    return {"-usage", "lowlatency", "-rc", "cbr", "-enforce_hrd", "1", "-filler_data", "1", "-bf", "0"};
  if (encoder == "h264_qsv") return {"-preset", "veryfast"};
  if (encoder == "h264_mf") return {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "live_streaming"};
  return {};
}

std::vector<std::string> listedEncoders(const std::string& text) {
  // After the legend, one line per encoder: its six flag letters, a blank, its name, its description.
  std::vector<std::string> names;
  std::istringstream in(text);
  std::string line;
  bool listing = false;
  while (std::getline(in, line)) {
    if (!listing) {
      // The legend has to be skipped: a line such as "V..... = Video" also starts with six flag
      // characters and would yield "=" as a name.
      listing = line.find("------") != std::string::npos;
      continue;
    }
    std::istringstream row(line);
    std::string flags, name;
    if (row >> flags >> name && flags.size() == 6) names.push_back(name);
  }
  return names;
}

// Being listed only means that ffmpeg was built with the encoder; opening it can also need a
// driver and hardware. The options are those recordings use, so an encoder that rejects them fails
// here too.
bool encoderOpens(const std::string& ffmpeg, const std::string& encoder, int limitMs) {
  std::vector<std::string> a = {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi",
                                "-i",   "color=c=black:size=640x360:rate=30", "-frames:v", "5", "-pix_fmt", "nv12",
                                "-c:v", encoder};
  for (std::string& o : encoderOptions(encoder)) a.push_back(std::move(o));
  for (const char* tail : {"-b:v", "2M", "-f", "null", "-"}) a.push_back(tail);
  return runForOutput(a, limitMs, nullptr);
}

std::vector<std::string> probeEncoders(const std::string& ffmpeg, int limitMs) {
  std::string text;
  // The return value is not used: after a failure the listing may be empty or cut short, and
  // encoders missing from it are not tried. limitMs applies to each run, so the default allows
  // about 90 seconds for the listing and five tries.
  runForOutput({ffmpeg, "-hide_banner", "-nostdin", "-encoders"}, limitMs, &text);
  const std::vector<std::string> listed = listedEncoders(text);
  std::vector<std::string> usable;
  for (const char* e : kHardwareEncoders)
    if (std::find(listed.begin(), listed.end(), e) != listed.end() && encoderOpens(ffmpeg, e, limitMs))
      usable.push_back(e);
  // The processor's encoder is what everything falls back on, so it stays on offer even where the probe
  // could not run; a recording that cannot start it says so.
  usable.push_back("libx264");
  return usable;
}

void startEncoderProbe(const std::string& ffmpeg) {
  ProbeState& s = probeState();
  // Only the first call starts a probe; later ones return at once, even if they name another
  // ffmpeg.
  if (s.started.exchange(true)) return;
  try {
    // ffmpeg is captured by value because the detached thread can outlive the caller's string.
    std::thread([ffmpeg] {
      std::vector<std::string> found = probeEncoders(ffmpeg);
      std::string names;
      for (const std::string& e : found) names += (names.empty() ? "" : ", ") + e;
      logInfo("H.264 encoders here: " + names);
      ProbeState& st = probeState();
      {
        std::lock_guard<std::mutex> g(st.m);
        st.usable = std::move(found);
      }
      // Set after the list is stored, so whoever sees encoderProbeDone() return true then reads
      // the final list.
      st.done = true;
    }).detach();
  } catch (const std::system_error&) {
    s.done = true;  // no thread: the processor's encoder alone, as before any probe
  }
}

bool encoderProbeDone() { return probeState().done.load(); }

std::vector<std::string> usableEncoders() {
  ProbeState& s = probeState();
  std::lock_guard<std::mutex> g(s.m);
  return s.usable;
}

bool encoderUsable(const std::string& encoder) {
  const std::vector<std::string> u = usableEncoders();
  return std::find(u.begin(), u.end(), encoder) != u.end();
}

std::string encoderLabel(const std::string& encoder) {
  if (encoder == "libx264") return "x264 (processor)";
  if (encoder == "h264_nvenc") return "NVIDIA NVENC";
  if (encoder == "h264_qsv") return "Intel Quick Sync";
  if (encoder == "h264_amf") return "AMD AMF";
  if (encoder == "h264_mf") return "Media Foundation";
  if (encoder == "h264_videotoolbox") return "VideoToolbox";
  return encoder;
}

}  // namespace tavonel::recording
