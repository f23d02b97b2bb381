#include "app/graphics/page/stage.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/graphics/page/renderer_link.h"
#include "app/graphics/ui/item_painter.h"
#include "app/graphics/ui/page_widgets.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

float u(float units) { return units * kit::scale; }

ImU32 rgb(uint32_t c, float a = 1.0f) {
  return IM_COL32((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, static_cast<int>(a * 255.0f + 0.5f));
}

void vertical(ImDrawList* dl, ImVec2 a, ImVec2 b, uint32_t top, uint32_t bottom) {
  dl->AddRectFilledMultiColor(a, b, rgb(top), rgb(top), rgb(bottom), rgb(bottom));
}

}  // namespace

StageRect stageRect(ImVec2 min, ImVec2 max) {
  const float w = std::max(0.0f, max.x - min.x), h = std::max(0.0f, max.y - min.y);
  const float sw = std::min(w, h * 16.0f / 9.0f), sh = sw * 9.0f / 16.0f;
  const ImVec2 p(min.x + (w - sw) / 2, min.y + (h - sh) / 2);
  return {p, ImVec2(p.x + sw, p.y + sh)};
}

void paintStageBackground(ImDrawList* dl, int index, ImVec2 a, ImVec2 b) {
  const float h = b.y - a.y, w = b.x - a.x;
  switch (index) {
    case 1: {
      dl->AddRectFilledMultiColor(a, b, rgb(0x1E293B), rgb(0x334155), rgb(0x0F172A), rgb(0x334155));
      for (int i = 1; i < 20; ++i) {
        const float x = a.x + w * static_cast<float>(i) / 20, y = a.y + h * static_cast<float>(i) / 20;
        dl->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), rgb(0xffffff, 0.035f), 1.0f);
        dl->AddLine(ImVec2(a.x, y), ImVec2(b.x, y), rgb(0xffffff, 0.035f), 1.0f);
      }
      ImFont* f = kit::fonts().interSemiBold24 ? kit::fonts().interSemiBold24 : ImGui::GetFont();
      const float size = h * 0.05f;
      const float tw = f->CalcTextSizeA(size, 1e9f, 0, "PROGRAM").x;
      dl->AddText(f, size, ImVec2(a.x + (w - tw) / 2, a.y + h * 0.42f - size / 2), rgb(0xffffff, 0.06f), "PROGRAM");
      break;
    }
    case 3:
      vertical(dl, a, ImVec2(b.x, a.y + h * 0.38f), 0x141D38, 0x2C3463);
      vertical(dl, ImVec2(a.x, a.y + h * 0.38f), ImVec2(b.x, a.y + h * 0.66f), 0x2C3463, 0xD9826A);
      vertical(dl, ImVec2(a.x, a.y + h * 0.66f), b, 0x2A1D2B, 0x120E17);
      break;
    case 4: dl->AddRectFilled(a, b, rgb(0x0B0C10)); break;
    case 5: drawChecker(dl, a, b, u(24)); break;
    case 6: dl->AddRectFilled(a, b, rgb(0xE9E7E2)); break;
    case 7: dl->AddRectFilled(a, b, rgb(0x00B140)); break;
    default:  // 2, and Auto until the renderer proposes another
      dl->AddRectFilled(a, b, rgb(0x0C1018));
      vertical(dl, a, ImVec2(b.x, a.y + h * 0.55f), 0x1B2433, 0x2B3546);
      vertical(dl, ImVec2(a.x, a.y + h * 0.56f), b, 0x151B26, 0x0C1018);
      break;
  }
}

void drawStageColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const StageRect r = stageRect(min, ImVec2(max.x, max.y - u(12)));
  if (r.max.x - r.min.x < 2 || r.max.y - r.min.y < 2) return;
  dl->PushClipRect(r.min, r.max, true);
  paintStageBackground(dl, page.stageBackground == 0 ? page.bridge.editorStage : page.stageBackground, r.min, r.max);
  const json& ws = page.editor.workingCopy;
  if (!ws.is_object()) {
    ImFont* f = kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont();
    const std::string text = tr("Start a new workspace to build a graphic");
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, 1e9f, 0, text.c_str());
    dl->AddText(f, f->FontSize, ImVec2((r.min.x + r.max.x - size.x) / 2, (r.min.y + r.max.y - size.y) / 2),
                kit::colour(tokens.textDim), text.c_str());
  } else if (!drawEditorPicture(page, dl, r.min, r.max)) {
    ItemPainter painter = itemPainter(ctx, dl);
    painter.rendererBoxes = editorBoxes(page);
    paintWorkspace(painter, ws, r.min, r.max, 1.0f);
  }
  dl->PopClipRect();
  dl->AddRect(r.min, r.max, kit::colour(tokens.line), 0, 0, 1.0f);
}

}  // namespace tavonel::ui
