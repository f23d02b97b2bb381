#pragma once
// The renderer's command line: "--page" (the host page file), "--width" and "--height" (size of the
// fixed views, 1920 and 1080 when missing), "--fps" (30 when missing), "--cache" (browser profile and
// cache folder), "--log" (browser log file), "--logos" and "--titles" (folder lists separated by "|").
// Each switch takes its value after "=" or as the next argument.
#include <string>
#include <vector>

#include "sys/result.h"

namespace gfx {

struct Options {
  std::string page;
  int width = 1920;
  int height = 1080;
  int fps = 30;
  std::string cache;
  std::string log;
  std::vector<std::string> logos;
  std::vector<std::string> titles;
};

// args without the program name. Fails with a sentence naming the switch that could not be read.
sys::Result<Options> parseOptions(const std::vector<std::string>& args);

// Sizes of views: the fixed views' size and every web view's size are kept inside these.
inline constexpr int kMinWidth = 320, kMaxWidth = 3840, kMinHeight = 180, kMaxHeight = 2160;

}  // namespace gfx
