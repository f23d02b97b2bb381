/*
 * Turns an input's "isoRecording" settings and the app's own recording settings into the names,
 * encoder arguments and sync data of one session. Most functions start at isoSettings, and each
 * one checks the JSON types it reads, so a mistyped value falls back instead of throwing.
 * isoFilePath and isoEncodeArgs choose the format by the same rule, which keeps a file's extension
 * and its encoding in step. isoFilePath and isoSyncPath need the same stamp for a session's files
 * and its sheet to carry matching names. Nothing is kept between calls, and only the clock
 * functions at the end read the time.
 */
#include "app/services/recording/iso_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/services/recording/replay_clips.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::recording {

using nlohmann::json;

namespace {

bool plainByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Replaces byte for byte, so the length stays the same and, unlike in isoSlug, runs are not
// merged: "10:30:00" becomes "10-30-00".
std::string stampPart(const std::string& stamp) {
  std::string out = stamp;
  for (char& c : out)
    if (!plainByte(static_cast<unsigned char>(c))) c = '-';
  return out;
}

std::string recordText(const json& app, const char* key) {
  if (!app.is_object()) return {};
  auto r = app.find("record");
  return r != app.end() && r->is_object() ? jsonStr(*r, key) : std::string();
}

// Seconds and milliseconds come from one count, so they cannot disagree across a second boundary:
// 1500 ms after the epoch gives "1970-01-01T00:00:01.500Z".
std::string utcText(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<unsigned>(tm.tm_year + 1900),
                static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday),
                static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec),
                static_cast<unsigned>(ms % 1000));
  return buf;
}

}  // namespace

json isoSettings(const json& s) {
  if (!s.is_object()) return nullptr;
  auto it = s.find("isoRecording");
  if (it == s.end() || !it->is_object()) return nullptr;
  return *it;
}

// Recording is opt-in: only a real boolean true switches it on, so the text "true" or the number 1
// leaves it off.
bool isoEnabled(const json& s) {
  const json iso = isoSettings(s);
  if (!iso.is_object()) return false;
  auto e = iso.find("enabled");
  return e != iso.end() && e->is_boolean() && e->get<bool>();
}

// Sound is opt-out, the reverse of isoEnabled: only a boolean false switches it off, and a missing
// or mistyped value leaves it on.
bool isoSoundWanted(const json& s) {
  const json iso = isoSettings(s);
  if (!iso.is_object()) return true;
  auto a = iso.find("audio");
  return !(a != iso.end() && a->is_boolean() && !a->get<bool>());
}

// Each run of other bytes becomes one dash, so "Cam 1 / left" gives "Cam-1-left". A multi-byte
// UTF-8 character is such a run as well, which makes the result plain ASCII. Dashes at the ends
// stay; the caller trims them where it matters.
std::string isoSlug(const std::string& text) {
  std::string out;
  bool inRun = false;
  for (unsigned char c : text) {
    if (plainByte(c)) {
      out += static_cast<char>(c);
      inRun = false;
    } else if (!inRun) {
      out += '-';
      inRun = true;
    }
  }
  return out;
}

std::string isoFilePath(const json& inputSettings, const json& appSettings, const std::string& profileFolder,
                        const std::string& stamp, const std::string& name, const std::string& key) {
  const json iso = isoSettings(inputSettings);
  const json isoObject = iso.is_object() ? iso : json::object();
  std::string folder = jsonStr(isoObject, "folder");
  // The input's own folder comes first, then the app's recording folder, then one below the
  // profile, so the folder is never empty when back() is called on it further down.
  if (folder.empty()) folder = recordText(appSettings, "folder");
  if (folder.empty()) folder = profileFolder + "/Tavonel Recordings";
  // A root folder keeps its separator.
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // This order, the input's format before the app's, must match isoEncodeArgs, or the extension
  // would name another container than the one encoded.
  std::string format = jsonStr(isoObject, "format");
  if (format.empty()) format = recordText(appSettings, "format");
  const std::string extension = recordingContainer(format).extension;
  std::string namePart = isoSlug(name);
  while (!namePart.empty() && namePart.front() == '-') namePart.erase(namePart.begin());
  while (!namePart.empty() && namePart.back() == '-') namePart.pop_back();
  // The slug is ASCII, so cutting at 48 bytes cannot split a character.
  if (namePart.size() > 48) namePart.resize(48);
  if (namePart.empty()) namePart = "Input";
  std::string idPart = isoSlug(key);
  // Keeps the end of a long key: of 20 characters the last 16 remain. This part tells apart two
  // inputs that share a name.
  if (idPart.size() > 16) idPart = idPart.substr(idPart.size() - 16);
  if (idPart.empty()) idPart = "input";
  return folder + (folder.back() == '/' ? "" : "/") + "Tavonel-ISO-" + stampPart(stamp) + "-" + namePart + "-" + idPart + "." + extension;
}

// Counts whole frames since midnight at the rounded rate, without drop-frame. 29.97 is counted as
// 30, so 3661500 ms is 109845 frames, which gives "01:01:01:15". A rate that is zero, negative or
// not a number counts as 30, and hours wrap at 24.
std::string isoTimecode(double rate, int64_t timeOfDayMs) {
  if (!(rate > 0)) rate = 30;
  long long m = std::llround(rate);
  if (m < 2) m = 1;
  const long long frames =
      static_cast<long long>(std::floor(static_cast<double>(timeOfDayMs) / 1000.0 * static_cast<double>(m)));
  const long long ff = frames % m, s = frames / m;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60, s % 60, ff);
  return buf;
}

EncodeArgs isoEncodeArgs(const json& inputSettings, const json& appSettings, int32_t fpsNum, int32_t fpsDen,
                         const std::string& adapterName, bool audio, const std::string& startedAt,
                         int64_t timeOfDayMs) {
  // Works on a copy, so the input's format can be put in place of the app's without changing the
  // caller's settings.
  json settings = appSettings.is_object() ? appSettings : json::object();
  const json iso = isoSettings(inputSettings);
  const std::string format = iso.is_object() ? jsonStr(iso, "format") : std::string();
  if (!format.empty()) {
    if (!settings.contains("record") || !settings["record"].is_object()) settings["record"] = json::object();
    settings["record"]["format"] = format;
  }
  EncodeArgs args = buildEncodeArgs(settings, fpsNum, fpsDen, adapterName);
  if (!audio) args.encode = stripAudioArgs(args.encode);
  // The "fps" setting, when it is a number, wins over the engine's fraction. IsoRecorder::start
  // picks the rate for the sync sheet in the same way, and the two must agree for timecode and
  // sheet to match.
  double rate = fpsDen > 0 ? static_cast<double>(fpsNum) / fpsDen : 30.0;
  if (appSettings.is_object() && appSettings.contains("video") && appSettings["video"].is_object()) {
    const json& v = appSettings["video"];
    if (v.contains("fps") && v["fps"].is_number()) rate = v["fps"].get<double>();
  }
  args.encode.insert(args.encode.end(),
                     {"-metadata", "creation_time=" + startedAt, "-timecode", isoTimecode(rate, timeOfDayMs)});
  return args;
}

// Streams are copied, not encoded again. The question mark in "0:a?" makes sound optional; without
// it a picture-only file would fail. "+faststart" moves the index of an MP4 or MOV file to its
// front, so playback can begin before the whole file is read.
std::vector<std::string> isoRemuxArgs(const std::string& input, const std::string& output) {
  // Picture and sound only: the MP4 file's time-of-day track is a data stream that the MP4 writer refuses to
  // copy, and it writes that track again from the picture's timecode itself.
  std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-y", "-i", input, "-map", "0:v",
                                "-map", "0:a?", "-c", "copy", "-map_metadata", "0"};
  const std::string lower = lowerAscii(output);
  if (lower.size() > 4 && (lower.ends_with(".mp4") || lower.ends_with(".mov"))) {
    a.push_back("-movflags");
    a.push_back("+faststart");
  }
  a.push_back(output);
  return a;
}

json writeIsoSync(const std::string& stamp, const std::string& startedAt, double fps,
                  const std::string& programStartedAt, int64_t programOffsetMs,
                  const std::vector<IsoSyncEntry>& entries) {
  json files = json::array();
  for (const IsoSyncEntry& e : entries) {
    // Only the file name goes into the sheet, so the sheet stays valid when the folder is moved as
    // a whole.
    const size_t slash = e.path.find_last_of("/\\");
    files.push_back({{"audio", e.audio},
                     {"file", slash == std::string::npos ? e.path : e.path.substr(slash + 1)},
                     {"input", cutOnCharacter(e.input, 120)},
                     {"inputNumber", e.inputNumber < 1 ? json(nullptr) : json(e.inputNumber)},
                     {"offsetMs", e.offsetMs},
                     {"startedAt", e.startedAt}});
  }
  std::string session = stampPart(stamp);
  if (session.size() > 40) session.resize(40);
  if (session.empty()) session = "session";
  json program = nullptr;
  // An unknown Program start leaves "program" null, so a reader can tell it from a real offset of
  // 0.
  if (!programStartedAt.empty()) program = {{"isoOffsetMs", programOffsetMs}, {"startedAt", programStartedAt}};
  return {{"app", "Tavonel"},   {"files", files},       {"fps", fps > 0 ? fps : 30.0}, {"kind", "iso-sync"},
          {"program", program}, {"session", session}, {"startedAt", startedAt},     {"version", 1}};
}

// The sheet goes beside the first file, or into the current folder when that path has no
// separator. Inputs with folders of their own still share this one sheet.
std::string isoSyncPath(const std::string& firstPath, const std::string& stamp) {
  const size_t slash = firstPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string(".") : firstPath.substr(0, slash);
  return folder + "/Tavonel-ISO-" + stampPart(stamp) + ".sync.json";
}

std::string utcNowText() { return utcText(std::chrono::system_clock::now()); }

std::string utcTextSecondsAgo(double seconds) {
  const auto back = std::chrono::milliseconds(static_cast<int64_t>(std::llround(std::max(0.0, seconds) * 1000)));
  return utcText(std::chrono::system_clock::now() - back);
}

// Milliseconds since local midnight by the wall clock: 01:01:01.500 gives 3661500. On a day when
// the clocks change, this is what the clock shows and not the time that has passed.
int64_t localTimeOfDayMs() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return (static_cast<int64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms % 1000;
}

}  // namespace tavonel::recording
