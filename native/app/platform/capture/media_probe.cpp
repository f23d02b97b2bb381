/*
 * Runs ffmpeg once per file version on a detached thread, reads its stream listing and keeps the
 * result in one process-wide cache. probeMedia looks the version up by key under the cache's
 * mutex: it copies out a finished result, reports a pending one as false, or starts runProbe,
 * which later fills the same entry under the same mutex. The parsed decoder is then meant for
 * insertVideoDecoder, when the playing command is built. The extension helpers at the end look
 * only at the path text and share nothing with the cache.
 */
#include "app/platform/capture/media_probe.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "app/platform/capture/child_output.h"
#include "app/platform/capture/input_args.h"
#include "app/shell/log.h"
#include "app/shell/text.h"

namespace tavonel::platform {

namespace {

// Shared by the map and the probe's thread. Both fields are written in one locked step, so a
// reader holding the mutex that sees done also sees the whole result.
struct Entry {
  bool done = false;
  ProbeResult result;
};

// The mutex guards the map, the entries' contents and inFlight. A finished entry stays in the map;
// a changed file gets a new key and so a new probe.
struct ProbeCache {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Entry>> entries;
  int inFlight = 0;
};

ProbeCache& cache() {
  static ProbeCache* c = new ProbeCache();  // probe threads may still run at exit
  return *c;
}

constexpr int kMaxProbes = 4;
constexpr std::chrono::milliseconds kProbeLimit(15000);
constexpr size_t kListingCap = 262144;

// The first word of a field: cut before its first blank or "(".
std::string firstWord(const std::string& field) {
  // "yuv420p(tv, bt709)" gives "yuv420p". Without a blank or bracket, end is npos and substr
  // returns the whole field.
  size_t end = field.find_first_of(" (");
  return field.substr(0, end);
}

bool isAlphaPixelFormat(const std::string& fmt) {
  // Anchored at the start only, so depth and byte-order endings need no entries of their own:
  // "yuva420p10le" matches through "yuva", while "yuv420p" does not.
  static const std::regex re("^(yuva|rgba|bgra|argb|abgr|gbrap|ya8|ya16|rgba64|bgra64|ayuv|vuya)",
                             std::regex::icase | std::regex::ECMAScript);
  return std::regex_search(fmt, re);
}

bool isAlphaModeLine(const std::string& line) {
  // Anchored at both ends, so "    alpha_mode      : 1" matches and a value of 0 or 10 does not.
  static const std::regex re("^\\s*alpha_mode\\s*:\\s*1\\s*$", std::regex::icase | std::regex::ECMAScript);
  return std::regex_search(line, re);
}

// The arguments are held by value because this runs on a detached thread that outlives the call
// which started it.
void runProbe(std::shared_ptr<Entry> entry, std::string ffmpegPath, std::string mediaPath, bool isImage) {
  // The child process and the parse run before the mutex is taken; holding it here would make
  // probeMedia wait for ffmpeg. A listing without streams gives a default result, which is stored
  // as done like any other.
  ChildOutput out = runChildCollect(probeCommand(ffmpegPath, mediaPath), kProbeLimit, kListingCap);
  ProbeResult r = parseStreamListing(out.text, isImage);
  if (r.hasAlpha) {
    std::string line = "media: \"" + mediaPath + "\" has transparency (" + r.codec + ", " + r.pixelFormat;
    if (!r.decoder.empty()) line += ", decoded with " + r.decoder;
    tavonel::logInfo(line + "): it keeps its alpha");
  }
  auto& c = cache();
  std::lock_guard lk(c.mu);
  // Must come after the log line above, which still reads r. Storing the result and freeing the
  // slot in one locked section means a caller that finds the slot free also finds this entry
  // finished.
  entry->result = std::move(r);
  entry->done = true;
  --c.inFlight;
}

}  // namespace

std::vector<std::string> probeCommand(const std::string& ffmpegPath, const std::string& mediaPath) {
  // With -nostdin ffmpeg does not read commands from the program's standard input. No output is
  // added after the source arguments: given just an input, ffmpeg prints its streams and quits.
  std::vector<std::string> argv{ffmpegPath, "-hide_banner", "-nostdin"};
  for (auto& a : mediaSourceArgs(mediaPath)) argv.push_back(a);
  return argv;
}

std::string probeCacheKey(const std::string& mediaPath, bool isImage) {
  // These two values stay when stat fails, as it does for a web address, so such a path has one
  // steady key and is probed once.
  std::string sizePart = "0";
  std::string timePart = std::to_string(INT64_MIN);
  struct stat st{};
  if (::stat(mediaPath.c_str(), &st) == 0) {
    sizePart = std::to_string(static_cast<uint64_t>(st.st_size));
    // Windows file-time ticks (100 ns since 1601), the form stored keys use.
    int64_t ticks = (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                    static_cast<int64_t>(st.st_mtim.tv_nsec) / 100;
    // A write time of 1970-01-01 00:00:00 gives 116444736000000000 ticks; nanoseconds below 100
    // are cut off, so 250 ns adds 2.
    timePart = std::to_string(ticks);
  }
  // The last letter keeps two results for one file apart, since the parse judges pal8 and the
  // frame rate differently for a picture and a video.
  return mediaPath + "|" + sizePart + "|" + timePart + (isImage ? "|i" : "|v");
}

bool probeMedia(const std::string& ffmpegPath, const std::string& mediaPath, bool isImage, ProbeResult& out) {
  std::string key = probeCacheKey(mediaPath, isImage);  // file attributes are read outside the lock
  auto& c = cache();
  std::lock_guard lk(c.mu);
  auto it = c.entries.find(key);
  if (it != c.entries.end()) {
    // Pending: out is left untouched, as on every other path that returns false.
    if (!it->second->done) return false;
    out = it->second->result;
    return true;
  }
  if (c.inFlight >= kMaxProbes) return false;  // nothing queued: a later call starts it
  auto entry = std::make_shared<Entry>();
  // Entered before the thread starts, so a second call for the same version finds it pending and
  // starts no second ffmpeg. The mutex is held until this function returns, so even a very quick
  // probe cannot finish before the count is raised.
  c.entries.emplace(key, entry);
  ++c.inFlight;
  try {
    std::thread(runProbe, entry, ffmpegPath, mediaPath, isImage).detach();
  } catch (...) {
    // Without its thread the entry would stay pending for good; leave the key free for a later try.
    c.entries.erase(key);
    --c.inFlight;
  }
  return false;
}

std::vector<std::string> insertVideoDecoder(std::vector<std::string> args, const ProbeResult& probe) {
  if (probe.decoder.empty()) return args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-i") {
      // ffmpeg applies options to the input that follows them, so a decoder named after "-i" would
      // not affect this file. {"-ss", "5", "-i", "a.webm"} becomes {"-ss", "5", "-c:v",
      // "libvpx-vp9", "-i", "a.webm"}.
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i), {"-c:v", probe.decoder});
      // The insert moved "-i" two places on; without leaving here the loop would meet it again and
      // insert without end.
      break;
    }
  }
  return args;
}

std::vector<std::string> splitStreamFields(const std::string& text) {
  std::vector<std::string> fields;
  std::string cur;
  int depth = 0;
  for (char ch : text) {
    // Both bracket kinds share one depth count. A stray closing bracket leaves it at 0; a negative
    // depth would stop later commas from splitting.
    if (ch == '(' || ch == '[') ++depth;
    else if ((ch == ')' || ch == ']') && depth > 0) --depth;
    if (ch == ',' && depth == 0) {
      fields.push_back(cur);
      cur.clear();
      continue;
    }
    cur += ch;
  }
  // Empty text gives no fields, and a trailing comma adds none. Empty fields in the middle are
  // kept, so the positions of codec and pixel format hold.
  if (!cur.empty()) fields.push_back(cur);
  for (auto& f : fields) {
    size_t b = f.find_first_not_of(' ');
    f = b == std::string::npos ? std::string() : f.substr(b);
  }
  return fields;
}

namespace {

// A stream's "25 fps" field, else its "25 tbr" (the rate ffmpeg guesses from the timestamps); 0 when
// neither reads as a number above 0.
double listedFrameRate(const std::vector<std::string>& fields) {
  // The unit is the outer loop, so an fps field wins over a tbr field even when the tbr field
  // stands first.
  for (const char* unit : {" fps", " tbr"}) {
    const std::string u = unit;
    for (const std::string& field : fields) {
      std::string f = field;
      while (!f.empty() && f.front() == ' ') f.erase(f.begin());
      // Needs at least one character in front of the unit, as in "29.97 fps".
      if (f.size() <= u.size() || f.compare(f.size() - u.size(), u.size(), u) != 0) continue;
      const std::string number = f.substr(0, f.size() - u.size());
      char* end = nullptr;
      double v = std::strtod(number.c_str(), &end);
      // For "90k tbr" strtod stops at the k; v becomes 90000 and end moves past it to the end of
      // the text.
      if (end && *end == 'k') v *= 1000, ++end;  // "90k tbr"
      // Skips text that is not wholly a number, values not above 0 (NaN included) and rates from
      // 1000 up, so the 90000 of "90k tbr" is passed over and the search goes on.
      if (end == number.c_str() || (end && *end != '\0') || !(v > 0) || v >= 1000) continue;
      return v;
    }
  }
  return 0;
}

}  // namespace

ProbeResult parseStreamListing(const std::string& listing, bool isImage) {
  ProbeResult r;
  bool firstVideo = false;
  for (std::string line : outputLines(listing)) {
    // Otherwise a carriage return would cling to the last field of the line and spoil a comparison
    // of its ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    size_t s = line.find("Stream #");
    if (s != std::string::npos) {
      if (line.find(": Audio: ", s) != std::string::npos) r.hasAudio = true;
      size_t v = line.find(": Video: ", s);
      if (v != std::string::npos && !r.hasVideo) {
        // Cover art in a sound file is listed as video. Skipping it without setting hasVideo lets
        // a real video stream further down still count as the first.
        if (line.find("(attached pic)") != std::string::npos) continue;
        // 9 is the length of ": Video: ", so the fields begin with the codec.
        auto fields = splitStreamFields(line.substr(v + 9));
        if (fields.empty()) continue;
        r.hasVideo = true;
        firstVideo = true;
        r.codec = firstWord(fields[0]);
        if (fields.size() > 1) r.pixelFormat = firstWord(fields[1]);
        // pal8 is a palette whose colours may be transparent; it counts as alpha for pictures
        // only.
        r.hasAlpha = isAlphaPixelFormat(r.pixelFormat) || (isImage && r.pixelFormat == "pal8");
        if (!isImage) r.frameRate = listedFrameRate(fields);
        continue;
      }
      // Reached for sound, later video and other streams: the metadata lines below them no longer
      // belong to the first video stream.
      firstVideo = false;
      continue;
    }
    // ffmpeg lists a VP8 or VP9 stream with alpha as plain yuv420p and tells of the alpha only in
    // this metadata line. Its built-in decoders drop that alpha, hence the libvpx ones. Lines
    // ahead of the first stream are ignored because firstVideo is still false.
    if (firstVideo && isAlphaModeLine(line) && (r.codec == "vp8" || r.codec == "vp9")) {
      r.hasAlpha = true;
      r.decoder = r.codec == "vp9" ? "libvpx-vp9" : "libvpx";
    }
  }
  return r;
}

namespace {

// Entries must be lower case without a dot, since they are compared exactly with fileExtension's
// result. Their order is also the order of the patterns in mediaFilePatterns.
const std::vector<std::string>& extensions(MediaKind k) {
  static const std::vector<std::string> video{"mp4", "m4v", "mov", "mkv", "webm", "avi", "ts",  "mts", "m2ts",
                                              "flv", "wmv", "mpg", "mpeg", "3gp", "ogv", "mxf", "dv"};
  static const std::vector<std::string> audio{"mp3", "m4a", "aac", "wav", "flac", "opus",
                                              "ogg", "oga", "wma", "aif", "aiff"};
  static const std::vector<std::string> image{"png", "jpg", "jpeg", "webp", "gif", "bmp", "avif", "tif", "tiff"};
  static const std::vector<std::string> none;
  switch (k) {
    case MediaKind::Video: return video;
    case MediaKind::Audio: return audio;
    case MediaKind::Image: return image;
    default: return none;
  }
}

bool listed(MediaKind k, const std::string& ext) {
  for (auto& e : extensions(k))
    if (e == ext) return true;
  return false;
}

}  // namespace

// "clip.MP4" gives "mp4", "clip." gives nothing, and "/a.b/clip" gives nothing because its last
// dot lies in a folder name.
std::string fileExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot + 1 == path.size()) return {};
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash > dot) return {};
  return lowerAscii(path.substr(dot + 1));
}

MediaKind mediaKindOfFile(const std::string& path) {
  std::string ext = fileExtension(path);
  if (ext.empty()) return MediaKind::None;
  // No extension is in two lists, so the order of these checks does not change the answer. A gif
  // is an image, moving or not.
  if (listed(MediaKind::Image, ext)) return MediaKind::Image;
  if (listed(MediaKind::Video, ext)) return MediaKind::Video;
  if (listed(MediaKind::Audio, ext)) return MediaKind::Audio;
  return MediaKind::None;
}

std::string mediaFilePatterns(MediaKind kind) {
  std::vector<MediaKind> kinds;
  // extensions(None) is an empty list, so None has to be spelled out as the three kinds here.
  if (kind == MediaKind::None) kinds = {MediaKind::Video, MediaKind::Audio, MediaKind::Image};
  else kinds = {kind};
  std::string out;
  for (auto k : kinds)
    for (auto& e : extensions(k)) {
      if (!out.empty()) out += ";";
      out += "*." + e;
    }
  return out;
}

std::string mediaClassOfFile(const std::string& path) {
  switch (mediaKindOfFile(path)) {
    case MediaKind::Image: return "image";
    case MediaKind::Video: return "video";
    case MediaKind::Audio: return "audio";
    default: return "none";
  }
}

}  // namespace tavonel::platform
