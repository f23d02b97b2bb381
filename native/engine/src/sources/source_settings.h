#pragma once
// How the switcher is to use each source's picture, as the source commands set it: aliases (one id
// answering for another), the overlay list with its fades and the engine-wide fit mode. The command loop
// writes them; the switcher reads them. Each part has its own lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "raster/effect_passes.h"
#include "sys/clock.h"

namespace engine::sources {

struct OverlayEntry {
  std::string id;
  bool on = false;
  sys::Instant since{};  // start of the current fade in or out
};

inline constexpr double kOverlayFadeSeconds = 0.45;

enum class Fit : uint8_t { Fit = 0, Fill = 1, Stretch = 2 };

struct SourceSettings {
  std::mutex aliases_mu;
  std::map<std::string, std::string> aliases;

  std::mutex overlays_mu;
  std::vector<OverlayEntry> overlays;  // in the order their ids were first named

  std::atomic<uint8_t> fit{static_cast<uint8_t>(Fit::Fill)};

  // Each source's latest picture effects ("source_fx"); a source without effects has no entry. The
  // switcher copies the pointer under the lock and reads the record without it.
  std::mutex effects_mu;
  std::map<std::string, std::shared_ptr<const protocol::SourceFx>> effects;

  // Each source's background treatment ("source_bg", "source_bg_mask"), read the same way.
  std::mutex backgrounds_mu;
  std::map<std::string, std::shared_ptr<const raster::Background>> backgrounds;
  uint64_t mask_seq = 0;
};

// `to` absent or equal to `id` removes the alias.
void set_alias(SourceSettings& s, const std::string& id, const std::optional<std::string>& to);
// Turns the named overlays on and every other one off; a fade turned round goes back from where it was.
void set_overlays(SourceSettings& s, const std::vector<std::string>& ids, sys::Instant now);
// "fit" and "stretch" (exactly); anything else is fill.
void set_fit(SourceSettings& s, std::string_view mode);
// Keeps a source's effects; a command with no grade or key, no regions, no look and no delay removes them.
void set_effects(SourceSettings& s, protocol::SourceFx fx);
// "source_bg": "light" or "strong" (exactly) blur, anything else none; touch in percent held to 0..100.
// With no blur and no touch the source's record goes; its mask stays with a record that remains.
void set_background(SourceSettings& s, const std::string& id, std::string_view blur, float touch);
// "source_bg_mask": kept only for a source with background settings, and only when the base64 text
// decodes to at least w x h bytes (w and h above 0). False when the mask was dropped.
bool set_background_mask(SourceSettings& s, const std::string& id, uint32_t w, uint32_t h, std::string_view data);
std::shared_ptr<const raster::Background> background_of(SourceSettings& s, const std::string& id);
// The source's effects, or null.
std::shared_ptr<const protocol::SourceFx> effects_of(SourceSettings& s, const std::string& id);

}  // namespace engine::sources
