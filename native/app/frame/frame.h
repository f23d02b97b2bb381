#pragma once
// The frame loop: runFrame runs once per displayed frame on the interface thread. It supervises the
// engine, keeps the inputs' sources open, draws the interface, presents and paces the frame, recovers a
// lost graphics device, and ends with the project's upkeep and the decision to close.
//
// One frame, in this order (phase: where its body lives; "seam" phases call FrameServices, which the
// parts of the program that own that work fill; an empty seam is skipped):
//    1 engine events (poll)                                        engine_supervision.cpp
//    2 Bible voice follow                                          seam bibleVoice
//    3 splash progress, first show of the window, first-run pages  frame.cpp
//    4 engine exit, restart and start handshake                    engine_supervision.cpp
//  5-8 screen outputs, NDI, virtual camera, DeckLink               seam outputs
//    9 fit mode and the GPU adapter                                engine_supervision.cpp
//   10 the inputs' engine sources, Mix takes, composites, tabs,    input_upkeep.cpp;
//      capture events and sweep                                    seam inputHousekeeping
//11-14 playlists, schedule, breaks, squeezebacks                   seam playout
//   15 capture fallbacks, sound devices, plug-ins, mix, levels     seam sound
//   16 interface: preview slots, scale, new frame, theme, main     interface_phase.cpp; seams
//      view, pages, test-copy answers, prompt, banner, render      interfacePictures, mainView, pages, prompt
//   17 draw, readback renders, present, pacing, timing log         present.cpp; seam readbackRenders
//   18 modal frames end here
//   19 graphics device loss                                        present.cpp
//   20 notice actions ("gpu-safe" here), toasts, handed files      present.cpp; seam notices
//   21 recording                                                   seam recording
//22-23 input triggers and MIDI                                     seam triggers
//   24 web remote, highlights, portrait, Go Live, screenshots ...  seam liveServices
//   25 page requests and actions, project requests, file dialogs,  requests.cpp, add_inputs.cpp,
//      dropped files, T-bar, stinger and take commands             take_path.cpp; seam requests
//   26 switcher settings; renderer, graphics, calls, updates ...   switcher_sync.cpp; seam renderer
//   27 project upkeep, native dialogs, closing                     frame_end.cpp; seam nativeDialogs
//
// The frame owns none of the objects it works on: the program entry builds them, hands them over in a
// FrameContext for the whole run, and keeps them alive until the loop has ended (FrameState is the
// frame's own memory between frames).
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/engine_pictures.h"
#include "app/frame/input_upkeep.h"
#include "app/frame/requests.h"
#include "app/frame/scope_feed.h"
#include "app/frame/screen_outputs.h"
#include "app/session/capture_builders.h"
#include "app/session/engine_inputs.h"
#include "app/shell/video_format.h"
#include "app/session/engine_client/engine_client.h"
#include "app/ui/kit/theme_settings.h"
#include "sys/clock.h"

namespace tavonel {

class EngineClient;
class MainWindow;
class RepeatFailureMarker;
struct AppState;
struct ImageTexture;
struct ProjectHost;
struct Settings;
namespace platform {
struct FileDrop;
}
namespace player {
struct PlayerIO;
}
namespace ui {
struct MonitorPictures;
}

struct Frame;

// Values the entry settles at start and the frame only reads.
struct FrameSetup {
  std::string version;          // shown beside the wordmark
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
  std::string openPage;         // TAVONEL_OPEN_WINDOW: a page id, or "all"
  std::string dropTest;         // TAVONEL_DROP_TEST: files dropped once, 8 s into the run
};

// The branding pictures on the device (made again after a device loss).
struct BrandingTextures {
  ImageTexture& wordmark;       // title-bar wordmark
  ImageTexture& wordmarkLight;  // its light-theme variant
  ImageTexture& mainLogo;
};

// Work of other parts of the program that runs inside the frame. Each is filled by the part that owns
// it and called at its place in the phase order; an empty one is skipped.
struct FrameServices {
  using Step = std::function<void(Frame&)>;
  // 3 splash progress; true while the splash still shows (the main window waits for it to close)
  std::function<bool(Frame&)> splash;
  Step bibleVoice;          //  2 Bible show and voice follow
  Step outputs;             //  5-8 screen outputs, NDI, virtual camera, DeckLink output
  Step inputHousekeeping;   // 10 Mix takes, composites, input tabs, capture events and sweep
  Step playout;             // 11-14 playlists, schedule, breaks, squeezebacks
  Step sound;               // 15 capture fallbacks, sound devices, plug-ins, program mix, levels
  Step interfacePictures;   // 16 renderer pictures, scopes, input waveform, crop picture
  Step mainView;            // 16 replaces the switcher view (empty: the switcher view is drawn)
  // 16 the monitor pictures the switcher view draws, as interface textures (empty: placeholders)
  // (Program and Preview come from the frame's EnginePictures before the seam runs.)
  std::function<void(Frame&, ui::MonitorPictures&)> monitorPictures;
  // 16 the shortcut action whose chord is pressed this frame, or empty (empty seam: none)
  std::function<std::string(const AppState&)> pressedShortcut;
  Step toasts;              // 16 the toasts over the main view
  Step tour;                // 16 the guided tour
  Step pages;               // 16 screen-output windows and the open pages
  Step prompt;              // 16 the confirm prompt (a plain dialog until the main view's exists)
  Step readbackRenders;     // 17 pictures rendered for NDI and the virtual camera
  Step notices;             // 20 toasts, their actions, files handed over by a second start
  Step recording;           // 21 recorders, record toggle, ISO recording
  Step triggers;            // 22-23 input triggers and MIDI
  Step liveServices;        // 24 web remote, tally, highlights, portrait, system check, Go Live, replays
  Step requests;            // 25 after the takes: per-input requests, clips, faces, effects, replays ...
  RequestHooks requestHooks;  // 25 pages, dialogs and services the page requests reach
  player::PlayerIO* clipPlayer = nullptr;  // 25 media clips a take starts reopen through it
  Step renderer;            // 26 switcher settings, renderer, graphics data, captions, calls, updates
  Step nativeDialogs;       // 27 native dialog windows
  // The engine stopped, by itself or because the program stopped it: recorders and streams end with
  // this reason.
  std::function<void(Frame&, const std::string& reason)> engineStopped;
  // A new engine starts: every copy of what the previous one was sent is forgotten.
  Step forgetEngineState;
  // The graphics device is lost: what lives on it is released; on the new device it is made again.
  Step releaseDeviceObjects;
  Step remakeDeviceObjects;
  // The orderly shutdown before the engine stops: streams and recordings are ended.
  Step closing;
};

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
  FrameServices& services;
  std::vector<std::string>& pendingOpen;  // files to open: named at start (templates) or handed over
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
  bool pictureShown = false;  // the window shows a picture drawn by the frame
  uint64_t lastPicture = 0;   // its signature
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
  RequestsMemory requests;                 // takes, stingers, the engine's Program and Preview
  SourceOpening sourceOpening;             // how sources are opened (made on the first frame)
  InputUpkeep inputs;                      // composites sent, Mix takes, tabs, captures (phase 10)
  ScreenOutputsMemory screens;             // screen outputs and the engine windows they have open (phase 5)
  ui::kit::ThemeSettings lastTheme;
  bool themeApplied = false;
  double testAnswerSince = -1;
  FrameTiming timing;
  std::string noticeAction;  // the notice button pressed this frame ("gpu-safe"), taken after the present
  bool quit = false;         // set anywhere: the window closes at the end of this frame
  bool redraw = false;       // set by a phase that changed the pixels of a still picture
  uint64_t frames = 0;
  // Program, Preview and the inputs' thumbnails as textures, taken from the engine each frame before
  // the interface draws (the main view, the web remote and every page read them through picture()).
  EnginePictures pictures;
  ScopeFeed scopes;  // the Preview monitor's scope textures
};

struct Frame {
  FrameContext c;
  FrameState s;
};

// 0 to go on; 1 when the graphics device could not be made again (the program then ends).
int runFrame(Frame& frame, bool modal);

// Seconds on the interface clock now.
double interfaceSeconds(const Frame& frame);

}  // namespace tavonel
