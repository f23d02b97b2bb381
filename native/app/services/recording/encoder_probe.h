#pragma once
// The H.264 encoders this build's ffmpeg has and can open on this machine. A settings file may name any
// encoder; what the program offers, recommends and encodes with is only what the probe found, and
// libx264 (the processor's) stands in for everything else.
//
//   kHardwareEncoders       the hardware encoders a settings file may name, most preferred first
//   encoderOptions (id)     the options recordings, streams and clips give each encoder
//   listedEncoders (text)   the encoder names in the output of `ffmpeg -encoders`
//   encoderOpens (...)      whether ffmpeg opens an encoder here: a few pictures into the null muxer
//   probeEncoders (ffmpeg)  the usable ones: hardware encoders that are listed and open, then libx264
//   startEncoderProbe       runs probeEncoders once, on a thread of its own; later calls do nothing
//   usableEncoders ()       what the probe found; {"libx264"} until it has ended
//   encoderUsable (id)      libx264 always, another only once the probe found it
//   encoderLabel (id)       the name a person reads ("NVIDIA NVENC", "x264 (processor)")
#include <string>
#include <vector>

namespace tavonel::recording {

inline constexpr const char* kHardwareEncoders[] = {"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf",
                                                    "h264_videotoolbox"};

std::vector<std::string> encoderOptions(const std::string& encoder);
std::vector<std::string> listedEncoders(const std::string& encodersText);
bool encoderOpens(const std::string& ffmpeg, const std::string& encoder, int limitMs = 15000);
std::vector<std::string> probeEncoders(const std::string& ffmpeg, int limitMs = 15000);

void startEncoderProbe(const std::string& ffmpeg);
bool encoderProbeDone();
std::vector<std::string> usableEncoders();
bool encoderUsable(const std::string& encoder);
std::string encoderLabel(const std::string& encoder);

}  // namespace tavonel::recording
