// The Library tab of the editor's side panel: search, the catalogue's groups as two columns of cards
// with their previews, a click adds the entry to the workspace, the eye opens the library page on it.
#include <algorithm>
#include <string>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/graphics/page/editor_page.h"
#include "app/graphics/page/library_preview.h"
#include "app/models/graphics/catalogue.h"
#include "app/pages/page_text.h"
#include "app/services/gfxui/gfxui.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/fields.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using kit::tokens;
using nlohmann::json;

namespace {

using kit::units::u;

// One card: the preview above a 32 unit strip with the name and the eye. The whole card is one
// invisible button with the eye laid over its corner, so the two presses are told apart at the
// end.
void drawCard(GraphicsPage& page, PageContext& ctx, const json& entry, ImVec2 p, float cardW, float previewH) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool error = graphics::gfxBool(entry, "error", false);
  const float cardH = previewH + u(32);
  const ImVec2 q(p.x + cardW, p.y + cardH);
  // "##card" and "##eye" repeat on each card; the entry's id on the stack keeps their ImGui ids
  // apart.
  ImGui::PushID(jsonStr(entry, "id").c_str());
  ImGui::SetCursorScreenPos(p);
  const bool pressed = ImGui::InvisibleButton("##card", ImVec2(cardW, cardH));
  // The eye is submitted later inside this button's area; without the overlap the card would keep
  // the hover and the eye couldn't be clicked.
  ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered();
  // Only the painting is skipped for a card scrolled out of view; its buttons are still submitted.
  if (ImGui::IsRectVisible(p, q)) {
    dl->AddRectFilled(p, q, kit::colour(tokens.panel));
    ItemPainter painter = itemPainter(ctx, dl, &page.pictures, page.onAir);
    drawLibraryCardPreview(page.thumbnails, page.librarySamples, painter, entry, p, ImVec2(q.x, p.y + previewH), u(9));
    ImFont* f = kit::units::font(kit::fonts().interRegular12);
    // The 39 units kept free are the 7 left of the name, the eye's 24 with its 4 margin, and 4
    // between name and eye.
    const std::string name = ellipsize(f, jsonStr(entry, "name"), cardW - u(39));
    dl->AddText(f, f->FontSize, ImVec2(p.x + u(7), p.y + previewH + (u(32) - f->FontSize) / 2), kit::colour(tokens.text),
                name.c_str());
    if (error)
      dl->AddRect(p, q, kit::colour(tokens.pgm, 0.6f), 0, 0, 1.0f);
    else if (hovered)
      dl->AddRect(p, q, kit::colour(tokens.line2), 0, 0, 1.0f);
  }
  if (hovered) {
    std::string tip;
    if (error) {
      // For an entry marked as an error, the description is shown as the reason it couldn't be
      // loaded.
      tip = tr("Couldn't load this file: ") + jsonStr(entry, "description");
    } else {
      tip = jsonStr(entry, "description");
      if (tip.empty()) tip = jsonStr(entry, "name");
      tip += tr("\n\nClick the card to add \xc2\xb7 eye to preview animation");
    }
    // Passed through "%s" so that a percent sign in an entry's text isn't read as a format.
    ImGui::SetTooltip("%s", tip.c_str());
  }
  ImGui::SetCursorScreenPos(ImVec2(q.x - u(4) - u(24), p.y + previewH + u(4)));
  const bool eye = quietIconButton("##eye", 13, "Quick preview (animation)", !error, tokens.textFaint, 24, 14);
  // The eye is tested first, so one click never both previews and adds. The id set here is moved
  // out after the page's frame, when the page body hands it to the library page.
  if (eye) {
    page.librarySelectedId = jsonStr(entry, "id");
    if (ctx.request) ctx.request("graphics-library");
  } else if (pressed && !error) {
    addToWorkspace(page, ctx.app, entry);
  }
  ImGui::PopID();
}

}  // namespace

// Lays out the column from both ends: the browse button and search field hang from `top`, the
// footer takes the last 50 units above `bottom`, and the list fills what is left. The search field
// runs before the catalogue is built, so a typed letter filters the list in the same frame.
void drawLibraryTab(GraphicsPage& page, PageContext& ctx, float left, float top, float bottom) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = left + u(10), innerW = u(270);
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  // The button stands before the `ctx.request` test so that it is drawn even when there is no
  // request handler; the footer's buttons keep the same order.
  if (iconTextButton("##browse", 65, tr("Browse library"), 0, false, innerW, true, true) && ctx.request)
    ctx.request("graphics-library");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Open the full library grid with animated previews").c_str());

  // Search field.
  const ImVec2 s0(x, top + u(32) + u(16)), s1(x + innerW, s0.y + u(32));
  dl->AddRectFilled(s0, s1, kit::colour(tokens.bg2));
  dl->AddRect(s0, s1, kit::colour(tokens.line), 0, 0, 1.0f);
  kit::drawIcon(39, ImVec2(s0.x + u(10) + u(7), (s0.y + s1.y) / 2), u(14), tokens.textFaint);
  {
    ImFont* f = kit::units::font(kit::fonts().interRegular13);
    const float fieldX = s0.x + u(10) + u(14) + u(8), fieldW = s1.x - u(10) - fieldX;
    ImGui::PushFont(f);
    // The box and its border are painted above, so the input's own background and border are
    // turned off.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Padding above and below makes the input as tall as the 32 unit box and centres its text: a
    // font 13 high gets 9.5 on either side. With no padding at the left, the placeholder below
    // starts exactly where typed text does.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, (u(32) - f->FontSize) / 2));
    ImGui::SetCursorScreenPos(ImVec2(fieldX, s0.y));
    ImGui::SetNextItemWidth(fieldW);
    kit::inputString("##libsearch", &page.librarySearch);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (page.librarySearch.empty())
      dl->AddText(f, f->FontSize, ImVec2(fieldX, s0.y + (u(32) - f->FontSize) / 2), kit::colour(tokens.textFaint),
                  tr("Search shapes, text, templates\xe2\x80\xa6").c_str());
  }

  // Asked for again on each frame until the library is an array; an empty array counts as loaded.
  if (!ctx.app.graphicsLibrary.is_array() && ctx.request) ctx.request("action:gfxlib:load");

  // The list.
  const float listTop = s1.y + u(8), listBottom = bottom - u(50) - u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, listTop));
  // The height is held at 10 units or more because ImGui reads a zero or negative child size as
  // "fill the remaining space", which would run over the footer in a short window.
  if (ImGui::BeginChild("##liblist", ImVec2(innerW + u(4), std::max(u(10), listBottom - listTop)), false)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const std::vector<graphics::LibraryGroup> groups =
        graphics::libraryCatalogue(ctx.app.graphicsLibrary, page.librarySearch);
    ImDrawList* ldl = ImGui::GetWindowDrawList();
    // Taken inside the child, so it moves with the scrolling and everything placed from it scrolls
    // too.
    const ImVec2 c0 = ImGui::GetCursorScreenPos();
    if (groups.empty()) {
      ImFont* f = kit::units::font(kit::fonts().interRegular13);
      const std::string none = tr(page.librarySearch.empty() ? "No templates found." : "No templates match your search.");
      ldl->AddText(f, f->FontSize, ImVec2(c0.x + u(2), c0.y + u(8)), kit::colour(tokens.textFaint), none.c_str());
    }
    const float W = ImGui::GetContentRegionAvail().x - u(2);
    // Two columns with 8 units between them and 16:9 previews: a W of 258 gives cards 125 wide,
    // previews about 70 high and cards about 102 high.
    const float cardW = (W - u(8)) / 2, previewH = cardW * 9 / 16, cardH = previewH + u(32);
    float y = c0.y;
    ImFont* head = kit::units::font(kit::fonts().interSemiBold11);
    for (size_t g = 0; g < groups.size(); ++g) {
      y += g == 0 ? u(2) : u(16);
      const float rowH = lineHeight(head, 1.15f);
      const float ty = y + (rowH - head->FontSize) / 2;
      kit::drawIcon(graphics::categoryIcon(groups[g].category), ImVec2(c0.x + u(2) + u(7), y + rowH / 2), u(14),
                    tokens.textFaint);
      drawCapsLabel(head, ImVec2(c0.x + u(2) + u(14) + u(8), ty), tokens.textFaint, tr(groups[g].category),
                    0.06f);
      const std::string count = std::to_string(groups[g].entries.size());
      ldl->AddText(head, head->FontSize, ImVec2(c0.x + W - u(2) - textWidth(head, count), ty),
                   kit::colour(tokens.textFaint), count.c_str());
      y += rowH + u(8);
      for (size_t i = 0; i < groups[g].entries.size(); ++i) {
        const float cx = c0.x + (i % 2 == 0 ? 0 : cardW + u(8));
        drawCard(page, ctx, groups[g].entries[i].get(), ImVec2(cx, y), cardW, previewH);
        // The row ends after a right-hand card or the group's last one: five entries move y on
        // after indexes 1, 3 and 4, making three rows.
        if (i % 2 == 1 || i + 1 == groups[g].entries.size()) y += cardH + u(8);
      }
    }
    // Text and icons put straight into the draw list don't count towards the content size; this
    // last item at y makes the child scroll down to the end of the cards.
    ImGui::SetCursorScreenPos(ImVec2(c0.x, y));
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::PopStyleVar();
  }
  // Needed whatever BeginChild returned, so it stands outside the block, while the style variable
  // is popped inside it.
  ImGui::EndChild();

  // Footer.
  const float fy = bottom - u(50) + u(10);
  ImGui::SetCursorScreenPos(ImVec2(x, fy));
  if (iconTextButton("##import", 38, tr("Import"), 0, false, innerW - u(28) - u(6), true, true) && ctx.request)
    ctx.request("action:gfxlib:import");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Add Tavonel template files (.tavo)").c_str());
  // The 28 unit button sits 2 units lower than Import, centred on the footer's 32 unit row.
  ImGui::SetCursorScreenPos(ImVec2(x + innerW - u(28), fy + (u(32) - u(28)) / 2));
  if (quietIconButton("##reload", 37, "Reload templates", true, tokens.textDim, 28, 16) && ctx.request)
    ctx.request("action:gfxlib:reload");
}

}  // namespace tavonel::ui
