#pragma once
// What the measurements mean for the operator: pure functions of a copy of the results.
//
//   assessSystem        the suggested Program profile with its reasons, warnings, tier and the largest
//                       height this PC keeps smooth
//   capabilityVerdicts  "yes" / "maybe" / "no" / "unknown" for seven things an operator may want to do
//   readinessScore      0..100 for the operator's current settings
//   shownReadiness      that score held below a "ready" verdict while the operator's own profile is one
//                       this PC cannot keep (or only just keeps) smooth
//   encoderDisplayName, physicalCores, parseEncodeSpeed, isLocalNetworkUrl: used by the run and the advice
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/syscheck/results.h"

namespace tavonel::syscheck {

struct SystemAssessment {
  nlohmann::json video;  // width, height, fps, bitrate, encoder, encoderAuto
  std::string tier;      // "low", "mid" or "high"
  std::string size;      // "1080p" or "720p"
  std::string encoder;   // display name
  int32_t maxHeight = 720;
  std::vector<std::string> reasons;
  std::vector<std::string> warnings;
};

struct EncoderPick {
  bool found = false;
  std::string encoder;
  double speed = -1;
};

SystemAssessment assessSystem(const SystemCheckResults& r);
std::map<std::string, std::string> capabilityVerdicts(const SystemCheckResults& r);
// `neededKbps` is what the operator's destinations need together (never 0).
int readinessScore(const SystemCheckResults& r, const nlohmann::json& settings, int neededKbps);
// The verdicts that the settings' own profile depends on: "p1080" for a height of 1080 or more (1080
// when the settings name none), and "fps60" as well for a rate above 30.
std::vector<std::string> ownProfileVerdicts(const nlohmann::json& settings);
// readinessScore, at most 54 ("Not ready yet") while a verdict of the own profile is "no", and at most
// 79 ("Ready, with care") while one is "maybe": the parts of the score are capped at full marks each, so
// a fast drive and upload could otherwise call a PC ready whose Program it cannot keep smooth.
int shownReadiness(const SystemCheckResults& r, const nlohmann::json& settings, int neededKbps);

double compositingFpsAt(const SystemCheckResults& r, int32_t height);
double encoderSpeed(const SystemCheckResults& r, const std::string& encoder, int32_t height);
double bestEncoderSpeed(const SystemCheckResults& r, int32_t height);
int32_t physicalCores(const HardwareInfo& r);
EncoderPick pickEncoder(const std::string& preferred, const SystemCheckResults& r, int32_t height);
std::string encoderDisplayName(const std::string& encoder);
// The last "speed=<n>x" figure of ffmpeg's progress output; -1 when there is none.
double parseEncodeSpeed(const std::string& text);
// The address's host is a private, loopback, link-local or multicast IPv4 literal, or "localhost".
bool isLocalNetworkUrl(const std::string& url);

}  // namespace tavonel::syscheck
