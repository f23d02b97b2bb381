// "Change source" of a media file input: the file picked replaces the stored one and the input is read
// again with a new engine source, so the engine opens the new file from its start.
#include <string>

#include <nlohmann/json.hpp>

#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/session/input.h"
#include "app/session/kinds.h"
#include "app/session/session_doc.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

bool replaceMediaSource(AppState& app, const std::string& inputId, const std::string& path) {
  const int32_t i = app.findInput(inputId);
  if (i < 0 || path.empty()) return false;
  Input& in = app.inputs[static_cast<size_t>(i)];
  if (!in.settings.is_object() || !kindOf(jsonStr(in.settings, "kind")).swapsMedia) return false;
  nlohmann::json stored = in.settings;
  stored["url"] = path;
  stored["file"] = true;
  // Marks in the old file's time mean nothing in the new one.
  stored.erase("trimIn");
  stored.erase("trimOut");
  Input fresh = readInput(stored, i, app.builders);
  fresh.id = in.id;
  fresh.sourceId = newSourceId();
  in = std::move(fresh);
  return true;
}

bool reopenInCaptureFormat(AppState& app, const std::string& inputId) {
  Input* in = app.inputById(inputId);
  if (!in || !choosesCaptureFormat(*in)) return false;
  if (app.builders.cameraDeviceArgs)
    in->ffmpegArgs = app.builders.cameraDeviceArgs(jsonStr(in->settings, "device"), jsonStr(in->settings, "camFormat"), "");
  // The capture that was running spoke of the earlier format; the card's own road is tried afresh too,
  // since "Automatic" goes back to it.
  in->captureFormat = nullptr;
  in->captureFailed = false;
  in->ownCaptureFailed = false;
  in->sourceId = newSourceId();
  return true;
}

}  // namespace tavonel::ui
