/*
 * Turns the latest stored picture of the requested input into look values: the request's kind
 * picks an analysis, which reads the pixels, and the answer goes into the matching part of the
 * look. The request is used up whatever the outcome. Afterwards either the caller's notify runs or
 * the missing picture is reported.
 */
#include "app/inputsettings/picture_analysis.h"

#include <nlohmann/json.hpp>

#include "app/inputsettings/grade.h"
#include "app/inputsettings/key.h"
#include "app/inputsettings/look.h"
#include "app/services/effects/effects.h"
#include "app/session/app_state.h"

namespace tavonel::ui {

using namespace input_controls;

using nlohmann::json;

void applyPictureRequest(AppState& app, PictureRequest& r, json& look, const std::function<void()>& notify) {
  const PictureRequest done = r;
  // Cleared before the work, which goes on from the copy, so a request posted from within notify
  // is not wiped.
  r = PictureRequest{};
  const auto it = app.lastPictures.find(done.inputId);
  static const AppState::InputPicture none;
  const AppState::InputPicture& p = it == app.lastPictures.end() ? none : it->second;
  const uint8_t* px = p.rgba.empty() ? nullptr : p.rgba.data();
  // Multiplied in 64 bits; without pixels the count is 0 beside a null pointer.
  const int64_t count = px ? int64_t(p.width) * p.height : 0;
  bool result = true;
  if (done.kind == "levels") {
    const auto bw = effects::autoBlackWhite(px, count);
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
    noPictureYet(app);
  }
}

}  // namespace tavonel::ui
