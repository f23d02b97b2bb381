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
// Strict form for the pictures, tables and states that come inside commands: blanks (space, tab, line
// and form feed, carriage return) are skipped, the rest is read in groups of four in which a "=" ends
// that group only (what follows it inside the group is not looked at), and any other character outside
// the alphabet gives nothing, so a damaged text is refused instead of read as other bytes.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);
// The same into a string (for bodies that stay bytes).
std::string base64DecodeToString(std::string_view text);

}  // namespace sys
