#pragma once
// The switcher view as the frame's main view, and the view's own settings.
//   drawMainView (f)        the switcher view, handed the engine client while its process runs, the
//                           monitor pictures, the wordmark and the engine's status
//   engineStatusText (f)    what the view says about the engine
//   framePicture (p, key)   the GL picture of an engine picture key ("@program", "@preview", a source id)
//                           as the interface draws it; empty when the frame has none
//   loadViewSettings        the side panel's width and fold and the monitors' overlays, as the settings
//                           keep them (once, at start)
//   saveViewSettings        what the view changed of them this frame, saved
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavonel {

class EnginePictures;
struct AppState;
struct Settings;
namespace host {
struct FrameView;
}
namespace ui {
struct SourcePicture;
}

void drawMainView(host::FrameView& f);
std::string engineStatusText(const host::FrameView& f);
ui::SourcePicture framePicture(EnginePictures& pictures, const std::string& key);
void loadViewSettings(const nlohmann::json& settings, AppState& app);
void saveViewSettings(AppState& app, Settings& settings);

}  // namespace tavonel
