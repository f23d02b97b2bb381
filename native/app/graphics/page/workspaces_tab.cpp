// The Workspaces tab of the editor's side panel: "New workspace", the rows of the workspaces (the one
// not saved yet first) with their thumbnails, slot badges, on-air marks, renaming and deleting, and the
// footer with "Clear all" and the slot summary.
#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/saving.h"
#include "app/graphics/page/workspaces_list.h"
#include "app/pages/tours.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

using kit::units::u;

// A missing or non-text name becomes "Workspace"; an empty text is returned as it is.
std::string nameOf(const json& w) {
  const auto it = w.find("name");
  return it != w.end() && it->is_string() ? it->get<std::string>() : std::string("Workspace");
}

// The object test comes first, so the flag is only looked up on something that has members. An
// item without the flag counts as visible.
bool visible(const json& item) { return item.is_object() && !graphics::gfxBool(item, "hidden", false); }

// Draws a workspace straight into the window's draw list, for rows the thumbnail sheet gives no
// picture for. The visible items are collected before anything is drawn because their number
// decides the framing: one item is zoomed in on, several share the view of the whole stage, and
// none gives the word "Empty".
void paintThumbnailLocally(GraphicsPage& page, PageContext& ctx, const json& ws, ImVec2 a, ImVec2 b) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(a, b, true);
  drawChecker(dl, a, b, u(6));
  const json* layers = ws.contains("layers") && ws["layers"].is_array() ? &ws["layers"] : nullptr;
  std::vector<const json*> shown;
  if (layers)
    for (const json& item : *layers)
      if (visible(item)) shown.push_back(&item);
  ItemPainter painter = itemPainter(ctx, dl, &page.pictures, page.onAir);
  StageView view{a.x, a.y, 0, 0, (b.x - a.x) / graphics::kStageWidth};
  // A lone item goes through drawItem twice. This first call, with false where the loop below
  // passes true, is made for the box it returns, which thumbnailView turns into the zoomed view.
  if (shown.size() == 1) view = thumbnailView(drawItem(painter, *shown[0], StageView{}, false, 1.0f), a, b);
  for (const json* item : shown) drawItem(painter, *item, view, true, 1.0f);
  if (shown.empty()) {
    ImFont* f = kit::units::font(kit::fonts().interSemiBold12);
    const std::string text = tr("Empty");
    const float w = textWidth(f, text);
    dl->AddText(f, f->FontSize, ImVec2((a.x + b.x - w) / 2, (a.y + b.y - f->FontSize) / 2), IM_COL32(255, 255, 255, 115),
                text.c_str());
  }
  dl->PopClipRect();
}

// When this is true, row() leaves the thumbnail sheet aside and paints the picture itself. Hidden
// items are skipped here just as they are in that painting, so a hidden input does not change the
// route.
bool hasInputItem(const json& ws) {
  if (!ws.contains("layers") || !ws["layers"].is_array()) return false;
  for (const json& item : ws["layers"])
    if (visible(item) && !jsonStr(item, "inputId").empty()) return true;
  return false;
}

// An n of 0 means no slot and shows a dash. On air decides the fill before the number does, so an
// on-air workspace without a slot still gets the solid on-air badge, with a white dash.
void slotBadge(ImDrawList* dl, ImVec2 p, int n, bool onAir) {
  const ImVec2 q(p.x + u(22), p.y + u(22));
  if (onAir) {
    dl->AddRectFilled(p, q, kit::colour(tokens.pgm));
  } else if (n != 0) {
    dl->AddRectFilled(p, q, kit::colour(tokens.raise));
    dl->AddRect(p, q, kit::colour(tokens.line2), 0, 0, 1.0f);
  } else {
    dl->AddRectFilled(p, q, IM_COL32(0, 0, 0, 89));
    drawDashedRect(dl, p, q, kit::colour(tokens.line2), 2, 2);
  }
  ImFont* f = kit::units::font(kit::fonts().monoSemiBold12);
  const std::string text = n != 0 ? std::to_string(n) : std::string("\xe2\x80\x93");
  const float w = textWidth(f, text);
  dl->AddText(f, f->FontSize, ImVec2((p.x + q.x - w) / 2, (p.y + q.y - f->FontSize) / 2),
              n != 0 || onAir ? IM_COL32_WHITE : kit::colour(tokens.textFaint), text.c_str());
}

// Carries a confirmed delete back to drawWorkspacesTab, because row() must not erase anything from
// the array being walked.
struct RowResult {
  bool deleteNow = false;
};

// Draws one row with its top left corner at screen position p and handles its input in the same
// pass. The order matters: the button covering the whole row is submitted first, then the picture
// and texts, then the rename field or delete button on top of it.
RowResult row(GraphicsPage& page, PageContext& ctx, ImVec2 p, const json& ws, bool notSavedRow) {
  graphics::GraphicsEditorState& ed = page.editor;
  RowResult out;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string id = jsonStr(ws, "id");
  const bool edited = ed.workingCopy.is_object() && id == ed.editedWorkspaceId;
  // For the workspace open in the editor the working copy stands in for the stored one, so its
  // name, item count and thumbnail follow edits that are not saved yet.
  const json& shown = edited ? ed.workingCopy : ws;
  const bool onAir = graphicOnAir(ctx.app, id);
  const std::string status = notSavedRow ? "not saved" : edited && ed.dirty ? "unsaved changes" : "";
  const float w = u(268), h = u(66);
  const ImVec2 q(p.x + w, p.y + h);

  ImGui::SetCursorScreenPos(p);
  ImGui::SetItemAllowOverlap();
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(w, h));
  // Lets the rename field and the delete button, submitted later inside this rectangle, receive
  // the mouse instead of the row button.
  ImGui::SetItemAllowOverlap();
  // Tested by rectangle and not by the row button, so the row still counts as hovered while the
  // mouse is over its delete button. Otherwise that button would vanish from an unselected row as
  // soon as the mouse reached it.
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseHoveringRect(p, q);
  const int slot = notSavedRow ? 0 : workspaceSlot(shown);
  // An empty renameWorkspaceId means no rename is going on; without the first test a workspace
  // lacking an id would match it.
  const bool renaming = !page.renameWorkspaceId.empty() && page.renameWorkspaceId == id;

  // Clicking the row already being edited does nothing, so its changes stay. Clicking another one
  // drops unsaved changes without asking and only tells the user. The notice is posted before
  // selectWorkspace because it takes the name from the working copy still in place.
  if (clicked && !edited) {
    if (ed.isNew || ed.dirty)
      postNotice(ctx.app.notices, Notice{"", 0, "Changes to \"" + nameOf(ed.workingCopy) + "\" were not saved", "", 4.0f, -1, ""});
    graphics::selectWorkspace(ed, ws, false);
  }
  // The row button reports a click on release, so the first click of the pair has already selected
  // the row when the second press lands here.
  if (hovered && !renaming && ImGui::IsMouseDoubleClicked(0)) {
    page.renameWorkspaceId = id;
    // Reads the name directly and not through nameOf, so an unnamed workspace starts with an empty
    // field instead of the placeholder word.
    page.renameText = shown.contains("name") && shown["name"].is_string() ? shown["name"].get<std::string>() : "";
    page.renameFocused = false;
  }
  if (hovered && !renaming) {
    std::string tip;
    if (notSavedRow) {
      tip = tr("Not in the switcher yet \xe2\x80\x94 press Save \xc2\xb7 double-click to rename");
    } else {
      if (slot != 0) tip += tr("Slot ") + std::to_string(slot) + " \xc2\xb7 ";
      if (onAir) tip += tr("ON AIR \xc2\xb7 ");
      tip += tr("double-click to rename");
    }
    ImGui::SetTooltip("%s", tip.c_str());
  }

  if (edited) {
    dl->AddRectFilled(p, q, kit::colour(tokens.panel2));
    dl->AddRectFilled(p, ImVec2(p.x + u(2), q.y), kit::colour(tokens.primary));
  } else if (hovered) {
    dl->AddRectFilled(p, q, IM_COL32(255, 255, 255, 11));
  }

  // The picture is 96 by 54 units, which is 16:9, the same shape thumbnailView assumes when it
  // derives a height from a width.
  const ImVec2 ta(p.x + u(8), p.y + u(6)), tb(ta.x + u(96), ta.y + u(54));
  bool drawn = false;
  if (!hasInputItem(shown)) {
    // A changed version makes drawThumbnailCell ask for a new picture. It holds the edit revision
    // or the save generation, plus a counter that steps every five seconds: revision 7 at 12 s
    // gives "r7:2", and at 15 s it becomes "r7:3", so the picture is refreshed even without an
    // edit.
    const std::string version =
        (edited ? "r" + std::to_string(ed.revision) : "s" + std::to_string(page.saveGeneration)) + ":" +
        std::to_string(static_cast<long long>(std::floor(ImGui::GetTime() / 5)));
    drawn = page.thumbnails && drawThumbnailCell(*page.thumbnails, "ws:" + id, version, shown, "ws", ta, tb, true);
  }
  // Reached for workspaces with an input item, without a sheet, and while a cell is still waiting
  // for its first picture.
  if (!drawn) paintThumbnailLocally(page, ctx, shown, ta, tb);
  if (onAir) dl->AddRect(ImVec2(ta.x - u(2), ta.y - u(2)), ImVec2(tb.x + u(2), tb.y + u(2)), kit::colour(tokens.pgm), 0, 0, u(2));
  slotBadge(dl, ImVec2(ta.x + u(4), ta.y + u(4)), slot, onAir);

  const float textX = tb.x + u(10);
  // In unscaled units the text starts 114 into the 268 wide row, and 42 are kept free at the right
  // for the delete button and its margins. That leaves 112, or 78 when the LIVE label takes
  // another 34. The lower bound keeps the width positive.
  const float room = std::max(u(10), q.x - u(8 + 24 + 10) - (onAir ? u(34) : 0) - textX);
  ImFont* nameFont = kit::units::font(kit::fonts().interSemiBold13);
  ImFont* subFont = kit::units::font(kit::fonts().interRegular11);
  const float l1 = lineHeight(nameFont, 1.4f), l2 = lineHeight(subFont, 1.4f);
  const float y1 = p.y + (h - (l1 + u(2) + l2)) / 2;
  if (renaming) {
    ImGui::SetCursorScreenPos(ImVec2(textX, y1 - u(4)));
    ImGui::PushFont(kit::units::font(kit::fonts().interSemiBold12));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(6), (u(24) - ImGui::GetFontSize()) / 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, kit::colourVec(tokens.primary));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kit::colourVec(tokens.bg2));
    ImGui::SetNextItemWidth(room);
    // Focus is requested until the field has been active once. Asking for it after that would pull
    // the focus back and the user could not leave the field by clicking elsewhere.
    if (!page.renameFocused) ImGui::SetKeyboardFocusHere();
    const bool enter = kit::inputString("##ren", &page.renameText, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const bool active = ImGui::IsItemActive();
    if (active) page.renameFocused = true;
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    // Enter, Escape and loss of focus all end the rename, and only Escape discards the text. The
    // renameFocused test keeps the first frames, before the field has become active, from being
    // taken for a loss of focus.
    if (enter || escape || (page.renameFocused && !active)) {
      // Only blanks and tabs at the end are cut. A text made of nothing else ends up empty, and
      // the old name is kept.
      std::string text = page.renameText;
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (!text.empty() && !escape) {
        if (edited) ed.workingCopy["name"] = text;
        // The stored workspace is renamed as well as the working copy, so the name does not wait
        // for a save. Assigning a member in place moves no element of the array, which matters
        // because the caller is still iterating over pointers into it.
        for (json& g : graphics::sessionGraphics(ctx.app.setup))
          if (g.is_object() && jsonStr(g, "id") == id) g["name"] = text;
        if (!notSavedRow) {
          ctx.app.reloadGraphics();
          if (ctx.settingsChanged) ctx.settingsChanged("setup");
        }
      }
      page.renameWorkspaceId.clear();
    }
  } else {
    const std::string name = ellipsize(nameFont, nameOf(shown), room);
    dl->AddText(nameFont, nameFont->FontSize, ImVec2(textX, y1 + (l1 - nameFont->FontSize) / 2),
                kit::colour(edited || hovered ? tokens.text : tokens.textDim), name.c_str());
  }
  // All layers are counted, hidden ones too, so a row can say "2 items" beside a thumbnail that
  // reads "Empty".
  const size_t items = shown.contains("layers") && shown["layers"].is_array() ? shown["layers"].size() : 0;
  std::string sub = itemCountText(items);
  if (!status.empty()) sub += " \xc2\xb7 " + tr(status);
  sub = ellipsize(subFont, sub, room);
  const float y2 = y1 + l1 + u(2);
  dl->AddText(subFont, subFont->FontSize, ImVec2(textX, y2 + (l2 - subFont->FontSize) / 2),
              kit::colour(status.empty() ? tokens.textFaint : tokens.warn), sub.c_str());

  const ImVec2 del(q.x - u(8) - u(24), p.y + (h - u(24)) / 2);
  if (onAir) {
    ImFont* f = kit::units::font(kit::fonts().interSemiBold11);
    drawCapsLabel(f, ImVec2(del.x - u(34), p.y + (h - f->FontSize) / 2), tokens.pgm, "LIVE", 0.06f * f->FontSize);
  }
  if (edited || hovered) {
    // Deleting a saved workspace takes two clicks: the first stores the id and the time, and the
    // second must follow within three seconds. The page holds a single armed id, so arming one row
    // disarms another.
    const bool armed = page.armedDeleteId == id && ImGui::GetTime() - page.armedDeleteAt < 3.0;
    const char* tip = armed ? "Click again to delete" : notSavedRow ? "Discard this unsaved workspace" : "Delete workspace";
    ImGui::SetCursorScreenPos(del);
    if (quietIconButton("##del", 9, tip, true, armed ? tokens.pgm : tokens.textFaint, 24, 13)) {
      if (notSavedRow) {
        // The unsaved row is discarded on the first click. Its ws and shown refer to the editor's
        // own working copy, so this comes after all drawing, and neither may be read afterwards.
        graphics::closeWorkspace(ed);
      } else if (armed) {
        out.deleteNow = true;
      } else {
        page.armedDeleteId = id;
        page.armedDeleteAt = ImGui::GetTime();
      }
    }
  }
  return out;
}

}  // namespace

std::string itemCountText(size_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

// Returns the part of the stage to show and its scale, in screen pixels per stage unit, so that
// one item fills a useful share of the picture.
StageView thumbnailView(const ItemBox& box, ImVec2 a, ImVec2 b) {
  const float width = b.x - a.x;
  StageView view{a.x, a.y, 0, 0, width / graphics::kStageWidth};
  if (!box.valid || box.w >= 1900) return view;
  // V is the stage width to show: the largest of 1.2 times the box width, the 16:9 width for 1.6
  // times its height, and 768, capped at the stage. A box of 800 by 450 gives 960, 1280 and 768,
  // so 1280 is shown and a 96 pixel wide thumbnail gets a zoom of 0.075.
  const float V = std::min(std::max({1.2f * box.w, 1.6f * box.h * 16.0f / 9.0f, 768.0f}), graphics::kStageWidth);
  const float VH = V * 9.0f / 16.0f;
  // The window is centred on the box, then pushed back inside the stage. With V at 1280, a box at
  // x 0 and 800 wide would start at -240 and is moved to 0. The cap on V keeps the upper bound
  // here from falling below zero.
  view.stageX = std::clamp(box.x + box.w / 2 - V / 2, 0.0f, graphics::kStageWidth - V);
  view.stageY = std::clamp(box.y + box.h / 2 - VH / 2, 0.0f, graphics::kStageHeight - VH);
  view.zoom = width / V;
  return view;
}

void deleteSavedWorkspace(GraphicsPage& page, PageContext& ctx, const std::string& id) {
  AppState& app = ctx.app;
  // This local has the same name as the namespace. Calls such as graphics::closeWorkspace below
  // still compile, because a name in front of :: is looked up among namespaces and types only.
  json& graphics = graphics::sessionGraphics(app.setup);
  std::string name;
  for (size_t i = 0; i < graphics.size(); ++i) {
    if (!graphics[i].is_object() || jsonStr(graphics[i], "id") != id) continue;
    // The index is looked up and the graphic switched off while the workspace is still in the
    // session; after the erase its id could no longer be found there.
    const int index = graphicIndex(app, id);
    if (index >= 0) app.setGraphicOn(index, false);
    name = nameOf(graphics[i]);
    // Erasing shifts the elements behind it, so the loop stops right here and the name had to be
    // read beforehand.
    graphics.erase(i);
    break;
  }
  app.reloadGraphics();
  if (ctx.settingsChanged) ctx.settingsChanged("setup");
  // If the deleted workspace was open in the editor it is closed too, and unsaved changes to it go
  // with it.
  if (page.editor.workingCopy.is_object() && page.editor.editedWorkspaceId == id) graphics::closeWorkspace(page.editor);
  postNotice(app.notices, Notice{"", 1, "Deleted \"" + name + "\"", "", 4.0f, -1, ""});
  page.armedDeleteId.clear();
}

// A workspace without a slot counts as saved but not as used: three workspaces, two of them in
// slots, give "3 saved" and "2 of" the slots. The pointers are followed unchecked and must not be
// null.
std::string slotSummaryText(const std::vector<json*>& list) {
  int used = 0;
  for (const json* w : list)
    if (workspaceSlot(*w) != 0) ++used;
  return std::to_string(list.size()) + " saved \xc2\xb7 " + std::to_string(used) + " of " + std::to_string(kGfxSlots) +
         " slots used \xc2\xb7 double-click a name to rename";
}

// The button is handled first, the list is fetched after it, and the rows are drawn in a scrolling
// child between the button and the footer, which is measured up from bottom.
void drawWorkspacesTab(GraphicsPage& page, PageContext& ctx, float left, float top, float bottom) {
  graphics::GraphicsEditorState& ed = page.editor;
  const float x = left + u(10), w = u(270);
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  if (iconTextButton("##wsnew", 1, tr("New workspace"), 0, false, w, true, true)) {
    graphics::newWorkspace(ctx.app.setup, ed);
    page.sideTab = 1;
  }
  // The rectangle and the hover test below refer to the item submitted last, so both have to
  // follow the button before any other widget.
  tourTarget("wsNew", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Start an empty workspace, then add items from the Library").c_str());

  const std::vector<json*> list = graphics::listWorkspaces(ctx.app.setup);
  const float footerLine = bottom - u(50);
  const float listTop = top + u(48), listBottom = footerLine - u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, listTop));
  std::string deleteId;
  if (ImGui::BeginChild("##wslist", ImVec2(w, std::max(u(10), listBottom - listTop)), false)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImVec2 p = ImGui::GetCursorScreenPos();
    const bool notSaved = ed.isNew && ed.workingCopy.is_object();
    if (!notSaved && list.empty()) {
      ImFont* f = kit::units::font(kit::fonts().interRegular13);
      const std::string text = tr("No workspaces yet.");
      ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(p.x + u(8), p.y + u(8)), kit::colour(tokens.textFaint),
                                          text.c_str());
    }
    const auto one = [&](const json& ws, bool notSavedRow) {
      // Each row reuses the labels "##row", "##ren" and "##del"; the workspace id on the ID stack
      // keeps them apart.
      ImGui::PushID(jsonStr(ws, "id").c_str());
      const RowResult r = row(page, ctx, p, ws, notSavedRow);
      ImGui::PopID();
      // The list's pointers stay valid only while the array is unchanged: the delete waits for the loop's end.
      if (r.deleteNow) deleteId = jsonStr(ws, "id");
      p.y += u(66) + u(6);
    };
    if (notSaved) one(ed.workingCopy, true);
    for (json* ws : list) one(*ws, false);
    // The rows are placed by explicit positions, so this last small item at the end of them tells
    // the child how tall its content is for scrolling.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::PopStyleVar();
  }
  // ImGui requires EndChild whatever BeginChild returned, so it stands outside the if.
  ImGui::EndChild();
  if (!deleteId.empty()) deleteSavedWorkspace(page, ctx, deleteId);

  // Footer.
  ImFont* btnFont = kit::units::font(kit::fonts().interMedium12);
  const float btnW = textWidth(btnFont, tr("Clear all")) + u(10) * 2 + u(14) + u(8);
  // Right-aligned to the edge of the list, 10 + 270 units from the left.
  const float btnX = left + u(280) - btnW;
  ImGui::SetCursorScreenPos(ImVec2(btnX, footerLine + u(10)));
  // Acts on a single click, and calls setGraphicOn for each slot index whether or not something is
  // on air there.
  if (iconTextButton("##clear", 20, tr("Clear all"), 0, true, btnW, true, true))
    for (int i = 0; i < kGfxSlots; ++i) ctx.app.setGraphicOn(i, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Take every graphic off air").c_str());
  if (!list.empty()) {
    ImFont* f = kit::units::font(kit::fonts().interRegular11);
    const std::string text = tr(slotSummaryText(list));
    const float wrap = std::max(u(20), btnX - u(6) - x);
    const float lh = std::round(kit::fontPx(f) * 1.3f);
    // Wrapped at blanks, the block centred in its band.
    const std::vector<std::string> lines = kit::wordLines(f, text, wrap);
    // Two lines of 14 pixels in a 32 pixel band start 2 pixels down. A block taller than the band
    // gives a negative offset and sticks out equally above and below.
    float y = footerLine + u(8) + (u(32) - lh * static_cast<float>(lines.size())) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const std::string& l : lines) {
      dl->AddText(f, f->FontSize, ImVec2(x, y + (lh - f->FontSize) / 2), kit::colour(tokens.textFaint), l.c_str());
      y += lh;
    }
  }
}

}  // namespace tavonel::ui
