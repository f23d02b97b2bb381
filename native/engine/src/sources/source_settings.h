#pragma once
// How the switcher is to use each source's picture, as the source commands set it: aliases (one id
// answering for another), the overlay list with its fades, background blur with its mask, the inspected
// source and the engine-wide fit mode. The command loop writes them; the switcher and the previews read
// them. Each part has its own lock; settings records are replaced, never edited in place.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/clock.h"

namespace engine::sources {

struct OverlayEntry {
  std::string id;
  bool on = false;
  sys::Instant since{};  // start of the current fade in or out
};

inline constexpr double kOverlayFadeSeconds = 0.45;

enum class BlurMode : uint8_t { None, Light, Strong };

struct BackgroundSettings {
  std::shared_ptr<const std::vector<uint8_t>> mask;  // one byte a pixel, at least width x height
  uint64_t mask_serial = 0;                          // 0 while no mask was given
  BlurMode blur = BlurMode::None;
  float touch = 0;  // 0..1
  uint32_t mask_width = 0, mask_height = 0;
};

enum class Fit : uint8_t { Fit = 0, Fill = 1, Stretch = 2 };

struct InspectSelection {
  std::string id;  // empty: no inspection picture
  bool bars = false, feed = false;
};

struct SourceSettings {
  std::mutex aliases_mu;
  std::map<std::string, std::string> aliases;

  std::mutex overlays_mu;
  std::vector<OverlayEntry> overlays;  // in the order their ids were first named

  std::mutex backgrounds_mu;
  std::map<std::string, std::shared_ptr<const BackgroundSettings>> backgrounds;
  std::atomic<uint64_t> mask_serial{0};

  std::mutex inspect_mu;
  InspectSelection inspect;

  std::atomic<uint8_t> fit{static_cast<uint8_t>(Fit::Fill)};
};

// `to` absent or equal to `id` removes the alias.
void set_alias(SourceSettings& s, const std::string& id, const std::optional<std::string>& to);
// Turns the named overlays on and every other one off; a fade turned round goes back from where it was.
void set_overlays(SourceSettings& s, const std::vector<std::string>& ids, sys::Instant now);
// "fit" and "stretch" (exactly); anything else is fill.
void set_fit(SourceSettings& s, std::string_view mode);
void set_inspect(SourceSettings& s, const std::string& id, bool bars, bool feed);
// Blur "strong" or "light" (exactly), touch in percent; no blur at level 0 removes the settings.
void set_background(SourceSettings& s, const std::string& id, std::string_view blur, float touch);
// A base64 mask of w x h bytes (or more), kept only for a source that has background settings.
void set_background_mask(SourceSettings& s, const std::string& id, uint32_t w, uint32_t h, std::string_view data);

}  // namespace engine::sources
