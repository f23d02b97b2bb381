/*
 * Turns the settings document into ffmpeg arguments, an engine start and a file path for a
 * recording. buildEncodeArgs joins the chosen encoder, the bitrates and the container row into two
 * lists, encode and output, which recordingSinkStart copies into the start. The overloads without
 * a usable list take the probe's current one, so their answer can change once the probe finishes.
 * Unknown encoder, preset and container names fall back to a default instead of failing.
 */
#include "app/services/recording/encode_settings.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/services/recording/encoder_probe.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/shell/json_read.h"
#include "app/shell/text.h"

namespace tavonel::recording {

namespace {

// Halves away from zero, as the settings page shows them.
long long roundedKbps(const nlohmann::json& s, const char* key, double fallback, long long minimum) {
  const auto it = s.find(key);
  double v = it != s.end() && it->is_number() ? it->get<double>() : fallback;
  // llround has no meaningful result for a non-finite number. The minimum applies after rounding,
  // so a video bitrate of 12 becomes 500.
  if (!std::isfinite(v)) v = fallback;
  long long r = std::llround(v);
  return r < minimum ? minimum : r;
}

}  // namespace

std::string chooseEncoder(const std::string& requested, const std::string& adapterName) {
  return chooseEncoder(requested, adapterName, usableEncoders());
}

// An empty name or "auto" is resolved from the adapter's name, so one containing "Radeon" asks for
// h264_amf; h264_mf and h264_videotoolbox are used only when requested by name. The result must be
// both in kHardwareEncoders and usable. Anything else, including "auto" on an unrecognised
// adapter, ends at kSoftwareEncoder.
std::string chooseEncoder(const std::string& requested, const std::string& adapterName,
                          const std::vector<std::string>& usable) {
  const auto usableHere = [&](const std::string& e) { return std::find(usable.begin(), usable.end(), e) != usable.end(); };
  std::string wanted = requested;
  if (requested.empty() || requested == "auto") {
    const std::string a = lowerAscii(adapterName);
    if (a.find("nvidia") != std::string::npos) wanted = "h264_nvenc";
    else if (a.find("amd") != std::string::npos || a.find("radeon") != std::string::npos) wanted = "h264_amf";
    else if (a.find("intel") != std::string::npos) wanted = "h264_qsv";
  }
  bool known = false;
  for (const char* e : kHardwareEncoders) known = known || wanted == e;
  return known && usableHere(wanted) ? wanted : kSoftwareEncoder;
}

// Only the listed presets pass through, so other text from the settings, such as "slow", does not
// reach the command line and gives veryfast.
std::string x264Preset(const nlohmann::json& settings) {
  const std::string p = jsonStr(jsonObjectMember(settings, "video"), "x264Preset");
  for (const char* known : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"})
    if (p == known) return p;
  return "veryfast";
}

EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName) {
  return buildEncodeArgs(settings, fpsNum, fpsDen, adapterName, usableEncoders());
}

EncodeArgs buildEncodeArgs(const nlohmann::json& settings, int32_t fpsNum, int32_t fpsDen, const std::string& adapterName,
                           const std::vector<std::string>& usable) {
  const nlohmann::json& video = jsonObjectMember(settings, "video");
  const nlohmann::json& audio = jsonObjectMember(settings, "audio");
  const long long vb = roundedKbps(video, "bitrate", 6000, 500);
  const long long ab = roundedKbps(audio, "bitrate", 160, 64);
  EncodeArgs a;
  const std::string requested = jsonStr(video, "encoder");
  a.encoder = chooseEncoder(requested, adapterName, usable);
  // Set only when an encoder asked for by name was turned down; an automatic choice that ends at
  // the software encoder is not reported.
  if (a.encoder == kSoftwareEncoder && !requested.empty() && requested != "auto" && requested != kSoftwareEncoder)
    a.unavailable = requested;
  const std::string vbText = std::to_string(vb) + "k";
  // Target and maximum rates are equal and the buffer holds two seconds: 6000k gives 12000k. The
  // bitstream filter writes the BT.709 values into the H.264 headers itself, whatever the encoder
  // did with the colour options.
  a.encode = {"-c:v", a.encoder, "-b:v", vbText, "-maxrate", vbText, "-bufsize", std::to_string(2 * vb) + "k",
              "-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
              "-bsf:v", "h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1"};
  if (a.encoder == kSoftwareEncoder)  // tuned like the live encoders: the settings' preset, no frames held back
    a.encode.insert(a.encode.end(), {"-preset", x264Preset(settings), "-tune", "zerolatency"});
  else
    for (std::string& o : encoderOptions(a.encoder)) a.encode.push_back(std::move(o));
  // The keyframe interval below is two seconds: 60000/1001 gives 119.88, rounded to 120 frames. A
  // denominator below 1 counts as 30 frames per second, which also avoids dividing by zero.
  const double fps = fpsDen < 1 ? 30.0 : static_cast<double>(fpsNum) / fpsDen;
  a.encode.insert(a.encode.end(), {"-g", std::to_string(std::llround(2 * fps))});
  a.encode.insert(a.encode.end(), {"-af", "aresample=async=1000", "-c:a", "aac", "-b:a", std::to_string(ab) + "k",
                                   "-ar", "48000", "-ac", "2"});
  const RecordingContainer c = recordingContainer(jsonStr(jsonObjectMember(settings, "record"), "format"));
  a.output = {"-f", c.muxer};
  // A pipe cannot be rewound to complete an MP4 index at the end, so the header goes out first and
  // each fragment, cut at a keyframe, describes itself.
  if (c.fragmented) a.output.insert(a.output.end(), {"-movflags", "frag_keyframe+empty_moov+default_base_moof"});
  a.output.push_back("pipe:1");
  return a;
}

OutputStart recordingSinkStart(const std::string& id, const std::string& ffmpeg, int32_t fpsNum, int32_t fpsDen,
                               const EncodeArgs& args, const std::string& source) {
  OutputStart o;
  o.id = id;
  o.ffmpeg = ffmpeg;
  o.fpsNum = fpsNum;
  o.fpsDen = fpsDen;
  o.encode = args.encode;
  o.output = args.output;
  o.file = "sink";
  o.source = source;
  o.outPixFmt = args.pixelFormat;
  o.gpu = true;
  o.videoDelayMs = 0;
  return o;
}

// Matching is exact, so "MP4" in capitals gives the mkv row.
RecordingContainer recordingContainer(const std::string& format) {
  if (format == "mp4") return {"mp4", "mp4", "mp4", "MP4 (H.264/AAC)", true};
  if (format == "mov") return {"mov", "mov", "mov", "MOV (QuickTime)", true};
  if (format == "ts") return {"ts", "ts", "mpegts", "MPEG-TS (.ts)", false};
  return {"mkv", "mkv", "matroska", "MKV (Matroska) \xE2\x80\x94 recommended", false};
}

std::string recordingContainerTag(const nlohmann::json& settings) {
  std::string key = recordingContainer(jsonStr(jsonObjectMember(settings, "record"), "format")).key;
  for (char& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return key;
}

// The stamp is local time to the second, so two recordings started within one second, or in the
// hour repeated when clocks go back, can meet the same name and need a number.
std::string recordingFilePath(const nlohmann::json& settings, const std::string& profileFolder, std::time_t time,
                              const ExistsTest& exists, const std::string& suffix) {
  std::string folder = jsonStr(jsonObjectMember(settings, "record"), "folder");
  if (folder.empty()) folder = profileFolder + "/Tavonel Recordings";
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  struct tm t {};
  localtime_r(&time, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  const std::string ext = recordingContainer(jsonStr(jsonObjectMember(settings, "record"), "format")).extension;
  // The trimming above keeps a lone "/"; it becomes empty here so that the path starts with one
  // slash, not two.
  const std::string base = (folder == "/" ? std::string() : folder) + "/Tavonel-" + stamp + suffix;
  std::string path = base + "." + ext;
  if (!exists || !exists(path)) return path;
  for (int n = 2;; ++n) {
    path = base + " (" + std::to_string(n) + ")." + ext;
    // Numbering starts at 2. The name with 999 is returned without asking exists, which bounds the
    // loop.
    if (n >= 999 || !exists(path)) return path;
  }
}

// Judges the text alone, without touching the disk. An empty folder passes because
// recordingFilePath replaces it with the default. Whole steps are compared, so "/a/../b" is
// refused while "/a/..b" and "/a//b" pass.
std::string recordingFolderProblem(const std::string& folder) {
  if (folder.empty()) return {};
  if (folder[0] != '/') return "The recordings folder \"" + folder + "\" is not a full path.";
  size_t start = 1;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string step = folder.substr(start, end - start);
    if (step == "." || step == "..") return "The recordings folder \"" + folder + "\" goes through \"" + step + "\".";
    start = end + 1;
  }
  return {};
}

}  // namespace tavonel::recording
