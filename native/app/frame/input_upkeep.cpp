/*
 * Once per frame, brings the inputs in line with what runs behind them: finished Mix takes, engine
 * sources, stored tabs, and the captures of cards, network receivers and cameras. Captures report
 * through events, which become fields of the input, chiefly `captureFormat`, and mostly a new
 * `sourceId`, so the input counts as a different source. The sources are refreshed before the
 * events are applied, so such a change reaches them in the next frame. The sweep then compares the
 * running captures with the inputs, and the watch on Program reads the status text last.
 */
#include "app/frame/input_upkeep.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "app/frame/frame.h"
#include "app/host/host.h"
#include "app/platform/capture/camera_list.h"
#include "app/platform/capture/capture_inputs.h"
#include "app/platform/capture/card_probe.h"
#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/session_doc.h"
#include "app/session/settings.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"
#include "sys/clock.h"

namespace tavonel {

using nlohmann::json;

// A take is due once its duration has passed: started at 10.0 with 0.5, it is completed in the
// first frame at 10.5 or later. The map is keyed by input id.
void completeMixTakes(AppState& app, std::map<std::string, MixTake>& takes, double now) {
  for (auto it = takes.begin(); it != takes.end();) {
    if (now - it->second.start < it->second.duration) {
      ++it;
      continue;
    }
    // An input removed during its take is no error: nothing is written, and the entry is still
    // erased below.
    const int32_t i = app.findInput(it->first);
    if (i >= 0) {
      json& settings = app.inputs[static_cast<size_t>(i)].settings;
      if (settings.is_object() && settings.contains("mix") && settings["mix"].is_object()) {
        json& mix = settings["mix"];
        // Preview must get the old program before the next line overwrites it: with A on program
        // and target B, the mix ends with B on program and A in preview.
        mix["preview"] = mix.contains("program") ? mix["program"] : json();
        mix["program"] = it->second.target;
      }
    }
    it = takes.erase(it);
  }
}

namespace {

void warnNotice(AppState& app, const std::string& title) {
  Notice n;
  n.level = 2;
  n.title = title;
  n.seconds = 6;
  postNotice(app.notices, std::move(n));
}

}  // namespace

// Replaces the tabs in memory with the stored ones. Damaged settings leave an empty list, and a
// tab without a text id is skipped while the others load.
void loadInputTabs(AppState& app, const json& settings) {
  app.inputTabs.clear();
  const auto tabs = settings.is_object() ? settings.find("inputTabs") : settings.end();
  if (settings.is_object() && tabs != settings.end() && tabs->is_array()) {
    for (const json& t : *tabs) {
      if (!t.is_object() || !t.contains("id") || !t["id"].is_string()) continue;
      InputTab tab;
      tab.id = t["id"].get<std::string>();
      tab.name = cutOnCharacter(jsonStringOr(t, "name", "Tab"), 40);
      tab.color = jsonStringOr(t, "color", "#14b8a6");
      if (auto items = t.find("items"); items != t.end() && items->is_array())
        for (const json& item : *items)
          if (item.is_string()) tab.items.push_back(item.get<std::string>());
      app.inputTabs.push_back(std::move(tab));
    }
  }
  // The stored active tab may name a tab that was not loaded; "all" is then chosen, so `activeTab`
  // always names something that exists.
  const std::string active = jsonStringOr(settings, "inputTabActive", "all");
  const bool known = std::any_of(app.inputTabs.begin(), app.inputTabs.end(), [&](const InputTab& t) { return t.id == active; });
  app.activeTab = known ? active : "all";
}

// Writes into the settings document only; true tells the caller to store it on disk. The change
// flag is cleared here, before that happens.
bool saveInputTabs(AppState& app, json& settings) {
  if (!app.inputTabsChanged) return false;
  app.inputTabsChanged = false;
  if (!settings.is_object()) settings = json::object();
  json tabs = json::array();
  for (const InputTab& t : app.inputTabs)
    tabs.push_back({{"id", t.id}, {"name", t.name}, {"color", t.color}, {"items", t.items}});
  settings["inputTabs"] = std::move(tabs);
  settings["inputTabActive"] = app.activeTab;
  return true;
}

// Builds ffmpeg input arguments. Options apply to the `-i` that follows them, so size and rate
// must stand before the video pipe. A format of 1920 by 1080 at 25/1 gives "-video_size 1920x1080
// -framerate 25/1".
std::string captureFormatArgs(const json& format) {
  const int w = jsonInt(format, "width", 0), h = jsonInt(format, "height", 0);
  // The divisor is held at 1 or more, so a stored 0 cannot produce a rate such as 30/0.
  const int n = jsonInt(format, "fpsN", 30), d = std::max(1, jsonInt(format, "fpsD", 1));
  std::string text = "-f rawvideo -pixel_format " + jsonStringOr(format, "pixelFormat", "uyvy422") + " -video_size " +
                     std::to_string(w) + "x" + std::to_string(h) + " -framerate " + std::to_string(n) + "/" +
                     std::to_string(d) + " -i " + jsonStr(format, "videoPipe");
  // Raw samples carry no header, so the sample format, rate and channel count are spelled out.
  // Without an audio pipe the video stays the only input.
  if (const std::string audio = jsonStr(format, "audioPipe"); !audio.empty())
    text += " -f s16le -ar 48000 -ac 2 -i " + audio;
  return text;
}

// Turns the events of one controller into input state. Events for an input that is gone are
// dropped. The three kinds differ mainly in what a failure means: another way of opening, a fresh
// start, or the end of the capture.
void applyCaptureEvents(AppState& app, CaptureKind kind, CaptureController& controller) {
  for (auto& [inputId, e] : controller.takeEvents()) {
    Input* in = app.inputById(inputId);
    if (!in || !e.is_object()) continue;
    const std::string event = jsonStr(e, "event");
    const std::string quoted = "\"" + in->name + "\"";
    // With a sound device of its own, the input's `hasAudio` does not depend on the capture and is
    // left alone in every branch below.
    const bool ownSound = !in->audioDevice.empty();
    if (kind == CaptureKind::Card) {
      if (event == "format") {
        logInfo("[decklink] " + quoted + " through the SDK: " + platform::captureFormatText(e));
        in->captureFormat = e;
        if (!ownSound) in->hasAudio = e.contains("audioPipe") && e["audioPipe"].is_string();
        in->sourceId = newSourceId();
      } else if (event == "fail" || event == "exit") {
        const std::string error = jsonStringOr(e, "error", "the SDK could not open it");
        logWarn("[decklink] " + in->name + ": " + error + "; using DirectShow.");
        controller.stop(inputId);
        // This mark, with the format cleared and a new source id, is what moves the input off the
        // SDK; the "error" case below leaves it unset, so the card's capture can be tried again.
        in->captureFailed = true;
        in->captureFormat = nullptr;
        if (!ownSound) in->hasAudio = false;
        in->sourceId = newSourceId();
      } else if (event == "error" || event == "warning") {
        logWarn("[decklink] " + in->name + ": " + jsonStr(e, event == "error" ? "error" : "message"));
        // A capture that could not follow the signal (its input left paused) or lost its pipes
        // would freeze the picture for good: it is ended and opened afresh at the signal's format.
        const std::string code = jsonStr(e, "code");
        if (event == "error" && (code == "E_MODE" || code == "E_PIPE")) {
          controller.stop(inputId);
          in->captureFormat = nullptr;
          in->sourceId = newSourceId();
        }
      } else if (event == "signal") {
        logInfo("[decklink] " + in->name + (jsonBool(e, "present", false) ? ": signal back" : ": no signal"));
      }
    } else if (kind == CaptureKind::Network) {
      if (event == "format") {
        logInfo("[ndi] " + quoted + ": " + captureFormatArgs(e));
        in->captureFormat = e;
        if (!ownSound) in->hasAudio = e.contains("audioPipe") && e["audioPipe"].is_string();
        in->audioOnly = jsonBool(e, "audioOnly", false);
        in->sourceId = newSourceId();
      } else if (event == "error") {
        const std::string error = jsonStr(e, "error");
        logWarn("[ndi] " + in->name + ": " + error);
        // A network error that is not fatal is only logged, and the capture goes on.
        if (jsonBool(e, "fatal", false)) {
          in->captureFailed = true;
          controller.stop(inputId);
          warnNotice(app, error);
        }
      }
    } else {
      if (event == "format") {
        logInfo("[mf] " + quoted + ": " + platform::captureFormatText(e));
        in->captureFormat = e;
        if (!ownSound) in->hasAudio = false;
        in->sourceId = newSourceId();
      } else if (event == "error") {
        const std::string error = jsonStr(e, "error");
        logWarn("[mf] " + in->name + ": " + error);
        // Any camera error ends the capture and renews the source. Only a fatal one also sets
        // `ownCaptureFailed` and tells the operator.
        controller.stop(inputId);
        in->captureFormat = nullptr;
        if (jsonBool(e, "fatal", false)) {
          in->ownCaptureFailed = true;
          warnNotice(app, error);
        }
        in->sourceId = newSourceId();
      }
    }
  }
}

// Two checks with different pace: a format that vanished from an input is looked for on each call,
// captures whose input is gone about once a second.
void sweepCaptures(AppState& app, InputUpkeep& u, const CaptureRoutes& routes, double now) {
  CaptureController* all[] = {routes.cards, routes.receivers, routes.cameras};
  for (const Input& in : app.inputs) {
    if (in.captureFormat.is_object()) {
      u.formattedInputs.insert(in.id);
      continue;
    }
    // Erasing yields 0 for an input that never had a format, so a capture still starting up is not
    // stopped here.
    if (!u.formattedInputs.erase(in.id)) continue;
    // A failure clears the format after stopping its capture; a capture still running lost its record.
    bool restarted = false;
    for (CaptureController* c : all)
      if (c && c->runsCaptureFor(in.id)) {
        c->stop(in.id);
        restarted = true;
      }
    if (restarted) logInfo("capture of \"" + in.name + "\" starts over: its input was read afresh");
  }
  // With the last sweep at 20.0, a call at 21.0 still returns and one at 21.1 sweeps.
  if (now - u.lastSweep <= 1.0) return;
  u.lastSweep = now;
  // Controllers are asked by id only, so the ids are noted while their inputs exist; afterwards
  // the list could no longer supply them.
  for (const Input& in : app.inputs)
    for (CaptureController* c : all)
      if (c && c->runsCaptureFor(in.id)) u.capturedInputs.insert(in.id);
  for (auto it = u.capturedInputs.begin(); it != u.capturedInputs.end();) {
    if (app.findInput(*it) >= 0) {
      ++it;
      continue;
    }
    // Forgotten here too, or the id would linger in the set after its input is gone.
    u.formattedInputs.erase(*it);
    for (CaptureController* c : all)
      if (c) c->stop(*it);
    it = u.capturedInputs.erase(it);
  }
}

namespace {

// The engine's sources follow the inputs once the engine is up, and the composites after them.
void keepSources(Frame& f, const CaptureRoutes& u) {
  FrameContext& c = f.c;
  SourceOpening& how = f.s.sourceOpening;
  // `send` doubles as the mark that the fixed part is set up, so this block runs once. The
  // callback keeps a plain pointer to the engine, which must outlive it.
  if (!how.send) {
    how.ffmpeg = c.setup.ffmpegPath;
    how.width = c.setup.format.width;
    how.height = c.setup.format.height;
    how.fpsNum = c.setup.format.fpsNum;
    how.fpsDen = c.setup.format.fpsDen;
    how.capture = c.setup.capture;
    EngineClient* engine = &c.engine;
    how.send = [engine](const nlohmann::json& command) { engine->send(command); };
    // The camera list is read again at most every 2 s, however many cameras wait for their node.
    how.cameras = [list = std::vector<platform::DeviceEntry>(), at = std::chrono::steady_clock::time_point()]() mutable {
      const auto now = sys::realClock().now();
      // The zero time point means the list was never read; the first call therefore reads it
      // whatever the clock says.
      if (at == std::chrono::steady_clock::time_point() || now - at > std::chrono::seconds(2)) {
        list = platform::listCameras();
        at = now;
      }
      return list;
    };
    how.cardSignal = [](const std::string& device, platform::CaptureMode& signal) {
      return platform::cardSignal(platform::cardProbeProgram(), device, signal);
    };
  }
  const double now = f.s.t;
  // Made anew each frame because it holds the time by value; built once, it would go on reporting
  // the first frame's time.
  how.fallbackCamera = [now](const std::string& name) {
    return useOwnCaptureForCamera(name, now, [] { return platform::listCameraNames(); });
  };
  // The hooks are set only when the route offers both the controller and the way to start it, so
  // "is it running" and "start it" come together.
  if (u.cameras && u.startCamera) {
    CaptureController* cameras = u.cameras;
    how.cameraCaptured = [cameras](const std::string& id) { return cameras->runsCaptureFor(id); };
    how.startCamera = u.startCamera;
  }
  if (u.cards && u.startCard && u.cardInputs) {
    CaptureController* cards = u.cards;
    how.cardCaptured = [cards](const std::string& id) { return cards->runsCaptureFor(id); };
    how.startCard = u.startCard;
    how.cardInputs = u.cardInputs;
  }
  if (u.receivers && u.startReceiver) {
    CaptureController* receivers = u.receivers;
    how.receiverRuns = [receivers](const std::string& id) { return receivers->runsCaptureFor(id); };
    how.startReceiver = u.startReceiver;
  }
  how.now = f.s.t;
  how.wallSeconds = static_cast<int64_t>(c.clock.wallMs() / 1000);
  refreshSources(c.app, f.s.openedSources, how);
  syncComposites(c.app, f.s.inputs.composites, f.s.t, how.send);
}

}  // namespace

// Tells the operator once per loss. `shown` keeps what was last told, and nothing happens until
// that text changes.
void watchProgramSource(AppState& app, std::string& shown) {
  const Input* in = app.programIndex >= 0 && static_cast<size_t>(app.programIndex) < app.inputs.size()
                        ? &app.inputs[static_cast<size_t>(app.programIndex)]
                        : nullptr;
  constexpr const char* kFailed = "Could not open: ";
  const bool failed = in && in->statusText.rfind(kFailed, 0) == 0;
  const bool stopped = in && in->statusText == kSourceStopped;
  // The source id is part of the key, so a retry under a new id that fails with the same words is
  // reported again. An empty key means Program's source reports neither failure.
  const std::string now = failed || stopped ? in->id + "|" + in->sourceId + "|" + in->statusText : std::string();
  if (now == shown) return;
  // The old notice goes first, both when the source recovers and when a different failure takes
  // its place.
  if (!shown.empty()) dismissNotice(app.notices, app.dismissedNotices, kProgramLostNotice);
  shown = now;
  if (now.empty()) return;
  // Cuts the prefix off, so "Could not open: no such file" leaves "no such file" for the notice.
  const std::string why = failed ? in->statusText.substr(std::char_traits<char>::length(kFailed)) : in->statusText;
  logWarn("Program holds the last picture of \"" + in->name + "\": its source " +
          (failed ? "could not be opened: " + why : std::string("stopped")));
  Notice n;
  n.id = kProgramLostNotice;
  n.level = 3;
  n.title = "\"" + in->name + (failed ? "\" could not play on Program" : "\" stopped on Program");
  n.body = why + "\nProgram holds its last picture until it plays again or you take another input.";
  n.seconds = 0;
  postNotice(app.notices, std::move(n));
}

void runInputUpkeep(Frame& f) {
  FrameContext& c = f.c;
  InputUpkeep& u = f.s.inputs;
  const CaptureRoutes& routes = c.host.service<CaptureRoutes>();
  completeMixTakes(c.app, c.host.service<InputRequestMemory>().mixTakes, f.s.t);
  if (c.engine.isReady() && f.s.splashDone) keepSources(f, routes);
  // Loading comes before the first save, which would otherwise replace the stored tabs with an
  // empty list.
  if (!u.tabsLoaded) {
    u.tabsLoaded = true;
    loadInputTabs(c.app, c.settings.document);
  }
  if (saveInputTabs(c.app, c.settings.document) && !c.settings.save()) logWarn("input tabs could not be saved");
  if (routes.cards) applyCaptureEvents(c.app, CaptureKind::Card, *routes.cards);
  if (routes.receivers) applyCaptureEvents(c.app, CaptureKind::Network, *routes.receivers);
  if (routes.cameras) applyCaptureEvents(c.app, CaptureKind::Camera, *routes.cameras);
  // Runs after the events: a format that arrived in this frame is already noted, and a capture
  // stopped by its failure is not taken for one that lost its record.
  sweepCaptures(c.app, u, routes, f.s.t);
  watchProgramSource(c.app, u.programLost);
}

}  // namespace tavonel
