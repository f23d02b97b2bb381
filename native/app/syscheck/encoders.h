#pragma once
// The encoder tests: ffmpeg encodes three seconds of a generated 1080p (then 720p) picture into the
// null muxer with each candidate encoder, and the speed it reports says how much faster than real time
// that encoder runs here.
//
//   encoderCandidates (adapters, listed)  the graphics vendors' encoders in adapter order, then "h264_mf",
//                                  then "libx264" (the processor's), adjacent repeats removed, each only
//                                  when the build's ffmpeg lists it (`listed`)
//   encoderTestOptions (encoder, preset)  the options each encoder is tested with: x264 with the
//                                  settings' preset, as it encodes recordings and streams
//   encoderTestArgs (...)          the whole argument vector of one test
//   testEncoder (...)              one test: the speed factor, or -1 (exit code not 0, killed at the
//                                  limit, not startable, or no speed printed)
//   speedLogText (speed)           "8.53x real time" as the log shows a measured speed
//   formatSpeedFactor (speed)      "9.2×" as the summary shows it
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/syscheck/results.h"

namespace tavonel::syscheck {

std::vector<std::string> encoderCandidates(const std::vector<GraphicsAdapter>& adapters,
                                           const std::vector<std::string>& listed);
std::vector<std::string> encoderTestOptions(const std::string& encoder, const std::string& x264Preset = "veryfast");
std::vector<std::string> encoderTestArgs(const std::string& ffmpeg, const std::string& encoder, int32_t width,
                                         int32_t height, double fps, const std::string& x264Preset = "veryfast");
// `abort`, when given and set, ends the test at once (the program is closing): -1.
double testEncoder(const std::string& ffmpeg, const std::string& encoder, int32_t width, int32_t height, double fps,
                   int limitMs = 30000, const std::atomic<bool>* abort = nullptr,
                   const std::string& x264Preset = "veryfast");

// A program's standard output and error in one text; the exit code, or -1 when it could not be started
// and 1 when it was ended at the limit or by `abort`.
struct Captured {
  int exitCode = -1;
  std::string text;
};
Captured runCaptured(const std::vector<std::string>& argv, int limitMs, const std::atomic<bool>* abort = nullptr);
std::string speedLogText(double speed);
std::string formatSpeedFactor(double speed);

// The stage's outcome and what it tells the page while it runs.
struct EncoderStage {
  std::string encoder;                          // the chosen one, empty when none worked
  std::map<std::string, double> encoderSpeeds;  // "<encoder>@<height>"
};
struct StageOutput {
  std::function<void(const std::string&)> log;
  std::function<void(const std::string& id, const std::string& state, const std::string& detail)> step;
};
// Asks the ffmpeg which encoders it has, then tests the candidates among them.
EncoderStage runEncoderStage(const std::string& ffmpeg, const std::vector<GraphicsAdapter>& adapters, double fps,
                             const StageOutput& out, int limitMs = 30000, const std::atomic<bool>* abort = nullptr,
                             const std::string& x264Preset = "veryfast");

}  // namespace tavonel::syscheck
