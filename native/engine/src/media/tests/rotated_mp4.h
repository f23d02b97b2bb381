#pragma once
// Turns an MP4 file's first track by 90 degrees in place: its track header's matrix is rewritten, which
// readers report as a display matrix (this ffmpeg has no option that writes one).
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace mediatest {

inline bool rotate_mp4(const std::string& path) {
  std::string d;
  {
    std::ifstream in(path, std::ios::binary);
    d.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t i = d.find("tkhd");
  if (i == std::string::npos || i + 4 >= d.size()) return false;
  const bool v1 = d[i + 4] == 1;
  // version and flags, times, track id, reserved, duration, reserved, layer, group, volume, reserved
  size_t at = i + 4 + 4 + (v1 ? 8 + 8 + 4 + 4 + 8 : 4 + 4 + 4 + 4 + 4) + 8 + 2 + 2 + 2 + 2;
  const uint32_t m[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  if (at + 36 > d.size()) return false;
  for (int k = 0; k < 9; ++k)
    for (int b = 0; b < 4; ++b) d[at + 4 * k + b] = static_cast<char>((m[k] >> (24 - 8 * b)) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
  return true;
}

}  // namespace mediatest
