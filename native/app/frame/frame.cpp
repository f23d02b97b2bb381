// The frame function: the phase order of one frame (see frame.h) and the small steps that belong to no
// other file: first show of the window, first-run pages, the inputs' sources, handed-over files.
#include "app/frame/frame.h"

#include <SDL.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "app/frame/bar_requests.h"
#include "app/frame/engine_supervision.h"
#include "app/frame/frame_end.h"
#include "app/frame/interface_phase.h"
#include "app/frame/interface_requests.h"
#include "app/frame/present.h"
#include "app/frame/screen_outputs.h"
#include "app/frame/switcher_sync.h"
#include "app/mainwindow/scopes.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/shell/safe_mode.h"
#include "app/window/file_drop.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"

namespace tavonel {

namespace {

void run(const FrameServices::Step& step, Frame& f) {
  if (step) step(f);
}

// The side panel's width and fold and the monitors' overlays, as the settings keep them; read once, on
// the first frame.
void loadViewSettings(FrameContext& c) {
  const nlohmann::json& d = c.settings.document;
  if (!d.is_object()) return;
  const auto width = d.find("baySideWidth");
  if (width != d.end() && width->is_number())
    c.app.baySideWidth = static_cast<int32_t>(std::clamp(width->get<double>(), 0.0, 10000.0));
  const auto hidden = d.find("baySideHidden");
  if (hidden != d.end() && hidden->is_boolean()) c.app.baySideHidden = hidden->get<bool>();
  const auto overlays = d.find("monitorOverlays");
  const nlohmann::json& saved = overlays != d.end() ? *overlays : nlohmann::json();
  c.app.monitorOverlays["pvw"] = ui::readMonitorOverlay(saved, "pvw", false);
  c.app.monitorOverlays["portrait"] = ui::readMonitorOverlay(saved, "portrait", true);
}

// Phase 25: what the switcher view asked of the settings this frame (its project requests go through
// the project step of the requests).
void takeViewRequests(FrameContext& c) {
  AppState& app = c.app;
  if (std::exchange(app.viewSettingsDirty, false) && c.settings.document.is_object()) {
    c.settings.document["baySideWidth"] = app.baySideWidth;
    c.settings.document["baySideHidden"] = app.baySideHidden;
    nlohmann::json& overlays = c.settings.document["monitorOverlays"];
    if (!overlays.is_object()) overlays = nlohmann::json::object();
    for (const auto& [key, overlay] : app.monitorOverlays) overlays[key] = ui::monitorOverlayJson(overlay);
    c.settings.save();
  }
}

// Phase 3. The main window shows once the splash has closed (at once when there is none).
void showAndFirstRun(Frame& f) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  if (!s.splashDone && c.services.splash && c.services.splash(f)) return;
  s.splashDone = true;
  if (!c.window.wasShown()) c.window.show();
  if (s.firstRunChecked) return;
  s.firstRunChecked = true;
  const nlohmann::json& d = c.settings.document;
  const auto language = d.is_object() ? d.find("language") : d.end();
  const auto check = d.is_object() ? d.find("systemCheck") : d.end();
  if (!d.is_object() || language == d.end() || !language->is_string() || language->get_ref<const std::string&>().empty())
    s.pendingPage = "language";
  else if (check == d.end() || check->is_null())
    s.pendingPage = "syscheck";
  if (!c.setup.openPage.empty() && c.setup.openPage != "all") s.pendingPage = c.setup.openPage;
  // The page asked for goes the way of every page request; "all" is the pages seam's to open.
  if (!s.pendingPage.empty()) c.app.pendingRequest = std::exchange(s.pendingPage, std::string());
}

SupervisedEngine supervised(Frame& f) {
  FrameContext& c = f.c;
  SupervisedEngine e{c.engine, c.app, c.setup.enginePath, c.setup.format, c.safeMode.active, {}, {}};
  e.engineStopped = [&f](const std::string& reason) {
    if (f.c.services.engineStopped) f.c.services.engineStopped(f, reason);
  };
  e.forgetEngineState = [&f] {
    f.s.openedSources.clear();
    f.s.inputs.composites.lastSent.clear();
    f.s.requests.switcher.forget();
    f.s.screens.openDisplays.clear();
    if (f.c.services.forgetEngineState) f.c.services.forgetEngineState(f);
  };
  return e;
}

// Phase 20: paths a second start handed over wait on the pending-open list.
void takeHandedFiles(Frame& f) {
  for (auto& path : f.c.window.takeReceivedPaths()) {
    f.c.window.bringToFront();
    if (path.empty()) continue;
    logInfo("file handed over by another start: " + path);
    f.c.pendingOpen.push_back(std::move(path));
  }
}

EngineView engineView(Frame& f) {
  EngineClient* engine = &f.c.engine;
  EngineView v;
  v.ready = engine->isReady();
  v.send = [engine](const nlohmann::json& command) { engine->send(command); };
  v.sourceDuration = [engine](const std::string& id) { return engine->sourceDuration(id); };
  for (const SourceEvent& e : f.s.sourceEvents)
    if (e.what == "opened") v.openedThisFrame.push_back(e.id);
  v.ffmpeg = f.c.setup.ffmpegPath;
  return v;
}

// Phase 25: page requests, project requests and drops, then the T-bar and the takes.
void serveRequests(Frame& f) {
  EngineView engine = engineView(f);
  RequestStep step{f.c.app, f.c.settings, f.c.project, f.c.drop, engine, f.c.services.requestHooks, f.s.requests, f.s.t,
                   [] { return SDL_GetNumVideoDisplays(); }, f.c.setup.dropTest};
  if (f.c.services.clipPlayer) step.clips = mediaClipTransport(f.c.services.clipPlayer);
  runRequestSteps(step);
}

// Phase 26: what the engine's switcher shows, kept in step with ours.
void keepSwitcher(Frame& f) {
  if (f.c.services.renderer) keepPreviewedGraphic(f.c.app, f.s.requests.switcher);
  EngineView engine = engineView(f);
  syncSwitcher(f.c.app, f.s.requests.switcher, engine, f.s.t);
}

}  // namespace

double interfaceSeconds(const Frame& f) {
  if (!f.s.started) return 0;
  return std::chrono::duration<double>(f.c.clock.now() - f.s.start).count();
}

int runFrame(Frame& f, bool modal) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  FrameServices& sv = c.services;
  if (!s.started) {
    s.started = true;
    s.start = c.clock.now();
  }
  s.t = interfaceSeconds(f);
  if (++s.frames == 1) loadViewSettings(c);

  c.engine.poll();                                               //  1
  s.sourceEvents = c.engine.takeSourceEvents();
  run(sv.bibleVoice, f);                                         //  2
  showAndFirstRun(f);                                            //  3
  SupervisedEngine engine = supervised(f);                       //  4
  superviseEngine(s.engine, engine, s.t);
  runScreenOutputsStep(f);                                       //  5
  run(sv.outputs, f);                                            //  6-8
  keepEngineSettings(s.engine, c.engine, c.settings.document);   //  9
  runInputUpkeep(f);                                             // 10
  run(sv.inputHousekeeping, f);
  run(sv.playout, f);                                            // 11-14
  run(sv.sound, f);                                              // 15
  runInterfacePhase(f, modal);                                   // 16
  drawAndPresent(f);                                             // 17
  if (modal) return 0;                                           // 18
  if (c.window.takeDeviceLost()) return recoverLostDevice(f);    // 19
  if (!c.app.noticeAction.empty()) s.noticeAction = std::exchange(c.app.noticeAction, std::string());
  takeNoticeActions(f);                                          // 20
  takeToastActions(c.app, s.noticeAction);
  takeHandedFiles(f);
  takeHandedFile(c.app, c.pendingOpen);
  run(sv.notices, f);
  s.noticeAction.clear();  // a button nobody acts on yet is not pressed again next frame
  run(sv.recording, f);                                          // 21
  run(sv.triggers, f);                                           // 22-23
  run(sv.liveServices, f);                                       // 24
  takeViewRequests(c);                                           // 25
  serveBarRequests(c.app, c.settings, f.s.screens.displays);
  serveRequests(f);
  run(sv.requests, f);
  keepSwitcher(f);                                               // 26
  run(sv.renderer, f);
  endFrame(f);                                                   // 27
  clearInterfaceRequests(c.app);
  return 0;
}

}  // namespace tavonel
