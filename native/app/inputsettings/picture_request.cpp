/*
 * Carries a picture request from click to result: posting stores it, a repeated check asks for
 * fresh pictures until one is new enough or time runs out, and applying writes the analysis into
 * the look. Apply only after pictureReady has returned true, since applying takes whatever picture
 * is stored. An empty inputId means nothing is pending.
 */
#include "app/inputsettings/picture_request.h"

#include <nlohmann/json.hpp>

#include "app/effects/colour_analysis.h"
#include "app/inputsettings/grade.h"
#include "app/inputsettings/key.h"
#include "app/inputsettings/look.h"
#include "app/session/app_state.h"
#include "app/shell/notice.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

void noPicture(AppState& app) { postNotice(app.notices, Notice{"", 2, kNoPictureYet, "", 4.0f, -1, ""}); }

}  // namespace

// Replaces a request still pending; the frameMark of -1 makes the next check set its starting
// serial and time.
void postPictureRequest(PictureRequest& r, const std::string& inputId, const std::string& kind, double x, double y) {
  r = PictureRequest{inputId, kind, x, y, -1, 0};
}

bool pictureReady(AppState& app, PictureRequest& r, double now) {
  if (r.inputId.empty()) return false;
  // Repeated on each check, because feedPicture empties the set.
  app.picturesWanted.insert(r.inputId);
  const auto it = app.lastPictures.find(r.inputId);
  const AppState::InputPicture* p = it == app.lastPictures.end() ? nullptr : &it->second;
  if (r.frameMark < 0) {
    // With serial 7 at the first check, 9 is the first to pass; with no picture yet the mark is 0
    // and 2 passes.
    r.frameMark = p ? p->serial : 0;
    r.firstCheck = now;
  }
  // Two readings on: the picture of the first check may be older than the click.
  if (p && p->serial >= r.frameMark + 2 && p->width >= 1 && !p->rgba.empty()) return true;
  // Seconds since the first check. Clearing the request keeps the notice from repeating.
  if (now - r.firstCheck > 3) {
    noPicture(app);
    r = PictureRequest{};
  }
  return false;
}

void applyPictureRequest(AppState& app, PictureRequest& r, json& look, const std::function<void()>& notify) {
  const PictureRequest done = r;
  r = PictureRequest{};
  const auto it = app.lastPictures.find(done.inputId);
  static const AppState::InputPicture none;
  const AppState::InputPicture& p = it == app.lastPictures.end() ? none : it->second;
  const uint8_t* px = p.rgba.empty() ? nullptr : p.rgba.data();
  const int64_t count = px ? int64_t(p.width) * p.height : 0;
  bool result = true;
  if (done.kind == "levels") {
    const auto bw = effects::autoBlackWhite(px, count);
    // The group is fetched only once there is an answer to write.
    if ((result = bw.has_value())) {
      json& adj = lookGroup(look, "adj");
      adj["black"] = bw->black;
      adj["white"] = bw->white;
    }
  } else if (done.kind == "awb") {
    const auto rgb = effects::autoWhiteBalance(px, count);
    if ((result = rgb.has_value())) {
      json& adj = lookGroup(look, "adj");
      adj["r"] = (*rgb)[0];
      adj["g"] = (*rgb)[1];
      adj["b"] = (*rgb)[2];
    }
  } else if (done.kind == "cc") {
    result = applyAutoCorrection(look, px, count);
  } else if (done.kind == "pick") {
    const std::string colour = effects::averageColourHex(px, p.width, p.height, done.x, done.y);
    if (!colour.empty()) chooseKeyColour(lookGroup(look, "key"), colour, true);
  }
  if (result) {
    if (notify) notify();
  } else {
    noPicture(app);
  }
}

// One request shared by all callers, living until the program ends.
PictureRequest& windowPictureRequest() {
  static PictureRequest r;
  return r;
}

}  // namespace tavonel::ui
