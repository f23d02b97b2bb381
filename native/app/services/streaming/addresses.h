#pragma once
// Where a destination's stream goes, and whether a destination can be used at all. Pure functions of
// the destination record (secrets revealed); nothing is changed and nothing is kept.
//
//   substituteStreamKey   server text + key: "{key}" replaced, or the key appended after a "/"
//   queryEncode           a query value: unreserved bytes stay, space is "+", the rest %XX
//   buildSrtUrl           srt://host:port/?mode=...&transtype=live&pkt_size=1316&latency=... (or empty)
//   buildUdpRtpUrl        udp:// or rtp://host:port?pkt_size=1316[&ttl=n] (or empty)
//   destinationMuxer      "flv" (RTMP kinds), "mpegts" (SRT), empty (UDP/RTP: no relay)
// The output address and the check of a destination are declared in the face.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/streaming/streaming.h"

namespace tavonel::streaming {

std::string substituteStreamKey(const std::string& server, const std::string& key);
std::string queryEncode(const std::string& text);
std::string buildSrtUrl(const nlohmann::json& destination);
std::string buildUdpRtpUrl(const nlohmann::json& destination);
std::string destinationMuxer(const nlohmann::json& destination);

// The name of the maker's web site, as the Live TV sentence gives it.
inline constexpr const char* kMakerSiteName = "tavonel.tv";

}  // namespace tavonel::streaming
