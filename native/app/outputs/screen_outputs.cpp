/*
 * Keeps the screen outputs in step with the settings, frame by frame. runScreenOutputsStep
 * collects SDL's displays, the keyboard and the engine's reports into a ScreenOutputsIO, and
 * runScreenOutputs works on that and on the memory kept between frames. It first switches off what
 * was closed, then resolves the records into plans, handles Escape and the covering notice, and
 * last sends the engine the difference between the plans and openDisplays. After Escape switches
 * something off the plans are resolved again, because the engine's windows and the interface's own
 * both follow m.plans.
 */
#include "app/outputs/screen_outputs.h"

#include <SDL.h>

#include "app/host/frame_view.h"
#include "app/session/app_state.h"
#include "app/window/main_window.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/window/main_window.h"

namespace tavonel {

namespace {

using platform::ScreenOutputPlan;

// Returns a reference into the settings, replacing a missing or non-array member with an empty
// array, so callers can edit the records in place.
nlohmann::json& outputsOf(nlohmann::json& settings) {
  nlohmann::json& outputs = settings["outputs"];
  if (!outputs.is_array()) outputs = nlohmann::json::array();
  return outputs;
}

std::string nameOf(const nlohmann::json& o) {
  const auto it = o.find("name");
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string("Output");
}

// Switches off every enabled record whose id is in `ids`, logging each with `why`; true when any was.
bool switchOff(nlohmann::json& settings, const std::set<std::string>& ids, const std::string& why) {
  bool any = false;
  for (nlohmann::json& o : outputsOf(settings)) {
    if (!o.is_object()) continue;
    const auto id = o.find("id");
    const auto enabled = o.find("enabled");
    if (id == o.end() || !id->is_string() || !ids.count(id->get<std::string>())) continue;
    if (enabled == o.end() || !enabled->is_boolean() || !enabled->get<bool>()) continue;
    o["enabled"] = false;
    logInfo("screen output \"" + nameOf(o) + "\" " + why + ": switched off");
    any = true;
  }
  return any;
}

std::vector<ScreenOutputPlan> resolve(const ScreenOutputsMemory& m, nlohmann::json& settings) {
  return platform::resolveScreenOutputs(outputsOf(settings), m.displays);
}

void refreshDisplays(ScreenOutputsMemory& m, ScreenOutputsIO& io) {
  if (io.listDisplays) m.displays = io.listDisplays();
  m.lastDisplayRefresh = io.t;
  m.displaysListed = true;
}

void keepEngineWindows(ScreenOutputsMemory& m, ScreenOutputsIO& io) {
  std::map<std::string, const ScreenOutputPlan*> wanted;
  for (const ScreenOutputPlan& p : m.plans)
    if (p.engineDrawn) wanted[p.key] = &p;
  // Closes come before opens: an output whose description changed is erased here and then opened
  // afresh below under the same key. An unchanged one is left alone, so the engine gets no command
  // for it.
  for (auto it = m.openDisplays.begin(); it != m.openDisplays.end();) {
    const auto w = wanted.find(it->first);
    if (w != wanted.end() && platform::planDescription(*w->second) == it->second) {
      ++it;
      continue;
    }
    io.send(cmdDisplayClose(it->first));
    logInfo("screen output " + it->first + " closed");
    it = m.openDisplays.erase(it);
  }
  for (const auto& [key, p] : wanted) {
    if (m.openDisplays.count(key)) continue;
    const std::string description = platform::planDescription(*p);
    io.send(cmdDisplayOpen(key, p->rect.x, p->rect.y, p->rect.width, p->rect.height, p->source == "preview"));
    logInfo("screen output " + key + ": " + p->source + " on display " + std::to_string(p->display) + " (" +
            description.substr(0, description.find('|')) + "), drawn by the engine");
    m.openDisplays[key] = description;
  }
}

}  // namespace

void runScreenOutputs(ScreenOutputsMemory& m, ScreenOutputsIO& io) {
  // The output records are read with defaults: a member of the wrong type counts as empty.
  outputsOf(io.settings);
  if (!io.settings["ndiOutputs"].is_array()) io.settings["ndiOutputs"] = nlohmann::json::array();
  if (!io.settings["decklink"].is_object()) io.settings["decklink"] = nlohmann::json::object();

  // The first run lists the displays at once; later runs wait until more than 2 seconds have
  // passed: listed at 10.0, not again at 12.0, but at 12.1.
  if (!m.displaysListed || io.t - m.lastDisplayRefresh > 2.0) refreshDisplays(m, io);

  // Windows the operator closed on the engine's side stay off until switched on again.
  std::set<std::string> closed;
  for (const std::string& key : io.closedByEngine) {
    // The engine only reports the key; its window stays until it is told to close it, and an output
    // switched off must not leave a picture covering the screen.
    if (m.openDisplays.erase(key) && io.engineReady && io.send) io.send(cmdDisplayClose(key));
    // The part of the key before the first '|' is the record's id, so "a|1" gives "a"; a key
    // without one is taken whole.
    closed.insert(key.substr(0, key.find('|')));
  }
  if (!closed.empty() && switchOff(io.settings, closed, "closed with Escape") && io.save) io.save();

  // Resolved after the switch-offs, so a window just closed is missing from the plans and
  // keepEngineWindows does not open it again.
  m.plans = resolve(m, io.settings);

  // True in the first frame of a press; holding the key down does not switch off another output
  // that comes up later.
  const bool pressed = io.escapeDown && !m.escapeHeld;
  m.escapeHeld = io.escapeDown;
  if (pressed && io.foregroundMonitor) {
    std::set<std::string> covering;
    for (const ScreenOutputPlan& p : m.plans)
      if (p.fullscreen && platform::displayCentreInRect(p.rect, *io.foregroundMonitor)) covering.insert(p.id);
    if (!covering.empty()) {
      switchOff(io.settings, covering, "closed with Escape (it covered the screen)");
      if (io.save) io.save();
      m.plans = resolve(m, io.settings);
      postNotice(io.notices, "", 0, "Output switched off. Switch it on again in Outputs.", "", 4);
    }
  }

  // Compared with the last frame's set, so the notice comes when an output starts covering the
  // main window, and again if it leaves and returns. With no known monitor the set ends up empty.
  std::set<std::string> covering;
  if (io.mainMonitor)
    for (const ScreenOutputPlan& p : m.plans)
      if (p.fullscreen && platform::displayCentreInRect(p.rect, *io.mainMonitor)) {
        covering.insert(p.key);
        if (!m.coveringLastFrame.count(p.key))
          postNotice(io.notices, "", 0, "\"" + p.name + "\" is full screen over Tavonel. Press Esc to close it.", "", 8);
      }
  m.coveringLastFrame = std::move(covering);

  if (io.engineReady && io.send) keepEngineWindows(m, io);
}

void closeScreenOutputs(ScreenOutputsMemory& m, nlohmann::json& settings, const std::vector<std::string>& ids,
                        const std::function<bool()>& save) {
  if (ids.empty() || !settings.is_object()) return;
  if (switchOff(settings, std::set<std::string>(ids.begin(), ids.end()), "closed") && save) save();
  m.plans = resolve(m, settings);
}

bool windowMonitorRect(SDL_Window* window, platform::Rect& rect) {
  if (!window) return false;
  // The display under the window's centre, else the nearest one.
  const int index = SDL_GetWindowDisplayIndex(window);
  SDL_Rect r;
  if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return false;
  rect = {r.x, r.y, r.w, r.h};
  return true;
}

namespace {

std::optional<platform::Rect> monitorOf(SDL_Window* w) {
  platform::Rect r;
  if (!windowMonitorRect(w, r)) return std::nullopt;
  return r;
}

std::vector<platform::DisplayInfo> listSdlDisplays(SDL_Window* main) {
  std::vector<platform::DisplayInfo> list;
  const int mainIndex = main ? SDL_GetWindowDisplayIndex(main) : -1;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    // A display that cannot be read is left out, but the others keep their numbers: with index 1
    // unreadable out of three, the list holds 1 and 3.
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    list.push_back({i + 1, {r.x, r.y, r.w, r.h}, i == mainIndex});
  }
  return list;
}

}  // namespace

void runScreenOutputsStep(ScreenOutputsMemory& m, host::FrameView& f) {
  SDL_Window* main = static_cast<SDL_Window*>(f.window.sdlWindow());
  // Null when none of this program's windows has the keyboard; Escape then does not count, and the
  // main window's monitor stands in for the focused one's.
  SDL_Window* focused = SDL_GetKeyboardFocus();
  int keys = 0;
  const Uint8* state = SDL_GetKeyboardState(&keys);
  Settings& settings = f.settings;
  EngineClient& engine = f.engine;
  // The values follow the field order of ScreenOutputsIO, which this initialiser relies on.
  ScreenOutputsIO io{settings.document,
                     [&settings] { return settings.save(); },
                     engine.isReady() && f.engineHandshakeDone,
                     [&engine](const nlohmann::json& c) { engine.send(c); },
                     engine.takeClosedDisplays(),
                     [main] { return listSdlDisplays(main); },
                     state && SDL_SCANCODE_ESCAPE < keys && state[SDL_SCANCODE_ESCAPE] != 0 && focused != nullptr,
                     monitorOf(focused ? focused : main),
                     monitorOf(main),
                     f.app.notices,
                     f.t};
  // A null document is skipped too, since runScreenOutputs would otherwise turn it into an object
  // holding default members.
  if (!settings.document.is_object()) return;
  runScreenOutputs(m, io);
}

}  // namespace tavonel
