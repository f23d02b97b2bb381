#pragma once
// Bytes as lower-case hex, two digits a byte, high half first: how digests, thumbprints and random
// names are written.
#include <cstddef>
#include <string>

namespace sys {

inline std::string lowerHex(const unsigned char* data, size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (size_t i = 0; i < len; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

}  // namespace sys
