#include "sources/source_settings.h"

#include <algorithm>

#include "main/base64.h"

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

void set_inspect(SourceSettings& s, const std::string& id, bool bars, bool feed) {
  std::lock_guard lk(s.inspect_mu);
  s.inspect = InspectSelection{id, bars, feed};
}

void set_background(SourceSettings& s, const std::string& id, std::string_view blur, float touch) {
  BlurMode mode = blur == "strong" ? BlurMode::Strong : blur == "light" ? BlurMode::Light : BlurMode::None;
  float level = touch / 100.0f;
  level = level > 0 ? std::min(level, 1.0f) : 0.0f;  // a NaN counts as 0
  std::lock_guard lk(s.backgrounds_mu);
  auto it = s.backgrounds.find(id);
  if (level == 0 && mode == BlurMode::None) {
    if (it != s.backgrounds.end()) s.backgrounds.erase(it);
    return;
  }
  auto next = std::make_shared<BackgroundSettings>();
  if (it != s.backgrounds.end()) *next = *it->second;
  next->blur = mode;
  next->touch = level;
  s.backgrounds[id] = std::move(next);
}

void set_background_mask(SourceSettings& s, const std::string& id, uint32_t w, uint32_t h, std::string_view data) {
  auto bytes = engine::decode_base64(data);
  if (!bytes || w == 0 || h == 0) return;
  if (static_cast<uint64_t>(bytes->size()) < static_cast<uint64_t>(w) * h) return;
  auto mask = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  std::lock_guard lk(s.backgrounds_mu);
  auto it = s.backgrounds.find(id);
  if (it == s.backgrounds.end()) return;
  auto next = std::make_shared<BackgroundSettings>(*it->second);
  next->mask = std::move(mask);
  next->mask_serial = s.mask_serial.fetch_add(1) + 1;
  next->mask_width = w;
  next->mask_height = h;
  it->second = std::move(next);
}

}  // namespace engine::sources
