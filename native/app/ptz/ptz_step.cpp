/*
 * Runs the camera work of one frame in three passes over the shared AppState: queued commands go
 * out and waiting error sentences become notices, shot requests become inputs, then changes on
 * Preview and Program recall shots. The order matters: a request that puts an existing shot on
 * Preview is seen by the recall pass in the same frame. ShotTracking carries the ids of the
 * previous frame, so a shot is recalled when it arrives and not on each frame it stays.
 */
#include "app/ptz/ptz_step.h"

#include <nlohmann/json.hpp>

#include "app/ptz/ptz_control.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"

namespace tavonel::ptz {

using nlohmann::json;

namespace {

void serveCommands(AppState& app, PtzRoads& roads) {
  // The list is moved out and cleared before serving; commands for inputs that are gone are
  // skipped.
  auto commands = std::move(app.ptzCommands);
  app.ptzCommands.clear();
  for (auto& c : commands) {
    int32_t i = app.findInput(c.inputId);
    if (i < 0) continue;
    sendPtzCommand(roads, app, app.inputs[static_cast<size_t>(i)], c.command, c.args);
  }
  // Refusals from the loop above show in this frame; a sending failure shows once the host's
  // thread has reported it.
  for (const std::string& sentence : roads.visca.takeErrors()) postNotice(app.notices, "", 2, sentence, "", 4);
}

void serveShotRequests(AppState& app) {
  auto requests = std::move(app.ptzShotRequests);
  app.ptzShotRequests.clear();
  for (auto& r : requests) {
    int32_t ci = app.findInput(r.cameraId);
    if (ci < 0) continue;
    int32_t existing = -1;
    for (size_t i = 0; i < app.inputs.size(); ++i) {
      const json& s = app.inputs[i].settings;
      if (!s.is_object() || !s.contains("ptzShot") || !s["ptzShot"].is_object()) continue;
      if (jsonStr(s["ptzShot"], "cameraId") == r.cameraId && jsonNum(s["ptzShot"], "preset", -1) == r.preset)
        existing = static_cast<int32_t>(i);
    }
    if (existing >= 0) {
      postNotice(app.notices, "", 0, app.inputs[static_cast<size_t>(existing)].name + " is already in the switcher.", "",
                 4);
      app.previewIndex = existing;
      continue;
    }
    const Input& camera = app.inputs[static_cast<size_t>(ci)];
    std::string label;
    if (r.preset > 0 && camera.settings.is_object() && camera.settings.contains("ptz") &&
        camera.settings["ptz"].is_object()) {
      const json& ptz = camera.settings["ptz"];
      auto names = ptz.find("presetNames");
      // Names count from 0 and presets from 1, so preset 2 reads names[1] and needs at least two
      // names.
      if (names != ptz.end() && names->is_array() && names->size() >= static_cast<size_t>(r.preset) &&
          (*names)[static_cast<size_t>(r.preset - 1)].is_string())
        label = (*names)[static_cast<size_t>(r.preset - 1)].get<std::string>();
    }
    json description = makePtzShotInput(camera.id, camera.name, r.preset, label);
    if (Input* in = app.addInput(std::move(description)))
      postNotice(app.notices, "", 1, "Added shot \"" + in->name + "\". Put it on Preview to move the camera.", "", 5);
  }
}

std::string idAt(const AppState& app, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= app.inputs.size()) return {};
  return app.inputs[static_cast<size_t>(index)].id;
}

void recallShots(AppState& app, ShotTracking& t, PtzRoads& roads) {
  const std::string previewId = app.previewGfx.empty() ? idAt(app, app.previewIndex) : std::string();
  const std::string programId = idAt(app, app.programIndex);
  // The first frame only records the ids, so a shot already on Preview at the start does not move
  // its camera.
  if (!t.seen) {
    t.seen = true;
    t.previewId = previewId;
    t.programId = programId;
    return;
  }
  // With camera c1 on Program, its shot s1 on Preview is held; once s1 is taken, programId equals
  // the pending id and the camera moves.
  if (programId != t.programId && !t.pendingShotId.empty() && t.pendingShotId == programId) {
    t.pendingShotId.clear();
    recallPtzShot(roads, app, programId, "program");
  }
  if (previewId != t.previewId && !previewId.empty() && previewId != programId) {
    int32_t camera = ptzShotCamera(app, previewId);
    if (camera >= 0) {
      const std::string& cameraId = app.inputs[static_cast<size_t>(camera)].id;
      int32_t programCamera = programId.empty() ? -1 : ptzShotCamera(app, programId);
      // Live means the camera itself is on Program, or another shot of it.
      bool cameraLive = programId == cameraId ||
                        (programCamera >= 0 && app.inputs[static_cast<size_t>(programCamera)].id == cameraId);
      if (cameraLive) {
        t.pendingShotId = previewId;
        const Input& shot = app.inputs[static_cast<size_t>(app.findInput(previewId))];
        postNotice(app.notices, "", 2,
                   app.inputs[static_cast<size_t>(camera)].name + " is on Program. " + shot.name +
                       " will move the camera when you take it.",
                   "", 5);
      } else {
        // Recalling a shot drops whichever one was held.
        t.pendingShotId.clear();
        recallPtzShot(roads, app, previewId, "preview");
      }
    }
  }
  t.previewId = previewId;
  t.programId = programId;
}

}  // namespace

void runPtzStep(AppState& app, ShotTracking& tracking, PtzRoads& roads) {
  serveCommands(app, roads);
  serveShotRequests(app);
  recallShots(app, tracking, roads);
}

}  // namespace tavonel::ptz
