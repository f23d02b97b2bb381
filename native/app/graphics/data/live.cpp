#include "app/graphics/data/live.h"

#include "app/models/graphics/on_air_data.h"
#include "app/services/renderer/renderer.h"
#include "app/shell/log.h"

namespace tavonel {

using nlohmann::json;

void sendGraphicData(renderer::GfxViews& client, const std::string& id, const json& values,
                     graphics::OnAirData* onAir) {
  // The editor's own drawing and the cards fill the same fields as the pages.
  if (onAir) graphics::setLiveValues(*onAir, id, values);
  const json msg = {{"type", "gfx-data"}, {"live", {{"id", id}, {"vals", values}}}};
  client.post(msg, false);
  client.post(msg, true);
}

void LiveData::step(renderer::GfxViews& client, bool ready, const json& setup, double now, Notices& notices) {
  if (!ready) {
    resend = true;
    return;
  }
  if (now - tickedAt >= 0.25 && setup.is_object() && setup.contains("graphics")) {
    tickedAt = now;
    runner.tick(setup["graphics"], now);
  }
  if (resend) {
    resend = false;
    for (const auto& [id, vals] : runner.values()) sendGraphicData(client, id, vals, onAir);
    runner.takeChanges();
  }
  for (const auto& [id, vals] : runner.takeChanges()) sendGraphicData(client, id, vals, onAir);
  for (const GfxDataRunner::Error& e : runner.takeErrors()) {
    logInfo("graphics data: " + e.text);
    // A failure is a warning while the graphic has no data, and only told while the last data stays.
    postNotice(notices, "", e.severe ? 2 : 0, e.text, "", 6.0f);
  }
}

}  // namespace tavonel
