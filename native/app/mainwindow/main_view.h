#pragma once
// The switcher view as the frame's main view, and the view's own settings.
//   drawMainView (f, memory, mixer, scopes)   the switcher view, handed the engine client while
//                           its process runs, the monitor pictures, the wordmark, the engine's status, the
//                           mixer's views and the scope images, remembering in `memory`
//   engineStatusText (f)    what the view says about the engine
//   loadViewSettings        the side panel's width and fold and the monitors' overlays, as the settings
//                           keep them (once, at start)
//   saveViewSettings        what the view changed of them this frame, saved
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

struct AppState;
struct Settings;
namespace host {
struct FrameView;
}
namespace mixer_strips {
struct MixerViews;
}
namespace scopes {
struct ScopeTextures;
}
namespace ui {
struct SwitcherMemory;
}

void drawMainView(host::FrameView& f, ui::SwitcherMemory& memory, const mixer_strips::MixerViews& mixer,
                  const scopes::ScopeTextures& scopes);
std::string engineStatusText(const host::FrameView& f);
void loadViewSettings(const nlohmann::json& settings, AppState& app);
void saveViewSettings(AppState& app, Settings& settings);

}  // namespace tavonel
