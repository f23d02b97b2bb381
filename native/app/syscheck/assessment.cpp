/*
 * Turns the figures measured on a PC into advice: a suggested video profile, verdicts on single
 * uses and a score out of 100. Small lookups read the result maps, whose encoder keys look like
 * "h264_mf@1080", and give 0 or -1 where nothing was measured. assessSystem chooses its encoder
 * through pickEncoder, while shownReadiness holds the score down by capabilityVerdicts. No results
 * are kept between calls.
 */
#include "app/syscheck/assessment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace tavonel::syscheck {

using nlohmann::json;

namespace {

struct ProfileRow {
  int32_t width, height;
  const char* label;
  int32_t bitrate;
};
// Largest first: assessSystem takes the first row that passes, and its fallback reads index 1 as
// the 720p row, so a new row or another order changes both.
constexpr ProfileRow kProfiles[] = {{1920, 1080, "1080p", 6000}, {1280, 720, "720p", 3000}};

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string roundText(double v) { return std::to_string(std::llround(v)); }
double clamp01(double v) { return v > 1 ? 1 : (v < 0 || std::isnan(v) ? 0 : v); }

std::string heightKey(int32_t height) { return "@" + std::to_string(height); }

}  // namespace

double compositingFpsAt(const SystemCheckResults& r, int32_t height) {
  const auto it = r.compositingFps.find(height);
  return it == r.compositingFps.end() ? 0 : it->second;
}

// Returns -1 for an encoder not measured at this height, which callers can tell from a slow one;
// those that calculate with the result raise it to 0 first.
double encoderSpeed(const SystemCheckResults& r, const std::string& encoder, int32_t height) {
  const auto it = r.encoderSpeeds.find(encoder + heightKey(height));
  return it == r.encoderSpeeds.end() ? -1 : it->second;
}

// Compares only the end of each key, so "@720" matches "h264_mf@720" and "libx264@720" alike. The
// search starts at 0, so with no match the result is 0 and not the -1 of encoderSpeed.
double bestEncoderSpeed(const SystemCheckResults& r, int32_t height) {
  const std::string end = heightKey(height);
  double best = 0;
  for (const auto& [key, speed] : r.encoderSpeeds)
    if (key.size() > end.size() && key.compare(key.size() - end.size(), end.size(), end) == 0) best = std::max(best, speed);
  return best;
}

// Assumes two threads per core, rounded up, when the core count is not known: 8 threads give 4
// cores and 5 give 3. Up to 3 threads are taken as that many cores.
int32_t physicalCores(const HardwareInfo& r) {
  if (r.cores > 0) return r.cores;
  return r.threads > 3 ? (r.threads + 1) / 2 : r.threads;
}

EncoderPick pickEncoder(const std::string& preferred, const SystemCheckResults& r, int32_t height) {
  // The processor's encoder is the last resort, tried after the system's own hardware encoder; an
  // encoder that was not measured here is never picked.
  for (const std::string& id : {preferred, std::string("h264_mf"), std::string("libx264")}) {
    if (id.empty()) continue;
    const double s = encoderSpeed(r, id, height);
    // An encoder that was not measured comes back as -1 and fails here too. The first to pass
    // wins, even if a later one is faster.
    if (s >= 1.5) return {true, id, s};
  }
  return {};
}

std::string encoderDisplayName(const std::string& encoder) {
  if (encoder == "h264_nvenc") return "NVIDIA NVENC";
  if (encoder == "h264_qsv") return "Intel Quick Sync";
  if (encoder == "h264_amf") return "AMD AMF";
  if (encoder == "h264_mf") return "graphics card (Media Foundation)";
  if (encoder == "libx264") return "x264 (processor)";
  return encoder;
}

SystemAssessment assessSystem(const SystemCheckResults& r) {
  SystemAssessment a;
  // Any rate other than these three is judged and suggested as 30, so results taken at 60 still
  // lead to a 30 fps profile.
  const double v = (r.fps == 25 || r.fps == 29.97 || r.fps == 30) ? r.fps : 30;
  const ProfileRow* chosen = nullptr;
  EncoderPick pick;
  std::vector<std::string> rowReasons;
  for (const ProfileRow& row : kProfiles) {
    const double F = compositingFpsAt(r, row.height);
    const EncoderPick p = pickEncoder(r.encoder, r, row.height);
    if (row.height == 1080 && r.memoryGb < 4) {
      rowReasons.push_back(std::to_string(r.memoryGb) + " GB of memory is too little for 1080p.");
      continue;
    }
    // At 30 fps a row needs 120 composited frames/s. With 100 at 1080p and a fast encoder, the
    // loop notes the compositing reason and goes on to 720p.
    if (F >= 4 * v && p.found) {
      chosen = &row;
      pick = p;
      break;
    }
    if (row.height == 1080) {
      if (F < 4 * v)
        rowReasons.push_back("1080p compositing reached " + roundText(F) + " frames/s; it needs " + roundText(4 * v) +
                             " for smooth " + fmt("%.1f", v) + " fps with previews and graphics.");
      if (!p.found) rowReasons.push_back("No encoder here can compress 1080p fast enough to stay smooth.");
    }
  }
  // Neither row passed, so 720p is suggested all the same, with a warning. If pickEncoder finds
  // nothing either, r.encoder or libx264 is named, and its speed may be -1, which the text below
  // calls unknown.
  if (!chosen) {
    chosen = &kProfiles[1];
    pick = pickEncoder(r.encoder, r, 720);
    if (!pick.found) {
      pick.encoder = r.encoder.empty() ? "libx264" : r.encoder;
      pick.speed = encoderSpeed(r, pick.encoder, 720);
    }
    a.warnings.push_back(
        "This PC is below what Tavonel needs for smooth live production even at 720p. Close other programs while "
        "streaming, and keep graphics and inputs to a minimum.");
  }
  const int32_t h = chosen->height;
  const double S = compositingFpsAt(r, h);
  const int32_t cores = physicalCores(r);
  a.tier = "mid";
  if (h < 1080) a.tier = "low";
  else if (S >= 8 * v && r.threads >= 8 && cores >= 6) a.tier = "high";
  if (cores <= 2) a.tier = "low";
  const std::string speedText = pick.speed >= 0 ? fmt("%.1f", pick.speed) + "x" : "an unknown";
  a.reasons.push_back("Program at " + std::string(chosen->label) + ": compositing reached " + roundText(S) +
                      " frames/s and " + encoderDisplayName(pick.encoder) + " encodes at " + speedText +
                      " real-time speed.");
  a.reasons.insert(a.reasons.end(), rowReasons.begin(), rowReasons.end());
  if (!r.hardwareDecoding)
    a.warnings.push_back("Hardware video decoding is off; playing video files will load the processor.");
  if (h < 1080) {
    a.maxHeight = h;
  } else {
    const double I = r.encoder.empty() ? 0 : std::max(0.0, encoderSpeed(r, r.encoder, 1080));
    const double K = compositingFpsAt(r, 1080);
    a.maxHeight = 1080;
    if (r.memoryGb >= 8 && cores >= 4) {
      // 2160p has four times the pixels of 1080p: 480 / 4 = 120 frames/s and 6 / 4 = 1.5 are the
      // 1080p minimums at 30 fps. 1440p has about 1.78 times the pixels, and 216 and 2.7 come to
      // about 121.5 and 1.52.
      if (K >= 480 && I >= 6) a.maxHeight = 2160;
      else if (K >= 216 && I >= 2.7) a.maxHeight = 1440;
    }
  }
  if (a.maxHeight > h)
    a.reasons.push_back("This PC can also run Program up to " +
                        (a.maxHeight == 2160 ? std::string("2160p (4K)") : std::to_string(a.maxHeight) + "p") +
                        " at 30 fps.");
  else if (h >= 1080)
    a.reasons.push_back("Larger than 1080p (1440p, 4K) is more than this PC can keep smooth.");
  a.video = {{"width", chosen->width}, {"height", chosen->height}, {"fps", v},
             {"bitrate", chosen->bitrate}, {"encoder", pick.encoder}, {"encoderAuto", true}};
  a.size = chosen->label;
  a.encoder = encoderDisplayName(pick.encoder);
  return a;
}

std::map<std::string, std::string> capabilityVerdicts(const SystemCheckResults& r) {
  const double F = compositingFpsAt(r, 1080), B = bestEncoderSpeed(r, 1080);
  const int32_t C = physicalCores(r);
  const auto pick = [](bool yes, bool maybe) { return std::string(yes ? "yes" : maybe ? "maybe" : "no"); };
  std::map<std::string, std::string> v;
  v["p1080"] = pick(F >= 120 && B >= 1.5, F >= 60 && B >= 1);
  v["fps60"] = pick(F >= 240 && B >= 3, F >= 120);
  v["portrait"] = pick(!r.encoder.empty() && std::max(0.0, encoderSpeed(r, r.encoder, 1080)) >= 3, B >= 2);
  v["bgfx"] = pick(C >= 6, C >= 4);
  v["whisper"] = pick(C >= 6 && r.memoryGb >= 8, (C == 4 || C == 5) && r.memoryGb >= 8);
  // A negative upload or drive figure means not measured, and must not turn into a "no".
  v["multi"] = r.uploadMbps < 0 ? "unknown" : pick(r.uploadMbps >= 18.6, r.uploadMbps >= 12.4);
  v["record"] = r.driveWriteMBps < 0 ? "unknown"
                                     : pick(r.driveWriteMBps >= 50 && r.driveFreeGb >= 20,
                                            r.driveWriteMBps >= 10 && r.driveFreeGb >= 5);
  return v;
}

int readinessScore(const SystemCheckResults& r, const json& settings, int neededKbps) {
  static const json kEmpty = json::object();
  const auto vit = settings.is_object() ? settings.find("video") : settings.end();
  const json& video = settings.is_object() && vit != settings.end() && vit->is_object() ? *vit : kEmpty;
  const auto num = [&video](const char* key, double fallback) {
    const auto it = video.find(key);
    return it != video.end() && it->is_number() ? it->get<double>() : fallback;
  };
  const double rate = num("fps", 0) > 0 ? num("fps", 0) : 30;
  // Only two sizes are scored: 1440 or 2160 is judged by the 1080 figures, and anything under 1080
  // by the 720 ones.
  const int32_t h = num("height", 1080) >= 1080 ? 1080 : 720;
  const double compositing = clamp01(compositingFpsAt(r, h) / (4 * rate));
  const double encoding = clamp01(bestEncoderSpeed(r, h) / 1.5);
  // Kilobits become megabits with half as much again in reserve: 6000 needs 9 Mbps, so an upload
  // of 4.5 scores 0.5. The floor of 1 keeps the divisor below from being zero.
  const double need = std::max(neededKbps, 1) / 1000.0 * 1.5;
  const double upload = r.uploadMbps >= 0 ? clamp01(r.uploadMbps / need) : 0.5;
  // The weaker of space and speed decides: 10 GB free gives 0.5 at most, however fast the drive
  // writes.
  const double drive = r.driveWriteMBps >= 0 ? clamp01(std::min(r.driveFreeGb / 20, r.driveWriteMBps / 50)) : 0.5;
  const double setup = r.windowsWarnings >= 0 ? clamp01(1 - 0.34 * r.windowsWarnings) : 0.5;
  return static_cast<int>(
      std::lround(25 * encoding + 25 * compositing + 25 * upload + 15 * drive + 10 * setup));
}

std::vector<std::string> ownProfileVerdicts(const json& settings) {
  const json* video = nullptr;
  if (settings.is_object())
    if (const auto it = settings.find("video"); it != settings.end() && it->is_object()) video = &*it;
  const auto num = [video](const char* key, double fallback) {
    if (!video) return fallback;
    const auto it = video->find(key);
    return it != video->end() && it->is_number() ? it->get<double>() : fallback;
  };
  std::vector<std::string> keys;
  if (num("height", 1080) >= 1080) keys.push_back("p1080");
  if (num("fps", 30) > 30) keys.push_back("fps60");
  return keys;
}

int shownReadiness(const SystemCheckResults& r, const json& settings, int neededKbps) {
  int score = readinessScore(r, settings, neededKbps);
  const auto verdicts = capabilityVerdicts(r);
  // The caps are applied with min, so their order does not matter and the lowest wins: a score of
  // 90 with p1080 at "maybe" and fps60 at "no" ends at 54.
  for (const std::string& key : ownProfileVerdicts(settings)) {
    const auto it = verdicts.find(key);
    if (it == verdicts.end()) continue;
    if (it->second == "no") score = std::min(score, 54);
    else if (it->second == "maybe") score = std::min(score, 79);
  }
  return score;
}

double parseEncodeSpeed(const std::string& text) {
  static const std::regex speed(R"(speed=\s*([\d.]+)x)");
  double last = -1;
  // ffmpeg repeats the figure as it works, so later matches overwrite earlier ones and the last
  // covers the whole run.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), speed); it != std::sregex_iterator(); ++it) {
    const std::string figure = (*it)[1].str();
    // A figure of points alone reads as 0, which the run counts as not available.
    last = std::strtod(figure.c_str(), nullptr);
  }
  return last;
}

bool isLocalNetworkUrl(const std::string& url) {
  // The capture ends at a slash, colon or question mark, which keeps port and path out of the
  // host. Text without a scheme does not match and counts as not local.
  static const std::regex hostOf(R"(^[a-z]+://\[?([^\]/:?]+))", std::regex::icase);
  std::smatch m;
  if (!std::regex_search(url, m, hostOf)) return false;
  const std::string host = m[1].str();
  // Only an address written as four decimal numbers counts by its numbers: a name that merely begins
  // with "192.168." is somebody's host on the internet.
  static const std::regex quad(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)");
  std::smatch q;
  if (std::regex_match(host, q, quad)) {
    int parts[4];
    for (int i = 0; i < 4; ++i) {
      parts[i] = std::stoi(q[i + 1].str());
      if (parts[i] > 255) return false;
    }
    const int a = parts[0], b = parts[1];
    return a == 10 || a == 127 || (a >= 224 && a <= 239) || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
  }
  return host == "localhost";
}

}  // namespace tavonel::syscheck
