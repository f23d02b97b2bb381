#pragma once
// The ffmpeg child: the kind of source that reads its input in an ffmpeg process. Pictures come on the
// child's standard output, sound over a private local socket that accepts only the child (or a process
// in its group), the log on its standard error; three detached reader threads take them.
//
//   open_ffmpeg_child(params, events, drop_hwaccel)   starts the child and its threads
//   ffmpeg_args / scan_log_line / log_summary / FrameClock   the pure rules those follow
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sources/sources.h"

namespace engine::sources {

inline constexpr const char* kFfmpegChildKind = "FFmpeg command line";

// Starts the child. `drop_hwaccel` leaves the input's "-hwaccel" option (and its value) out.
sys::Result<Source> open_ffmpeg_child(const SourceParams& p, const EventSender& events, bool drop_hwaccel);

// The ffmpeg arguments after the program. `sound_url` is where the child sends its sound ("" without).
std::vector<std::string> ffmpeg_args(const SourceParams& p, bool drop_hwaccel, const std::string& sound_url);

struct StreamInfo {
  uint32_t width = 0, height = 0;
  double duration = 0;  // seconds, 0 when unknown
};

// The smoothing frame clock of the picture thread.
struct FrameClock {
  double k = 1.0 / 30;  // interval estimate, seconds
  double m = 0;         // phase: smoothed arrival of the latest picture
  double l = 0;         // previous read time
  uint64_t n = 0;
  // Takes the read time q (seconds since the start) and gives the due time in seconds since the start.
  double arrive(double q);
};

// What the log reader keeps while it reads ffmpeg's standard error.
struct LogScan {
  double duration = 0;
  bool sent = false;
  bool in_output = false;  // past "Output #": only there does a raw-video line describe our pictures
  std::deque<std::string> recent;
};
struct LogStep {
  std::optional<StreamInfo> info;  // the picture size, found on this line
  bool forward = false;            // an error or warning line for the main program's log
};
// One stripped line of ffmpeg's standard error.
LogStep scan_log_line(LogScan& s, const std::string& line);
// The summary line when ffmpeg ended without describing its pictures.
std::string log_summary(const LogScan& s);

}  // namespace engine::sources
