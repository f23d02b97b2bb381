/*
 * Draws the clips of a playlist or a break as rows in a scrolling child window and tells the
 * caller what the user asked for. Selecting, playing, removing and moving are only reported, as
 * row indices in ClipListResult, so the array keeps its order and size while the rows are drawn.
 * The kind tag and the switch are different: they write to the clip at once and set changed. A
 * drag lives in page.dragSource from frame to frame, and drawClipList clears it after the last
 * row. moveClip performs a reported move when it is called with the two indices.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/thumbnails.h"
#include "app/services/playout/playout.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

// The last two fields describe the kind that a click switches to, not the present one: next is the
// value stored and phrase is its name in the tooltip.
struct ClipKindLook {
  const char* label;
  uint32_t colour;
  const char* next;
  const char* phrase;
};
// Clicks go round from ident to promo to advert and back to ident. An unknown kind looks like an
// advert, and its first click stores "advert", which brings it into the round.
ClipKindLook kindLook(const std::string& kind) {
  if (kind == "ident") return {"Ident", kit::tokens.info, "promo", "a Promo"};
  if (kind == "promo") return {"Promo", kit::tokens.primary, "advert", "an Advert"};
  if (kind == "advert") return {"Advert", kit::tokens.warn, "ident", "an Ident"};
  return {"Advert", kit::tokens.warn, "advert", "an Advert"};
}

// The name shown for a clip: its own, else its file's name without the extension.
std::string clipTitle(const json& item) {
  std::string name = jsonStr(item, "name");
  // The bare name "Clip" counts as no name, so the file name is preferred to it.
  if (!name.empty() && name != "Clip") return name;
  const std::string path = jsonStr(item, "path");
  if (path.empty()) return "Clip";
  std::string file = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  const size_t dot = file.rfind('.');
  // Only the last extension goes, and a dot in first place stays: "ads/spot.v2.mp4" gives
  // "spot.v2", and ".mp4" stays whole.
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file.empty() ? "Clip" : file;
}

// A known play length wins over the kind, so a YouTube clip or live link shows its word only while
// no length above 0 is available.
std::string lengthText(const json& item) {
  const double len = playout::clipPlayLength(item);
  if (len > 0) return playout::formatDuration(len);
  if (jsonStr(item, "kind") == "youtube") return "YouTube";
  if (playout::isLiveLink(item)) return "Live";
  return "…";
}

// What follows a clip, as its chip says it.
std::string afterChipText(const json& item, const json* playlist, const json* breakList) {
  // A record without this field counts as "next". Values that match none of the tests below end up
  // in the jump lookup, so drawClipDetails leaves "next" out before it calls.
  const std::string after = jsonStringOr(item, "after", "next");
  if (after == "stop") return "Stop";
  if (after == "wait") return "Pause " + playout::formatDuration(jsonNum(item, "wait", 0));
  if (after == "until") {
    const std::string until = jsonStr(item, "until");
    return "Until " + (until.empty() ? std::string("?") : until);
  }
  if (after == "break") {
    const std::string id = jsonStr(item, "breakId");
    if (id.empty() || !breakList) return "Then ?";
    return "Then " + playout::breakNameById(*breakList, id);
  }
  const std::string target = jsonStr(item, "goto");
  // The key is tested first because the brackets on a const json do not add a missing key and must
  // not be used for one. A jump with no target, or a target not in the list, falls through to the
  // question mark.
  if (playlist && playlist->contains("items") && (*playlist)["items"].is_array())
    for (const json& other : (*playlist)["items"])
      if (other.is_object() && !target.empty() && jsonStr(other, "id") == target) return "\xe2\x86\x92 " + jsonStr(other, "name");
  return "\xe2\x86\x92 ?";
}

}  // namespace

std::string clipChipAfterText(const json& item, const json* playlist, const json* breakList) {
  return afterChipText(item, playlist, breakList);
}

// The index to counts in the list as it is once the clip has been taken out. With A B C D, moving
// 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
void moveClip(json& items, int from, int to) {
  if (!items.is_array() || from < 0 || to < 0 || from >= static_cast<int>(items.size()) || from == to) return;
  json moved = items[static_cast<size_t>(from)];
  items.erase(items.begin() + from);
  // This limit must be taken after the erase, when the list is one shorter; a target past the end
  // then means the last place.
  to = std::min(to, static_cast<int>(items.size()));
  items.insert(items.begin() + to, std::move(moved));
}

namespace {

// What an empty list says: where videos come from.
void drawEmptyHint(ImVec2 corner, ImVec2 size, bool breakMode) {
  kit::Fonts& F = kit::fonts();
  // The texts and the icon are placed around the middle of the whole list area, in screen
  // coordinates, and do not move the layout cursor.
  const ImVec2 c(corner.x + size.x / 2, corner.y + size.y / 2);
  kit::drawIcon(breakMode ? 75 : 29, ImVec2(c.x, c.y - u(24)), u(28), kit::tokens.textFaint);
  const std::string a = tr(breakMode ? "Drop advert / ident videos here" : "Drop videos here");
  const std::string b = tr(breakMode ? "or use “Add videos”."
                                          : "or use “Add videos”. MP4 (H.264), WebM and MOV play best.");
  ImFont* mf = F.interMedium13 ? F.interMedium13 : ImGui::GetFont();
  ImFont* sf = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  plainText(mf, ImVec2(c.x - kit::units::textWidth(mf, a) / 2, c.y), kit::tokens.textDim, a);
  plainText(sf, ImVec2(c.x - kit::units::textWidth(sf, b) / 2, c.y + mf->FontSize + u(6)), kit::tokens.textFaint, b);
}

// A clip's second line: in a break its kind tag and its file, in a playlist the chips for its start
// time, trim and what follows it.
void drawClipDetails(PlaylistsPage& page, json& item, float textX, float y2, float textW, bool breakMode,
                     const std::string& defaultKind, const json* playlist, float a, ClipListResult& r) {
  ImFont* smallF = kit::fonts().interRegular11 ? kit::fonts().interRegular11 : ImGui::GetFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float line2 = smallF->FontSize;
  // The left edge of the next thing on this line; the kind tag and each chip that is drawn push it
  // to the right.
  float x2 = textX;
  if (breakMode && item.is_object()) {
    std::string kind = jsonStr(item, "kind");
    // The default is only shown, not stored. A click then stores the kind that follows the
    // default.
    if (kind.empty()) kind = defaultKind;
    const ClipKindLook look = kindLook(kind);
    const std::string label = tr(look.label);
    const float tw = kit::units::textWidth(smallF, label) + u(14);
    ImGui::SetCursorScreenPos(ImVec2(x2, y2 - u(1)));
    if (ImGui::InvisibleButton("##ckind", ImVec2(tw, line2 + u(2)))) {
      item["kind"] = look.next;
      r.changed = true;
    }
    const bool kh = ImGui::IsItemHovered();
    if (kh) {
      ImGui::BeginTooltip();
      // The translated sentence is the format string, so a translation must keep both %s, with the
      // present kind first and the next one second.
      ImGui::Text(tr("This video is %s. Click to mark it as %s.").c_str(), label.c_str(), tr(look.phrase).c_str());
      ImGui::EndTooltip();
    }
    // The fill uses the button's own rectangle and hover state, so it comes after the button, and
    // the label is drawn last to lie on top of it.
    dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), col(look.colour, (kh ? 0.3f : 0.18f) * a), u(3));
    plainText(smallF, ImVec2(x2 + u(7), y2), look.colour, label, a);
    x2 += tw + u(8);
  }
  if (breakMode || !item.is_object()) {
    plainText(smallF, ImVec2(x2, y2), kit::tokens.textFaint, ellipsize(jsonStr(item, "path"), smallF, textX + textW - x2), a);
  } else {
    // Up to three chips; one that does not fit is left out and the next is still tried.
    auto chip = [&](int icon, const std::string& text, bool highlight) {
      // Padding, icon, gap, text and padding: at a scale of 1, a text 40 wide makes a chip 66
      // wide.
      const float w = u(6) + u(10) + u(4) + kit::units::textWidth(smallF, text) + u(6);
      if (x2 + w > textX + textW) return;
      const uint32_t c = highlight ? kit::tokens.warn : kit::tokens.textDim;
      dl->AddRectFilled(ImVec2(x2, y2 - u(1)), ImVec2(x2 + w, y2 + line2 + u(1)),
                        highlight ? col(kit::tokens.warn, 0.16f * a) : col(kit::tokens.panel2, a), u(3));
      kit::drawIcon(icon, ImVec2(x2 + u(6) + u(5), y2 + line2 / 2), u(10), c, a);
      plainText(smallF, ImVec2(x2 + u(6) + u(10) + u(4), y2), c, text, a);
      x2 += w + u(4);
    };
    const int at = playout::parseTimeOfDay(jsonStr(item, "at"));
    // Midnight is 0 and still gets its chip; a negative result means that there is no usable time.
    if (at >= 0) chip(47, playout::formatTimeOfDay(at, false), true);
    if (jsonNum(item, "trimIn", 0) > 0 || jsonNum(item, "trimOut", 0) > 0) chip(79, tr("Trim"), false);
    if (jsonStringOr(item, "after", "next") != "next") chip(80, afterChipText(item, playlist, page.breakList), false);
  }
}

// One clip's row: drag handle, number, thumbnail, name, length, switch and the row's button.
void drawClipRow(PlaylistsPage& page, PageContext& ctx, json& item, int i, const std::string& selectedId, float rowW,
                 bool breakMode, const std::string& defaultKind, const json* playlist, ClipListResult& r) {
  kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* nameF = F.interMedium13 ? F.interMedium13 : ImGui::GetFont();
  ImFont* smallF = F.interRegular11 ? F.interRegular11 : ImGui::GetFont();
  ImFont* monoF = F.monoRegular11 ? F.monoRegular11 : ImGui::GetFont();
  // The widget names repeat in every row, so the row index keeps them apart, even when two clips
  // carry the same id.
  ImGui::PushID(i);
  if (item.is_object()) ImGui::PushID(jsonStr(item, "id").c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = u(66);
  if (ImGui::InvisibleButton("##row", ImVec2(rowW, h))) r.select = i;
  ImGui::SetItemAllowOverlap();  // the switch, the kind tag and the remove button lie on top
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  if (hovered && ImGui::IsMouseDoubleClicked(0)) r.playNow = i;
  // The pointer must travel a little with the button held before a drag begins, so a slightly
  // shaky click still selects.
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(0, u(4))) page.dragSource = i;
  // The drop is seen in the frame of the release, when the button no longer counts as down. It
  // works because drawClipList clears dragSource after all the rows, not before them.
  if (page.dragSource >= 0 && page.dragSource != i && hovered && ImGui::IsMouseReleased(0)) {
    r.moveFrom = page.dragSource;
    r.moveTo = i;
  }
  // An entry that is not an object has no switch and is drawn as if it were on.
  const bool on = !item.is_object() || jsonBool(item, "enabled", true);
  const float a = on ? 1.0f : 0.45f;
  // Only a playlist marks its selected clip; in a break, rows react to hovering alone.
  if (!breakMode && item.is_object() && jsonStr(item, "id") == selectedId) {
    dl->AddRectFilled(p, ImVec2(p.x + rowW, p.y + h), col(kit::tokens.panel2));
    dl->AddRectFilled(p, ImVec2(p.x + u(2), p.y + h), col(kit::tokens.primary));
  } else if (hovered) {
    dl->AddRectFilled(p, ImVec2(p.x + rowW, p.y + h), col(0xffffff, 0.045f));
  }
  if (page.dragSource >= 0 && page.dragSource != i && hovered) {
    // The line shows where moveClip would put the clip: above the row when dragging up, below it
    // when dragging down. Row 0 dropped on row 2 ends up at index 2, just under the clip that was
    // there.
    const float y = i < page.dragSource ? p.y - u(1) : p.y + h + u(1);
    dl->AddRectFilled(ImVec2(p.x + u(6), y - u(1)), ImVec2(p.x + rowW - u(6), y + u(1)), col(kit::tokens.primary));
  }
  kit::drawIcon(23, ImVec2(p.x + u(11), p.y + h / 2), u(13), kit::tokens.textFaint, a);
  const ImVec2 nb(p.x + u(30), p.y + (h - u(22)) / 2);
  dl->AddRectFilled(nb, ImVec2(nb.x + u(26), nb.y + u(22)), col(kit::tokens.panel2, a));
  const std::string num = std::to_string(i + 1);
  plainText(monoF, ImVec2(nb.x + (u(26) - kit::units::textWidth(monoF, num)) / 2, nb.y + (u(22) - monoF->FontSize) / 2),
            kit::tokens.textDim, num, a);
  const ImVec2 th(nb.x + u(26) + u(12), p.y + u(6));
  // 96 by 54 is a 16:9 picture, and with 6 above and 6 below it fills the row height of 66.
  const ImVec2 thEnd(th.x + u(96), th.y + u(54));
  // Rows scrolled out of view skip the thumbnail call altogether, which matters in a long list
  // because every row is still walked.
  if (ImGui::IsRectVisible(th, thEnd)) {
    drawClipThumbnail(page, ctx, item, th, thEnd, u(16));
    if (!on) dl->AddRectFilled(th, thEnd, col(kit::tokens.panel, 0.55f));
  }
  const float textX = th.x + u(96) + u(12);
  // Right side, right to left: the row button, the switch, the length.
  float right = p.x + rowW - u(8);
  ImGui::SetCursorScreenPos(ImVec2(right - u(28), p.y + (h - u(28)) / 2));
  if (breakMode) {
    if (pageIconButton("##del", 9, "Remove from the break", true, u(28), u(11))) r.remove = i;
  } else {
    if (ImGui::InvisibleButton("##play", ImVec2(u(28), u(28)))) r.playNow = i;
    const bool ph = ImGui::IsItemHovered();
    const ImVec2 b0 = ImGui::GetItemRectMin(), b1 = ImGui::GetItemRectMax();
    if (ph) {
      dl->AddRectFilled(b0, b1, col(kit::tokens.primary), u(4));
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(tr("Play this clip now").c_str());
      ImGui::EndTooltip();
    }
    kit::drawIcon(10, ImVec2((b0.x + b1.x) / 2, (b0.y + b1.y) / 2), u(11), ph ? 0xffffff : kit::tokens.textDim, a);
  }
  right -= u(28);
  // right now marks the left edge of the switch, and the length is set to end a gap before it.
  right -= u(12) + u(38);
  ImGui::SetCursorScreenPos(ImVec2(right, p.y + (h - u(20)) / 2));
  // The toggle works on a copy, so a clip with no enabled field does not gain one until the user
  // flips the switch.
  bool en = on;
  if (item.is_object() && kit::toggle("##en", &en, true)) {
    item["enabled"] = en;
    r.changed = true;
  }
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tr("Include this clip").c_str());
    ImGui::EndTooltip();
  }
  const std::string len = lengthText(item);
  const float lenW = kit::units::textWidth(monoF, len);
  plainText(monoF, ImVec2(right - u(12) - lenW, p.y + (h - monoF->FontSize) / 2), kit::tokens.textDim, len, a);
  // The length takes at least 56, so names end at the same place whether a row says "Live" or a
  // short time. In that case the text stops 166 units before the row's right edge.
  const float textEnd = right - u(12) - std::max(lenW, u(56)) - u(12);
  // The minimum keeps the width positive when the column is too narrow for everything.
  const float textW = std::max(textEnd - textX, u(10));
  const float line1 = nameF->FontSize, line2 = smallF->FontSize;
  const float ty = p.y + (h - (line1 + u(3) + line2)) / 2;
  plainText(nameF, ImVec2(textX, ty), kit::tokens.text, ellipsize(clipTitle(item), nameF, textW), a);
  drawClipDetails(page, item, textX, ty + line1 + u(3), textW, breakMode, defaultKind, playlist, a, r);
  // The widgets above placed the cursor freely, so it is put back at the left edge under the row.
  // The empty item then makes the child window count the row in its scroll height.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + u(2)));
  ImGui::Dummy(ImVec2(rowW, 0));
  // This test must agree with the one that pushed the id; it does, because a row writes only kind
  // and enabled and the entry stays an object.
  if (item.is_object()) ImGui::PopID();
  ImGui::PopID();
}

}  // namespace

// The caller should act on the result after the call, while its indices still fit items. Fields
// that no row touched keep their defaults.
ClipListResult drawClipList(PlaylistsPage& page, PageContext& ctx, json& items, const std::string& selectedId,
                            ImVec2 corner, ImVec2 size, ClipListMode mode, const std::string& defaultKind,
                            const json* playlist) {
  ClipListResult r;
  const bool breakMode = mode == ClipListMode::Break;
  ImDrawList* outer = ImGui::GetWindowDrawList();
  outer->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), col(kit::tokens.panel));
  ImGui::SetCursorScreenPos(corner);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(u(4), u(4)));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  // The two modes use different child names, so each keeps its own scroll position.
  ImGui::BeginChild(breakMode ? "##brclips" : "##plclips", size, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float rowW = ImGui::GetContentRegionAvail().x;
  if (!items.is_array() || items.empty()) {
    drawEmptyHint(corner, size, breakMode);
  } else {
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
      drawClipRow(page, ctx, items[static_cast<size_t>(i)], i, selectedId, rowW, breakMode, defaultKind, playlist, r);
  }
  // Clearing here also ends a drag that was let go outside every row, and no move is reported for
  // it.
  if (!ImGui::IsMouseDown(0)) page.dragSource = -1;
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  return r;
}

}  // namespace tavonel::ui::playlists
