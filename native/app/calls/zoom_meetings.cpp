/*
 * Moves each Zoom input towards a prepared start page, one background task at a time, without
 * blocking the caller. Each call first takes finished tasks and writes their results to the input,
 * then starts the next task where one is due. The stored meetingId links the two steps: without it
 * a meeting is created, with it the meeting is opened. An entry in failed or startAddresses ends
 * the sequence for that input.
 */
#include "app/calls/zoom_meetings.h"

#include <algorithm>
#include <chrono>

#include "app/session/kinds.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"
#include "app/shell/json_read.h"

namespace tavonel::call {

namespace {

std::string meetingLabel(const std::string& name) { return "Zoom \"" + name + "\""; }

}  // namespace

void runZoomMeetings(ZoomMeetings& z, AppState& app, bool rendererAndEngineReady) {
  for (auto it = z.tasks.begin(); it != z.tasks.end();) {
    // A zero wait only polls, so a slow task stays for a later call.
    if (it->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    // get() empties the future, so this task must be erased in the same pass.
    const zoom::Result r = it->result.get();
    // The input may have been removed meanwhile; its result is then dropped.
    auto in = std::find_if(app.inputs.begin(), app.inputs.end(), [&](const Input& i) { return i.id == it->inputId; });
    if (in != app.inputs.end()) {
      if (!in->settings.is_object()) in->settings = nlohmann::json::object();
      if (r.ok && it->action == "create") {
        in->settings["meetingId"] = r.meetingId;
        in->settings["joinUrl"] = r.joinUrl;
        app.projectDirty = true;
        if (!r.joinUrl.empty()) {
          if (z.copy) z.copy(r.joinUrl);
          postNotice(app.notices, "", 1, "Zoom guest link copied \u00b7 " + in->name, r.joinUrl + "\nSend it to your guests.", 12.0f);
        }
        logInfo(meetingLabel(in->name) + ": meeting made");
      } else if (r.ok) {
        z.startAddresses[in->id] = r.pageUrl;
        // An unchanged link must not mark the project as dirty.
        if (!r.joinUrl.empty() && r.joinUrl != jsonStr(in->settings, "joinUrl")) {
          in->settings["joinUrl"] = r.joinUrl;
          app.projectDirty = true;
        }
        in->statusText = "Starting the meeting\u2026";
        logInfo(meetingLabel(in->name) + ": starting the meeting as its host");
      } else {
        z.failed.insert(in->id);
        in->statusText = r.error;
        postNotice(app.notices, "", 3, meetingLabel(in->name), r.error, 10.0f);
        logWarn(meetingLabel(in->name) + ": " + r.error);
      }
    }
    it = z.tasks.erase(it);
  }

  // Results are taken before this check, so they aren't held up while the renderer or engine is
  // away.
  if (!rendererAndEngineReady || !z.create || !z.open) return;
  for (const Input& in : app.inputs) {
    if (kindOf(in).guest != Guest::Meeting || !in.hasSource || in.mediaMissing || z.failed.count(in.id) || z.startAddresses.count(in.id)) continue;
    if (std::any_of(z.tasks.begin(), z.tasks.end(), [&](const ZoomTask& t) { return t.inputId == in.id; })) continue;
    // A meeting created above already has its id here, so its "open" task starts in the same call.
    const std::string meeting = jsonStr(in.settings, "meetingId");
    if (meeting.empty()) z.tasks.push_back({in.id, "create", z.create(in.name)});
    else z.tasks.push_back({in.id, "open", z.open(in.id, meeting)});
  }
}

}  // namespace tavonel::call
