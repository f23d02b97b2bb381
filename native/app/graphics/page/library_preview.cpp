/*
 * Shows a library entry by asking the thumbnail sheet first and, when that draws nothing, painting
 * the sample item in two passes: the first yields the box from which the second's zoom is chosen.
 */
#include "app/graphics/page/library_preview.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/models/graphics/catalogue.h"
#include "app/models/graphics/document.h"
#include "app/services/gfxui/gfxui.h"

namespace tavonel::ui {

using graphics::gfxBool;
using nlohmann::json;

StageView previewView(const ItemBox& box, bool fullscreen, ImVec2 min, ImVec2 max) {
  const float w = max.x - min.x;
  StageView view{min.x, min.y, 0, 0, w / graphics::kStageWidth};
  if (!box.valid || fullscreen || box.w >= 1900) return view;
  // The 16:9 view holds 1.2 times the box's width and 1.6 times its height, within 768 to 1920;
  // the upper limit also keeps the clamps' upper bounds from going negative. A 400 by 100 box at
  // (100, 900) gives max(480, 284, 768) = 768 by 432, and its centred corner (-84, 734) is clamped
  // to (0, 648).
  const float span = std::min(1920.0f, std::max({box.w * 1.2f, box.h * 1.6f * 16.0f / 9.0f, 768.0f}));
  const float spanH = span * 9.0f / 16.0f;
  const float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  view.stageX = std::clamp(cx - span / 2, 0.0f, 1920.0f - span);
  view.stageY = std::clamp(cy - spanH / 2, 0.0f, 1080.0f - spanH);
  view.zoom = w / span;
  return view;
}

void drawLibraryCardPreview(ThumbnailSheet* thumbnails, graphics::LibrarySamples& samples, const ItemPainter& painter,
                            const json& entry, ImVec2 min, ImVec2 max, float cell) {
  const bool error = gfxBool(entry, "error", false);
  const json& sample = graphics::sampleItem(samples, entry);
  if (!error) {
    const std::string id = entry.contains("id") && entry["id"].is_string() ? entry["id"].get<std::string>() : "";
    if (thumbnails && drawThumbnailCell(*thumbnails, "lib:" + id, "1", sample, "lib", min, max, true)) return;
  }
  if (!painter.list) return;
  // Intersected with the clip already set, so a card half scrolled out of its list stays inside
  // the list.
  painter.list->PushClipRect(min, max, true);
  drawChecker(painter.list, min, max, cell);
  if (!error) {
    const bool fullscreen = sample.value("type", "") == "template" && sample.contains("tpl") &&
                            gfxBool(sample["tpl"], "fullscreen", false);
    const StageView whole{min.x, min.y, 0, 0, (max.x - min.x) / graphics::kStageWidth};
    const ItemBox box = drawItem(painter, sample, whole, false, 1.0f);
    drawItem(painter, sample, previewView(box, fullscreen, min, max), true, 1.0f);
  }
  painter.list->PopClipRect();
}

}  // namespace tavonel::ui
