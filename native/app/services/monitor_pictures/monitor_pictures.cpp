/*
 * Finds the whole-pixel rectangle for a picture and paints Program or Preview into it, layering a
 * graphic over Program when Preview calls for one.
 */
#include "app/services/monitor_pictures/monitor_pictures.h"

#include <cmath>

#include "app/session/app_state.h"
#include "app/session/input.h"

namespace tavonel::monitor_pictures {

FitRect fitCentred(ImVec2 pos, ImVec2 size, float across, float down) {
  float w = size.x, h = w * down / across;
  // Full width is tried first. A box of 1000 by 500 at 16:9 would need 562.5 in height, so height
  // decides and the width becomes 888. across and down must not be zero.
  if (h > size.y) {
    h = size.y;
    w = h * across / down;
  }
  FitRect r;
  r.min = ImVec2(std::floor(pos.x + (size.x - w) / 2), std::floor(pos.y + (size.y - h) / 2));
  r.max = ImVec2(r.min.x + std::floor(w), r.min.y + std::floor(h));
  return r;
}

Fit16x9 fit16x9(ImVec2 pos, ImVec2 size) {
  const FitRect f = fitCentred(pos, size, 16, 9);
  Fit16x9 r;
  r.min = f.min;
  r.max = f.max;
  r.bottom = r.max.y;
  return r;
}

std::string pictureKey(const Input& in) { return in.activeSourceId.empty() ? in.sourceId : in.activeSourceId; }

void drawMonitorPicture(ImDrawList* dl, const AppState& st, const MonitorPictures* pictures, bool preview, ImVec2 pos,
                        ImVec2 size) {
  ImTextureID texture = nullptr, overlay = nullptr;
  if (pictures) {
    texture = preview ? pictures->preview : pictures->program;
    if (preview && !st.previewGfx.empty()) {
      const GfxSlotItem* found = nullptr;
      for (const GfxSlotItem& g : st.gfxSlots)
        if (g.graphicId == st.previewGfx) found = &g;
      // An overlay that is not on air keeps the preview texture. Otherwise Program is the base,
      // and the graphic is added only while it is off air.
      if (found && (found->overlayOf.empty() || found->onAir)) {
        texture = pictures->program;
        if (!found->onAir) overlay = pictures->graphic;
      }
    }
  }
  dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), IM_COL32(0, 0, 0, 255));
  const Fit16x9 r = fit16x9(pos, size);
  if (texture) dl->AddImage(texture, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  // overlay is set only when pictures is not null, so this access needs no check of its own.
  if (overlay && pictures->premultipliedBlend) {
    dl->AddCallback(pictures->premultipliedBlend, nullptr);
    dl->AddImage(overlay, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    // Restores the renderer's normal state, or later commands would keep the premultiplied blend.
    dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
}

}  // namespace tavonel::monitor_pictures
