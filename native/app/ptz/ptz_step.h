#pragma once
// The frame loop's PTZ step, after the per-input requests: camera commands queued by pages and shortcuts
// go out, the sender's sentences become notices, add-shot requests become shot inputs (or bring an
// existing shot to Preview), and shots are recalled as they reach Preview or Program.
//
// A shot that reaches Preview while its camera is live on Program (itself or through another shot of it)
// must not move the camera: it is held and recalled when it is taken.
#include <string>

namespace tavonel {

struct AppState;

namespace ptz {

struct PtzRoads;

struct ShotTracking {
  std::string previewId, programId;  // as seen the frame before
  bool seen = false;                 // a first frame was seen
  std::string pendingShotId;         // a shot waiting for its camera to leave Program
};

void runPtzStep(AppState& app, ShotTracking& tracking, PtzRoads& roads);

}  // namespace ptz
}  // namespace tavonel
