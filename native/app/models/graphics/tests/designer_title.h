#pragma once
// A Designer title's bytes for tests: "TVNT", the version byte, the JSON's length as 4 bytes
// (little-endian), then the JSON.
#include <cstdint>
#include <string>

namespace tavonel::graphics::fixtures {

inline std::string designerTitle(const std::string& body, uint8_t version = 1) {
  std::string b = "TVNT";
  b += static_cast<char>(version);
  const auto n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) b += static_cast<char>((n >> (8 * i)) & 0xff);
  return b + body;
}

}  // namespace tavonel::graphics::fixtures
