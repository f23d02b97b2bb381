#pragma once
// Picture against sound, read from a written file alone: a clip that flashes white and beeps at 1 kHz at
// the start of every second, made by the real ffmpeg, and in any file that carries it (a recording, a
// stream's capture), how far each beep lands from its flash. Only the file's own time line is measured,
// never a log.
//
//   sources(shape)                the clip's two lavfi inputs (0 seconds: endless, for a live sender)
//   make(path, codec, shape)      the clip written with those codec and container arguments
//   makeFlashBeepClip(...)        the clip as H.264 with PCM sound
//   read(file[, luma])            the flash and beep onsets, from ffprobe's frame times
//   offsets(marks, ...) / fails   each flash's nearest beep minus the flash, and whether they part too far
//   readSync(file)                the same from showinfo's time stamps, with the file's first picture and
//                                 sound, for the outputs' table
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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

struct ClipShape {
  int seconds = 10;  // 0: endless
  int fps = 30;
  int width = 320, height = 180;
  const char* colour = "white";
};

// The clip's two lavfi inputs: pictures, then sound.
inline std::vector<std::string> sources(const ClipShape& s) {
  const std::string d = s.seconds > 0 ? ":d=" + std::to_string(s.seconds) : "";
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  const std::string fps = std::to_string(s.fps);
  return {"-f", "lavfi", "-i",
          "color=c=black:s=" + size + ":r=" + fps + d + ",drawbox=c=" + s.colour + ":t=fill:enable='lt(mod(n\\," + fps +
              ")\\,3)'",
          "-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000:c=stereo" + d};
}

// Writes the clip: its sources, then `codec` (codec and container arguments), then the path.
inline bool make(const std::string& path, const std::vector<std::string>& codec, const ClipShape& s = {}) {
  std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y"};
  for (auto& a : sources(s)) argv.push_back(a);
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(path);
  auto c = sys::spawn(argv, {.in = sys::Stdio::Null});
  if (!c || !(*c)->waitFor(std::chrono::seconds(120))) return false;
  return (*c)->exitCode() == 0;
}

// A w x h clip of `seconds` at `fps` frames a second, H.264 with 48 kHz stereo PCM sound.
inline bool makeFlashBeepClip(const std::string& path, int w, int h, int fps, int seconds) {
  return make(path,
              {"-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(fps), "-pix_fmt", "yuv420p", "-c:a",
               "pcm_s16le"},
              {.seconds = seconds, .fps = fps, .width = w, .height = h});
}

struct Marks {
  std::vector<double> flashes, beeps;
  double first_picture = -1;  // the first picture brighter than black
  double sound_start = 0, sound_end = 0;
};

inline std::vector<double> frame_times(const std::string& file, const char* stream) {
  std::vector<double> t;
  std::istringstream in(output({sys::findProgram("ffprobe"), "-v", "error", "-select_streams", stream,
                                "-show_entries", "frame=pts_time,best_effort_timestamp_time", "-of", "csv=p=0", file}));
  for (std::string l; std::getline(in, l);) {
    // pts_time, then best_effort_timestamp_time; either may be "N/A".
    const size_t comma = l.find(',');
    std::string a = l.substr(0, comma), b = comma == std::string::npos ? "" : l.substr(comma + 1);
    const std::string& v = a != "N/A" && !a.empty() ? a : b;
    if (!v.empty() && v != "N/A") t.push_back(std::atof(v.c_str()));
  }
  return t;
}

// The onsets in `file`: a flash is a picture brighter than mid-grey (or `flash`, a luma of 0 to 255) after a
// darker one, a beep is sound louder than 0.2 after at least 100 ms below it. Times are the decoded frames'
// own presentation times, so a container's start offsets and an encoder's priming are accounted for as a
// player would.
inline Marks read(const std::string& file, int flash = 128) {
  Marks m;
  const std::string ff = sys::findProgram("ffmpeg");
  const std::string gray = output({ff, "-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=4:4,format=gray",
                                   "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
  std::vector<double> pts = frame_times(file, "v:0");
  std::sort(pts.begin(), pts.end());
  if (!pts.empty() && gray.size() == pts.size() * 16) {
    auto luma = [&](size_t i) { return static_cast<uint8_t>(gray[i * 16 + 5]); };
    for (size_t i = 0; i < pts.size(); ++i) {
      if (m.first_picture < 0 && luma(i) > 24) m.first_picture = pts[i];
      if (luma(i) > flash && (i == 0 || luma(i - 1) <= flash)) m.flashes.push_back(pts[i]);
    }
  }
  const std::vector<double> apts = frame_times(file, "a:0");
  if (apts.empty()) return m;
  m.sound_start = *std::min_element(apts.begin(), apts.end());
  const std::string pcm =
      output({ff, "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
  const auto* f = reinterpret_cast<const float*>(pcm.data());
  const size_t n = pcm.size() / 4;
  for (size_t i = 0, quiet = 4800; i < n; ++i) {
    if (std::fabs(f[i]) > 0.2f) {
      if (quiet >= 4800) m.beeps.push_back(m.sound_start + static_cast<double>(i) / 48000);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  m.sound_end = m.sound_start + static_cast<double>(n) / 48000;
  return m;
}

struct Offsets {
  std::vector<double> ms;  // in the flashes' order
  size_t unmatched = 0;    // flashes with no beep within half a second
  double median() const {
    if (ms.empty()) return 0;
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  double lowest() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double highest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  // Flashes further than `limit` ms from their beep (a flash without one counts as far).
  size_t beyond(double limit) const {
    return unmatched + static_cast<size_t>(std::count_if(ms.begin(), ms.end(), [&](double v) { return std::fabs(v) > limit; }));
  }
  bool fails(double limit) const {
    const size_t all = ms.size() + unmatched;
    return all == 0 || std::fabs(median()) > limit || beyond(limit) * 10 > all;
  }
  std::string text() const {
    char b[160];
    std::snprintf(b, sizeof b, "%.1f ms (%.1f..%.1f, %zu flashes%s)", median(), lowest(), highest(), ms.size() + unmatched,
                  unmatched ? ", some without a beep" : "");
    return b;
  }
};

// Each flash from `from` s on whose beep could still be in the file, against its nearest beep.
inline Offsets offsets(const Marks& m, double from = 0) {
  Offsets o;
  for (double t : m.flashes) {
    if (t < from) continue;
    if (t + 0.5 > m.sound_end || t - 0.5 < m.sound_start) continue;
    double best = 1e9;
    for (double b : m.beeps)
      if (std::fabs(b - t) < std::fabs(best)) best = b - t;
    if (std::fabs(best) < 0.5) o.ms.push_back(best * 1000);
    else ++o.unmatched;
  }
  return o;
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
