#pragma once
// Helpers of the capture tests: private temp folders, running the real ffmpeg on built vectors,
// a virtual X display.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/capture/child_output.h"
#include "sys/process.h"

namespace captest {

inline std::filesystem::path tempFolder(const std::string& tag) {
  auto p = std::filesystem::temp_directory_path() /
           ("tv-capture-" + tag + "-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(p);
  return p;
}

inline std::string ffmpeg() { return sys::findProgram("ffmpeg"); }

// Runs ffmpeg with the input arguments and two frames to nowhere.
inline tavonel::platform::ChildOutput runTwoFrames(const std::vector<std::string>& input, int limitSec = 60) {
  std::vector<std::string> argv{ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "error"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-frames:v", "2", "-f", "null", "-"});
  return tavonel::platform::runChildCollect(argv, std::chrono::seconds(limitSec));
}

// Makes a media file with ffmpeg; true when it exists afterwards.
inline bool makeMedia(const std::vector<std::string>& args, const std::filesystem::path& out) {
  std::vector<std::string> argv{ffmpeg(), "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out.string());
  auto r = tavonel::platform::runChildCollect(argv, std::chrono::seconds(120));
  return r.exitCode == 0 && std::filesystem::exists(out);
}

// A clip of `seconds` of the moving test picture at 160 x 90 with a tone under it, MPEG-4 and AAC.
inline bool makeClipWithTone(const std::filesystem::path& out, int seconds) {
  const std::string d = std::to_string(seconds);
  return makeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=" + d, "-f", "lavfi", "-i",
                    "sine=duration=" + d, "-shortest", "-c:v", "mpeg4", "-c:a", "aac"},
                   out);
}

inline void writeScript(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

// A virtual X display for the length of a test; display() is empty when Xvfb is not installed.
// `layout`: the screen arguments (and "+xinerama" for heads side by side).
class VirtualDisplay {
 public:
  explicit VirtualDisplay(std::vector<std::string> layout = {"-screen", "0", "640x480x24"}) {
    if (sys::findProgram("Xvfb").empty()) return;
    for (int n = 90 + getpid() % 400, tries = 0; tries < 20; ++n, ++tries) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      std::vector<std::string> argv{"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp"};
      argv.insert(argv.end(), layout.begin(), layout.end());
      auto c = sys::spawn(argv);
      if (!c) continue;
      for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) break;
        if ((*c)->poll()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if ((*c)->poll()) continue;
      child_ = std::move(*c);
      display_ = ":" + std::to_string(n);
      return;
    }
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<sys::Child> child_;
  std::string display_;
};

}  // namespace captest
