// The frame function: the phase order of one frame (see frame.h) and the small steps that belong to no
// other file: first show of the window, first-run pages, the inputs' sources, handed-over files.
#include "app/frame/frame.h"

#include <SDL.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "app/frame/engine_supervision.h"
#include "app/frame/frame_end.h"
#include "app/frame/interface_phase.h"
#include "app/frame/interface_requests.h"
#include "app/frame/pages_step.h"
#include "app/frame/present.h"
#include "app/services/take_path/take_path.h"
#include "app/host/host.h"
#include "app/pages/registry.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/project_host/project_host.h"
#include "app/session/settings.h"
#include "app/shell/crash.h"
#include "app/shell/log.h"
#include "app/shell/safe_mode.h"
#include "app/shell/sysnotify.h"
#include "app/window/file_drop.h"
#include "app/window/main_window.h"
#include "app/window/pickers.h"

namespace tavonel {

namespace {

// Phase 3. The main window shows once the splash has closed (at once when there is none).
void showAndFirstRun(Frame& f) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  if (!s.splashDone && c.host.splash) {
    host::FrameView view = frameView(f);
    if (c.host.splash(view)) return;
  }
  s.splashDone = true;
  if (!c.window.wasShown()) c.window.show();
  if (s.firstRunChecked) return;
  s.firstRunChecked = true;
  s.pendingPage = firstRunPage(c.settings.document, c.host.pages());
  if (!c.setup.openPage.empty() && c.setup.openPage != "all") s.pendingPage = c.setup.openPage;
  // The page asked for goes the way of every page request; "all" is the pages seam's to open.
  if (!s.pendingPage.empty()) c.app.requests.open(std::exchange(s.pendingPage, std::string()));
}

}  // namespace

std::string firstRunPage(const nlohmann::json& d, const ui::PageHost& pages) {
  const auto language = d.is_object() ? d.find("language") : d.end();
  const auto check = d.is_object() ? d.find("systemCheck") : d.end();
  if (!d.is_object() || language == d.end() || !language->is_string() || language->get_ref<const std::string&>().empty())
    return "language";
  if ((check == d.end() || check->is_null()) && ui::hasOwnBody(pages, "syscheck")) return "syscheck";
  return {};
}

namespace {

SupervisedEngine supervised(Frame& f) {
  FrameContext& c = f.c;
  SupervisedEngine e{c.engine, c.app, c.setup.enginePath, c.setup.format, c.safeMode.active, {}, {}};
  e.engineStopped = [&f](const std::string& reason) {
    host::FrameView view = frameView(f);
    view.reason = reason;
    f.c.host.run(host::Lifecycle::EngineStopped, view);
  };
  e.forgetEngineState = [&f] {
    f.s.openedSources.clear();
    f.s.inputs.composites.lastSent.clear();
    f.s.requests.switcher.forget();
    host::FrameView view = frameView(f);
    f.c.host.run(host::Lifecycle::EngineStarting, view);
  };
  return e;
}

// Phase 20: the notices reach the desktop's notifications too; a pressed button there is served like the
// in-window one. The crash test aid crashes once the window has shown for 5 s.
void deliverNotices(Frame& f) {
  if (sysnotify::deliverNotices(f.c.app.notices, f.c.app.dismissedNotices, f.s.noticeAction)) f.c.window.bringToFront();
  takeNoticeActions(f);
}

void crashTest(Frame& f) {
  if (!f.c.setup.crashTest || !f.c.window.wasShown()) return;
  if (f.s.shownAt < 0) f.s.shownAt = f.s.t;
  if (f.s.t - f.s.shownAt > 5) forceAccessViolation();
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
void serveRequests(Frame& f, host::FrameView& view) {
  EngineView engine = engineView(f);
  RequestStep step{f.c.app, f.c.settings, f.c.project, f.c.drop, engine, view, f.s.requests, f.s.t,
                   [] { return SDL_GetNumVideoDisplays(); }, f.c.setup.dropTest};
  if (auto* clips = f.c.host.find<player::PlayerIO>()) step.clips = mediaClipTransport(clips);
  runRequestSteps(step);
}

// Phase 26: what the engine's switcher shows, kept in step with ours.
void keepSwitcher(Frame& f) {
  EngineView engine = engineView(f);
  syncSwitcher(f.c.app, f.s.requests.switcher, engine, f.s.t);
}

}  // namespace

host::FrameView frameView(Frame& f) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  host::FrameView v{c.host,      c.app,         c.settings,         c.engine,         c.clock,
                    c.window,    c.setup,       c.branding,         s.pictures,       s.sourceEvents,
                    s.requests.switcher,        s.noticeAction,     s.outputEvents};
  v.t = s.t;
  v.splashDone = s.splashDone;
  v.engineHandshakeDone = s.engine.handshakeDone;
  v.engineRestartPending = s.engine.restartPending;
  v.engineNotResponding = s.engine.notResponding;
  v.quit = &s.quit;
  return v;
}

void runPhase(Frame& f, host::Phase phase) {
  if (!f.c.host.hasSteps(phase)) return;
  host::FrameView view = frameView(f);
  f.c.host.run(phase, view);
}

void runLifecycle(Frame& f, host::Lifecycle when) {
  host::FrameView view = frameView(f);
  f.c.host.run(when, view);
}

double interfaceSeconds(const Frame& f) {
  if (!f.s.started) return 0;
  return std::chrono::duration<double>(f.c.clock.now() - f.s.start).count();
}

int runFrame(Frame& f, bool modal) {
  FrameContext& c = f.c;
  FrameState& s = f.s;
  if (!s.started) {
    s.started = true;
    s.start = c.clock.now();
  }
  s.t = interfaceSeconds(f);
  if (++s.frames == 1) {
    preparePages(f);
    // The engine's news wakes a frame that sleeps while nothing moves.
    c.engine.setWake(&MainWindow::wake);
  }
  // Steps see the frame as it stands when their phase comes.
  const auto run = [&f](host::Phase phase) { runPhase(f, phase); };

  // A monitor's new picture waits the moment its partner of the same engine tick takes, so the two are
  // drawn in one frame instead of one each.
  c.engine.awaitMonitorPair();
  c.engine.poll();                                               //  1
  s.sourceEvents = c.engine.takeSourceEvents();
  run(host::Phase::EngineEvents);                                //  2
  showAndFirstRun(f);                                            //  3
  SupervisedEngine engine = supervised(f);                       //  4
  superviseEngine(s.engine, engine, s.t);
  run(host::Phase::Outputs);                                     //  5-8
  keepEngineSettings(s.engine, c.engine, c.settings.document);   //  9
  runInputUpkeep(f);                                             // 10
  run(host::Phase::Inputs);
  run(host::Phase::Playout);                                     // 11-12
  run(host::Phase::Breaks);                                      // 13-14
  run(host::Phase::Sound);                                       // 15
  runInterfacePhase(f, modal);                                   // 16
  drawAndPresent(f, modal);                                      // 17
  if (modal) return 0;                                           // 18
  if (c.window.takeDeviceLost()) return recoverLostDevice(f);    // 19
  if (!c.app.noticeAction.empty()) s.noticeAction = std::exchange(c.app.noticeAction, std::string());
  takeNoticeActions(f);                                          // 20
  takeToastActions(c.app, s.noticeAction);
  takeHandedFiles(f);
  takeHandedFile(c.app, c.pendingOpen);
  deliverNotices(f);
  run(host::Phase::Notices);
  crashTest(f);
  s.noticeAction.clear();  // a button nobody acts on yet is not pressed again next frame
  run(host::Phase::Recording);                                   // 21
  run(host::Phase::Triggers);                                    // 22-23
  s.outputEvents = c.engine.takeOutputEvents();                  // 24
  run(host::Phase::LiveServices);
  s.outputEvents.clear();
  run(host::Phase::EdgeRequests);                                // 25
  {
    host::FrameView view = frameView(f);
    serveRequests(f, view);
  }
  run(host::Phase::Requests);
  run(host::Phase::BeforeSwitcher);                              // 26
  keepSwitcher(f);
  run(host::Phase::Renderer);
  endFrame(f);                                                   // 27
  clearInterfaceRequests(c.app);
  {
    host::FrameView view = frameView(f);
    c.host.endFrame(view);
  }
  return 0;
}

}  // namespace tavonel
