#pragma once
// Picture against sound, read from a written file alone: a clip that flashes white and beeps at the same
// moments, and in any file made from it, how far each beep lands from its flash. ffmpeg decodes the
// file's pictures (each one's mean luma with its time stamp) and its sound (each block with its time
// stamp), so a file's own time line is what is measured, never a log.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sys/process.h"

namespace synctest {

// One flash (and one beep of 1 kHz) of kOn seconds at the start of every kPeriod: a second apart, so a
// beep is matched to its own flash even when they have parted by up to half a second.
inline constexpr double kPeriod = 1.0, kOn = 0.1;

// Runs a program and gives what it wrote on standard output (and, with `err`, on standard error).
inline std::string output(const std::vector<std::string>& argv, std::string* err = nullptr) {
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Pipe, .err = err ? sys::Stdio::Pipe : sys::Stdio::Null};
  auto c = sys::spawn(argv, o);
  if (!c) return {};
  std::string out;
  // Standard error is read on the side, so neither pipe fills while the other is read.
  std::string errText;
  std::thread side;
  if (err) side = std::thread([&] {
    char b[8192];
    for (ssize_t n; (n = ::read((*c)->stderrFd(), b, sizeof b)) > 0;) errText.append(b, static_cast<size_t>(n));
  });
  char buf[65536];
  for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  if (side.joinable()) side.join();
  (*c)->wait();
  if (err) *err = std::move(errText);
  return out;
}

// A w x h clip of `seconds` at `fps` frames a second with 48 kHz stereo sound: black and silent but for
// the flash and beep at the start of every second.
inline bool makeFlashBeepClip(const std::string& path, int w, int h, int fps, double seconds) {
  const std::string on = "lt(mod(t," + std::to_string(kPeriod) + ")," + std::to_string(kOn) + ")";
  const std::string d = std::to_string(seconds);
  sys::SpawnOptions o{.in = sys::Stdio::Null, .out = sys::Stdio::Null, .err = sys::Stdio::Null};
  auto c = sys::spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(fps) +
                           ":d=" + d + ",drawbox=c=white:t=fill:enable='" + on + "'",
                       "-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*" + on + "|0.5*sin(2*PI*1000*t)*" + on +
                           "':s=48000:d=" + d,
                       "-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(fps), "-pix_fmt", "yuv420p",
                       "-c:a", "pcm_s16le", path},
                      o);
  if (!c) return false;
  (*c)->wait();
  return (*c)->exitCode().value_or(1) == 0;
}

struct SyncReading {
  double firstPicture = -1, firstSound = -1;  // the file's first picture and sound, seconds
  int flashes = 0, beeps = 0;
  std::vector<double> offsetsMs;  // for each flash that has a beep within half a period: beep - flash
  bool measured() const { return offsetsMs.size() >= 2; }
  double median() const {
    std::vector<double> s = offsetsMs;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double worst() const {
    double w = 0;
    for (double o : offsetsMs) w = std::fabs(o) > std::fabs(w) ? o : w;
    return w;
  }
  double first() const { return offsetsMs.empty() ? 0 : offsetsMs.front(); }
  // How far the offsets stray from their median: a file whose sound moves against its picture.
  double spread() const {
    double w = 0;
    for (double o : offsetsMs) w = std::max(w, std::fabs(o - median()));
    return w;
  }
};

namespace detail {

inline double field(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size());
}

}  // namespace detail

inline SyncReading readSync(const std::string& file) {
  SyncReading r;
  // Pictures and sound are decoded in one run: ffmpeg starts a file's time line at its first packet of the
  // streams it reads, so a run that read the pictures alone and another that read the sound alone each
  // began at their own stream's first time, and a file whose sound begins before its picture (a transport
  // stream's first sound block is the encoder's priming, a frame of sound ahead of the first picture) read
  // that much later than it plays. Pictures: each one's time and mean luma, as showinfo prints them;
  // sound: each block's time (ashowinfo, before the mix to one channel) and its samples.
  std::string info;
  const std::string pcm = output({"ffmpeg", "-hide_banner", "-nostats", "-v", "info", "-i", file, "-map", "0:v:0", "-vf",
                                  "scale=16:9,format=gray,showinfo", "-f", "null", "-", "-map", "0:a:0", "-af",
                                  "ashowinfo,pan=mono|c0=c0", "-f", "f32le", "-"},
                                 &info);
  std::vector<double> flashes;
  bool lit = false;
  std::vector<std::pair<double, size_t>> times;  // block start, its first sample
  size_t sample = 0;
  for (size_t at = 0; at < info.size();) {
    const size_t end = std::min(info.find('\n', at), info.size());
    const std::string line = info.substr(at, end - at);
    at = end + 1;
    if (line.find(" pts_time:") == std::string::npos) continue;
    const double t = detail::field(line, " pts_time:");
    if (std::isnan(t)) continue;
    if (line.find("Parsed_showinfo") != std::string::npos) {
      const double mean = detail::field(line, "mean:[");
      if (std::isnan(mean)) continue;
      if (mean > 128 && !lit) flashes.push_back(t);
      lit = mean > 128;
    } else if (line.find("Parsed_ashowinfo") != std::string::npos) {
      const double n = detail::field(line, " nb_samples:");
      if (std::isnan(n)) continue;
      times.emplace_back(t, sample);
      sample += static_cast<size_t>(n);
    }
  }
  const auto* s = reinterpret_cast<const float*>(pcm.data());
  const size_t count = pcm.size() / sizeof(float);
  std::vector<double> beeps;
  size_t quiet = 48000, block = 0;
  for (size_t i = 0; i < count && !times.empty(); ++i) {
    while (block + 1 < times.size() && times[block + 1].second <= i) ++block;
    const bool loud = std::fabs(s[i]) > 0.2f;
    if (loud && quiet > 9600) beeps.push_back(times[block].first + double(i - times[block].second) / 48000.0);
    quiet = loud ? 0 : quiet + 1;
  }
  // The first picture's and sound's own time stamps, as the file holds them.
  const auto first = [&](const char* stream) {
    const std::string t = output({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time",
                                  "-of", "csv=p=0", "-read_intervals", "%+#1", file});
    return t.empty() ? -1.0 : std::atof(t.c_str());
  };
  r.firstPicture = first("v:0");
  r.firstSound = first("a:0");
  r.flashes = static_cast<int>(flashes.size());
  r.beeps = static_cast<int>(beeps.size());
  for (double f : flashes) {
    double best = 1e9;
    for (double b : beeps)
      if (std::fabs(b - f) < std::fabs(best)) best = b - f;
    if (std::fabs(best) < kPeriod / 2) r.offsetsMs.push_back(best * 1000);
  }
  return r;
}

}  // namespace synctest
