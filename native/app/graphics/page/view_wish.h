#pragma once
// The renderer bridge's wish for a graphics page's view, from the request the page makes each frame:
// the editor's stage and the library's preview stage ask for their views the same way.
#include <utility>

#include "app/graphics/page/renderer_link.h"
#include "app/renderer/renderer_bridge.h"

namespace tavonel {

inline EditorViewWish editorViewWish(ui::RenderViewRequest r) {
  EditorViewWish w;
  w.shown = r.shown;
  w.document = r.document;
  w.key = std::move(r.key);
  w.revision = r.revision;
  w.showOtherOnAir = r.showOtherOnAir;
  w.loop = r.loop;
  w.speed = r.speed;
  w.command = std::move(r.command);
  w.editorMode = r.editorMode;
  return w;
}

}  // namespace tavonel
