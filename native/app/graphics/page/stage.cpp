/*
 * Draws the editor's middle column: toolbar, 16:9 stage, playback row and air row. The toolbar
 * runs first, so an alignment or reset already shows in the stage painted after it in the same
 * frame. The stage is painted in layers: background, then the renderer's picture or the page's own
 * drawing of the items, then guides, selection and handles. Column and full-screen window share
 * one painting function. Boxes are kept in stage coordinates and turned into screen pixels by the
 * scale of the rectangle being painted.
 */
#include "app/graphics/page/stage.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/graphics/page/properties.h"
#include "app/graphics/page/renderer_link.h"
#include "app/graphics/page/saving.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

using kit::units::u;

// Turns 0xRRGGBB and an opacity of 0..1 into ImGui's packed colour. Adding 0.5 rounds the alpha:
// 0.05 gives 12.75 and so 13.
ImU32 rgb(uint32_t c, float a = 1.0f) {
  return IM_COL32((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, static_cast<int>(a * 255.0f + 0.5f));
}

void vertical(ImDrawList* dl, ImVec2 a, ImVec2 b, uint32_t top, uint32_t bottom) {
  dl->AddRectFilledMultiColor(a, b, rgb(top), rgb(top), rgb(bottom), rgb(bottom));
}

// The position is the stage number: 0 is Auto, and 1 to 7 must keep the order of the names in
// setEditorStage and of the cases in paintStageBackground.
const char* const kBackgrounds[] = {"Auto",  "Program feed", "News studio", "Game scene",
                                    "Dark",  "Transparent",  "Light",       "Chroma green"};

void emptyText(ImDrawList* dl, ImVec2 a, ImVec2 b, const char* text) {
  ImFont* f = kit::units::font(kit::fonts().interSemiBold24);
  // The text grows with the stage, 22 pixels at a width of 1280 and 11 at 640, but does not fall
  // below 10.
  const float size = std::max(10.0f, (b.x - a.x) * 22.0f / 1280.0f);
  const std::string shown = tr(text);
  const float w = f->CalcTextSizeA(size, 1e9f, 0, shown.c_str()).x;
  dl->AddText(f, size, ImVec2((a.x + b.x - w) / 2, a.y + (b.y - a.y) * 0.56f - size / 2), rgb(0xffffff, 0.55f),
              shown.c_str());
}

// The selected item's box this frame, measured as the stage paints it.
ItemBox selectedBox(GraphicsPage& page, const ItemPainter& painter, const json** itemOut) {
  *itemOut = nullptr;
  if (page.editor.selectedItemId.empty()) return {};
  const json* item = graphics::findItem(page.editor, page.editor.selectedItemId);
  *itemOut = item;
  if (!item) return {};
  // The box comes back in stage coordinates; drawStageColumn scales it and adds the stage's
  // corner.
  return drawItem(painter, *item, StageView{}, false, 1.0f);
}

}  // namespace

// The largest 16:9 rectangle that fits, centred. An area of 1600 x 1000 gives 1600 x 900 with 50
// left above and below. An area turned inside out counts as size 0, so the result is empty instead
// of negative.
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
      // Nineteen lines each way divide the stage into 20 x 20 cells; the outer edges get none.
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
      // The first two bands share the colour where they meet at 38 %, so the sky runs on without a
      // seam, while the jump at 66 % makes the horizon.
      vertical(dl, a, ImVec2(b.x, a.y + h * 0.38f), 0x141D38, 0x2C3463);
      vertical(dl, ImVec2(a.x, a.y + h * 0.38f), ImVec2(b.x, a.y + h * 0.66f), 0x2C3463, 0xD9826A);
      vertical(dl, ImVec2(a.x, a.y + h * 0.66f), b, 0x2A1D2B, 0x120E17);
      break;
    case 4: dl->AddRectFilled(a, b, rgb(0x0B0C10)); break;
    case 5: drawChecker(dl, a, b, u(24)); break;
    case 6: dl->AddRectFilled(a, b, rgb(0xE9E7E2)); break;
    case 7: dl->AddRectFilled(a, b, rgb(0x00B140)); break;
    default:  // 2, and Auto until the renderer proposes another
      // The flat fill has to come first: the gradients end at 55 % and start again at 56 % of the
      // height, and it shows through the strip between them.
      dl->AddRectFilled(a, b, rgb(0x0C1018));
      vertical(dl, a, ImVec2(b.x, a.y + h * 0.55f), 0x1B2433, 0x2B3546);
      vertical(dl, ImVec2(a.x, a.y + h * 0.56f), b, 0x151B26, 0x0C1018);
      break;
  }
}

// Auto also names what it currently stands for: index 0 with proposal 3 reads "Auto · Game scene".
// Both numbers are clamped, so one out of range cannot read past the table.
std::string stageBackgroundLabel(int index, int proposal) {
  if (index <= 0) return tr("Auto") + " \xc2\xb7 " + tr(kBackgrounds[std::clamp(proposal, 1, 7)]);
  return tr(kBackgrounds[std::min(index, 7)]);
}

// Paints background and items into any list and rectangle, which lets the column and the
// full-screen window use it at different sizes. It reads the page state but leaves selection and
// guides to its callers.
void paintCanvasLayers(const CanvasLayersContext& c, ImDrawList* dl, ImVec2 a, ImVec2 b) {
  GraphicsPage& page = c.page;
  // The user's choice wins; only 0, Auto, takes the stage the renderer proposed.
  const int background = page.stageBackground == 0 ? page.bridge.editorStage : page.stageBackground;
  SourceView program;
  // The live program is asked for only when it is the background. Without a texture the painted
  // "PROGRAM" card stands in for it.
  if (background == 1 && c.ctx.sourceView) program = c.ctx.sourceView("@program");
  if (background == 1 && program.texture) {
    dl->AddRectFilled(a, b, rgb(0x000000));
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(program.texture)), a, b, ImVec2(program.u0, program.v0),
                 ImVec2(program.u1, program.v1));
    // A dark veil of 22 % sets the live picture back, so that the design stands out from it.
    dl->AddRectFilled(a, b, rgb(0x080A0E, 0.22f));
  } else {
    paintStageBackground(dl, background, a, b);
  }
  const bool pictured = c.open && drawEditorPicture(page, dl, a, b);
  // The scale comes from the rectangle passed in, not from the page, so the same item fits both
  // targets.
  const StageView view{a.x, a.y, 0, 0, (b.x - a.x) / graphics::kStageWidth};
  // Copied because the draw list differs per target; the caller's painter keeps its own.
  ItemPainter painter = c.painter;
  painter.list = dl;
  // Over the renderer's picture only what it does not hold yet: an item it has drawn reports its box,
  // and one without a box would be invisible while it is being edited.
  if (pictured) {
    for (const json& item : c.layers)
      if (item.is_object() && !graphics::gfxBool(item, "hidden", false) && !page.bridge.boxes.count(jsonStr(item, "id")))
        drawItem(painter, item, view, true, 1.0f);
    return;
  }
  // Other graphics are drawn by hand only without a picture. When there is one, the view was told
  // of the same switch through editorRenderRequest.
  if (page.bridge.showOtherOnAir) {
    for (const json& g : graphics::sessionGraphics(c.ctx.app.setup)) {
      if (!g.is_object()) continue;
      const std::string id = jsonStr(g, "id");
      // The workspace being edited is left out, or its saved version would show through under the
      // working copy.
      if (id == page.editor.editedWorkspaceId || !graphicOnAir(c.ctx.app, id)) continue;
      const auto layers = g.find("layers");
      if (layers == g.end() || !layers->is_array()) continue;
      for (const json& item : *layers)
        if (item.is_object() && !graphics::gfxBool(item, "hidden", false)) drawItem(painter, item, view, true, 0.5f);
    }
  }
  // The workspace's own items come last and at full strength, so they lie over the
  // half-transparent others.
  if (c.open)
    for (const json& item : c.layers)
      if (item.is_object() && !graphics::gfxBool(item, "hidden", false)) drawItem(painter, item, view, true, 1.0f);
}

// Paints a button by hand over an invisible ImGui one and returns true on the frame it is pressed.
// With a label its width follows the translated text; without one it is 30 units wide.
bool toolButton(const char* id, int icon, const char* label, const char* tooltip, bool flat, bool active, bool enabled) {
  ImFont* font = kit::units::font(kit::fonts().interMedium12);
  const std::string shown = label ? tr(label) : std::string();
  // The parts are 10 of padding, a 14 icon, a gap of 6, the text and 10 of padding; the drawing
  // below uses the same offsets.
  const float w = label ? u(10 + 14 + 6) + textWidth(font, shown) + u(10) : u(30);
  const float h = u(28);
  const ImVec2 p = ImGui::GetCursorScreenPos(), q(p.x + w, p.y + h);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  // Asked separately from the hover above, because a disabled button must still show its tip while
  // it does not light up.
  if (tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(tooltip).c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float alpha = enabled ? 1.0f : 0.4f;
  uint32_t ink = tokens.textDim;
  if (active) {
    // The tints are laid over each other in this order: the half-clear panel colour mutes the
    // first, and the primary tint goes on top.
    dl->AddRectFilled(p, q, kit::colour(0x13A58B, 0.18f * alpha));
    dl->AddRectFilled(p, q, kit::colour(tokens.panel2, 0.82f * alpha));
    dl->AddRectFilled(p, q, kit::colour(tokens.primary, 0.18f * alpha));
    dl->AddRect(p, q, kit::colour(tokens.primary, 0.55f * alpha), 0, 0, 1.0f);
    ink = tokens.text;
  } else if (hovered && enabled) {
    dl->AddRectFilled(p, q, kit::colour(tokens.raise));
    ink = tokens.text;
  } else if (!flat) {
    dl->AddRectFilled(p, q, kit::colour(tokens.panel2, alpha));
    dl->AddRect(p, q, kit::colour(tokens.line, alpha), 0, 0, 1.0f);
  }
  if (label) {
    kit::drawIcon(icon, ImVec2(p.x + u(10 + 7), p.y + h / 2), u(14), ink, alpha);
    dl->AddText(font, font->FontSize, ImVec2(p.x + u(10 + 14 + 6), p.y + (h - font->FontSize) / 2), kit::colour(ink, alpha),
                shown.c_str());
  } else {
    kit::drawIcon(icon, ImVec2(p.x + w / 2, p.y + h / 2), u(14), ink, alpha);
  }
  return pressed && enabled;
}

// Backing plate for n icon buttons: three give 3 x 28 + 4 + 2 x 2 = 92 units, which holds an inset
// of 2 and three buttons 30 wide.
void toolTray(ImVec2 p, int n) {
  const float w = u(28) * static_cast<float>(n) + u(4) + u(2) * static_cast<float>(n - 1);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + u(32)), kit::colour(tokens.bg2));
}

// Moves the selected item by rewriting one of its offsets: 0 to 2 set "dx" for left, centre and
// right, the rest "dy" for top, middle and bottom. A missing or locked item stays as it is.
void alignItem(GraphicsPage& page, PageContext& ctx, int which) {
  json* item = graphics::findItem(page.editor, page.editor.selectedItemId);
  if (!item || graphics::gfxBool(*item, "locked", false)) return;
  // Measuring is done on a copy with both offsets at 0, so the item itself is untouched if no
  // valid box comes back.
  json own = *item;
  own["dx"] = 0;
  own["dy"] = 0;
  ItemPainter painter = itemPainter(ctx, nullptr, &page.pictures, page.onAir);
  painter.rendererBoxes = editorBoxes(page);
  const ItemBox b = drawItem(painter, own, StageView{}, false, 1.0f);
  if (!b.valid) return;
  // The edges go to 192 and 1728 across and 108 and 972 down, the centres to 960 and 540. For a
  // box at x 100 and 400 wide, left stores 92, centre 960 - 300 = 660 and right 1728 - 500 = 1228.
  // The other axis is left alone.
  switch (which) {
    case 0: (*item)["dx"] = std::lround(192 - b.x); break;
    case 1: (*item)["dx"] = std::lround(960 - (b.x + b.w * 0.5f)); break;
    case 2: (*item)["dx"] = std::lround(1728 - (b.x + b.w)); break;
    case 3: (*item)["dy"] = std::lround(108 - b.y); break;
    case 4: (*item)["dy"] = std::lround(540 - (b.y + b.h * 0.5f)); break;
    default: (*item)["dy"] = std::lround(972 - (b.y + b.h)); break;
  }
  markChanged(page.editor);
}

// Clears the offsets and scale and leaves the rest of the item's settings. The lock is checked
// here again, not only by the toolbar's disabled button.
void resetItem(GraphicsPage& page) {
  json* item = graphics::findItem(page.editor, page.editor.selectedItemId);
  if (!item || graphics::gfxBool(*item, "locked", false)) return;
  (*item)["dx"] = 0;
  (*item)["dy"] = 0;
  (*item)["scale"] = 1;
  markChanged(page.editor);
}

namespace {

// The left half is laid out from the left edge rightwards, the right half from the right edge
// leftwards, so a change in the column's width is taken up between them.
void drawToolbar(GraphicsPage& page, PageContext& ctx, ImVec2 min, float right) {
  const json* item = page.editor.selectedItemId.empty() ? nullptr : graphics::findItem(page.editor, page.editor.selectedItemId);
  const bool canPlace = item && !graphics::gfxBool(*item, "locked", false);
  const float y = min.y + u(2);
  static const struct {
    int icon;
    const char* tip;
  } kAlign[] = {{58, "Align left"}, {59, "Centre horizontally"}, {60, "Align right"},
                {61, "Align top"},  {62, "Centre vertically"},   {63, "Align bottom"}};
  float x = min.x;
  for (int tray = 0; tray < 2; ++tray) {
    toolTray(ImVec2(x, min.y), 3);
    for (int i = 0; i < 3; ++i) {
      // This number picks icon and tip and is also alignItem's argument, so the table must keep
      // that order: the last button of the second tray is 5, align bottom.
      const int n = tray * 3 + i;
      ImGui::PushID(n);
      ImGui::SetCursorScreenPos(ImVec2(x + u(2) + u(30) * static_cast<float>(i), y));
      if (toolButton("##al", kAlign[n].icon, nullptr, kAlign[n].tip, true, false, canPlace)) alignItem(page, ctx, n);
      ImGui::PopID();
    }
    x += u(28) * 3 + u(4) + u(4) + (tray == 0 ? u(10) : u(8));
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (toolButton("##reset", 54, "Reset", "Back to the template's own position and size", false, false, canPlace)) resetItem(page);

  const float fsX = right - u(28);
  ImGui::SetCursorScreenPos(ImVec2(fsX, y));
  if (toolButton("##fs", 6, nullptr, "Watch the stage full screen (Esc to leave)", false, page.editorFullScreen, true))
    page.editorFullScreen = !page.editorFullScreen;
  const float bgX = fsX - u(8) - u(116);
  ImGui::SetCursorScreenPos(ImVec2(bgX, y));
  // Built anew each frame, since the first entry names the renderer's current proposal.
  std::vector<std::string> labels;
  for (int i = 0; i < 8; ++i) labels.push_back(stageBackgroundLabel(i, page.bridge.editorStage));
  kit::combo("##bg", labels, &page.stageBackground, u(116));
  if (ImGui::IsItemHovered()) {
    if (page.stageBackground == 0 && !page.bridge.editorStageReason.empty())
      ImGui::SetTooltip("%s", (tr("Auto background: ") + tr(kBackgrounds[std::clamp(page.bridge.editorStage, 1, 7)]) +
                               tr(", because ") + page.bridge.editorStageReason + tr(". Pick another to override."))
                                  .c_str());
    else
      ImGui::SetTooltip("%s", tr("What the design sits on in this editor (Program shows the live switcher output)").c_str());
  }
  const float trayW = u(28) * 3 + u(4) + u(2) * 2;
  const float trayX = bgX - u(8) - trayW;
  toolTray(ImVec2(trayX, min.y), 3);
  // Pointers into the page state, so a press flips the setting itself; the order must match the
  // icons and tips below.
  bool* toggles[] = {&page.snapping, &page.guides, &page.bridge.showOtherOnAir};
  static const struct {
    int icon;
    const char* tip;
  } kToggles[] = {{64, "Snap to centre lines and safe areas (hold Shift while dragging to bypass)"},
                  {65, "Show title-safe / action-safe guides"},
                  {13, "Also show the other graphics that are on air (off so they don't mix into your design)"}};
  for (int i = 0; i < 3; ++i) {
    ImGui::PushID(10 + i);
    ImGui::SetCursorScreenPos(ImVec2(trayX + u(2) + u(30) * static_cast<float>(i), y));
    if (toolButton("##tg", kToggles[i].icon, nullptr, kToggles[i].tip, true, *toggles[i], true)) *toggles[i] = !*toggles[i];
    ImGui::PopID();
  }
}

}  // namespace

// Lays the column out from its bottom edge upwards and gives the stage what remains between the
// toolbar and the playback row.
void drawStageColumn(GraphicsPage& page, PageContext& ctx, ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float right = max.x;
  drawToolbar(page, ctx, min, right);

  // The 101 units are two rows of 32, the line of 1 and three gaps of 12, one of them below the
  // air row.
  const float playTop = max.y - u(12 + 32 + 12 + 1 + 12 + 32), lineY = playTop + u(32 + 12), airTop = lineY + u(1 + 12);
  const ImVec2 areaMin(min.x, min.y + u(32 + 12)), areaMax(max.x, playTop - u(12));
  const StageRect r = stageRect(areaMin, areaMax);
  tourTarget("canvasWrap", ImVec2(min.x, areaMin.y), ImVec2(max.x, lineY));
  graphics::GraphicsEditorState& ed = page.editor;
  const bool open = ed.workingCopy.is_object();
  // Static, so that the reference below has something lasting to point at when no workspace is
  // open.
  static const json kNoItems = json::array();
  const json& layers = open ? ed.workingCopy["layers"] : kNoItems;
  ItemPainter painter = itemPainter(ctx, dl, &page.pictures, page.onAir);
  painter.rendererBoxes = editorBoxes(page);

  // A stage under 2 pixels either way is skipped together with its editing and full-screen
  // painting; the two rows below are still drawn.
  if (r.max.x - r.min.x >= 2 && r.max.y - r.min.y >= 2) {
    const float scale = (r.max.x - r.min.x) / graphics::kStageWidth;
    const StageView view{r.min.x, r.min.y, 0, 0, scale};
    page.canvas.stageMin = r.min;
    page.canvas.stageScale = scale;
    // Items may reach beyond the stage, and the clip cuts them off at its edge. It is lifted
    // before the border and the handles, which lie partly outside.
    dl->PushClipRect(r.min, r.max, true);
    const CanvasLayersContext layersContext{page, ctx, open, painter, layers};
    paintCanvasLayers(layersContext, dl, r.min, r.max);
    if (!open)
      emptyText(dl, r.min, r.max, "Start a new workspace to build a graphic");
    else if (layers.empty())
      emptyText(dl, r.min, r.max, "Click items in the Library to add them to this workspace");
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    dl->AddLine(ImVec2(c.x, r.min.y), ImVec2(c.x, r.max.y), rgb(0xffffff, 0.05f), 1.0f);
    dl->AddLine(ImVec2(r.min.x, c.y), ImVec2(r.max.x, c.y), rgb(0xffffff, 0.05f), 1.0f);
    if (page.guides) drawStageGuides(dl, r.min, r.max);
    const json* item = nullptr;
    const ItemBox box = selectedBox(page, painter, &item);
    // A hidden item gets no outline or handles, even though its box can be measured.
    const bool showSel = item && box.valid && !graphics::gfxBool(*item, "hidden", false);
    ImVec2 ba, bb;
    if (showSel) {
      ba = ImVec2(r.min.x + box.x * scale, r.min.y + box.y * scale);
      bb = ImVec2(r.min.x + (box.x + box.w) * scale, r.min.y + (box.y + box.h) * scale);
      drawDashedRect(dl, ImVec2(ba.x - 1, ba.y - 1), ImVec2(bb.x + 1, bb.y + 1), rgb(0xffffff, 0.9f), 3, 3);
      ImFont* f = kit::units::font(kit::fonts().interSemiBold9);
      const std::string name = item->contains("name") && (*item)["name"].is_string() ? (*item)["name"].get<std::string>() : "Item";
      const float tw = textWidth(f, name);
      // The name tag sits above the box but is held at the stage's top edge, where it would
      // otherwise be clipped away.
      const ImVec2 ta(ba.x, std::max(ba.y - u(8) - f->FontSize, r.min.y));
      dl->AddRectFilled(ta, ImVec2(ta.x + tw + u(8), ta.y + f->FontSize + u(4)), kit::colour(tokens.primary));
      dl->AddText(f, f->FontSize, ImVec2(ta.x + u(4), ta.y + u(2)), IM_COL32_WHITE, name.c_str());
    }
    dl->PopClipRect();
    dl->AddRect(ImVec2(r.min.x - 1, r.min.y - 1), ImVec2(r.max.x + 1, r.max.y + 1), kit::colour(tokens.line), 0, 0, 1.0f);
    // A locked item keeps its outline and name but shows no handles.
    if (showSel && !graphics::gfxBool(*item, "locked", false)) {
      // Clockwise from the top left: corners at even positions, edge middles at odd ones.
      const ImVec2 pts[8] = {ba, ImVec2((ba.x + bb.x) / 2, ba.y), ImVec2(bb.x, ba.y), ImVec2(bb.x, (ba.y + bb.y) / 2),
                             bb, ImVec2((ba.x + bb.x) / 2, bb.y), ImVec2(ba.x, bb.y), ImVec2(ba.x, (ba.y + bb.y) / 2)};
      const float hs = u(9) / 2;
      for (const ImVec2& p : pts) {
        dl->AddRectFilled(ImVec2(p.x - hs, p.y - hs), ImVec2(p.x + hs, p.y + hs), IM_COL32_WHITE);
        dl->AddRect(ImVec2(p.x - hs, p.y - hs), ImVec2(p.x + hs, p.y + hs), kit::colour(tokens.primary), 0, 0, u(1.5f));
      }
    }
    // The input area reaches 8 units past the stage on each side, so that handles on its edge can
    // still be grabbed.
    ImGui::SetCursorScreenPos(ImVec2(r.min.x - u(8), r.min.y - u(8)));
    ImGui::InvisibleButton("##canvas", ImVec2(r.max.x - r.min.x + u(16), r.max.y - r.min.y + u(16)));
    runCanvasEditing(page, ctx, StageGeometry{r.min, r.max, scale, view}, painter);

    if (page.editorFullScreen) {
      const CanvasLayersContext copy = layersContext;
      // The window paints through the same function with its own list and rectangle, so it shows
      // the same content as the column.
      drawFullscreenStage(page.stageWindow, "gfx-fullscreen", page.editorFullScreen,
                          [copy](ImDrawList* list, ImVec2 a, ImVec2 b) { paintCanvasLayers(copy, list, a, b); }, page.guides);
    }
  }

  drawPlaybackRow(page, ctx, ImVec2(min.x, playTop), right);
  dl->AddLine(ImVec2(min.x, lineY), ImVec2(max.x, lineY), kit::colour(tokens.line), 1.0f);
  drawAirRow(page, ctx, ImVec2(min.x, airTop), right);
}

}  // namespace tavonel::ui
