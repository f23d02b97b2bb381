#pragma once
// The system check's side of the frame: runs the check and the upload test while the page "syscheck"
// is open, turns the results into the report, the readiness score and the suggested profile, applies
// the profile and the fixes on request, copies the report, and writes the page's document
// (`AppState::sysCheckView`) every frame it is active.
//
// Threads: everything here runs on the frame's thread; the check and the upload test each have a worker
// of their own, read through their flags and copies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/syscheck/system_check.h"

namespace tavonel {
struct AppState;
}

namespace tavonel::syscheck {

struct Runtime {
  SystemCheck check;
  // Page tracking and the auto-run on opening.
  bool wasOpen = false;
  double openedAt = 0;
  bool autoRun = false;
  bool done = false;
  std::string extra;  // lines of the upload test and of fixes during this check
  // The upload test.
  std::atomic<bool> uploadRunning{false};
  std::atomic<double> uploadResult{-2};  // -2: running or taken
  std::mutex uploadLock;
  std::string uploadError;
  std::thread uploadThread;
  std::string uploadAddress;  // the speed test's base address, settled at install
  SetupSources setup;         // where the power fix applies

  Runtime();
  explicit Runtime(SystemCheck::Probes probes);
  ~Runtime();
};

// What this build has beside its fixed parts. A capability that needs a part the build lacks is not
// offered at all (neither on the page nor in the report): a tick, or even a cross, for background blur
// or Whisper captions would promise something this copy cannot do whatever the PC.
struct BuildParts {
  bool segmenter = false;      // the renderer's person segmenter has started (it sent a mask)
  bool whisperServer = false;  // a Whisper speech server is installed beside the programs
};

// What one frame gives the check: the frame's state, the engine's and Program's figures, and the
// program's services as functions (so a test runs the step without a window).
struct CheckFrame {
  AppState& app;
  nlohmann::json& settings;
  double t = 0;                  // interface clock, seconds
  bool pageOpen = false;
  bool engineExpected = true;    // an engine program is there to start
  bool engineReady = false;
  double renderMs = 0;           // the engine's last render time of one Program frame
  int32_t width = 1920, height = 1080;
  double fps = 30;               // the Program rate
  std::string ffmpeg;
  std::string recordFolder;      // the next recording's folder
  int neededKbps = 0;            // the enabled destinations' need (one stream's without any)
  int destinations = 0;          // how many are enabled
  BuildParts parts;
  // The native system-check window: whether it is open, and what it is handed each active frame.
  bool windowOpen = false;
  std::function<void(const std::string& status, const std::string& report, bool running, bool done, bool powerFix,
                     bool gpuFix)>
      window;
  std::function<bool()> save;
  std::function<void(const std::string&)> copy;  // to the clipboard
  std::function<std::string()> now;              // UTC "%Y-%m-%dT%H:%M:%SZ"
};

void runSystemCheckFrame(Runtime& r, CheckFrame& f);

// What the frame step works out by rules and texts of its own.
std::string scoreText(int score);
// The page's capability rows ({"label", "state"}) and the report's lines ("  [state] label\n") of the
// capabilities this build can offer.
nlohmann::json pageCapabilities(const SystemCheckResults& results, const BuildParts& parts);
std::string reportCapabilities(const SystemCheckResults& results, const BuildParts& parts);
nlohmann::json uploadStep(const nlohmann::json& settings, int neededKbps, bool busy, const std::string& host);
// The video settings after Apply: the profile, or the picked size and rate when they differ from it.
nlohmann::json appliedVideo(const nlohmann::json& current, const nlohmann::json& profile, const nlohmann::json& picked);
// Line feeds as carriage return and line feed, as the copied report carries them.
std::string withCrLf(const std::string& text);

}  // namespace tavonel::syscheck
