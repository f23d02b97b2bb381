#pragma once
// The frame the program runs until the full frame loop takes its place: it keeps the window alive and
// honest (close requests, handed-over files, file drops, pickers, device loss with rebuild, pacing)
// and draws an empty main window with Dear ImGui.
//
//   runBasicFrame (context, modal)   0 to go on; 1 when the graphics device could not be made again
#include <chrono>
#include <string>
#include <vector>

#include "app/shell/safe_mode.h"
#include "app/window/file_drop.h"
#include "app/window/image.h"
#include "app/window/main_window.h"

namespace tavonel {

struct BasicFrameContext {
  MainWindow& window;
  platform::FileDrop& drop;
  ImageTexture& wordmark;
  RepeatFailureMarker& safeMode;
  std::string brandingFolder;
  std::string version;
  bool enginePresent = false;
  std::vector<std::string> pendingOpen;  // files handed over or named on the command line
  std::chrono::steady_clock::time_point lastFrameEnd{};
};

int runBasicFrame(BasicFrameContext& c, bool modal);

}  // namespace tavonel
