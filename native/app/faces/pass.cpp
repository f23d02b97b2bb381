/*
 * Runs once a frame over the inputs and turns detected faces and picture movement into changes of
 * their effect shapes. For each input that needs it, the pass reads a small picture at a limited
 * rate, hands it to the finder, and uses the newest finished result, often from an earlier frame's
 * picture. That result serves a one-off scan request, region tracking and the automatic face
 * shapes, in that order. Inputs that took part are remembered, so that what is held for those that
 * drop out can be released at the end.
 */
#include "app/faces/pass.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/shell/log.h"

namespace tavonel::faces {

using Json = nlohmann::json;

namespace {

// The pointer leads into the input's own settings, so it must be fetched again after anything that
// may replace or create the effects.
Json* fxOf(Input& in) {
  if (!in.settings.is_object()) return nullptr;
  const auto it = in.settings.find("fx");
  return it != in.settings.end() && it->is_object() ? &*it : nullptr;
}

const std::string& thumbnailKey(const Input& in) { return in.activeSourceId.empty() ? in.sourceId : in.activeSourceId; }

}  // namespace

FacesTest readFacesTest(const char* text) {
  FacesTest t;
  if (!text || !*text) return t;
  int n = 0;
  double s = 0;
  // Both numbers are needed: "2,5.5" asks for the second input after 5.5 seconds, while "2" alone
  // leaves the defaults.
  if (std::sscanf(text, "%d,%lf", &n, &s) == 2 && n > 0) t.input = n, t.seconds = s;
  return t;
}

void runFacePass(FacePassState& s, FaceFinder& finder, CropReadbacks& readbacks, const FacePassFrame& f) {
  AppState& app = *f.app;
  const double now = f.now;
  // The set describes one pass only, so whoever sends the shapes must read it before the next
  // pass.
  s.moved.inputs.clear();

  // A negative start time means the wait has not begun. While the list is still shorter than the
  // asked number, the test stays pending and is tried again next frame.
  if (s.test.input > 0 && !s.test.raised && s.test.from >= 0 && f.t - s.test.from >= s.test.seconds &&
      size_t(s.test.input) <= app.inputs.size()) {
    app.faceScanRequest = {app.inputs[size_t(s.test.input) - 1].id, "solid"};
    s.test.raised = true;
  }

  if (!app.faceScanRequest.inputId.empty()) {
    // Taking the request out leaves an empty one behind, so each request starts one job.
    const AppState::FaceScanRequest req = std::exchange(app.faceScanRequest, {});
    s.job = {req.inputId, req.kind.empty() ? "blur" : req.kind, now};
    if (finder.unavailable()) {
      app.faceScanStatus[req.inputId] = kNoFinderSentence;
      s.job = {};
    } else {
      app.faceScanStatus[req.inputId] = kLookingForFaces;
    }
  }

  const std::string& dragged = app.pages.feedDragInputId;
  std::set<std::string> joined;
  for (Input& in : app.inputs) {
    if (!in.hasSource || in.sourceId.empty() || in.mediaMissing) continue;
    const bool hasFx = fxOf(in) != nullptr;
    const bool tracking = hasFx && needsRegionTracking(*fxOf(in));
    const bool requested = !s.job.inputId.empty() && s.job.inputId == in.id;
    const bool portrait = !s.portraitInput.empty() && s.portraitInput == in.id;
    if (!tracking && !requested && !portrait) continue;
    joined.insert(in.id);
    // A scan or the portrait output needs faces even when the input has no effects at all.
    const bool faces = requested || portrait || (hasFx && needsFaceFinder(*fxOf(in)));
    // Inputs that need faces are read at most about 30 times a second, those that only track
    // movement about 15.
    const double interval = faces ? 33 : 66;

    GrayImage gray;
    const auto last = s.readbackTimes.find(in.id);
    if (last == s.readbackTimes.end() || now - last->second >= interval) {
      // The time is noted before the read, so a read that gives nothing also waits out the
      // interval instead of being repeated every frame.
      s.readbackTimes[in.id] = now;
      ReadbackPicture pic;
      if (f.picture && readbacks.read(in.id, f.picture(thumbnailKey(in)), pic)) {
        const size_t row = size_t(pic.width) * 4;
        gray = grayForTracking(pic.pixels.data(), pic.width, pic.height, row, 240, pic.bgra);
        if (faces && finder.wants(in.id))
          finder.submit(in.id, lumaForFaceFinder(pic.pixels.data(), pic.width, pic.height, row, pic.bgra), pic.width,
                        pic.height);
      }
    }

    FaceResult result;
    const bool hasResult = faces && finder.latest(in.id, result);
    const bool unavailable = finder.unavailable();

    if (requested) {
      std::string message;
      if (unavailable) {
        message = kNoFinderSentence;
      } else if (hasResult && result.time > s.job.start) {
        if (!in.settings.is_object()) in.settings = Json::object();
        const int n = coverFacesOnce(in.settings["fx"], result.boxes, s.job.type);
        message = n > 0 ? std::to_string(n) + kFacesCoveredTail : kNoFacesFound;
        if (n > 0) {
          s.moved.inputs.insert(in.id);
          logInfo("faces: " + std::to_string(n) + " shape(s) added on " + in.name);
          if (f.changed) f.changed();
        }
      } else if (now - s.job.start > 3000) {
        message = kNoFacesFound;
      }
      if (!message.empty()) {
        app.faceScanStatus[in.id] = message;
        s.job = {};
      }
    }

    // Looked up again because the scan above may just have created the effects. An input being
    // dragged is left out from here on, so tracking does not move shapes under the user's hand.
    Json* fx = fxOf(in);
    if (!fx || in.id == dragged) continue;
    if (tracking) {
      static const std::vector<NormRect> kNone;
      // Null says the finder cannot run, an empty list that there are no boxes to use yet. The
      // list is static so that its address stays valid.
      const std::vector<NormRect>* boxes = unavailable ? nullptr : hasResult ? &result.boxes : &kNone;
      if (updateTracking(s.trackers[in.id], *fx, boxes, hasResult ? result.time : 0, now, gray.empty() ? nullptr : &gray))
        s.moved.inputs.insert(in.id);
    }
    bool autoChanged = false;
    if (autoFacesType(*fx).empty()) {
      autoChanged = updateAutoFaceShapes(*fx, {}, now, s.autoSeen[in.id], 2500, s.autoRegionsMade);
    } else if (hasResult) {
      const auto applied = s.autoResultTime.find(in.id);
      // The same result is read on many frames; comparing its finish time applies it once. A
      // result finished at 5000 is used on the first frame that sees it and skipped until a later
      // one arrives.
      if (applied == s.autoResultTime.end() || applied->second != result.time) {
        s.autoResultTime[in.id] = result.time;
        autoChanged = updateAutoFaceShapes(*fx, result.boxes, now, s.autoSeen[in.id], 2500, s.autoRegionsMade);
      }
    }
    if (autoChanged) {
      s.moved.inputs.insert(in.id);
      const auto regions = fx->find("regions");
      const size_t count = regions != fx->end() && regions->is_array() ? regions->size() : 0;
      logInfo("faces: hide every face on " + in.name + " now " + std::to_string(count) + " shape(s)");
      if (f.changed) f.changed();
    }
  }

  if (!s.job.inputId.empty() && !joined.count(s.job.inputId)) {
    // An input that went (or lost its source) cannot be looked at: its buttons must not stay waiting.
    auto status = app.faceScanStatus.find(s.job.inputId);
    // Only the waiting text is replaced; any other status stays as it is.
    if (status != app.faceScanStatus.end() && status->second == kLookingForFaces) status->second = kNoFacesFound;
    s.job = {};
  }
  for (auto it = s.trackers.begin(); it != s.trackers.end();)
    it = joined.count(it->first) ? std::next(it) : s.trackers.erase(it);
  // Only inputs that took part last time and not now are released, which stops the finder from
  // keeping results for them.
  for (const std::string& id : s.previous)
    if (!joined.count(id)) {
      finder.forget(id);
      readbacks.erase(id);
      s.readbackTimes.erase(id);
    }
  // Moved last, since the clean-up above still reads the new set.
  s.previous = std::move(joined);
}

// Drops pictures, results and trackers but leaves a pending scan in place, so the next passes can
// still answer it or let it time out.
void forgetFacePass(FacePassState& s, FaceFinder& finder, CropReadbacks& readbacks) {
  for (const std::string& id : s.previous) {
    finder.forget(id);
    readbacks.erase(id);
  }
  s.previous.clear();
  s.readbackTimes.clear();
  s.trackers.clear();
}

}  // namespace tavonel::faces
