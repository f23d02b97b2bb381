#pragma once
// What the frame loop makes of one entry of the "ndiOutputs" settings each frame: the source name
// receivers see, the picture size it asks for, whether it shows Program, the largest Program size a
// watched entry needs, and its status line. Pure functions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavonel::platform {

struct NdiSizeRequest {
  int32_t width = 0, height = 0;
  bool showsProgram = false;
  int32_t receivers = 0;
};

std::string ndiSourceName(const nlohmann::json& entry);
// Each side rounded down to an even number.
std::pair<int32_t, int32_t> ndiOutputSize(const nlohmann::json& entry, int32_t programWidth, int32_t programHeight);
bool ndiShowsProgram(const nlohmann::json& entry);
std::pair<int32_t, int32_t> ndiProgramSize(const std::vector<NdiSizeRequest>& requests);
std::string ndiStatusText(bool on, int32_t receivers);

}  // namespace tavonel::platform
