/*
 * Builds a tavonel::InputBuilders out of lambdas, to be handed to the input code in a test. The
 * builders that yield arguments first append one line to the caller's log and then return a short
 * argument list. The others, which parse ids, judge paths or pick slides and clips, compute their
 * answer and leave the log alone. The log is held by raw pointer, so it must outlive the returned
 * object and its copies.
 */
#pragma once
// Capture and replay helpers for the input reader that answer like the real ones in shape and
// write down every call, so a test sees which builder a description reached and with what.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/session/input.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tvtest {

// The last dot of the whole string counts, so "A.MP4" gives "mp4" and a string without a dot gives
// an empty result.
inline std::string ext(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? "" : tavonel::lowerAscii(path.substr(dot + 1));
}

inline tavonel::InputBuilders recordingBuilders(std::vector<std::string>* log) {
  using nlohmann::json;
  using tavonel::Args;
  tavonel::InputBuilders b;
  b.mediaSourceArgs = [log](const std::string& p) {
    log->push_back("media " + p);
    return Args{"-protocol_whitelist", "file", "-i", "file:" + p};
  };
  b.fileInputArgs = [log](const tavonel::Input& in, double at) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "file %s loop=%d speed=%g in=%g out=%g at=%g", in.mediaPath.c_str(),
                  in.loop ? 1 : 0, in.speed, in.trimIn, in.trimOut, at);
    log->push_back(buf);
    return Args{"-i", "file:" + in.mediaPath};
  };
  b.networkInputArgs = [log](const std::string& address, const json&, bool mayListen) {
    log->push_back("net " + address + (mayListen ? "" : " (no listen)"));
    return Args{"-i", address};
  };
  // dump() writes object keys in sorted order, so the log text does not depend on how a test
  // ordered them. The last argument is not logged.
  b.generatedInputArgs = [log](const json& g, const std::string& name, int w, int h, int64_t) {
    log->push_back("gen " + g.dump() + " " + name + " " + std::to_string(w) + "x" + std::to_string(h));
    return Args{"-re", "-f", "lavfi", "-i", "color=c=black"};
  };
  b.screenCaptureArgs = [log](int64_t n, int rate) {
    log->push_back("screen " + std::to_string(n) + " " + std::to_string(rate));
    return Args{"-f", "x11grab", "-i", ":0"};
  };
  b.windowCaptureArgs = [log](int64_t n, int rate, bool flag) {
    log->push_back("window " + std::to_string(n) + " " + std::to_string(rate) + " " + (flag ? "1" : "0"));
    return Args{"-f", "x11grab", "-window_id", std::to_string(n), "-i", ":0"};
  };
  // The log line says dshow while the arguments say v4l2, so a test has to expect different words
  // in each.
  b.cameraDeviceArgs = [log](const std::string& d, const std::string& mode, const std::string& audio) {
    log->push_back("dshow " + d + "|" + mode + "|" + audio);
    return Args{"-f", "v4l2", "-i", d};
  };
  // With prefix "screen", "screen:12" gives 12, while "screen:", "screen:-3" and "window:12" give
  // -1.
  b.sourceIdNumber = [](const std::string& id, const std::string& prefix) -> int64_t {
    if (id.rfind(prefix + ":", 0) != 0) return -1;
    const std::string digits = id.substr(prefix.size() + 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return -1;
    return std::stoll(digits);
  };
  b.isMediaFileUrl = [](const std::string& url) {
    const std::string u = tavonel::lowerAscii(url);
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return false;
    // The query and fragment are cut off before the ending is read, so ".../a.MP4?t=1" still
    // counts as mp4.
    const std::string path = u.substr(0, u.find_first_of("?#"));
    return ext(path) == "mp4" || ext(path) == "mp3";
  };
  b.stepSlideIndex = [](const json& s, int step, int explicitIndex) {
    if (!s.contains("slides") || !s["slides"].is_array() || s["slides"].empty()) return -1;
    const int count = static_cast<int>(s["slides"].size());
    // The step is added only when no explicit index is given. With three slides, index 2 and step
    // 1 the sum 3 is clamped to 2, so stepping stops at the ends and does not wrap.
    int i = explicitIndex >= 0 ? explicitIndex : (s.contains("index") && s["index"].is_number() ? s["index"].get<int>() : 0) + step;
    return std::clamp(i, 0, count - 1);
  };
  b.classifyMediaFile = [](const std::string& path) -> std::string {
    // Only the file name is examined, so a dot in a folder name cannot pass for an extension.
    const std::string e = ext(path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1));
    if (e == "png" || e == "jpg") return "image";
    if (e == "mp4" || e == "mov") return "video";
    if (e == "mp3" || e == "wav") return "audio";
    return "none";
  };
  b.currentReplayClip = [](const json& s) -> json {
    if (!s.contains("clips") || !s["clips"].is_array() || s["clips"].empty()) return nullptr;
    const json& clips = s["clips"];
    const int current = s.contains("current") && s["current"].is_number_integer() ? s["current"].get<int>() : -1;
    // A missing or out-of-range position falls back to the last clip.
    return current >= 0 && current < static_cast<int>(clips.size()) ? clips[static_cast<size_t>(current)] : clips.back();
  };
  b.replayClipPath = [](const json& clip) { return tavonel::jsonStr(clip, "path"); };
  b.replaySpeed = [](const json& v) {
    const double s = v.is_number() ? v.get<double>() : 1.0;
    // Exact comparison works because these three fractions have exact binary forms.
    return s == 0.25 || s == 0.5 || s == 0.75 ? s : 1.0;
  };
  return b;
}

}  // namespace tvtest
