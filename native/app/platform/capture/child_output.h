#pragma once
// Runs a program from an argument vector and collects what it prints on standard output and standard
// error (interleaved as it arrives), with a time limit and a cap on the collected bytes.
//
// Probes of media files and capture cards use it: ffmpeg prints its stream and device listings on
// standard error and then exits, or hangs on a stalled network path, which the limit ends.
#include <chrono>
#include <string>
#include <vector>

namespace tavonel::platform {

struct ChildOutput {
  bool started = false;   // false when the program could not be started at all
  bool timedOut = false;  // the program ran past the limit and was killed
  int exitCode = -1;      // the program's exit code; 1 after a kill, -1 when it never ran
  std::string text;       // at most `cap` bytes of what it printed
  std::string error;      // why it could not be started
};

// Waits for the program at most `limit`, then kills it (and what it started) and reports exit code 1.
// Past `cap` bytes nothing more is read; the program may then block on its full pipe until the limit.
ChildOutput runChildCollect(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            size_t cap = 262144);

// The lines of what a program printed, without their line feeds; a carriage return before one stays
// for the reader to drop. A last line without a line feed is still a line (so text that ends in one
// gives an empty last line).
std::vector<std::string> outputLines(const std::string& text);

}  // namespace tavonel::platform
