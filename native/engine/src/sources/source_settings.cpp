/*
 * Writes the switcher's per-source settings into the shared SourceSettings and hands back effects
 * and background records. Each part has its own mutex, and the fit mode is an atomic, so no
 * function holds two locks. Effects and backgrounds are published as shared pointers to const
 * records: a change swaps in a new record, so a reader can go on using the one it fetched after
 * the lock is released.
 */
#include "sources/source_settings.h"

#include <algorithm>

#include "sys/base64.h"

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
    // A start later than `now` counts as no time elapsed.
    float elapsed = e.since < now ? std::chrono::duration<float>(now - e.since).count() : 0.0f;
    float p = std::min(elapsed / static_cast<float>(kOverlayFadeSeconds), 1.0f);
    // Turned 0.15 s into a 0.45 s fade, p is 1/3 and r is 0.3 s; the new fade is dated 0.3 s back,
    // so it is 2/3 done, which is the same level.
    float r = (1.0f - p) * static_cast<float>(kOverlayFadeSeconds);
    e.on = !e.on;
    e.since = now - std::chrono::duration_cast<sys::Nanos>(std::chrono::duration<float>(r));
  };
  std::lock_guard lk(s.overlays_mu);
  // Entries switched off stay in the list, which lets them fade out and keep their place.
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
  // Copied first, because `fx` is moved from below while the key is still needed.
  std::string id = fx.id;
  const bool empty = !fx.fx && !fx.look && fx.regions.empty() && fx.delay_ms == 0;
  std::lock_guard lk(s.effects_mu);
  if (empty) s.effects.erase(id);
  else s.effects[id] = std::make_shared<const protocol::SourceFx>(std::move(fx));
}

std::shared_ptr<const protocol::SourceFx> effects_of(SourceSettings& s, const std::string& id) {
  std::lock_guard lk(s.effects_mu);
  auto it = s.effects.find(id);
  return it == s.effects.end() ? nullptr : it->second;
}

void set_background(SourceSettings& s, const std::string& id, std::string_view blur, float touch) {
  const int mode = blur == "strong" ? 2 : blur == "light" ? 1 : 0;
  const float level = std::clamp(touch / 100.f, 0.f, 1.f);  // NaN fails both compares below and counts as 0
  std::lock_guard lk(s.backgrounds_mu);
  if (mode == 0 && !(level > 0)) {
    s.backgrounds.erase(id);
    return;
  }
  auto b = std::make_shared<raster::Background>();
  // Starting from the old record carries its mask over.
  if (auto it = s.backgrounds.find(id); it != s.backgrounds.end()) *b = *it->second;
  b->blur = mode, b->touch = level > 0 ? level : 0;
  s.backgrounds[id] = std::move(b);
}

bool set_background_mask(SourceSettings& s, const std::string& id, uint32_t w, uint32_t h, std::string_view data) {
  if (w == 0 || h == 0) return false;
  auto decoded = sys::base64DecodeStrict(data);
  if (!decoded) return false;
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(*decoded));
  // Dividing avoids overflow in w * h: for 4 x 3, 11 bytes give 11/4/3 = 0 and 12 give 1.
  if (bytes->size() / w / h < 1) return false;
  std::lock_guard lk(s.backgrounds_mu);
  auto it = s.backgrounds.find(id);
  if (it == s.backgrounds.end()) return false;
  auto b = std::make_shared<raster::Background>(*it->second);
  // The counter is shared by all sources under this lock, so every stored mask gets a new number.
  b->mask = std::move(bytes), b->mask_w = w, b->mask_h = h, b->mask_seq = ++s.mask_seq;
  it->second = std::move(b);
  return true;
}

std::shared_ptr<const raster::Background> background_of(SourceSettings& s, const std::string& id) {
  std::lock_guard lk(s.backgrounds_mu);
  auto it = s.backgrounds.find(id);
  return it == s.backgrounds.end() ? nullptr : it->second;
}

}  // namespace engine::sources
