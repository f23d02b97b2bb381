/*
 * Sorts drained Zoom events by name: the "meeting:" prefix marks a log-only outcome, and any other
 * name is looked up as an input id.
 */
#include "app/zoom/events.h"

#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"

namespace tavonel::zoom {

void showZoomEvents(AppState& app, const std::vector<ZoomEvent>& events) {
  for (const ZoomEvent& e : events) {
    const std::string state = jsonStr(e.payload, "state"), message = jsonStr(e.payload, "message");
    if (e.name.rfind("meeting:", 0) == 0) {
      logInfo("Zoom meeting " + e.name.substr(8) + ": " + state + (message.empty() ? "" : " - " + message));
      continue;
    }
    const int32_t index = app.findInput(e.name);
    // An event whose input is no longer in the session is dropped.
    if (index < 0) continue;
    Input& in = app.inputs[static_cast<size_t>(index)];
    if (kindOf(in).guest == Guest::Meeting) in.statusText = message.empty() ? state : state + ": " + message;
  }
}

}  // namespace tavonel::zoom
