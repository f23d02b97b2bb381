#pragma once
// Live data to the renderer's on-air pages: the data runner ticked every 0.25 s with the session's
// graphics, each changed row posted to the program view and then the preview view as "gfx-data"
// {"live": {"id", "vals"}}, everything held posted again once a restarted renderer is ready, and each
// source failure logged and told as a notice.
//
//   sendGraphicData (client, id, values, onAir)   one graphic's values to program, then preview, and
//                                          into what the interface's own drawing shows (onAir, if any)
//   LiveData::step (client, ready, setup, now, notices)   once a frame, in the renderer phase
#include <string>

#include <nlohmann/json.hpp>

#include "app/graphics/data/runner.h"
#include "app/models/graphics/on_air_data.h"
#include "app/shell/notice.h"

namespace tavonel::renderer {
class GfxViews;
}

namespace tavonel {

void sendGraphicData(renderer::GfxViews& client, const std::string& id, const nlohmann::json& values,
                     graphics::OnAirData* onAir);

struct LiveData {
  explicit LiveData(GfxDataRunner::Fetch fetch = {}) : runner(std::move(fetch)) {}
  GfxDataRunner runner;
  double tickedAt = -1e9;
  bool resend = true;  // the renderer (again) has views that know nothing
  graphics::OnAirData* onAir = nullptr;  // the rows as the interface's own drawing shows them

  void step(renderer::GfxViews& client, bool rendererReady, const nlohmann::json& setup, double now, Notices& notices);
};

}  // namespace tavonel
