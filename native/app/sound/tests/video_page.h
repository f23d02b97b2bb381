#pragma once
// A web page like a video site's embed page for the renderer's sound tests: one looping video, the
// clip's own bytes inside the page, so the page needs nothing beside it.
#include <fstream>
#include <iterator>
#include <string>

#include "sys/base64.h"

namespace soundtest {

// The page of the clip at `path`; empty when the clip cannot be read. `autoplay`: the page starts the
// video itself instead of waiting for the renderer to.
inline std::string videoPage(const std::string& path, bool autoplay) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return {};
  return std::string("<html><body style='margin:0;background:#000;overflow:hidden'><video ") +
         (autoplay ? "autoplay " : "") + "loop playsinline style='width:100%;height:100%' src='data:video/webm;base64," +
         sys::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) + "'></video></body></html>";
}

}  // namespace soundtest
