#pragma once
// What the Input Settings window does with a picture its request waited for (the request itself is the
// Input Controls service's picture_request.h): Auto levels and Auto white balance written into "adj",
// the correction toolbar's Auto into "cc", and a picked key colour into "key".
//
//   applyPictureRequest (app, request, look, notify)   the analysis written into the look (then notify),
//                                       or "There is no picture from this input yet." when it gives
//                                       nothing; the request is cleared
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "app/services/input_controls/input_controls.h"

namespace tavonel::ui {

using input_controls::PictureRequest;

void applyPictureRequest(AppState& app, PictureRequest& r, nlohmann::json& look, const std::function<void()>& notify);

}  // namespace tavonel::ui
