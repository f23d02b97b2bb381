#pragma once
// Keeps the engine's picture effects in step with the inputs' settings, once per frame, without
// flooding it: each source's "source_fx" text is remembered and a command goes out only when its text
// changes. Every input is rebuilt on a sweep every half second; the inputs open in the input settings
// page or the feed page, and those whose regions follow faces, are rebuilt every frame. It also drives
// the engine's inspect preview and its two preview-only sources, "@bars" (colour bars through the edited
// input's look) and "@feed" (the feed page's working copy). Background blur and touch-up ("bgfx") go out
// as "source_bg" whenever they change, and once as "off" when they are switched off or the source goes.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/services/effects/effects.h"

namespace tavonel {

struct Input;

namespace effects {

inline constexpr double kFullSweepSeconds = 0.5;

struct FxSyncState {
  std::map<std::string, std::string> lastSentFx;  // source id (or "@bars", "@feed") -> last command text
  double nextFullFxSync = 0;
  std::string lastInspectKey;
  std::map<std::string, std::string> lastSentBg;  // source id -> "blur|touch" of its active background

  // The engine started again: every input with effects is sent anew.
  void forget() {
    lastSentFx.clear();
    lastInspectKey.clear();
    lastSentBg.clear();
  }
};

struct FxSyncFrame {
  const std::vector<Input>* inputs = nullptr;
  double now = 0;                     // interface clock, seconds
  std::string settingsInputId;        // the input settings page's input ("" when the page is closed)
  std::string feedInputId;            // the feed page's input ("" when the page is closed)
  bool barsPreview = false;           // this frame's "Test bars" request
  std::set<std::string> tracked;      // input ids whose regions moved this frame
  MaskResolver masks;
  std::function<void(const nlohmann::json&)> send;
  std::function<void(const std::string& sourceId, bool bars, bool feed)> inspect;
  // Every frame, each input whose background is on (after its "source_bg"), and each source whose
  // background went off or that went away (after its "off"): where the person masks are kept up.
  std::function<void(const Input&)> backgroundOn;
  std::function<void(const std::string& sourceId)> backgroundOff;
};

// An input's "bgfx" as it is sent: blur "light" or "strong" (anything else "off") and touch-up 0..100.
struct BackgroundFx {
  std::string blur = "off";
  int32_t touch = 0;
  bool active() const { return blur != "off" || touch != 0; }
};
BackgroundFx backgroundFx(const nlohmann::json& settings);

// One frame while the engine is ready.
void syncSourceFx(FxSyncState& s, const FxSyncFrame& f);

}  // namespace effects
}  // namespace tavonel
