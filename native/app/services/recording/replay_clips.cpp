/*
 * Turns a buffer length into ffmpeg arguments for a ring of short segments, reads the ring's list
 * back, picks the segments that cover a marked span and builds the list and arguments that cut
 * them into one clip. The sorted output of parseSegmentList is what segmentsForMark relies on. The
 * later functions read a stored clip record: its label, the path to play, the current entry and
 * the speed. No state is kept between calls.
 */
#include "app/services/recording/replay_clips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavonel::recording {

using nlohmann::json;

namespace {

// Bytes are taken unsigned and compared by range, so locale plays no part and each byte of a
// non-ASCII letter counts as a separator.
bool isSlugByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// strtod that tells whether it took anything.
bool readNumber(const std::string& text, double& out) {
  // strtod skips leading spaces and ignores what follows the number: "3.5abc" gives 3.5 and true.
  // A text without a number at its start gives false.
  const char* begin = text.c_str();
  char* end = nullptr;
  out = std::strtod(begin, &end);
  return end != begin;
}

// present tells a stored empty string from a missing or non-string value; the returned text is
// empty for both.
std::string textOf(const json& o, const char* key, bool* present = nullptr) {
  if (present) *present = false;
  if (!o.is_object()) return {};
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  if (present) *present = true;
  return it->get<std::string>();
}

}  // namespace

// The value is cut toward zero before the comparison: 20.7 gives 20, while 15 matches nothing and
// gives 10.
int replayBufferSeconds(const json& replayBuffer) {
  if (replayBuffer.is_object()) {
    auto it = replayBuffer.find("seconds");
    if (it != replayBuffer.end() && it->is_number()) {
      const double v = it->get<double>();
      // Converting a double outside int's range is undefined, so the size is checked before the
      // cast.
      if (std::isfinite(v) && std::fabs(v) < 1e9) {
        const int s = static_cast<int>(v);
        if (s == 5 || s == 10 || s == 20 || s == 30) return s;
      }
    }
  }
  return 10;
}

std::vector<std::string> replayBufferArgs(const std::string& folder, int seconds, int32_t fpsNum, int32_t fpsDen) {
  // One second of frames, rounded: 30000/1001 gives 30. The two lower bounds keep a zero
  // denominator from dividing and a tiny rate from giving 0.
  const long g = std::max(1L, std::lround(static_cast<double>(fpsNum) / std::max(fpsDen, 1)));
  // Four segments more than the setting, since the one being written is not listed yet and a mark
  // rarely falls on a boundary: 10 s gives 14 files, seg000.ts to seg013.ts, then seg000.ts is
  // written over.
  const std::string G = std::to_string(g), N = std::to_string(seconds + 4);
  // The segment muxer cuts at key frames, so one is forced at 0, 1, 2 s and so on; without them a
  // segment could run longer than its second.
  return {"-g", G, "-keyint_min", G, "-force_key_frames", "expr:gte(t,n_forced*1)",
          "-f", "segment", "-segment_time", "1", "-segment_format", "mpegts", "-reset_timestamps", "1",
          "-segment_wrap", N, "-segment_list_size", N, "-segment_list_type", "csv",
          "-segment_list_flags", "+live", "-segment_list", folder + "/list.csv", folder + "/seg%03d.ts"};
}

// Each line reads file,start,end. One that lacks a comma, a file name or a number, or whose span
// is empty, is skipped without failing the others.
std::vector<ReplaySegment> parseSegmentList(const std::string& text) {
  std::vector<ReplaySegment> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    const size_t c1 = line.find(',');
    if (c1 == std::string::npos) continue;
    const size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string::npos) continue;
    ReplaySegment s;
    s.file = line.substr(0, c1);
    const bool a = readNumber(line.substr(c1 + 1, c2 - c1 - 1), s.start);
    const bool b = readNumber(line.substr(c2 + 1), s.end);
    if (!s.file.empty() && a && b && s.start < s.end) out.push_back(std::move(s));
  }
  // File names repeat once the ring wraps, so only the start time gives the order. segmentsForMark
  // takes the front as the oldest and the back as the newest.
  std::stable_sort(out.begin(), out.end(), [](const ReplaySegment& x, const ReplaySegment& y) { return x.start < y.start; });
  return out;
}

std::vector<ReplaySegment> segmentsForMark(const std::vector<ReplaySegment>& segments, double inSec, double outSec,
                                           double tolerance) {
  // In must still be inside the ring: with segments covering 3 to 13 s, an In of 2.5 gives
  // nothing, while 5.2 to 8.1 keeps the four from 5 to 9 at zero tolerance.
  if (segments.empty() || inSec >= outSec || inSec < segments.front().start) return {};
  std::vector<ReplaySegment> kept;
  for (const ReplaySegment& s : segments)
    if (s.end > inSec - tolerance && s.start < outSec) kept.push_back(s);
  // The tolerance can keep a segment that ends just before In; when nothing reaches past In there
  // is no picture to cut.
  if (kept.empty() || inSec >= kept.back().end) return {};
  return kept;
}

std::string concatListText(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) {
    out += "file '";
    for (char c : p) {
      // A quote cannot be escaped inside a quoted name, so the name is closed, an escaped quote
      // added and the name opened again.
      if (c == '\'') out += "'\\''";
      else if (c == '\\') out += '/';
      else out += c;
    }
    out += "'\n";
  }
  return out;
}

std::vector<std::string> replayCutArgs(const std::string& listPath, double offsetSec, double durationSec,
                                       const std::string& outputPath, const std::vector<std::string>& encodeArgs) {
  char offset[64], duration[64];
  // An In slightly before the first kept segment would give a negative offset, and two marks close
  // together almost no length; both are raised to values ffmpeg can cut.
  std::snprintf(offset, sizeof offset, "%.3f", std::max(offsetSec, 0.0));
  std::snprintf(duration, sizeof duration, "%.3f", std::max(durationSec, 0.05));
  // "-safe 0" lets the list name absolute paths. With "-ss" after the input, ffmpeg decodes up to
  // the offset and drops it, so the cut need not fall on a key frame.
  std::vector<std::string> a = {"-y", "-hide_banner", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i",
                                listPath, "-ss", offset, "-t", duration, "-map", "0:v:0", "-pix_fmt", "yuv420p"};
  for (std::string& e : stripAudioArgs(encodeArgs)) a.push_back(std::move(e));
  // faststart puts the index at the front of the file. The output path stays last because ffmpeg
  // applies options to the file named after them.
  a.push_back("-movflags");
  a.push_back("+faststart");
  a.push_back(outputPath);
  return a;
}

std::vector<std::string> stripAudioArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool audio = a == "-af" || a == "-c:a" || a == "-b:a" || a == "-ar" || a == "-ac";
    // The option goes together with its value; dropping the option alone would leave the value to
    // be read as an output file.
    if (audio && i + 1 < args.size()) {
      ++i;
      continue;
    }
    out.push_back(a);
  }
  return out;
}

// A run of other bytes becomes one dash, with none at the ends: "Cam 1 (wide)" gives "Cam-1-wide".
// A name with no usable byte gives "Replay".
std::string replayClipBaseName(const std::string& stamp, const std::string& sourceName) {
  std::string slug;
  bool lastWasOther = false;
  for (unsigned char c : sourceName) {
    if (isSlugByte(c)) {
      slug += static_cast<char>(c);
      lastWasOther = false;
    } else {
      if (!slug.empty() && !lastWasOther) slug += '-';
      lastWasOther = true;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.size() > 48) slug.resize(48);
  if (slug.empty()) slug = "Replay";
  return "Tavonel-Replay-" + stamp + "-" + slug;
}

// Gives for example "Cam 1 · 14:05:09 · 4.2 s · 2 angles". A missing source reads "Replay clip",
// while a stored empty one leaves its part out.
std::string replayClipLabel(const json& clip) {
  std::vector<std::string> parts;
  bool hasSource = false;
  const std::string source = textOf(clip, "sourceName", &hasSource);
  parts.push_back(hasSource ? source : std::string("Replay clip"));
  const std::string created = textOf(clip, "createdAt");
  // Characters 11 to 18 are the clock of a createdAt written as date, T and time.
  if (created.size() >= 19) parts.push_back(created.substr(11, 8));
  if (clip.is_object()) {
    auto d = clip.find("durationSec");
    if (d != clip.end() && d->is_number()) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g s", d->get<double>());
      parts.push_back(buf);
    }
    auto a = clip.find("angles");
    if (a != clip.end() && a->is_array() && a->size() > 1) parts.push_back(std::to_string(a->size()) + " angles");
  }
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += kReplayNameDot;
    out += p;
  }
  return out;
}

// With two or more angles the chosen angle's path is used, angle 0 when none is stored. An angle
// that is not an integer or is out of range falls back to the clip's own path.
std::string replayClipPath(const json& clip) {
  if (!clip.is_object()) return {};
  auto a = clip.find("angles");
  if (a != clip.end() && a->is_array() && a->size() >= 2) {
    int64_t angle = 0;
    bool valid = true;
    auto g = clip.find("angle");
    if (g != clip.end()) {
      if (g->is_number_integer()) angle = g->get<int64_t>();
      else valid = false;
    }
    if (valid && angle >= 0 && static_cast<size_t>(angle) < a->size() && (*a)[static_cast<size_t>(angle)].is_object())
      return textOf((*a)[static_cast<size_t>(angle)], "path");
  }
  return textOf(clip, "path");
}

// The pointer leads into s and holds only while its clips array is unchanged. A missing or
// out-of-range current, such as -1, gives the newest clip, the last.
const json* currentReplayClip(const json& s) {
  if (!s.is_object()) return nullptr;
  auto clips = s.find("clips");
  if (clips == s.end() || !clips->is_array() || clips->empty()) return nullptr;
  auto cur = s.find("current");
  if (cur != s.end() && cur->is_number_integer()) {
    // Unsigned values are read as such, so a huge one cannot turn negative on the way to the range
    // check.
    if (cur->is_number_unsigned()) {
      const uint64_t v = cur->get<uint64_t>();
      if (v < clips->size()) return &(*clips)[static_cast<size_t>(v)];
    } else {
      const int64_t v = cur->get<int64_t>();
      if (v >= 0 && static_cast<uint64_t>(v) < clips->size()) return &(*clips)[static_cast<size_t>(v)];
    }
  }
  return &clips->back();
}

// Takes a number or its text: "0.5" gives 0.5, while 0.6 or unreadable text gives 1. The exact
// table value is returned, not the input.
double replaySpeed(const json& value) {
  double v = 1;
  if (value.is_string()) v = std::atof(value.get<std::string>().c_str());
  else if (value.is_number()) v = value.get<double>();
  for (double s : {0.25, 0.5, 0.75, 1.0})
    if (std::fabs(v - s) <= 1e-6) return s;
  return 1;
}

}  // namespace tavonel::recording
