#pragma once
// Flash-and-beep clips, and what a written file says of them: a clip that shows white for three pictures
// and beeps at 1 kHz for 0.1 s at the start of every second, made by the real ffmpeg, and the beep onsets
// against the flash onsets of any file that carries it (a recording, a stream's capture), read back with
// ffmpeg and ffprobe from the file alone: flashes from the pictures' luma, beeps from the decoded sound.
//
//   flashbeep::sources(spec)           the lavfi inputs of the clip (0 seconds: endless, for a live sender)
//   flashbeep::make(path, codec, spec) writes the clip with those codec and container arguments
//   flashbeep::read(file[, luma])      the flash and beep onsets, in seconds of the file's own timeline
//   flashbeep::offsets(marks, ...)     each flash's nearest beep minus the flash, in milliseconds
//   flashbeep::Offsets::fails(limit)   beyond the limit at the median or in more than 10 % of the flashes
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sys/process.h"

namespace flashbeep {

struct Spec {
  int seconds = 10;  // 0: endless
  int fps = 30;
  int width = 320, height = 180;
  const char* colour = "white";
};

// The clip's two lavfi inputs: pictures, then sound.
inline std::vector<std::string> sources(const Spec& s) {
  const std::string d = s.seconds > 0 ? ":d=" + std::to_string(s.seconds) : "";
  const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  const std::string fps = std::to_string(s.fps);
  return {"-f", "lavfi", "-i",
          "color=c=black:s=" + size + ":r=" + fps + d + ",drawbox=c=" + s.colour + ":t=fill:enable='lt(mod(n\\," + fps +
              ")\\,3)'",
          "-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000:c=stereo" + d};
}

// Runs a program to its end and gives its standard output.
inline std::string output_of(const std::vector<std::string>& argv) {
  sys::SpawnOptions o{.out = sys::Stdio::Pipe, .err = sys::Stdio::Null};
  auto c = sys::spawn(argv, o);
  if (!c) return {};
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read((*c)->stdoutFd(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  (*c)->wait();
  return out;
}

// Writes the clip: its sources, then `codec` (codec and container arguments), then the path.
inline bool make(const std::string& path, const std::vector<std::string>& codec, const Spec& s = {}) {
  std::vector<std::string> argv{sys::findProgram("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y"};
  for (auto& a : sources(s)) argv.push_back(a);
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.push_back(path);
  auto c = sys::spawn(argv, {.in = sys::Stdio::Null});
  if (!c || !(*c)->waitFor(std::chrono::seconds(120))) return false;
  return (*c)->exitCode() == 0;
}

struct Marks {
  std::vector<double> flashes, beeps;
  double first_picture = -1;  // the first picture brighter than black
  double sound_start = 0, sound_end = 0;
};

inline std::vector<double> frame_times(const std::string& file, const char* stream) {
  std::vector<double> t;
  std::istringstream in(output_of({sys::findProgram("ffprobe"), "-v", "error", "-select_streams", stream,
                                   "-show_entries", "frame=pts_time,best_effort_timestamp_time", "-of", "csv=p=0",
                                   file}));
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
  const std::string gray = output_of({ff, "-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=4:4,format=gray",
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
      output_of({ff, "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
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

}  // namespace flashbeep
