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

// Whether the child tells each picture's time in its log (a file read at its own pace, with its sound):
// the pipes carry none, and a picture placed by when it came is a frame off its sound wherever the
// file's timeline has a gap, as where ffmpeg goes round a looping file.
bool timed_pictures(const SourceParams& p, bool sound);

// A picture's time (seconds) from the child's log line about it, or none for any other line.
std::optional<double> picture_time(const std::string& line);

// The clock of a child's pictures that come with their times: the offset from a picture's time to when
// it comes, smoothed, is the origin its pictures and its sound are placed on. ffmpeg hands a file's
// pictures over a little late now and then, and hands the first one after a gap in its timeline on
// before the gap: an offset that strays from the origin by more than a step is let be, unless three in a
// row do (then the origin moves to it).
struct TimedClock {
  static constexpr double kStep = 0.015;
  bool started = false;
  double origin = 0;  // seconds after the reader's start at which time 0 comes
  int strays = 0;
  // Takes a picture that came at `q` (seconds after the start) with time `t`; gives the origin.
  double arrive(double q, double t);
};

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
// ffmpeg redraws its progress with carriage returns and no line feed for as long as it runs: of a line
// not yet ended that grew past `most` bytes, only the last redraw and what follows it are kept.
void keep_last_redraw(std::string& pending, size_t most);

}  // namespace engine::sources
