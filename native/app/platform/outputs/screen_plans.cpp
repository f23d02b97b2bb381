#include "app/platform/outputs/screen_plans.h"

#include <nlohmann/json.hpp>

namespace tavonel::platform {

namespace {

std::string text(const nlohmann::json& o, const char* key, const char* fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

bool flag(const nlohmann::json& o, const char* key, bool fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

std::vector<ScreenOutputPlan> resolveScreenOutputs(const nlohmann::json& outputs, const std::vector<DisplayInfo>& displays) {
  std::vector<ScreenOutputPlan> plans;
  if (!outputs.is_array()) return plans;
  for (const nlohmann::json& o : outputs) {
    if (!o.is_object() || !flag(o, "enabled", false)) continue;
    const std::string id = text(o, "id", "");
    if (id.empty()) continue;
    const auto display = o.find("display");
    if (display == o.end()) continue;
    const bool all = display->is_string() && display->get_ref<const std::string&>() == "all";
    // A number with a fraction names no display; only whole numbers do.
    std::optional<int64_t> number;
    if (display->is_number_integer()) number = display->get<int64_t>();
    if (!all && !number) continue;
    ScreenOutputPlan base;
    base.id = id;
    base.name = text(o, "name", "Output");
    base.source = text(o, "source", "program");
    base.fullscreen = text(o, "mode", "fullscreen") == "fullscreen";
    base.labels = flag(o, "labels", false) || base.source == "multiview";
    base.engineDrawn = base.fullscreen && (base.source == "program" || base.source == "preview");
    for (const DisplayInfo& d : displays) {
      if (all ? d.holdsMainWindow : d.number != *number) continue;
      ScreenOutputPlan p = base;
      p.display = d.number;
      p.rect = d.rect;
      p.key = id + "|" + std::to_string(d.number);
      plans.push_back(std::move(p));
    }
  }
  return plans;
}

std::string planDescription(const ScreenOutputPlan& p) {
  return std::to_string(p.rect.x) + "," + std::to_string(p.rect.y) + "," + std::to_string(p.rect.width) + "x" +
         std::to_string(p.rect.height) + "|" + p.source;
}

bool displayCentreInRect(const Rect& d, const Rect& r) {
  const int64_t cx = int64_t{d.x} + d.width / 2, cy = int64_t{d.y} + d.height / 2;
  return cx >= r.x && cx < int64_t{r.x} + r.width && cy >= r.y && cy < int64_t{r.y} + r.height;
}

}  // namespace tavonel::platform
