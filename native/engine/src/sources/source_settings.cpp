#include "sources/source_settings.h"

#include <algorithm>

namespace engine::sources {

void set_alias(SourceSettings& s, const std::string& id, const std::optional<std::string>& to) {
  std::lock_guard lk(s.aliases_mu);
  if (!to || *to == id) s.aliases.erase(id);
  else s.aliases[id] = *to;
}

void set_overlays(SourceSettings& s, const std::vector<std::string>& ids, sys::Instant now) {
  auto named = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  // The time left of the fade under way, so a fade turned round starts at the level it had reached.
  auto turn = [&](OverlayEntry& e) {
    float elapsed = e.since < now ? std::chrono::duration<float>(now - e.since).count() : 0.0f;
    float p = std::min(elapsed / static_cast<float>(kOverlayFadeSeconds), 1.0f);
    float r = (1.0f - p) * static_cast<float>(kOverlayFadeSeconds);
    e.on = !e.on;
    e.since = now - std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<float>(r));
  };
  std::lock_guard lk(s.overlays_mu);
  for (auto& e : s.overlays)
    if (named(e.id) != e.on) turn(e);
  for (const auto& id : ids) {
    bool known = std::any_of(s.overlays.begin(), s.overlays.end(), [&](const OverlayEntry& e) { return e.id == id; });
    if (!known) s.overlays.push_back(OverlayEntry{id, true, now});
  }
}

void set_fit(SourceSettings& s, std::string_view mode) {
  Fit f = mode == "fit" ? Fit::Fit : mode == "stretch" ? Fit::Stretch : Fit::Fill;
  s.fit.store(static_cast<uint8_t>(f));
}

void set_effects(SourceSettings& s, protocol::SourceFx fx) {
  std::string id = fx.id;
  const bool empty = !fx.fx && !fx.look && fx.regions.empty();
  std::lock_guard lk(s.effects_mu);
  if (empty) s.effects.erase(id);
  else s.effects[id] = std::make_shared<const protocol::SourceFx>(std::move(fx));
}

std::shared_ptr<const protocol::SourceFx> effects_of(SourceSettings& s, const std::string& id) {
  std::lock_guard lk(s.effects_mu);
  auto it = s.effects.find(id);
  return it == s.effects.end() ? nullptr : it->second;
}

}  // namespace engine::sources
