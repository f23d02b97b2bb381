#pragma once
// The switcher view as the frame's main view, and the view's own settings.
//   drawMainView (f, memory, mixer, scopes, drawn)   the switcher view, handed the engine client while
//                           its process runs, the monitor pictures, the wordmark, the engine's status, the
//                           mixer's views and the scope images, remembering in `memory`
//   RendererPictures        the cards' and tiles' pictures of inputs the renderer draws (web pages)
//   engineStatusText (f)    what the view says about the engine
//   loadViewSettings        the side panel's width and fold and the monitors' overlays, as the settings
//                           keep them (once, at start)
//   saveViewSettings        what the view changed of them this frame, saved
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/services/picture_texture/picture_texture.h"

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

// The engine keeps no thumbnail of a picture the renderer feeds it (a web page's), so the cards and the
// multiview's tiles show the renderer's own copy of the view: taken into a texture of the interface when
// new, at most four times a second, and let go once nobody asked for it for five seconds.
struct RendererPictures {
  struct Held {
    renderer::PictureTexture texture;
    double uploadedAt = -1, askedAt = 0;
  };
  std::map<std::string, Held> held;  // by source id
  // The texture of `picture` for the source id `key` at interface time `now` (null until it has one).
  ImTextureID take(const std::string& key, const renderer::ViewPicture& picture, double now);
  // Lets go of what was not asked for lately; `all` on device loss.
  void release(double now, bool all);
};
// Whether a renderer picture of serial `serial` goes into a texture that holds `held` (0: none yet), last
// filled at `uploadedAt` (-1: never).
bool rendererPictureDue(uint64_t held, uint64_t serial, double uploadedAt, double now);

void drawMainView(host::FrameView& f, ui::SwitcherMemory& memory, const mixer_strips::MixerViews& mixer,
                  const scopes::ScopeTextures& scopes, RendererPictures& drawn);
std::string engineStatusText(const host::FrameView& f);
void loadViewSettings(const nlohmann::json& settings, AppState& app);
void saveViewSettings(AppState& app, Settings& settings);

}  // namespace tavonel
