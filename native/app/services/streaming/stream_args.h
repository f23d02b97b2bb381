#pragma once
// The engine's stream output: one encode, written to every destination of a picture through ffmpeg's
// tee muxer (one slave per destination, in the list's order; slave N is destination N).
//
//   teeEscape               "\" before every "|", "[", "]" and "\"
//   buildTeeOutputSpec      one slave: "[options]address" (the relay's address when it has one)
//   buildStreamOutputArgs   the encode arguments of the recording settings and the tee output
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/recording/recording.h"

namespace tavonel::streaming {

std::string teeEscape(const std::string& address);
std::string buildTeeOutputSpec(const nlohmann::json& destination);
recording::EncodeArgs buildStreamOutputArgs(const nlohmann::json& settings, const nlohmann::json& destinations,
                                            int32_t fpsNum, int32_t fpsDen, const std::string& adapterName);

}  // namespace tavonel::streaming
