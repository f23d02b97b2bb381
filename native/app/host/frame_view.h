#pragma once
// What a feature's step reads of the frame: one view the frame fills before each phase. The objects
// behind it live for the whole run (the program entry owns them); the view itself lives one frame.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/session/capture_builders.h"
#include "app/shell/video_format.h"

namespace sys {
class Clock;
}

namespace tavonel {

class EngineClient;
class MainWindow;
struct AppState;
class EnginePictures;
struct ImageTexture;
struct Settings;
struct SourceEvent;
struct SwitcherMemory;

// Values the entry settles at start and the frame and the features only read.
struct FrameSetup {
  std::string version;          // shown beside the wordmark
  std::string dataFolder;       // the data folder of this run
  std::string exeFolder;        // the folder of the program and its assets
  std::string enginePath;       // the engine program, started again after an exit
  std::string engineFolder;     // where it was looked for
  bool enginePresent = false;   // the engine program exists; without it the frame runs without an engine
  std::string ffmpegPath;       // the ffmpeg the engine starts for each source
  std::string brandingFolder;   // "assets/branding" beside the program
  VideoFormat format;           // the Program format of this run
  CaptureContext capture;       // display, screens and fonts of screen grabs and generated pictures
  bool testCopy = false;        // TAVONEL_BACKGROUND "1"
  std::string testAnswer;       // TAVONEL_TEST_ANSWER (test copies only): the button a prompt gets
  double splashHoldSeconds = 0; // TAVONEL_SPLASH_HOLD
  double splashLeastSeconds = 6; // TAVONEL_SPLASH_LEAST (a test copy only)
  bool splashCut = false;       // TAVONEL_SPLASH_CUT (a test copy only): the splash closes without its finish
  std::string openPage;         // TAVONEL_OPEN_WINDOW: a page id, or "all"
  std::string dropTest;         // TAVONEL_DROP_TEST: files dropped once, 8 s into the run
  bool crashTest = false;       // TAVONEL_CRASH_TEST: a crash 5 s after the window shows
};

// The test aids' switches from the environment: TAVONEL_BACKGROUND (with TAVONEL_TEST_ANSWER),
// TAVONEL_SPLASH_HOLD, TAVONEL_OPEN_WINDOW, TAVONEL_DROP_TEST and TAVONEL_CRASH_TEST.
void readTestAids(FrameSetup& setup);

// The branding pictures on the device (made again after a device loss).
struct BrandingTextures {
  ImageTexture& wordmark;       // title-bar wordmark
  ImageTexture& wordmarkLight;  // its light-theme variant
  ImageTexture& mainLogo;
};

namespace platform {
struct NativeHost;
struct NativeDialogs;
}  // namespace platform

namespace host {

class FeatureHost;

// The program's objects a feature may keep a reference to at install (they outlive every feature).
struct ProgramObjects {
  AppState& app;
  Settings& settings;
  EngineClient& engine;
  MainWindow& window;
  sys::Clock& clock;
  platform::NativeHost* native = nullptr;    // the splash and the native dialog windows' host
  platform::NativeDialogs* dialogs = nullptr;
};

struct FrameView {
  FeatureHost& host;
  AppState& app;
  Settings& settings;
  EngineClient& engine;
  sys::Clock& clock;
  MainWindow& window;
  const FrameSetup& setup;           // format, ffmpeg, test-copy switches
  const BrandingTextures& branding;
  EnginePictures& pictures;          // Program, Preview and the inputs' thumbnails as textures
  const std::vector<SourceEvent>& sourceEvents;  // the engine's source events of this frame
  SwitcherMemory& switcher;          // what the engine's switcher was last told
  std::string& noticeAction;         // the notice button pressed this frame
  // The engine's output events of this frame, taken once before the live services; a step that serves
  // some removes them.
  std::vector<nlohmann::json>& outputEvents;
  double t = 0;                      // the interface clock, seconds
  bool splashDone = false;           // the splash has closed and the main window shows
  bool engineHandshakeDone = false;  // the running engine answered its start
  bool engineRestartPending = false; // the engine stopped and is started again soon
  bool engineNotResponding = false;  // the running engine has not ticked for 2 s
  std::string reason;                // EngineStopped: why
  bool* quit = nullptr;              // set: the program closes at the end of this frame

  const VideoFormat& format() const { return setup.format; }
  const std::string& ffmpeg() const { return setup.ffmpegPath; }
};

}  // namespace host
}  // namespace tavonel
