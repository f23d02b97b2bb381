#pragma once
// The real tavonel-engine for the switcher's tests (the shared engine test kit).
#include <nlohmann/json.hpp>

#include "main/tests/engine_test_kit.h"

namespace switcher_test {

using namespace std::chrono;
using enginetest::EngineProc;
using enginetest::runFfmpeg;

inline std::string uniqueBase(const char* tag) { return enginetest::uniqueName("tvn-sw-", tag); }

inline std::string ffmpeg() { return enginetest::ffmpegPath(); }

// A few seconds of one flat colour at the given size.
inline bool makeColourClip(const std::string& path, const char* colour, const std::string& size = "160x90") {
  return runFfmpeg({"-f", "lavfi", "-i", std::string("color=c=") + colour + ":size=" + size + ":rate=25", "-t", "3",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

// A source that loops its clip for as long as the test runs.
inline std::string openLine(const std::string& id, const std::string& clip) {
  nlohmann::json j = {{"cmd", "source_open"}, {"id", id},           {"ffmpeg", ffmpeg()},
                      {"input", {"-stream_loop", "-1", "-re", "-i", "file:" + clip}},
                      {"max_width", 1280},      {"max_height", 720}, {"audio", false}};
  return j.dump();
}

struct Rgb {
  int r, g, b;
};
inline bool isRed(Rgb c) { return c.r > 180 && c.g < 70 && c.b < 70; }
inline bool isBlue(Rgb c) { return c.b > 180 && c.r < 70 && c.g < 70; }

}  // namespace switcher_test
