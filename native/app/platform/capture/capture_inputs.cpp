/*
 * Turns a capture's format event into the ffmpeg arguments that open its pipes, and into a line
 * for the log. Both functions ask soundOnly first, which holds only for an event with a sound pipe
 * and no video pipe, and both read numbers through intOf, so a missing or unusable number becomes
 * a default instead of an exception.
 */
#include "app/platform/capture/capture_inputs.h"
#include "app/shell/json_read.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace tavonel::platform {

using nlohmann::json;

namespace {

// A number member (an unsigned one taken as signed, a fraction cut toward zero), else the default.
int64_t intOf(const json& v, const char* key, int64_t fallback) {
  if (!v.is_object()) return fallback;
  const auto it = v.find(key);
  if (it == v.end()) return fallback;
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // int64_t ends near 9.22e18 and casting a larger double is undefined, so such values,
    // infinities and NaN take the fallback.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<int64_t>(d);
  }
  return fallback;
}

bool soundOnly(const json& e) { return jsonStr(e, "videoPipe").empty() && !jsonStr(e, "audioPipe").empty(); }

}  // namespace

std::string filterPipePath(std::string name) {
  // In a filter graph the backslash is the escape character and would not survive as part of a
  // file name.
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

std::vector<std::string> decklinkPipeInputArgs(const json& e) {
  if (soundOnly(e)) return {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", jsonStr(e, "audioPipe")};
  const int64_t d = intOf(e, "fpsD", 1);
  const std::string size = std::to_string(intOf(e, "width", 0)) + "x" + std::to_string(intOf(e, "height", 0));
  const std::string rate = std::to_string(intOf(e, "fpsN", 0)) + "/" + std::to_string(d == 0 ? 1 : d);
  std::string pixels = jsonStr(e, "pixelFormat");
  // Only these two names pass into the graph as they are; another one, or none, is read as
  // uyvy422.
  if (pixels != "bgra" && pixels != "nv12") pixels = "uyvy422";
  // Colons separate filter options, so those inside format_opts are quoted and escaped. For
  // 1920x1080 at 60000/1001 the value is
  // video_size=1920x1080\:pixel_format=uyvy422\:framerate=60000/1001. The labels out0 and out1
  // make the picture stream 0 of the lavfi input and the sound stream 1.
  std::string graph = "movie=filename=" + filterPipePath(jsonStr(e, "videoPipe")) +
                      ":f=rawvideo:format_opts='video_size=" + size + "\\:pixel_format=" + pixels +
                      "\\:framerate=" + rate + "'[out0]";
  if (const std::string audio = jsonStr(e, "audioPipe"); !audio.empty())
    graph += ";amovie=filename=" + filterPipePath(audio) + ":f=s16le:format_opts='sample_rate=48000\\:ch_layout=stereo'[out1]";
  return {"-f", "lavfi", "-i", graph};
}

std::string captureFormatText(const json& e) {
  const std::string mode = jsonStr(e, "mode");
  if (soundOnly(e)) return (mode.empty() ? std::string("sound") : mode) + ", sound only";
  const int64_t n = intOf(e, "fpsN", 0), d = intOf(e, "fpsD", 1);
  char fps[64];
  // 60000/1001 prints as 59.94, and a denominator of 0 as 0.00 instead of dividing.
  std::snprintf(fps, sizeof fps, "%.2f", d == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(d));
  std::string text = mode.empty() ? std::string() : mode + " ";
  text += std::to_string(intOf(e, "width", 0)) + "x" + std::to_string(intOf(e, "height", 0)) + " " + fps + " fps";
  if (e.is_object() && e.contains("interlaced") && e["interlaced"].is_boolean() && e["interlaced"].get<bool>())
    text += " interlaced";
  const std::string pixels = jsonStr(e, "pixelFormat");
  text += ", " + (pixels.empty() ? std::string("uyvy422") : pixels);
  if (!jsonStr(e, "audioPipe").empty()) text += ", embedded sound";
  return text;
}

std::string pipeNameToken(const std::string& id) {
  std::string out;
  for (const char c : id) {
    // Other characters are dropped, not replaced: "cam 1/b" becomes "cam1b".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') out += c;
    if (out.size() == 40) break;
  }
  return out.empty() ? "in" : out;
}

}  // namespace tavonel::platform
