/*
 * Measures how fast this PC's H.264 encoders run by having ffmpeg encode a generated picture.
 * runEncoderStage asks ffmpeg for its encoder list, narrows it to candidates that suit the
 * graphics adapters, and runs them through testEncoder and runCaptured at 1080p and then 720p.
 * Speeds are multiples of real time, stored under keys such as "h264_qsv@1080", and progress goes
 * out through the StageOutput callbacks. The stage blocks its caller while the children run; the
 * abort flag, which may be null, cuts it short.
 */
#include "app/syscheck/encoders.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/services/recording/recording.h"
#include "app/syscheck/assessment.h"
#include "sys/process.h"

namespace tavonel::syscheck {

// The order is that of trial and of preference: the adapters' own encoders, then h264_mf, then
// libx264. A repeat is dropped when it directly follows its twin, so two NVIDIA adapters in a row
// give one h264_nvenc.
std::vector<std::string> encoderCandidates(const std::vector<GraphicsAdapter>& adapters,
                                           const std::vector<std::string>& listed) {
  std::vector<std::string> list;
  for (const GraphicsAdapter& a : adapters) {
    if (a.vendor == "NVIDIA") list.push_back("h264_nvenc");
    else if (a.vendor == "AMD") list.push_back("h264_amf");
    else if (a.vendor == "Intel") list.push_back("h264_qsv");
  }
  list.push_back("h264_mf");
  list.push_back("libx264");
  std::vector<std::string> out;
  for (const std::string& e : list)
    if ((out.empty() || out.back() != e) && std::find(listed.begin(), listed.end(), e) != listed.end()) out.push_back(e);
  return out;
}

std::vector<std::string> encoderTestOptions(const std::string& encoder, const std::string& x264Preset) {
  if (encoder == "h264_nvenc") return {"-preset", "p4", "-tune", "ll"};
  if (encoder == "h264_amf")
    return {"-usage", "lowlatency", "-rc", "cbr", "-enforce_hrd", "1", "-filler_data", "1", "-bf", "0"};
  if (encoder == "h264_qsv") return {"-preset", "veryfast"};
  if (encoder == "h264_mf") return {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "live_streaming"};
  if (encoder == "libx264") return {"-preset", x264Preset, "-tune", "zerolatency"};
  return {};
}

std::vector<std::string> encoderTestArgs(const std::string& ffmpeg, const std::string& encoder, int32_t width,
                                         int32_t height, double fps, const std::string& x264Preset) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", fps);
  // The picture comes from ffmpeg's own generator and the result goes to the null output, so drive
  // speed does not enter the figure. The clip lasts three seconds: encoded in one, it reads as
  // about 3x.
  std::vector<std::string> a = {ffmpeg, "-hide_banner", "-nostdin", "-f", "lavfi", "-i",
                                "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate,
                                "-t", "3", "-pix_fmt", "nv12", "-c:v", encoder};
  for (std::string& o : encoderTestOptions(encoder, x264Preset)) a.push_back(std::move(o));
  for (const char* tail : {"-b:v", "6M", "-f", "null", "-"}) a.push_back(tail);
  return a;
}

// Runs a child and collects both of its output streams in one text, in the order they are read.
// limitMs covers reading and waiting together; when it runs out or abort is set, a child still
// running is killed and the exit code is 1, with the text read so far kept.
Captured runCaptured(const std::vector<std::string>& argv, int limitMs, const std::atomic<bool>* abort) {
  Captured out;
  sys::SpawnOptions opts;
  opts.out = sys::Stdio::Pipe;
  opts.err = sys::Stdio::Pipe;
  auto spawned = sys::spawn(argv, opts);
  if (!spawned) return out;
  sys::Child& child = **spawned;
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(limitMs);
  const auto stop = [&] { return clock::now() >= deadline || (abort && abort->load()); };
  // Both pipes are read in one loop, because a child blocks once a pipe that nobody reads is full.
  int fds[2] = {child.stdoutFd(), child.stderrFd()};
  char buf[4096];
  // Read in short waits, so the limit and a closing program are noticed while the child says nothing.
  while ((fds[0] >= 0 || fds[1] >= 0) && !stop() && out.text.size() < (4u << 20)) {
    pollfd p[2];
    nfds_t n = 0;
    for (int fd : fds)
      if (fd >= 0) p[n++] = {fd, POLLIN, 0};
    if (::poll(p, n, 100) < 0 && errno != EINTR) break;
    for (nfds_t k = 0; k < n; ++k) {
      // A hang-up without data must be read as well: the read of 0 bytes is what marks the stream
      // closed, and without it poll would return at once over and over.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        for (int& fd : fds)
          if (fd == p[k].fd) fd = -1;
        continue;
      }
      out.text.append(buf, static_cast<size_t>(got));
    }
  }
  child.closeStdout();
  child.closeStderr();
  while (!child.poll() && !stop()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Still running here means the limit or the abort flag ended the wait. Waiting after the kill
  // collects the ended process.
  if (!child.ended()) {
    child.kill();
    child.wait();
    out.exitCode = 1;
    return out;
  }
  out.exitCode = child.exitCode().value_or(1);
  return out;
}

double testEncoder(const std::string& ffmpeg, const std::string& encoder, int32_t width, int32_t height, double fps,
                   int limitMs, const std::atomic<bool>* abort, const std::string& x264Preset) {
  const Captured r = runCaptured(encoderTestArgs(ffmpeg, encoder, width, height, fps, x264Preset), limitMs, abort);
  // An aborted run counts as failed even if the child ended with 0 just before.
  if (r.exitCode != 0 || (abort && abort->load())) return -1;
  return parseEncodeSpeed(r.text);
}

// Cuts instead of rounding: 3.456 gives "3.45" and 12.34 gives "12.3".
std::string speedLogText(double speed) {
  char b[64];
  std::snprintf(b, sizeof b, "%f", speed);
  return std::string(b).substr(0, 4) + "x real time";
}

std::string formatSpeedFactor(double speed) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f\u00d7", speed);
  return b;
}

EncoderStage runEncoderStage(const std::string& ffmpeg, const std::vector<GraphicsAdapter>& adapters, double fps,
                             const StageOutput& out, int limitMs, const std::atomic<bool>* abort,
                             const std::string& x264Preset) {
  EncoderStage st;
  out.step("enc", "run", "Testing hardware encoders\u2026");
  out.step("speed", "run", "Encoding 1080p\u2026");
  // Only what this ffmpeg has is tested: an encoder of another system is no test that failed here.
  const std::vector<std::string> listed =
      recording::listedEncoders(runCaptured({ffmpeg, "-hide_banner", "-nostdin", "-encoders"}, limitMs, abort).text);
  const std::vector<std::string> candidates = encoderCandidates(adapters, listed);
  for (const std::string& c : candidates) {
    if (abort && abort->load()) break;
    // 1080p comes first and its failure skips 720p, so an "@720" entry implies an "@1080" one. The
    // summary below relies on this when it passes over encoders without a 1080p figure.
    for (const int32_t h : {1080, 720}) {
      out.log("Encoding test: " + encoderDisplayName(c) + " at " + std::to_string(h) + "p\u2026");
      const double speed = testEncoder(ffmpeg, c, h == 1080 ? 1920 : 1280, h, fps, limitMs, abort, x264Preset);
      if (speed > 0) {
        st.encoderSpeeds[c + "@" + std::to_string(h)] = speed;
        out.log("  " + speedLogText(speed));
      } else {
        out.log("  not available");
        break;
      }
    }
    // The processor's encoder is the last resort, as the system's own graphics encoder is before it.
    if (st.encoder.empty() && c != "h264_mf" && c != "libx264" && st.encoderSpeeds.count(c + "@1080")) st.encoder = c;
  }
  // By now st.encoder holds the first adapter encoder that managed 1080p, which need not be the
  // fastest. These two lines fill it in only when there was none, in this order.
  if (st.encoder.empty() && st.encoderSpeeds.count("h264_mf@1080")) st.encoder = "h264_mf";
  if (st.encoder.empty() && st.encoderSpeeds.count("libx264@1080")) st.encoder = "libx264";
  if (st.encoder.empty() || st.encoder == "libx264")
    out.step("enc", "ok", "No hardware encoder works here; the processor will encode");
  else
    out.step("enc", "ok", encoderDisplayName(st.encoder) + " works on this PC");
  std::string summary;
  for (const std::string& c : candidates) {
    const auto at1080 = st.encoderSpeeds.find(c + "@1080");
    if (at1080 == st.encoderSpeeds.end()) continue;
    if (!summary.empty()) summary += " \u00b7 ";
    summary += encoderDisplayName(c) + " 1080p " + formatSpeedFactor(at1080->second);
    const auto at720 = st.encoderSpeeds.find(c + "@720");
    if (at720 != st.encoderSpeeds.end()) summary += ", 720p " + formatSpeedFactor(at720->second);
  }
  if (summary.empty()) out.step("speed", "warn", "No encoder worked");
  else out.step("speed", "ok", summary + " real time");
  return st;
}

}  // namespace tavonel::syscheck
