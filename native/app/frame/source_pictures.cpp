/*
 * Brings two kinds of picture, a registered layer picture and an engine one, into the same form of
 * texture, corner coordinates and size, so the drawing code need not know where a picture came
 * from.
 */
#include "app/frame/source_pictures.h"

#include "app/frame/engine_pictures.h"
#include "app/layers/layer_pictures.h"

namespace tavonel {

monitor_pictures::SourcePicture framePicture(EnginePictures& pictures, const std::string& key) {
  monitor_pictures::SourcePicture out;
  // Sources the renderer draws are registered; the engine has the rest.
  if (const ui::LayerPic* r = ui::findSourcePicture(key)) {
    out.texture = r->texture;
    out.uv0 = r->uv0;
    out.uv1 = r->uv1;
    out.width = r->width;
    out.height = r->height;
    return out;
  }
  const EnginePicture p = pictures.picture(key);
  // The default-made result goes back untouched, without a texture.
  if (p.empty()) return out;
  out.texture = p.id();
  out.uv0 = ImVec2(p.uv[0], p.uv[1]);
  out.uv1 = ImVec2(p.uv[2], p.uv[3]);
  out.width = p.width;
  out.height = p.height;
  return out;
}

}  // namespace tavonel
