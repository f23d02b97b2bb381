/*
 * Draws the editor for the chosen squeezeback and writes its fields straight into the setup's
 * JSON. drawSqueezeEditor finds the record, then works downwards, handing a y position from the
 * header to the status strip, the preview and a scrolling row of three cards. Committed edits are
 * reported through reportSetup, while Run now and End only leave requests on the playout object,
 * and the designer is opened through a request on the page context. Deleting the record ends the
 * drawing at once, because the rest works on a reference to it.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/page_texts.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

std::string whole(const json& sq, const char* key, double fallback) {
  // Fractions are cut toward zero, so 30.9 shows as 30.
  return std::to_string(static_cast<long long>(std::trunc(playout::jsonNumOrText(sq, key, fallback))));
}

}  // namespace

namespace {

// The header: name, enabled, delete, Run now and End; false once the squeezeback is deleted. Moves y
// below it.
bool drawSqueezeHeader(PlaylistsPage& page, PageContext& ctx, json& squeezes, json& sq, const std::string& id, bool onAir,
                       float x, float W, float& y) {
  // The name field gives back where it ends, and the switch is placed right after it.
  const float nameEnd = recordNameField(ctx, "##sqname", 20, sq, ImVec2(x, y), W);
  enabledSwitch("##sqen", sq, ImVec2(nameEnd + u(8), y + u(4)), "Disabled squeezebacks never run automatically", ctx);
  if (confirmedDeleteButton("##sqdel", "sq:" + id, ImVec2(x + W - u(28), y + u(2)), "Delete this squeezeback",
                            "Click again to delete this squeezeback")) {
    // Erasing the record leaves sq dangling, so nothing may read it from here on; returning false
    // makes the caller stop too. The id is the caller's own copy and stays valid.
    playout::eraseById(squeezes, id);
    page.selectedSqueezeId.clear();
    reportSetup(ctx);
    page.endFrame = true;
    return false;
  }
  const float runW = pageButtonWidth("Run now", true), endW = pageButtonWidth("End", true);
  // The buttons are laid out from the right edge: delete takes 28, then a gap of 8, Run now,
  // another 8 and End. At scale 1 with W 600, Run now 100 and End 80 wide, they start at x + 464
  // and x + 376.
  const float runX = x + W - u(28) - u(8) - runW;
  ImGui::SetCursorScreenPos(ImVec2(runX, y));
  // Only records which squeezeback is wanted; nothing is started here.
  if (pageButton("##sqrun", 10, "Run now", 0, runW, true, true, true) && page.playout) page.playout->squeezeRequest = id;
  hoverTip("Show it on Program now");
  ImGui::SetCursorScreenPos(ImVec2(runX - u(8) - endW, y));
  // Only the squeezeback on Program can be ended from its own editor.
  if (pageButton("##sqend", 77, "End", 0, endW) && onAir) page.playout->endSqueezeRequested = true;
  hoverTip("Take it off now (Program grows back)");
  y += u(32) + u(12);
  return true;
}

// The look as Program shows it (a double-click opens the designer), with its caption row below; gives
// the y below them.
float drawSqueezeLook(PageContext& ctx, const json& sq, const std::string& id, float x, float W, float y, float bottom) {
  kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The height left for the preview once the bottom margin, the gap, the caption row and 300 for
  // the cards are taken off, but at least 120. At scale 1 with 800 left and W 1000, room is 432;
  // the full-width height of 562.5 does not fit, so the preview becomes 768 by 432, centred with
  // 116 on each side.
  const float room = std::max(bottom - u(16) - y - u(8) - u(32) - u(12) - u(300), u(120));
  float pw = W, ph = W * 9 / 16;
  if (ph > room) {
    ph = room;
    pw = room * 16 / 9;
  }
  const ImVec2 pmin(x + (W - pw) / 2, y), pmax(x + (W - pw) / 2 + pw, y + ph);
  drawSqueezePreview(ctx, sq, pmin, pmax, true);
  dl->AddRect(pmin, pmax, col(kit::tokens.line));
  ImGui::SetCursorScreenPos(pmin);
  // The preview is only drawn, so this invisible item over it gives ImGui something to test for
  // hovering.
  ImGui::InvisibleButton("##look", ImVec2(pw, ph));
  if (ImGui::IsItemHovered()) {
    // The request callback may be unset, hence the test before the call.
    if (ImGui::IsMouseDoubleClicked(0) && ctx.request) ctx.request("squeeze-designer:" + id);
    hoverTip("Double-click to edit the design");
  }
  y += ph + u(8);

  // Caption row.
  ImFont* f11 = F.interRegular11 ? F.interRegular11 : ImGui::GetFont();
  plainText(f11, ImVec2(x, y + (u(32) - f11->FontSize) / 2), kit::tokens.textFaint,
            tr("This is how it looks on Program. Change the design in the Squeezeback Designer."));
  const float editW = pageButtonWidth("Edit design…", true);
  ImGui::SetCursorScreenPos(ImVec2(x + W - editW, y));
  if (pageButton("##edit", 15, "Edit design…", 1, editW) && ctx.request) ctx.request("squeeze-designer:" + id);
  y += u(32) + u(12);
  return y;
}

// The "How long" card's fields: on air for, shrink and grow, the first day and the days to run.
void howLongCard(PlaylistsPage& page, PageContext& ctx, json& sq, const EditorCard& howLong) {
  // Each field starts from the stored value and, when committed, stores what its held function
  // makes of the text. The edits are independent, and each reports the setup itself.
  kit::Fonts& F = kit::fonts();
  ImFont* f12 = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  const float iw = editorCardHeading(howLong, 47, "How long");
  const float colW = (iw - u(12)) / 2;
  const float fx = ImGui::GetCursorScreenPos().x;
  float fy = ImGui::GetCursorScreenPos().y;
  std::string dur = whole(sq, "duration", 30), anim = whole(sq, "animMs", 700);
  if (labelledField(page.fields, "On air for (seconds)", "##dur", dur, fx, fy, colW)) {
    sq["duration"] = heldDuration(dur);
    reportSetup(ctx);
  }
  if (labelledField(page.fields, "Shrink / grow (ms)", "##anim", anim, fx + colW + u(12), fy, colW)) {
    sq["animMs"] = heldAnimMs(anim);
    reportSetup(ctx);
  }
  // The second row starts from the cursor as the first row's fields left it.
  fy = ImGui::GetCursorScreenPos().y + u(8);
  std::string start = jsonStr(sq, "startDate"), days = whole(sq, "runDays", 0);
  // A date that is not accepted is not stored, so the record keeps its former first day.
  if (labelledField(page.fields, "First day", "##start", start, fx, fy, colW, "yyyy-mm-dd") && startDateAccepted(start)) {
    sq["startDate"] = start;
    reportSetup(ctx);
  }
  if (labelledField(page.fields, "Days to run (0 = no end)", "##rdays", days, fx + colW + u(12), fy, colW)) {
    sq["runDays"] = heldRunDays(days);
    reportSetup(ctx);
  }
  const ImVec2 p(fx, ImGui::GetCursorScreenPos().y + u(12));
  // Evaluated after the fields, so the sentence already reflects an edit made this frame. The text
  // is drawn at a given point, and the dummy below then reserves its height in the card.
  const float h = drawWrappedText(f12, squeezeRunsText(sq), p, iw, kit::tokens.textFaint, 1.5f, false);
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(iw, h));
}

// The "Status" card: when it runs next, its video window, run and what comes up.
void squeezeStatusCard(PlaylistsPage& page, const AppState& app, const json& sq, const EditorCard& status) {
  kit::Fonts& F = kit::fonts();
  ImFont* f12 = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  const float iw = editorCardHeading(status, 28, "Status");
  const std::string state = squeezeNextRunText(&app, sq, page.now);
  // A record without "enabled" counts as enabled. Being disabled or outside its run dates is
  // enough to grey the pill.
  const bool inactive = !jsonBool(sq, "enabled", true) || !playout::inRunWindow(sq, page.now);
  ImFont* sb = F.interSemiBold12 ? F.interSemiBold12 : ImGui::GetFont();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The text plus 12 of padding on either side.
  const float pillW = kit::units::textWidth(sb, state) + u(24);
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + pillW, p.y + u(28)),
                                            inactive ? col(kit::tokens.bg2) : col(kit::tokens.primary, 0.18f));
  plainText(sb, ImVec2(p.x + u(12), p.y + (u(28) - sb->FontSize) / 2),
            inactive ? kit::tokens.textFaint : kit::tokens.text, state);
  ImGui::Dummy(ImVec2(pillW, u(28) + u(12)));
  bool not169 = false;
  // Kept as a statement of its own because it fills not169; the order in which call arguments are
  // evaluated is not fixed, so nesting it in the next call could pass the flag too early.
  const std::string window = videoWindowText(sq, &not169);
  drawPropertyLine(iw, "Video window", window, not169, false);
  drawPropertyLine(iw, "Run", squeezeRunText(sq), false, false);
  drawPropertyLine(iw, "Coming up", comingUpSqueezeText(sq, page.now), false, true);
  const ImVec2 q(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + u(8));
  const float h = drawWrappedText(f12, "Plays by itself only while Automation (top of the list) is on.", q, iw,
                                  kit::tokens.textFaint, 1.5f, false);
  ImGui::SetCursorScreenPos(q);
  ImGui::Dummy(ImVec2(iw, h));
}

}  // namespace

void drawSqueezeEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area) {
  AppState& app = ctx.app;
  json& breaks = playout::setupBreaks(app);
  // A missing "squeezes" entry is created as null by this lookup.
  json& squeezes = breaks["squeezes"];
  json* found = pickedRecord(
      ctx, squeezes, page.selectedSqueezeId, area,
      {75, "Squeezebacks",
       "Program shrinks into a window and an advert design fills the rest of the screen, usually an "
       "L-shape with the sponsor's message on the left and bottom. Start from a ready design or your own "
       "image, then move, resize and restyle every piece.",
       "New squeezeback"},
      [] { return playout::newSqueezebackRecord("Squeezeback 1"); });
  // With no record to edit there is nothing more to draw.
  if (!found) return;
  const float x = area.x, W = area.w;
  float y = area.y;
  // Points into the squeezes JSON, so it holds only while no record is added to or erased from
  // that list.
  json& sq = *found;
  const std::string id = jsonStr(sq, "id");
  // An empty id never counts as on air, even if squeezeOnAirId is empty as well.
  const bool onAir = page.playout && !id.empty() && page.playout->squeezeOnAirId == id;

  if (!drawSqueezeHeader(page, ctx, squeezes, sq, id, onAir, x, W, y)) return;

  // Drawn after the header, so a click on the enabled switch can show here in the same frame.
  // "enabled" belongs to this squeezeback, while "armed" and "onlyLive" are read from the setup
  // shared by all of them.
  y = drawStatusStrip(x, W, y,
                      squeezeStripText(onAir, jsonBool(sq, "enabled", true), jsonBool(breaks, "armed", false),
                                       jsonBool(breaks, "onlyLive", true)),
                      onAir ? kit::tokens.warn : kit::tokens.textDim);

  y = drawSqueezeLook(ctx, sq, id, x, W, y, area.bottom);

  // The three cards, in a child that scrolls when the window is short.
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // ImGui reads a child height of zero or less as relative to the space left, so the minimum of 60
  // also keeps that meaning from applying when the area is used up.
  ImGui::BeginChild("##sqcards", ImVec2(W, std::max(area.bottom - y, u(60))), false, ImGuiWindowFlags_NoBackground);
  // Taken inside the child, so the cards move with its scrolling.
  const ImVec2 c0 = ImGui::GetCursorScreenPos();
  // Three equal cards with two gaps of 12: at scale 1 a W of 924 gives 300 each, at offsets 0, 312
  // and 624.
  const float cw = (W - u(24)) / 3;
  float tallest = 0;

  EditorCard howLong;
  beginEditorCard(howLong, c0, cw, 0);
  howLongCard(page, ctx, sq, howLong);
  tallest = std::max(tallest, endEditorCard(howLong, 16));

  // Passing false for forBreak selects the narrow field layout and leaves out the coming starts,
  // which the status card covers in its own way.
  tallest = std::max(tallest, whenItRunsCard(page, ctx, sq, ImVec2(c0.x + cw + u(12), c0.y), cw, false, 16));

  EditorCard status;
  beginEditorCard(status, ImVec2(c0.x + 2 * (cw + u(12)), c0.y), cw, 0);
  squeezeStatusCard(page, app, sq, status);
  tallest = std::max(tallest, endEditorCard(status, 16));
  // The cards stand side by side, so the content ends below the tallest one; the empty item there
  // sets how far the child can scroll.
  ImGui::SetCursorScreenPos(ImVec2(c0.x, c0.y + tallest + u(8)));
  ImGui::Dummy(ImVec2(W, 0));
  ImGui::EndChild();
}

}  // namespace tavonel::ui::playlists
