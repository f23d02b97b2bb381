#pragma once
// The frame loop: runFrame runs once per displayed frame on the interface thread. It supervises the
// engine, keeps the inputs' sources open, draws the interface, presents and paces the frame, recovers a
// lost graphics device, and ends with the project's upkeep and the decision to close.
//
// One frame, in this order (phase: where its body lives; "host" phases run the steps that features
// installed with the feature host, app/host/host.h, in install order; an empty phase is skipped):
//    1 engine events (poll; a monitor picture first waits a moment   engine_supervision.cpp
//      for its partner of the same engine tick)
//    2 (Bible voice follow)                                        host EngineEvents
//    3 splash progress, first show of the window, first-run pages  frame.cpp; host splash
//    4 engine exit, restart and start handshake                    engine_supervision.cpp
//  5-8 screen outputs, virtual camera (NDI, card output)           host Outputs
//    9 fit mode and the GPU adapter                                engine_supervision.cpp
//   10 the inputs' engine sources, Mix takes, composites, tabs,    input_upkeep.cpp; host Inputs
//      capture events and sweep
//11-12 playlists (then the programme schedule)                     host Playout
//13-14 breaks, clip players and source events (squeezebacks)     host Breaks
//   15 sound devices, plug-ins, mix, levels                        host Sound
//   16 interface: preview slots, scale, new frame, pictures,       interface_phase.cpp,
//      language, theme, main view, toasts, tours, pages, test-     pages_step.cpp; host
//      copy answers, prompt, banner, render                        InterfacePictures, mainView,
//                                                                  Toasts, Tour, BeforePages, Pages,
//                                                                  prompt
//   17 draw, readback renders, present, pacing, timing log         present.cpp; host Readback
//   18 modal frames end here
//   19 graphics device loss                                        present.cpp; host DeviceLost/Remade
//   20 notice actions ("gpu-safe" here), toasts, handed files,     present.cpp, frame.cpp; host Notices
//      desktop notifications
//   21 recording                                                   host Recording
//22-23 (input triggers and MIDI)                                   host Triggers
//   24 web remote, Go Live, replays, recordings' engine events     host LiveServices
//   25 view settings, window-edge requests, page requests (host    frame.cpp; host EdgeRequests;
//      request keys), project requests, file dialogs, dropped      requests.cpp, add_inputs.cpp,
//      files, T-bar, stinger and take commands, then per-input     take_path.cpp; host Requests
//      requests, cameras, effects
//   26 switcher settings; renderer, graphics data                  host BeforeSwitcher; switcher_sync.cpp;
//                                                                  host Renderer
//   27 project upkeep, native dialogs, closing                     frame_end.cpp; host NativeDialogs
//
// The frame owns none of the objects it works on: the program entry builds them, hands them over in a
// FrameContext for the whole run, and keeps them alive until the loop has ended (FrameState is the
// frame's own memory between frames).
#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/engine_pictures/engine_pictures.h"
#include "app/frame/input_upkeep.h"
#include "app/frame/pacing.h"
#include "app/frame/requests.h"
#include "app/host/frame_view.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_inputs.h"
#include "app/shell/video_format.h"
#include "app/session/engine_client/engine_client.h"
#include "app/ui/kit/theme_settings.h"
#include "sys/clock.h"

namespace tavonel {

class EngineClient;
class MainWindow;
class SdlPageWindows;
class RepeatFailureMarker;
struct AppState;
struct ImageTexture;
struct ProjectHost;
struct Settings;
namespace platform {
struct FileDrop;
}
namespace host {
class FeatureHost;
enum class Lifecycle : int;
enum class Phase : int;
}

struct Frame;

// The references the entry hands to the frame for the whole run.
struct FrameContext {
  MainWindow& window;
  platform::FileDrop& drop;
  Settings& settings;
  AppState& app;
  ProjectHost& project;
  EngineClient& engine;
  RepeatFailureMarker& safeMode;
  BrandingTextures branding;
  sys::Clock& clock;
  const FrameSetup& setup;
  host::FeatureHost& host;
  std::vector<std::string>& pendingOpen;  // files to open: named at start (templates) or handed over
  SdlPageWindows& pageWindows;            // the pages' own windows beside the main one
};

// Engine supervision: the restart policy and what was sent to the current engine process.
struct EngineSupervision {
  bool handshakeDone = false;
  bool restartPending = false;
  int restartTries = 0;
  double restartAt = 0;                // interface seconds; 0: none scheduled
  std::deque<double> restartHistory;   // times of start attempts, oldest first
  bool quietRestart = false;
  bool gpuAdapterLogged = false;
  std::string lastFitMode;
  bool decodeSafeMode = false;         // the engine's decode environment was last set with safe mode on
  uint64_t ticksHeard = 0;             // the running engine's clock ticks heard so far (0: none yet)
  double tickHeardAt = 0;              // interface seconds when the count last moved
  bool notResponding = false;          // told the operator it does not tick
};

// The frame's clock marks and the 10 s summary of frame periods.
struct FrameTiming {
  using Instant = sys::Instant;
  Instant markA{}, markB{}, markC{}, markD{}, markE{};
  std::vector<double> periods;  // ms
  double worst = 0;
  double worstParts[5] = {0, 0, 0, 0, 0};  // switcher, ui+render, present, windows, other
  bool hasPeriodMark = false;
  Instant lastPeriodMark{};
  bool timingLogStarted = false;
  Instant lastTimingLog{};
  bool paced = false;
  Instant lastFrameEnd{};
  // Pacing to what moves: a frame whose picture changed with no event and no engine news behind it
  // (an animation) keeps the full rate; otherwise the next frame waits for news, at most one engine frame.
  bool waitForNews = false;
  uint64_t lastSeen = 0;       // the last frame's picture signature, drawn or not
  uint64_t lastEvents = 0;     // the window's events handled, at the last frame
  uint64_t lastWakes = 0;      // the window's wakes taken (engine news), at the last frame
  Instant lastInput{};         // when the last event came; the full rate holds for a moment after it
  bool pictureShown = false;  // the window shows a picture drawn by the frame
  uint64_t lastPicture = 0;   // its signature
  uint64_t lastUploads = 0;   // the window's texture uploads when it was drawn
  uint64_t lastUnplaced = 0;  // uploads into textures nobody named, when it was drawn
  int drawn = 0;              // frames drawn since the last timing line
  ProgramStrain strain;       // whether the window gives way to Program's late ticks
};

// What the frame keeps between frames.
struct FrameState {
  sys::Instant start{};
  bool started = false;
  double t = 0;  // the interface clock: seconds since the first frame, read once at the top of a frame
  bool splashDone = false;
  bool firstRunChecked = false;
  std::string pendingPage;  // the page a first run or the test aid asks for, until pages exist
  EngineSupervision engine;
  std::vector<std::string> openedSources;  // engine sources asked open; emptied at every engine start
  std::vector<SourceEvent> sourceEvents;   // the engine's source events of this frame (opened, ended)
  std::vector<nlohmann::json> outputEvents;  // the engine's output events, taken before the live services
  RequestsMemory requests;                 // takes, stingers, the engine's Program and Preview
  SourceOpening sourceOpening;             // how sources are opened (made on the first frame)
  InputUpkeep inputs;                      // composites sent, Mix takes, tabs, captures (phase 10)
  ui::kit::ThemeSettings lastTheme;
  bool themeApplied = false;
  double testAnswerSince = -1;
  bool questionLogged = false;  // the question on screen is in the log
  double shownAt = -1;
  std::string appliedLanguage;  // the interface language loaded (the entry loads the first before the frame)
  bool allPagesOpened = false;  // TAVONEL_OPEN_WINDOW "all" was served       // when the main window first showed (the crash test aid counts from it)
  FrameTiming timing;
  std::string noticeAction;  // the notice button pressed this frame ("gpu-safe"), taken after the present
  bool quit = false;         // set anywhere: the window closes at the end of this frame
  bool redraw = false;       // set by a phase that changed the pixels of a still picture
  uint64_t frames = 0;
  // Program, Preview and the inputs' thumbnails as textures, taken from the engine each frame before
  // the interface draws (the main view, the web remote and every page read them through picture()).
  EnginePictures pictures;
  std::set<std::string> registeredSources;  // the inputs' thumbnails in the picture registry, by name
};

struct Frame {
  FrameContext c;
  FrameState s;
};

// The view the features' steps read, for this frame.
host::FrameView frameView(Frame& frame);

// The steps the features installed for `phase`, and the hooks for `when`, with the frame as it stands.
void runPhase(Frame& frame, host::Phase phase);
void runLifecycle(Frame& frame, host::Lifecycle when);

// 0 to go on; 1 when the graphics device could not be made again (the program then ends).
int runFrame(Frame& frame, bool modal);

// Seconds on the interface clock now.
double interfaceSeconds(const Frame& frame);

namespace ui {
class PageHost;
}
// The page the first frame after the splash opens by itself: "language" until a language is chosen, then
// "syscheck" until a profile is applied ("systemCheck" set; false asks for nothing) - but only while this
// build has a system check page of its own, so a placeholder does not greet every start. Empty: none.
std::string firstRunPage(const nlohmann::json& settings, const ui::PageHost& pages);

}  // namespace tavonel
