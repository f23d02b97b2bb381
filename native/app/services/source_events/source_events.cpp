/*
 * Hands each engine event to the inputs whose source id it carries, and steps the clip players. A
 * failed open may first move the input to another capture route; otherwise the event goes to the
 * clip player and then to tellOperator, which reads the status text as it stands after that call.
 * The set of notified ids is held by reference, so it outlasts a single pass.
 */
#include "app/services/source_events/source_events.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "protocol/mask.h"

namespace tavonel {

namespace {

// The engine's wording is the contract here: a case-sensitive search for "could not open", so
// other failures never change the route.
bool couldNotOpen(const std::string& what) { return what != "opened" && what.find("could not open") != std::string::npos; }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// True when the input switched to its fall-back route (and so is opened again under a new id).
bool fallBack(Input& in, const std::string& what, SourceEventPass& pass) {
  if (!couldNotOpen(what)) return false;
  const SourceRoute route = kindOf(in).route;
  // The flag is both the test and the memory, so a second failure falls through to false and is
  // reported.
  if (route == SourceRoute::WindowGrab && !in.useWindowGrabFallback) {
    in.useWindowGrabFallback = true;
    // With a new id, later events that still carry the old one no longer match this input.
    in.sourceId = newSourceId();
    logWarn("window \"" + in.name + "\": Windows Graphics Capture could not open it; grabbing it through GDI instead");
    return true;
  }
  if (route == SourceRoute::Camera && !in.useOwnCapture && !jsonBool(in.settings, "ndi", false) &&
      !in.captureFormat.is_object()) {
    const std::vector<std::string> names = pass.cameraNames ? pass.cameraNames() : std::vector<std::string>();
    const std::string device = jsonStr(in.settings, "device");
    // Without a cameraNames function the list is empty, so the camera keeps its route and the
    // failure is reported.
    if (std::find(names.begin(), names.end(), device) != names.end()) {
      in.useOwnCapture = true;
      in.sourceId = newSourceId();
      logWarn("camera \"" + in.name + "\": DirectShow could not open it; trying Media Foundation");
      return true;
    }
    logWarn("camera \"" + in.name + "\": DirectShow could not open it and Media Foundation does not list it (" +
            (names.empty() ? std::string("no cameras") : joined(names)) + ")");
  }
  return false;
}

void tellOperator(AppState& app, const Input& in, const std::string& sourceId, const std::string& what,
                  SourceEventPass& pass) {
  const bool stopped = what == "source ended" && in.statusText == kSourceStopped;
  if (!isSourceFailure(what) && !stopped) return;
  // The input on Program gets a notice that stays while Program holds its last picture (input upkeep).
  const bool onProgram = app.programIndex >= 0 && static_cast<size_t>(app.programIndex) < app.inputs.size() &&
                         &app.inputs[static_cast<size_t>(app.programIndex)] == &in;
  // For the input on Program the test stops before the insert, so its id stays unrecorded and a
  // later failure event can still raise a notice once it is off Program.
  if (onProgram || !pass.notified.insert(sourceId).second) return;
  Notice n;
  n.id = "source-" + in.id;
  n.level = 2;
  n.title = "\"" + in.name + (stopped ? "\" stopped" : "\" could not be opened");
  // This function receives the raw text, so it masks its own copy.
  n.body = protocol::mask_secrets(what);
  n.seconds = 8;
  postNotice(app.notices, std::move(n));
}

}  // namespace

void applySourceEvents(AppState& app, const std::vector<SourceEvent>& events, double now, SourceEventPass& pass) {
  for (const SourceEvent& e : events) {
    for (Input& in : app.inputs) {
      // An empty event id would otherwise match every input that has no source id. There is no
      // break after a match, as inputs may share an id.
      if (in.sourceId != e.id || e.id.empty()) continue;
      if (e.what == "opened") {
        setSourceLength(in, pass.sourceDuration ? pass.sourceDuration(e.id) : 0);
        // A source that opens again (a reopened clip, a camera back) has nothing left to report.
        if (in.statusText.rfind("Could not open: ", 0) == 0 || in.statusText == kSourceStopped) in.statusText.clear();
        continue;
      }
      // After a fall-back neither the clip player nor the operator hears of the failure, because
      // the input is to be opened again.
      if (fallBack(in, e.what, pass)) continue;
      onSourceEvent(in, protocol::mask_secrets(e.what), now);
      tellOperator(app, in, e.id, e.what, pass);
    }
  }
}

void tickClips(AppState& app, double now, player::PlayerIO& io) {
  for (Input& in : app.inputs) tickClip(in, now, io);
}

}  // namespace tavonel
