#pragma once
// The H.264 encoders this build's ffmpeg has and can open on this machine. A settings file may name any
// encoder; what the program offers, recommends and encodes with is only what the probe found, and
// libx264 (the processor's) stands in for everything else. The probe's start, its list and the
// encoders' labels are declared in the face; startEncoderProbe runs probeEncoders.
//
//   kHardwareEncoders       the hardware encoders a settings file may name, most preferred first
//   encoderOptions (id)     the options recordings, streams and clips give each encoder
//   encoderOpens (...)      whether ffmpeg opens an encoder here: a few pictures into the null muxer
//   probeEncoders (ffmpeg)  the usable ones: hardware encoders that are listed and open, then libx264
//   encoderUsable (id)      libx264 always, another only once the probe found it
#include <string>
#include <vector>

#include "app/services/recording/recording.h"

namespace tavonel::recording {

inline constexpr const char* kHardwareEncoders[] = {"h264_nvenc", "h264_qsv", "h264_amf", "h264_mf",
                                                    "h264_videotoolbox"};

std::vector<std::string> encoderOptions(const std::string& encoder);
bool encoderOpens(const std::string& ffmpeg, const std::string& encoder, int limitMs = 15000);
std::vector<std::string> probeEncoders(const std::string& ffmpeg, int limitMs = 15000);

bool encoderUsable(const std::string& encoder);

}  // namespace tavonel::recording
