#pragma once
// Small media made by the real ffmpeg for the recording tests, ffprobe's view of a file, and an
// argument list as the one line a test compares.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sys/process.h"

namespace recording_test {

// The arguments with one space between each two.
inline std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

inline std::filesystem::path uniqueFolder(const std::string& tag) {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() /
           ("tv-rec-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

inline int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  sys::SpawnOptions o{.out = out ? sys::Stdio::Pipe : sys::Stdio::Null, .err = sys::Stdio::Null};
  auto c = sys::spawn(argv, o);
  if (!c) return -1;
  if (out) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read((*c)->stdoutFd(), buf, sizeof buf);
      if (n <= 0) break;
      out->append(buf, static_cast<size_t>(n));
    }
  }
  (*c)->wait();
  return (*c)->exitCode().value_or(-1);
}

// A clip of `seconds` with picture and sound in the container the name's extension gives.
inline bool makeClip(const std::string& path, double seconds) {
  return run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "testsrc=size=160x90:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
              std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path}) == 0;
}

// ffprobe's container duration in seconds; negative when ffprobe cannot read the file.
inline double probeDuration(const std::string& path) {
  std::string out;
  if (run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out) != 0) return -1;
  return out.empty() ? -1 : std::atof(out.c_str());
}

// Frames in the first video stream; negative when ffprobe cannot read the file.
inline long probeVideoFrames(const std::string& path) {
  std::string out;
  if (run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
           "stream=nb_read_packets", "-of", "csv=p=0", path}, &out) != 0 || out.empty())
    return -1;
  return std::atol(out.c_str());
}

// Seconds of sound in the first audio stream, counted by its AAC frames of 1024 samples at 48 kHz;
// negative when ffprobe cannot read the file.
inline double probeSoundSeconds(const std::string& path) {
  std::string out;
  if (run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
           "stream=nb_read_packets", "-of", "csv=p=0", path}, &out) != 0 || out.empty())
    return -1;
  return std::atol(out.c_str()) * 1024.0 / 48000;
}

// Each stream's kind and duration, for messages.
inline std::string probeStreamDurations(const std::string& path) {
  std::string out;
  run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time,duration:format=duration", "-of",
       "compact", path}, &out);
  return out;
}

// The kinds of stream in the file ("video", "audio"), one per line.
inline std::string probeStreams(const std::string& path) {
  std::string out;
  run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path}, &out);
  return out;
}

// Whether a Matroska file holds a Cues element (its index, which players seek by) among the top-level
// elements of its Segment. A file written to a pipe has no Cues, and its elements of unknown size end
// the walk.
inline bool hasMatroskaCues(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> d;
  unsigned char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  size_t at = 0;
  // One variable-length number; `keepMarker` for element IDs, which keep their length bit.
  const auto vint = [&](bool keepMarker, uint64_t* value, bool* unknown) {
    if (at >= d.size() || d[at] == 0) return false;
    int len = 1;
    while (!(d[at] & (0x80 >> (len - 1)))) ++len;
    if (at + static_cast<size_t>(len) > d.size()) return false;
    uint64_t v = keepMarker ? d[at] : (d[at] & (0xFF >> len));
    bool ones = v == static_cast<uint64_t>(0xFF >> len);
    for (int i = 1; i < len; ++i) {
      v = v << 8 | d[at + static_cast<size_t>(i)];
      ones = ones && d[at + static_cast<size_t>(i)] == 0xFF;
    }
    at += static_cast<size_t>(len);
    *value = v;
    if (unknown) *unknown = ones;
    return true;
  };
  uint64_t id = 0, size = 0;
  bool unknown = false;
  if (!vint(true, &id, nullptr) || id != 0x1A45DFA3 || !vint(false, &size, &unknown) || unknown) return false;
  at += size;
  if (!vint(true, &id, nullptr) || id != 0x18538067 || !vint(false, &size, &unknown)) return false;
  while (at < d.size()) {
    if (!vint(true, &id, nullptr) || !vint(false, &size, &unknown)) return false;
    if (id == 0x1C53BB6B) return size > 0 && !unknown;
    if (unknown) return false;
    at += size;
  }
  return false;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace recording_test
