#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding) of command fields. Blanks and line breaks are
// skipped; any other character outside the alphabet gives no result.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);

}  // namespace engine
