#pragma once
// Base64 with the standard alphabet (RFC 4648), for sound and pictures that travel inside JSON lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

std::string base64Encode(const uint8_t* data, size_t len);
// Decodes, skipping every character outside the alphabet (padding and line breaks included), so a text
// wrapped or padded by its writer decodes the same as one that is not.
std::vector<uint8_t> base64Decode(std::string_view text);
// Strict form for opaque data kept by others: "=" ends the data, blanks (space, tab, line and form
// feed, carriage return) are skipped, and any other character outside the alphabet gives nothing.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);
// The same into a string (for bodies that stay bytes).
std::string base64DecodeToString(std::string_view text);

}  // namespace sys
