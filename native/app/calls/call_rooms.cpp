/*
 * Starts room and link requests for Call inputs and applies their results, without making the
 * frame wait for the call server. Both functions share rooms.tasks, which holds at most one task
 * per input: serveLinkRequests moves an older one aside before adding its own, and runCallRooms
 * skips an input that already has one. Results are polled with a zero wait and applied by input
 * id, since indexes can shift while a request runs.
 */
#include "app/calls/call_rooms.h"

#include <algorithm>
#include <chrono>

#include "app/session/kinds.h"
#include "app/shell/json_read.h"
#include "app/shell/log.h"
#include "app/shell/notice.h"

namespace tavonel::call {

namespace {

std::string callLabel(const std::string& name) { return "Call \"" + name + "\""; }

// Counts both actions, as a finished "create" brings a guest link just as a "link" does.
bool linkUnderWay(const CallRooms& rooms, const std::string& inputId) {
  return std::any_of(rooms.tasks.begin(), rooms.tasks.end(), [&](const CallTask& t) { return t.inputId == inputId; });
}

}  // namespace

void serveLinkRequests(CallRooms& rooms, AppState& app, const std::function<void(int32_t index)>& askNewLink) {
  // A future from std::async blocks in its destructor until its work ends, so a replaced one is
  // dropped only once it is ready. Its result is never read.
  std::erase_if(rooms.replaced, [](std::future<Result>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  std::vector<AppState::InputRequest> others;
  for (AppState::InputRequest& r : app.inputRequests) {
    // The range is tested before the index is used; a request with a bad index counts as not a
    // call and is passed on.
    const bool call = r.index >= 0 && static_cast<size_t>(r.index) < app.inputs.size() &&
                      kindOf(app.inputs[static_cast<size_t>(r.index)]).guest == Guest::Call;
    if (call && (r.kind == "callcopy" || r.kind == "callopen")) {
      // Without a link yet but with one on its way the card says so, not that there is none; the
      // link is copied when it comes.
      const Input& in = app.inputs[static_cast<size_t>(r.index)];
      if (jsonStr(in.settings, "guestUrl").empty() && linkUnderWay(rooms, in.id)) {
        postNotice(app.notices, "guestlink", 0, callLabel(in.name),
                   "Still making the guest link\u2026 It is copied as soon as it is ready.", 4.0f);
        continue;
      }
    }
    if (!call || (r.kind != "calllink" && r.kind != "calllinknew")) {
      others.push_back(std::move(r));
      continue;
    }
    Input& in = app.inputs[static_cast<size_t>(r.index)];
    if (r.kind == "calllink") {
      if (askNewLink) askNewLink(r.index);
      continue;
    }
    const std::string room = jsonStr(in.settings, "roomId");
    if (room.empty()) {
      // A guest link without a room cannot be renewed, so it is removed; with no roomId,
      // runCallRooms treats the input as needing a room.
      if (in.settings.is_object()) in.settings.erase("guestUrl");
      continue;
    }
    if (!rooms.link) continue;
    for (auto it = rooms.tasks.begin(); it != rooms.tasks.end();)
      if (it->inputId == in.id) {
        // The future is moved out before the erase; destroying it with the task would hold up the
        // frame until the old request ended.
        rooms.replaced.push_back(std::move(it->result));
        it = rooms.tasks.erase(it);
      } else {
        ++it;
      }
    rooms.tasks.push_back({in.id, "link", rooms.link(room)});
  }
  // What was not handled here goes back in its original order.
  app.inputRequests = std::move(others);
}

void runCallRooms(CallRooms& rooms, AppState& app, const nlohmann::json& settings, bool rendererReady) {
  for (auto it = rooms.tasks.begin(); it != rooms.tasks.end();) {
    if (it->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    const Result r = it->result.get();
    // The input may have been removed while the request ran; the result is then discarded, but the
    // task is still erased below.
    if (Input* in = app.inputById(it->inputId)) {
      if (!in->settings.is_object()) in->settings = nlohmann::json::object();
      if (r.ok) {
        // An answer without a room id, as a link request may give, leaves the known room in place.
        if (!r.roomId.empty()) in->settings["roomId"] = r.roomId;
        in->settings["guestUrl"] = r.guestUrl;
        app.projectDirty = true;
        if (rooms.copy) rooms.copy(r.guestUrl);
        postNotice(app.notices, "", 1, "Guest link copied \u00b7 " + in->name,
                   r.guestUrl + "\nSend it to your guest: they open it in a browser on a phone or computer, nothing to install.",
                   12.0f);
        logInfo(callLabel(in->name) + ": " + (it->action == "create" ? "room made" : "new guest link"));
      } else {
        in->statusText = r.error;
        // Keeps the loop below from asking for a room again on every frame after a failure.
        in->settings["callFailed"] = true;
        postNotice(app.notices, "", 3, callLabel(in->name) + " has no link", r.error, 10.0f);
        logWarn(callLabel(in->name) + ": " + r.error);
      }
    }
    it = rooms.tasks.erase(it);
  }

  // Finished tasks have been taken by now, so results arrive even while the renderer is not ready;
  // only new rooms wait for it.
  if (!rendererReady || !rooms.create) return;
  const nlohmann::json call = settings.is_object() && settings.contains("call") ? settings["call"] : nlohmann::json();
  const std::string server = jsonStr(call, "server");
  for (Input& in : app.inputs) {
    if (kindOf(in).guest != Guest::Call || !in.hasSource || in.mediaMissing) continue;
    if (!jsonStr(in.settings, "roomId").empty()) continue;
    if (in.settings.is_object() && in.settings.contains("callFailed") && in.settings["callFailed"] == true) continue;
    // A request usually outlasts a frame; without this test each frame would start another room
    // for the same input.
    const bool running = std::any_of(rooms.tasks.begin(), rooms.tasks.end(), [&](const CallTask& t) { return t.inputId == in.id; });
    if (running) continue;
    in.statusText = "Making the guest link\u2026";
    rooms.tasks.push_back({in.id, "create", rooms.create(server, in.name, jsonStringOr(in.settings, "quality", "720p"))});
  }
}

}  // namespace tavonel::call
