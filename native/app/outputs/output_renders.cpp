/*
 * Paints the frame's queued render requests into the read-back cache. serveOutputRenders gathers
 * the engine's textures through frameOutputPictures and hands them to paintOutputRequests, which
 * draws the requests in order and then clears the list. The gathered pictures point into the
 * frame's services and the caller's MonitorPictures, so they are for use within that frame.
 */
#include "app/outputs/output_renders.h"

#include "app/services/engine_pictures/engine_pictures.h"
#include "app/host/host.h"
#include "app/outputs/output_painter.h"
#include "app/services/layer_pictures/layer_pictures.h"
#include "app/services/output_readback/output_readback.h"
#include "app/services/picture_texture/picture_texture.h"
#include "app/services/renderer/renderer.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/window/image.h"

namespace tavonel {

bool frameOutputPictures(host::FrameView& f, monitor_pictures::MonitorPictures& monitors, ui::OutputPictures& pictures) {
  if (f.engine.processId() == 0) return false;
  // An empty picture leaves its monitor field as the caller set it, so a missing Program or
  // Preview does not fail the call.
  const EnginePicture program = f.pictures.picture("@program"), preview = f.pictures.picture("@preview");
  if (!program.empty()) monitors.program = program.id();
  if (!preview.empty()) monitors.preview = preview.id();
  pictures.monitors = &monitors;
  EnginePictures& shown = f.pictures;
  const ui::LayerPictures& layerPictures = f.host.service<ui::LayerPictures>();
  pictures.layers = &layerPictures;
  // A web page's picture is the renderer's, which the engine keeps no thumbnail of.
  const renderer::Renderer* renderer = f.host.find<renderer::Renderer>();
  renderer::RendererPictures& fed = f.host.service<renderer::RendererPictures>();
  const double now = f.t;
  // Looks in the frame's own pictures first and asks the renderer when that gives no texture. The
  // references captured here must stay alive as long as the function is used.
  pictures.thumbnail = [&shown, &layerPictures, renderer, &fed, now](const std::string& key) {
    monitor_pictures::SourcePicture p = framePicture(layerPictures, shown, key);
    if (p.texture || !renderer) return p;
    return renderer::sourcePicture(fed, *renderer, key, now, renderer::kShownPictureEvery);
  };
  return true;
}

void paintOutputRequests(outputs::Readbacks& rb, const AppState& app, const ui::OutputPictures* pictures) {
  for (const outputs::RenderRequest& r : rb.requests) {
    const std::string source = r.source.empty() ? std::string("program") : r.source;
    rb.cache.render(r.name, r.width, r.height, r.rgba, [&](ImDrawList* list, ImVec2 size) {
      ui::drawOutputPicture(list, ImVec2(0, 0), size, source, false, app, pictures);
      // The monitors are uploaded at the largest size anything draws them: an output bigger than the
      // switcher's monitors gets their whole picture from the next frame on.
      ImDrawList* lists[] = {list};
      // This draw data wraps the one list so that its image sizes can be noted; at scale 1 a list
      // unit counts as one pixel.
      ImDrawData drawn;
      drawn.Valid = true;
      drawn.CmdListsCount = 1;
      drawn.CmdLists = lists;
      drawn.FramebufferScale = ImVec2(1, 1);
      noteDrawnSizes(&drawn);
    });
  }
  rb.requests.clear();
}

void serveOutputRenders(host::FrameView& f, outputs::Readbacks& rb) {
  if (rb.requests.empty()) return;
  // Declared here because pictures keeps a pointer to monitors until the painting ends.
  monitor_pictures::MonitorPictures monitors;
  ui::OutputPictures pictures;
  const bool engineRuns = frameOutputPictures(f, monitors, pictures);
  paintOutputRequests(rb, f.app, engineRuns ? &pictures : nullptr);
}

}  // namespace tavonel
