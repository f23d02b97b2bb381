#pragma once
// What the engine opens for a capture the program runs itself, from the capture's "format" event
// (size, rate, pixel format and the pipes that carry it).
//
//   decklinkPipeInputArgs (event)  the ffmpeg input: a "movie" graph on the video pipe (with "amovie"
//                                  on the sound pipe when there is one), or raw s16le for sound only
//   captureFormatText (event)      one line for the log, e.g. "1080p59.94 1920x1080 59.94 fps, uyvy422"
//   pipeNameToken (id)             the card pipes' id part: letters, digits, "-" and "_", at most 40; "in"
//   filterPipePath (name)          the pipe name as a filter graph's file name ("\" becomes "/")
//
// Pure functions of their arguments.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

std::vector<std::string> decklinkPipeInputArgs(const nlohmann::json& event);
std::string captureFormatText(const nlohmann::json& event);
std::string pipeNameToken(const std::string& inputId);
std::string filterPipePath(std::string name);

}  // namespace tavonel::platform
