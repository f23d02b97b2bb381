#pragma once
// Upload advice: every destination is one more copy of the stream leaving the PC. Compares the last
// upload test kept in the settings ("netTest": "mbps", "at") with what the enabled destinations need.
//
//   neededUploadKbps   (in the face) each enabled destination's picture bitrate plus 160 kbit/s of sound
//   uploadTestAdvice   a warning sentence when a recent test looks too small, else empty
//   isLocalNetworkUrl  the address's host is this machine, a private or link-local address, or a multicast
//                      group: none of them uses the upload
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/streaming/streaming.h"

namespace tavonel::streaming {

std::string uploadTestAdvice(const nlohmann::json& settings, int64_t nowUnixMs);
bool isLocalNetworkUrl(const std::string& url);

}  // namespace tavonel::streaming
