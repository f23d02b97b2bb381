#pragma once
// Page requests and what follows them each frame after the present, in this order:
//   dispatchPageRequest   every page-request text asked for since the last frame's, in the order
//                         asked, handed to the feature host: the handler of the longest key that
//                         fits, else a page of that id (what a handler asks waits for the next frame)
//   installPageRequests   the request keys that belong to no feature: tours, web addresses and folders,
//                         the picture picker, the media-file dialog, the web-page window (each
//                         feature registers its own)
//   runProjectStep        project answers and file dialogs; a project to open while no project prompt
//                         waits; the drop test aid; dropped files become inputs
//   serveProjectRequest   new, open, save, undo, remove-input, delete-graphic and input-settings asks,
//                         each in its turn at the request phase, while no project prompt waits
//   take path             T-bar, stinger and take commands (take_path.h)
// runRequestSteps runs the three in that order; the switcher settings follow later in the frame.
//
// Test aid: TAVONEL_DROP_TEST ("path|path|...") is dropped once, 8 s into the run, as if from the desktop.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/services/take_path/take_path.h"

namespace tavonel {

struct AppState;
struct ProjectHost;
struct ProjectRequest;
struct Settings;
namespace platform {
struct FileDrop;
}
namespace host {
class FeatureHost;
struct FrameView;
}

// Dropped files are taken while fewer than this many inputs exist.
inline constexpr size_t kMaxInputs = 64;

struct RequestsMemory {
  TakeMemory take;
  SwitcherMemory switcher;
  bool dropTestDone = false;
  double lastMonitorCount = -1e9;
};

struct RequestStep {
  AppState& app;
  Settings& settings;
  ProjectHost& project;
  platform::FileDrop& drop;
  EngineView& engine;
  host::FrameView& view;
  RequestsMemory& memory;
  double now = 0;                       // the interface clock, seconds
  std::function<int()> monitors;        // the system's monitor count; unset: 1
  std::string dropTest;                 // TAVONEL_DROP_TEST as read at start
  ClipTransport clips = mediaClipTransport();
};

void dispatchPageRequest(host::FrameView& view);
void installPageRequests(host::FeatureHost& host);
void serveProjectRequest(ProjectHost& project, const ProjectRequest& r, host::FrameView& view);
void runProjectStep(RequestStep& step);
// One drop: regular files of a known media kind become inputs (64 at most in all), Preview goes to the
// last one added, refused names are told in one notice.
void addDroppedFiles(AppState& app, const std::vector<std::string>& paths);
void runRequestSteps(RequestStep& step);

}  // namespace tavonel
