/*
 * Finds the picture for a key in the layer registry first and falls back to the engine's own. Once
 * a frame it also puts the inputs' engine pictures into a registry under the same kind of key. The
 * set of names the caller keeps links registering and dropping: it tells which entries were put
 * there from here.
 */
#include "app/services/engine_pictures/engine_pictures.h"

#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/monitor_pictures/pictures.h"
#include "app/session/app_state.h"

namespace tavonel {

monitor_pictures::SourcePicture framePicture(const ui::LayerPictures& registry, EnginePictures& pictures,
                                             const std::string& key) {
  monitor_pictures::SourcePicture out;
  // Sources the renderer draws are registered; the engine has the rest.
  if (const ui::LayerPic* r = registry.findSource(key)) {
    out.texture = r->texture;
    out.uv0 = r->uv0;
    out.uv1 = r->uv1;
    out.width = r->width;
    out.height = r->height;
    return out;
  }
  const EnginePicture p = pictures.picture(key);
  // An empty engine picture leaves the result as default-constructed, so callers test that and
  // need no separate flag.
  if (p.empty()) return out;
  out.texture = p.id();
  out.uv0 = ImVec2(p.uv[0], p.uv[1]);
  out.uv1 = ImVec2(p.uv[2], p.uv[3]);
  out.width = p.width;
  out.height = p.height;
  return out;
}

void registerSourcePictures(const AppState& app, EnginePictures& pictures, ui::LayerPictures& registry,
                            std::set<std::string>& registered) {
  std::set<std::string> now;
  for (const Input& in : app.inputs) {
    const std::string key = monitor_pictures::pictureKey(in);
    // Inputs can share a key. Once one of them has registered a picture, the later ones are
    // skipped.
    if (key.empty() || now.count(key)) continue;
    const EnginePicture p = pictures.picture(key);
    if (p.empty()) continue;
    registry.setSource(key, {p.id(), ImVec2(p.uv[0], p.uv[1]), ImVec2(p.uv[2], p.uv[3]), p.width, p.height});
    now.insert(key);
  }
  // With a and b registered last frame and b alone now, a gets the empty picture.
  for (const std::string& name : registered)
    if (!now.count(name)) registry.setSource(name, {});
  registered = std::move(now);
}

void dropSourcePictures(ui::LayerPictures& registry, std::set<std::string>& registered) {
  for (const std::string& name : registered) registry.setSource(name, {});
  registered.clear();
}

}  // namespace tavonel
