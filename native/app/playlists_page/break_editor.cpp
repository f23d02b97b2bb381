/*
 * Draws the editor for one break of the playlists page, and the drop-down with which other editors
 * choose a break or playlist. Everything is immediate mode: each frame draws the controls from the
 * JSON records and writes an edit straight back into them, followed by reportSetup. Since the code
 * holds references into those records, deleting one ends the drawing of the editor for that frame.
 * Running or ending a break is only requested here, through the application state.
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

// An unknown kind falls through to the advert icon, and kindLabel does the same with its text, so
// the two agree.
int kindIcon(const std::string& kind) {
  if (kind == "ident") return 55;
  if (kind == "promo") return 74;
  return 75;
}

const char* kindLabel(const std::string& kind) {
  if (kind == "ident") return "Ident";
  if (kind == "promo") return "Promo";
  return "Advert";
}

}  // namespace

// Returns true only when the operator picks another entry, and only then changes value. An id that
// is no longer in the lists shows as the placeholder but stays in value, so merely drawing the
// picker does not lose a stored choice.
bool breakPicker(const char* id, std::string& value, float width, const std::string& placeholder, const json& breakList,
                 const json* playlists, const std::string& ownPlaylistId) {
  // Two parallel lists: every label pushed needs its value pushed too, or the index from the combo
  // would pick the wrong record. Entry 0 is the placeholder and stands for the empty value.
  std::vector<std::string> labels{placeholder}, values{""};
  if (breakList.is_array())
    for (const json& b : breakList) {
      if (!b.is_object()) continue;
      std::string label = jsonStringOr(b, "name", "Break") + "  ·  " + kindLabel(jsonStringOr(b, "kind", "advert"));
      // Only a real boolean false marks the break as switched off; a missing field or one of
      // another type counts as on.
      if (b.contains("enabled") && b["enabled"].is_boolean() && !b["enabled"].get<bool>()) label += "  (switched off)";
      labels.push_back(label);
      values.push_back(jsonStr(b, "id"));
    }
  if (playlists && playlists->is_array())
    for (const json& p : *playlists) {
      if (!p.is_object()) continue;
      const std::string pid = jsonStr(p, "id");
      // A playlist without an id could not be referred to later, and the playlist being edited is
      // left out so that it cannot choose itself.
      if (pid.empty() || pid == ownPlaylistId) continue;
      // Counts the clips that are enabled and have a path; a missing enabled field counts as
      // enabled. Three clips with one disabled and one without a path show as "1 video".
      int n = 0;
      if (p.contains("items") && p["items"].is_array())
        for (const json& c : p["items"])
          if (c.is_object() && jsonBool(c, "enabled", true) && !jsonStr(c, "path").empty()) ++n;
      labels.push_back(jsonStringOr(p, "name", "Playlist") + "  ·  Playlist (" + std::to_string(n) +
                       (n == 1 ? " video)" : " videos)"));
      // The prefix keeps playlist ids apart from break ids in the same string: playlist "p1" is
      // stored as "playlist:p1", a break under its bare id.
      values.push_back("playlist:" + pid);
    }
  int index = 0;
  // The scan runs to the end, so with duplicate ids the last one is shown as selected.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == value) index = static_cast<int>(i);
  const int before = index;
  if (kit::combo(id, labels, &index, width) && index != before) {
    value = values[static_cast<size_t>(index)];
    return true;
  }
  return false;
}

namespace {

// The header: name, kind, enabled, delete, Run now and (while it plays) End; false once the break is
// deleted. Moves y below it.
bool drawBreakHeader(PlaylistsPage& page, PageContext& ctx, json& list, json& br, const std::string& id,
                     const std::string& kind, float x, float W, float& y) {
  AppState& app = ctx.app;
  const float nameEnd = recordNameField(ctx, "##brname", kindIcon(kind), br, ImVec2(x, y), W);
  // The control edits a copy, and the record is written only on a change, so drawing alone does
  // not add a kind to a record that lacks one.
  std::string k = kind;
  ImGui::SetCursorScreenPos(ImVec2(nameEnd + u(8), y + u(2)));
  if (segmentedChoice("##kind", {{"advert", "Advert"}, {"ident", "Ident"}, {"promo", "Promo"}}, k, true)) {
    br["kind"] = k;
    reportSetup(ctx);
  }
  const float segEnd = nameEnd + u(8) + segmentedChoiceWidth({{"advert", "Advert"}, {"ident", "Ident"}, {"promo", "Promo"}}, true);
  enabledSwitch("##ben", br, ImVec2(segEnd + u(8), y + u(4)), "Disabled breaks never run automatically", ctx);
  if (confirmedDeleteButton("##brdel", "br:" + id, ImVec2(x + W - u(28), y + u(2)), "Delete this break",
                            "Click again to delete this break (the files stay)")) {
    // br is an element of this list, so the reference must not be used after the erase. The false
    // returned below makes drawBreakEditor stop before it touches br again.
    playout::eraseById(list, id);
    page.selectedBreakId.clear();
    reportSetup(ctx);
    page.endFrame = true;
    return false;
  }
  const float runW = pageButtonWidth("Run now", true);
  // Laid out from the right edge: 28 units for the delete button, a gap of 8, then Run now. End,
  // when shown, goes another 8 units plus its own width to the left.
  float bx = x + W - u(28) - u(8) - runW;
  ImGui::SetCursorScreenPos(ImVec2(bx, y));
  if (pageButton("##run", 10, "Run now", 0, runW, true, true, true)) app.breakRequest = id;
  hoverTip("Play this break on Program now");
  // Both checks are needed: some other break may be on air while this one is being edited, and End
  // must not show for it.
  if (app.breakOnAir && app.breakOnAirId == id) {
    const float endW = pageButtonWidth("End", true);
    bx -= u(8) + endW;
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    if (pageButton("##end", 77, "End", 0, endW)) app.requests.post(EndBreak{});
  }
  y += u(32) + u(12);
  return true;
}

// The "How it runs" card: waiting for the playlist's clip, the transition and shuffling.
void howItRunsCard(PlaylistsPage& page, PageContext& ctx, json& br, const EditorCard& how) {
  kit::Fonts& F = kit::fonts();
  ImFont* f12 = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  const float iw = editorCardHeading(how, 32, "How it runs");
  bool soft = jsonBool(br, "soft", false);
  // The toggle updates soft at once, so the wait field below is enabled or greyed out in the same
  // frame as the click.
  if (toggleWithHint("##soft", "Wait for the playlist clip to finish", soft,
                     "Instead of interrupting a video, the break starts when the current playlist clip ends.", iw)) {
    br["soft"] = soft;
    reportSetup(ctx);
  }
  ImGui::Dummy(ImVec2(1, u(10)));
  {
    const float fx = ImGui::GetCursorScreenPos().x + u(37);
    ImGui::SetCursorScreenPos(ImVec2(fx, ImGui::GetCursorScreenPos().y));
    fieldLabel("Wait at most (minutes)");
    ImGui::SetCursorScreenPos(ImVec2(fx, ImGui::GetCursorScreenPos().y));
    // The cast drops the fraction, so a stored 2.5 shows as 2. The record keeps its value until
    // the field is edited.
    std::string wait = std::to_string(static_cast<long long>(playout::jsonNumOrText(br, "maxWait", 3)));
    // soft must not change between here and the matching EndDisabled, because ImGui requires the
    // two calls to be paired.
    if (!soft) ImGui::BeginDisabled();
    if (pageTextField(page.fields, "##maxwait", wait, iw - u(37))) {
      br["maxWait"] = heldMaxWait(wait);
      reportSetup(ctx);
    }
    if (!soft) ImGui::EndDisabled();
    // Takes back the indent of 37 units, so that the controls below start at the card's left edge
    // again.
    ImGui::SetCursorScreenPos(ImVec2(fx - u(37), ImGui::GetCursorScreenPos().y));
  }
  ImGui::Dummy(ImVec2(1, u(16)));
  fieldLabel("Transition in and out");
  std::string tr = jsonStringOr(br, "transition", "fx");
  if (segmentedChoice("##tr", {{"fx", "Switcher transition"}, {"cut", "Cut"}}, tr, false)) {
    br["transition"] = tr;
    reportSetup(ctx);
  }
  ImGui::Dummy(ImVec2(1, u(16)));
  bool shuffle = jsonBool(br, "shuffle", false);
  if (toggleWithHint("##shuffle", "Shuffle the clips", shuffle, "Plays the break's clips in a random order each time.", iw)) {
    br["shuffle"] = shuffle;
    reportSetup(ctx);
  }
  ImGui::Dummy(ImVec2(1, u(10)));
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = drawWrappedText(f12,
                                    "When the break ends the switcher goes back to the input that was on Program; a "
                                    "playlist that was playing continues automatically.",
                                    ImVec2(p.x, p.y + u(4)), iw, kit::tokens.textFaint, 1.5f, false);
    // The text is drawn at a given position, so its measured height is reserved here for the card
    // to grow around it.
    ImGui::Dummy(ImVec2(iw, h + u(4)));
  }
}

}  // namespace

// Draws from top to bottom, with y carrying the lower edge of each part on to the next: header,
// status strip, clip row, clip list, then two cards side by side. Without a picked record nothing
// is drawn here after pickedRecord.
void drawBreakEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area) {
  AppState& app = ctx.app;
  json& breaks = playout::setupBreaks(app);
  json& list = breaks["list"];
  json* found = pickedRecord(
      ctx, list, page.selectedBreakId, area,
      {75, "Adverts, idents & promos",
       "Make a break, add its videos and choose when it runs. At that time it takes over Program, plays "
       "through, then cuts back to what was on air — and a paused playlist carries on where it left off.",
       "New advert or ident"},
      [] { return playout::newBreakRecord("Advert 1"); });
  if (!found) return;
  kit::Fonts& F = kit::fonts();
  const float x = area.x, W = area.w;
  float y = area.y;
  json& br = *found;
  // Copies, not references: the header erases by this id, and a reference into the record would
  // die with it. If the header changes the kind, the clip list below still gets the old one until
  // the next frame.
  const std::string id = jsonStr(br, "id");
  const std::string kind = jsonStringOr(br, "kind", "advert");

  if (!drawBreakHeader(page, ctx, list, br, id, kind, x, W, y)) return;

  y = drawStatusStrip(x, W, y,
                      breakStripText(jsonBool(br, "enabled", true), jsonBool(breaks, "armed", false),
                                     jsonBool(breaks, "onlyLive", true)),
                      kit::tokens.textDim);

  // Clip row.
  ImFont* f12 = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  // Clips of the wrong shape show as none; the list is written only when the operator adds or moves one.
  json noClips = json::array();
  // Asking contains first matters because operator[] on a mutable object would insert a null
  // "clips". The fallback is a named local so that the reference stays valid to the end of the
  // function.
  json& clips = br.contains("clips") && br["clips"].is_array() ? br["clips"] : noClips;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const float addW = pageButtonWidth("Add videos", true);
  if (pageButton("##badd", 1, "Add videos", 0, addW) && ctx.request) ctx.request("action:plAdd:break:" + id);
  plainText(f12, ImVec2(x + addW + u(8), y + (u(32) - f12->FontSize) / 2), kit::tokens.textFaint,
            tr("Played back to back · drag to reorder · click a tag to mark a video Advert, Ident or Promo"));
  {
    ImFont* mono = F.monoSemiBold12 ? F.monoSemiBold12 : ImGui::GetFont();
    const std::string facts = clipCountText(static_cast<int64_t>(clips.size())) + " · " + clipsLengthText(clips);
    plainText(mono, ImVec2(x + W - kit::units::textWidth(mono, facts), y + (u(32) - mono->FontSize) / 2),
              kit::tokens.textDim, facts);
  }
  y += u(32) + u(12);

  // Clip list.
  const float n = static_cast<float>(clips.size());
  // The list wants 68 units per clip plus 8, held to 120..280, and gives way to the room left
  // above the bottom edge but not below 120. At one pixel per unit, 3 clips want 212; with 150
  // left they get 150, and 1 clip gets 120 rather than 76.
  const float listH = std::min(std::max(area.bottom - u(16) - y, u(120)), std::clamp(n * u(68) + u(8), u(120), u(280)));
  app.pages.dropTarget = "break:" + id;
  // Left, top, right and bottom in screen coordinates, renewed on each draw because the list moves
  // and resizes with the page.
  app.pages.dropArea[0] = x, app.pages.dropArea[1] = y, app.pages.dropArea[2] = x + W, app.pages.dropArea[3] = y + listH;
  const ClipListResult r =
      drawClipList(page, ctx, clips, "", ImVec2(x, y), ImVec2(W, listH), ClipListMode::Break, kind);
  // At most one branch runs per frame, since an erase shifts the indexes that a move from the same
  // result would use. The upper bound guards the erase against an index past the end.
  if (r.remove >= 0 && r.remove < static_cast<int>(clips.size())) {
    clips.erase(clips.begin() + r.remove);
    reportSetup(ctx);
  } else if (r.moveFrom >= 0 && r.moveTo >= 0) {
    moveClip(clips, r.moveFrom, r.moveTo);
    reportSetup(ctx);
  } else if (r.changed) {
    reportSetup(ctx);
  }
  y += listH + u(12);

  // The two cards.
  const float L = (W - u(12)) * 1.15f / 2.15f;
  const float h1 = whenItRunsCard(page, ctx, br, ImVec2(x, y), L, true, 4);

  EditorCard how;
  beginEditorCard(how, ImVec2(x + L + u(12), y), W - u(12) - L, 0);
  howItRunsCard(page, ctx, br, how);
  const float h2 = endEditorCard(how, 4);
  // The cards differ in height, so the cursor goes below the taller one. The empty Dummy then
  // submits an item there, which makes ImGui count that position into the scrollable content;
  // moving the cursor alone does not.
  ImGui::SetCursorScreenPos(ImVec2(x, y + std::max(h1, h2) + u(8)));
  ImGui::Dummy(ImVec2(W, 0));
}

}  // namespace tavonel::ui::playlists
