#pragma once
// The text of a shared-texture handle on the wire: the decimal digits of its unsigned 64-bit id.
// Commands carry it in "handle" members, events in "handles" lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

std::string handle_text(uint64_t id);

// The id a handle text names: decimal digits, an optional leading "+", at most 2^64 - 1. Anything
// else names no handle.
std::optional<uint64_t> read_handle(std::string_view text);

}  // namespace protocol
