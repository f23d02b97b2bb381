#pragma once
// The whole screen of a test display as RGBA rows, top to bottom, through ImageMagick's screen grab.
// The file is left uncompressed: compressing a PNG took a fifth of a screen test's processor time, in
// tests that take one every half second.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/image.h"
#include "sys/process.h"

namespace tavonel::testing {

// False when the grab did not end well within `limit` or its picture could not be read.
inline bool grabScreen(const std::string& display, const std::filesystem::path& file, std::vector<std::uint8_t>& px,
                       int& w, int& h, std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sys::SpawnOptions o{.out = sys::Stdio::Null, .err = sys::Stdio::Null, .env = {{"DISPLAY", display}}};
  auto c = sys::spawn({sys::findProgram("import"), "-window", "root", "-depth", "8", file.string()}, o);
  std::vector<std::uint8_t> bytes;
  return c && (*c)->waitFor(limit) && (*c)->exitCode() == 0 && readFileBytes(file.string(), bytes) &&
         decodeImage(bytes, px, w, h);
}

}  // namespace tavonel::testing
