#pragma once
// Streaming destinations: the platform presets and the destination record.
//
//   platformPresets        the twelve presets in table order (built once, never changed)
//   findPlatformPreset     the preset of an id (exact match), else "custom"
//   destinationName        the operator's name of a destination, else its preset's name
//   jsonNumOrString        a numeric member, also written as a text that begins with a number ("350ms")
//   formatBitrate          "999 kbps", "1 Mbps", "4.5 Mbps"
//   usesPlatformAccount    the destination gets its address from a platform account at Go Live
//   hasAccountDestinations any enabled destination of a list does
//   destinationEnabled     only a boolean false switches a destination off
//
// The secret members ("server", "key", "passphrase", "streamid", "sctvPass") are stored protected;
// every function here expects them revealed (revealDestinationSecrets).
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/helpers.h"

namespace tavonel::streaming {

struct PlatformPreset {
  std::string id, name, colour;
  std::string kind;       // "rtmp", "srt" or "ts"
  std::string transport;  // "udp" or "rtp" for the transport-stream presets
  std::string urlTemplate;
  bool managed = false;
  std::string help;
};

const std::vector<PlatformPreset>& platformPresets();
const PlatformPreset& findPlatformPreset(const std::string& id);
// The preset of a destination's "platform" (a missing or non-text member reads as empty: "custom").
const PlatformPreset& presetOf(const nlohmann::json& destination);
std::string destinationName(const nlohmann::json& destination);
double jsonNumOrString(const nlohmann::json& value, const char* member);
std::string formatBitrate(int kbps);
bool usesPlatformAccount(const nlohmann::json& destination);
bool hasAccountDestinations(const nlohmann::json& destinations);
bool destinationEnabled(const nlohmann::json& destination);
// The Twitch channel a typed text names: trimmed and lower-cased, a leading channel address and "#"
// taken off, cut at "/", "?" or "#"; empty unless 3 to 25 of a-z, 0-9 and "_" remain.
std::string twitchChannelFromText(const std::string& text);

using tavonel::trimSpace;

}  // namespace tavonel::streaming
