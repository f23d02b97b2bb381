/*
 * Draws the playlists page anew each frame and writes its edits straight into the setup's JSON.
 * drawPlaylists first settles the state (tab, records, selection, finished files and links), then
 * draws the side column and last the editor, so a click in the column already decides what the
 * editor shows in that frame. PlaylistsPage carries the tab and the selected ids from frame to
 * frame, while the records are read from the setup each time. A change is announced through
 * reportSetup, and UntouchedRecords spans the whole frame to take back what drawing alone added.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/pages/tours.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/link_job.h"
#include "app/playlists_page/page_texts.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/shell/notice.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

// tag points at a string literal, so copies of this struct, like the one a row's lambda captures,
// stay valid.
struct BreakKindLook {
  const char* tag;
  int icon;
  uint32_t colour;
};
// A missing kind, or one not named here, gets the ADVERT look, so a break always has a tag, an
// icon and a colour.
BreakKindLook breakKind(const json& br) {
  const std::string k = jsonStringOr(br, "kind", "advert");
  if (k == "ident") return {"IDENT", 55, kit::tokens.info};
  if (k == "promo") return {"PROMO", 74, kit::tokens.primary};
  return {"ADVERT", 75, kit::tokens.warn};
}

// TAVONEL_PL_TAB, read once: the tab the page opens on.
void initialPlaylistsTab(PlaylistsPage& page) {
  // The flag is set before the variable is looked up, so an unset variable is not asked for again
  // on later frames either.
  if (page.envTabRead) return;
  page.envTabRead = true;
  const char* v = std::getenv("TAVONEL_PL_TAB");
  if (!v) return;
  // The buffer starts as zeros and at most 15 characters are copied, so the text is always
  // terminated; a longer value is cut.
  char buf[16] = {};
  std::strncpy(buf, v, sizeof buf - 1);
  page.tab = tabFromName(buf);
}

void drawSideTabs(PlaylistsPage& page, ImVec2 p, float w) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + u(64)), col(kit::tokens.bg2));
  // The 16 taken off are the two outer margins and the two gaps of 4 each. With the column's 288
  // units, each tab gets 272 / 3, about 90.7.
  const float tw = (w - u(8) - u(8)) / 3;
  static const char* kLabels[3][2] = {{"Playlists", nullptr}, {"Adverts &", "Idents"}, {"Squeezebacks", nullptr}};
  static const int kIcons[3] = {4, 74, 75};
  ImFont* f = kit::fonts().interSemiBold12 ? kit::fonts().interSemiBold12 : ImGui::GetFont();
  const float lh = f->FontSize * 1.15f;
  for (int i = 0; i < 3; ++i) {
    const ImVec2 a(p.x + u(4) + static_cast<float>(i) * (tw + u(4)), p.y + u(4));
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(a);
    // The click is applied before sel is worked out, so the pressed tab is drawn as selected in
    // the same frame.
    if (ImGui::InvisibleButton("##tab", ImVec2(tw, u(56)))) page.tab = i;
    const bool hv = ImGui::IsItemHovered(), sel = page.tab == i;
    if (sel) {
      dl->AddRectFilled(a, ImVec2(a.x + tw, a.y + u(56)), col(kit::tokens.raise));
      dl->AddRectFilled(ImVec2(a.x, a.y + u(54)), ImVec2(a.x + tw, a.y + u(56)), col(kit::tokens.primary));
    }
    const uint32_t c = sel || hv ? kit::tokens.text : kit::tokens.textDim;
    const int lines = kLabels[i][1] ? 2 : 1;
    // Icon, gap and label are centred as one block. With a line height of 14, one line makes 36
    // and starts 10 below the tab's top; two lines make 50 and start 3 below it.
    const float block = u(18) + u(4) + lh * static_cast<float>(lines);
    float y = a.y + (u(56) - block) / 2;
    kit::drawIcon(kIcons[i], ImVec2(a.x + tw / 2, y + u(9)), u(18), c, ImGui::GetStyle().Alpha);
    y += u(22);
    for (int l = 0; l < lines; ++l) {
      const std::string t = tr(kLabels[i][l]);
      plainText(f, ImVec2(a.x + (tw - kit::units::textWidth(f, t)) / 2, y + (lh - f->FontSize) / 2), c, t);
      y += lh;
    }
    ImGui::PopID();
  }
}

// The automation card of the breaks and squeezebacks tabs; returns its height.
float drawAutomationCard(PageContext& ctx, json& breaks, ImVec2 p, float w) {
  kit::Fonts& F = kit::fonts();
  // Without stored values automation is off and limited to streaming or recording, so a new show
  // plays nothing by itself.
  bool armed = jsonBool(breaks, "armed", false);
  bool onlyLive = jsonBool(breaks, "onlyLive", true);
  ImFont* tf = F.interSemiBold13 ? F.interSemiBold13 : ImGui::GetFont();
  ImFont* df = F.interRegular11 ? F.interRegular11 : ImGui::GetFont();
  ImFont* lf = F.interRegular12 ? F.interRegular12 : ImGui::GetFont();
  const std::string desc = automationText(armed, onlyLive);
  const float textX = p.x + u(12) + u(28) + u(10);
  // The 116 are 50 up to the text (12 + 28 + 10), 56 for the switch and its margin (44 + 12), and
  // 10 between text and switch. Changing one of these means changing this number.
  const float descW = w - u(116);
  const float titleH = lineHeight(tf, 1.4f);
  const float descH = wrappedTextHeight(df, desc, descW, 1.4f);
  // The text wraps, so its height is measured before the background is painted. The row is never
  // lower than the 28 of the icon tile; at that minimum the card is 12 + 28 + 8 + 19 + 12 = 79
  // high.
  const float rowH = std::max(titleH + descH, u(28));
  const float h = u(12) + rowH + u(8) + u(19) + u(12);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), col(kit::tokens.panel));
  if (armed) dl->AddRect(p, ImVec2(p.x + w, p.y + h), col(kit::tokens.warn, 0.55f));
  const ImVec2 tile(p.x + u(12), p.y + u(12) + (rowH - u(28)) / 2);
  dl->AddRectFilled(tile, ImVec2(tile.x + u(28), tile.y + u(28)), armed ? col(kit::tokens.warn, 0.16f) : col(kit::tokens.panel2));
  kit::drawIcon(55, ImVec2(tile.x + u(14), tile.y + u(14)), u(14), armed ? kit::tokens.warn : kit::tokens.textFaint,
                ImGui::GetStyle().Alpha);
  plainText(tf, ImVec2(textX, p.y + u(12) + (titleH - tf->FontSize) / 2), kit::tokens.text, tr("Automation"));
  drawWrappedText(df, desc, ImVec2(textX, p.y + u(12) + titleH), descW, armed ? kit::tokens.warn : kit::tokens.textFaint,
                  1.4f, false);
  ImGui::SetCursorScreenPos(ImVec2(p.x + w - u(12) - u(44), p.y + u(12) + (rowH - u(22)) / 2));
  // The switch works on a local copy and the record is written only on a flip. Writing it each
  // frame would add the member to records that lack it, and UntouchedRecords would take that for
  // an edit.
  if (kit::toggle("##armed", &armed)) {
    breaks["armed"] = armed;
    reportSetup(ctx);
    if (armed)
      postNotice(ctx.app.notices, "", 2, "Automation is ON — adverts, idents and squeezebacks play at their times.", "", 5);
    else
      postNotice(ctx.app.notices, "", 0, "Automation is OFF — they only play when you press Run now.", "", 5);
  }
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tr("Play adverts, idents and squeezebacks automatically at their times").c_str());
    ImGui::EndTooltip();
  }
  const float ry = p.y + u(12) + rowH + u(8);
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(12), ry));
  if (kit::toggle("##onlylive", &onlyLive, true)) {
    breaks["onlyLive"] = onlyLive;
    reportSetup(ctx);
  }
  plainText(lf, ImVec2(p.x + u(12) + u(38) + u(8), ry + (u(19) - lf->FontSize) / 2), kit::tokens.textDim,
            tr("Only while streaming or recording"));
  return h;
}

// What drawSideRow needs for one row. The pointers are borrowed and must live until that call
// returns; leading paints the box at the left and gets its top left and bottom right corners in
// screen pixels. A null onOff means a row without a switch.
struct SideRow {
  const char* id;
  bool selected = false, dimmed = false;
  std::function<void(ImVec2, ImVec2)> leading;
  float leadingWidth = 28;
  std::string title, subtitle, status;
  uint32_t statusColour = 0;
  float width = 0;
  std::string tag;
  uint32_t tagColour = 0;
  bool* onOff = nullptr;
  // Only ever set to true, so the caller has to start it at false.
  bool* toggled = nullptr;
  std::string toggleTip;
  std::string hoverTip;
};

// Draws one row at the cursor and leaves the cursor where the next one starts. The result tells of
// a click on the row; a flip of the switch is told through toggled, so the caller can handle the
// two apart.
bool drawSideRow(const SideRow& r) {
  kit::Fonts& F = kit::fonts();
  ImFont* tf = F.interMedium13 ? F.interMedium13 : ImGui::GetFont();
  ImFont* sf = F.interRegular11 ? F.interRegular11 : ImGui::GetFont();
  ImFont* tagF = F.interSemiBold9 ? F.interSemiBold9 : ImGui::GetFont();
  const float th = std::round(kit::fontPx(tf) * kit::scale * 1.4f), sh = std::round(kit::fontPx(sf) * kit::scale * 1.4f);
  const float block = th + u(2) + sh + (r.status.empty() ? 0 : u(2) + sh);
  const float h = std::max(block, u(28)) + u(16);
  ImGui::PushID(r.id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // The button covers the whole row and is submitted before the switch. Allowing overlap lets the
  // switch on top of it take the mouse, and the hover flag keeps the row lit while the pointer is
  // over the switch.
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(r.width, h));
  ImGui::SetItemAllowOverlap();
  const bool hv = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenOverlapped);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.selected) {
    dl->AddRectFilled(p, ImVec2(p.x + r.width, p.y + h), col(kit::tokens.panel2));
    dl->AddRectFilled(p, ImVec2(p.x + u(2), p.y + h), col(kit::tokens.primary));
  } else if (hv) {
    dl->AddRectFilled(p, ImVec2(p.x + r.width, p.y + h), col(0xffffff, 0.045f));
  }
  // Boxes wider than 28 are 16:9: a width of 64 gives a height of 36. That still fits, as the
  // lowest possible row is 28 + 16 = 44 high.
  const float lw = u(r.leadingWidth), lh = r.leadingWidth > 28 ? lw * 9 / 16 : u(28);
  const ImVec2 lb(p.x + u(10), p.y + (h - lh) / 2);
  if (r.leading) r.leading(lb, ImVec2(lb.x + lw, lb.y + lh));
  const float tx = p.x + u(10) + lw + u(12);
  // What is left for text after the left part, a margin of 10 and 46 for the switch. A row 286
  // wide with a 28 box and a switch has 286 - 50 - 10 - 46 = 180, which ends 8 before the switch.
  const float tw = r.width - (tx - p.x) - u(10) - (r.onOff ? u(46) : 0);
  float y = p.y + (h - block) / 2;
  const float tagW = r.tag.empty() ? 0 : kit::units::textWidth(tagF, r.tag) + u(10);
  // The tag's width and its gap of 6 come off before the title is shortened, so a long title loses
  // letters and the tag after it stays whole.
  const std::string title = ellipsize(r.title, tf, tw - (r.tag.empty() ? 0 : tagW + u(6)));
  const uint32_t tc = r.dimmed ? kit::tokens.textFaint : (r.selected || hv ? kit::tokens.text : kit::tokens.textDim);
  plainText(tf, ImVec2(tx, y + (th - tf->FontSize) / 2), tc, title);
  const float titleW = kit::units::textWidth(tf, title);
  if (r.dimmed)
    dl->AddLine(ImVec2(tx, y + th / 2 + u(1)), ImVec2(tx + titleW, y + th / 2 + u(1)), col(kit::tokens.textFaint));
  if (!r.tag.empty()) {
    const ImVec2 ta(tx + titleW + u(6), y + (th - u(14)) / 2);
    dl->AddRectFilled(ta, ImVec2(ta.x + tagW, ta.y + u(14)), col(r.tagColour, r.dimmed ? 0.1f : 0.18f), u(3));
    plainText(tagF, ImVec2(ta.x + u(5), ta.y + (u(14) - tagF->FontSize) / 2), r.tagColour, r.tag, r.dimmed ? 0.5f : 1.0f);
  }
  y += th + u(2);
  plainText(sf, ImVec2(tx, y + (sh - sf->FontSize) / 2), kit::tokens.textFaint, ellipsize(r.subtitle, sf, tw));
  if (!r.status.empty()) {
    y += sh + u(2);
    plainText(sf, ImVec2(tx, y + (sh - sf->FontSize) / 2), r.statusColour, ellipsize(tr(r.status), sf, tw));
  }
  if (hv && !r.hoverTip.empty()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(r.hoverTip.c_str());
    ImGui::EndTooltip();
  }
  if (r.onOff) {
    ImGui::SetCursorScreenPos(ImVec2(p.x + r.width - u(48), p.y + (h - u(19)) / 2));
    // The toggle must be the first operand: it draws the switch, and behind a null toggled it
    // would be skipped.
    if (kit::toggle("##onoff", r.onOff, true) && r.toggled) *r.toggled = true;
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(tr(r.toggleTip).c_str());
      ImGui::EndTooltip();
    }
  }
  // The switch has moved the cursor, so it is put back to the row's left edge, 2 below it. The
  // empty Dummy makes ImGui count that position into the content height, which moving the cursor
  // alone does not do reliably.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + h + u(2)));
  ImGui::Dummy(ImVec2(r.width, 0));
  ImGui::PopID();
  return clicked;
}

// The 32 added to the text height are 16 above and 16 below it. The text is painted through the
// draw list, which takes no layout space, so the Dummy reserves it.
void drawEmptyListNote(const std::string& text, float w) {
  ImFont* f = kit::fonts().interRegular12 ? kit::fonts().interRegular12 : ImGui::GetFont();
  const float th = wrappedTextHeight(f, text, w - u(24), 1.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + w, p.y + th + u(32)), col(kit::tokens.panel));
  drawWrappedText(f, text, ImVec2(p.x + u(12), p.y + u(16)), w - u(24), kit::tokens.textFaint, 1.5f, false);
  ImGui::Dummy(ImVec2(w, th + u(32)));
}

// Fills the scrolling part of the column with the list of the current tab. Selections are kept as
// ids, not positions, so they stay with their record when others are added or removed. Entries
// that are no objects are passed over.
void drawSideList(PlaylistsPage& page, PageContext& ctx, json& playlists, json& breaks, float w) {
  AppState& app = ctx.app;
  const float rowW = w - u(2);
  if (page.tab == 0) {
    if (playlists.empty()) {
      drawEmptyListNote("No playlists yet. Create one, add videos, and it appears in the switcher as a single input.", rowW);
      return;
    }
    for (size_t i = 0; i < playlists.size(); ++i) {
      const json& pl = playlists[i];
      if (!pl.is_object()) continue;
      const std::string id = jsonStr(pl, "id");
      // The index counts from 0 and the row shows it plus one, so index 0 reads "Input 1". A
      // negative index means that no input holds this playlist, and the row shows a dash.
      const int input = playout::switcherInputOfPlaylist(app.inputs, id);
      SideRow r;
      r.id = id.c_str();
      // The position is part of the ImGui id, so rows stay separate widgets even when two records
      // have the same id or none.
      ImGui::PushID(static_cast<int>(i));
      r.selected = id == page.selectedPlaylistId;
      r.title = jsonStringOr(pl, "name", "Playlist");
      r.subtitle = playlistSubtitle(pl);
      r.width = rowW;
      r.hoverTip = input >= 0 ? "Input " + std::to_string(input + 1) + " in the switcher" : "Not in the switcher";
      r.leading = [input](ImVec2 a, ImVec2 b) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (input >= 0) {
          dl->AddRectFilled(a, b, col(kit::tokens.panel2));
          ImFont* f = kit::fonts().monoSemiBold12 ? kit::fonts().monoSemiBold12 : ImGui::GetFont();
          const std::string n = std::to_string(input + 1);
          plainText(f, ImVec2((a.x + b.x - kit::units::textWidth(f, n)) / 2, (a.y + b.y - f->FontSize) / 2), kit::tokens.text, n);
        } else {
          dl->AddRect(a, b, col(kStrongBorder));
          ImFont* f = kit::fonts().interRegular13 ? kit::fonts().interRegular13 : ImGui::GetFont();
          const std::string n = "\xe2\x80\x93";
          plainText(f, ImVec2((a.x + b.x - kit::units::textWidth(f, n)) / 2, (a.y + b.y - f->FontSize) / 2), kit::tokens.textFaint, n);
        }
      };
      if (drawSideRow(r)) {
        page.selectedPlaylistId = id;
        // Cleared first, so a playlist without clips leaves no clip selected instead of one from
        // the playlist before; otherwise its first clip that is an object is picked.
        page.selectedClipId.clear();
        if (pl.contains("items") && pl["items"].is_array())
          for (const json& c : pl["items"])
            if (c.is_object()) {
              page.selectedClipId = jsonStr(c, "id");
              break;
            }
      }
      ImGui::PopID();
    }
    return;
  }
  if (page.tab == 1) {
    json& list = breaks["list"];
    if (list.empty()) {
      drawEmptyListNote("No breaks yet. A break is a set of adverts, idents or promos that interrupts Program at the times "
                        "you choose, then hands back.", rowW);
      return;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      json& br = list[i];
      if (!br.is_object()) continue;
      const std::string id = jsonStr(br, "id");
      const BreakKindLook look = breakKind(br);
      // Copies for the row to work on: a break without the member counts as on, and only a flip
      // writes it into the record below.
      bool on = jsonBool(br, "enabled", true), toggled = false;
      SideRow r;
      r.id = id.c_str();
      ImGui::PushID(static_cast<int>(i));
      r.selected = id == page.selectedBreakId;
      r.dimmed = !on;
      r.title = jsonStringOr(br, "name", "Break");
      r.subtitle = breakSubtitle(br);
      r.status = breakStatusLine(&app, br, page.now);
      r.statusColour = kit::tokens.warn;
      r.width = rowW;
      r.tag = look.tag;
      r.tagColour = look.colour;
      r.onOff = &on;
      r.toggled = &toggled;
      r.toggleTip = on ? "On: it plays at its times (switch off to keep it without playing it)"
                       : "Off: it does not play until you switch it on";
      r.leading = [look](ImVec2 a, ImVec2 b) {
        ImGui::GetWindowDrawList()->AddRectFilled(a, b, col(look.colour, 0.16f));
        kit::drawIcon(look.icon, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), u(14), look.colour, ImGui::GetStyle().Alpha);
      };
      if (drawSideRow(r)) page.selectedBreakId = id;
      if (toggled) {
        br["enabled"] = on;
        reportSetup(ctx);
      }
      ImGui::PopID();
    }
    return;
  }
  // The rows here have no switch. A squeezeback that is off is only dimmed, and the list changes
  // nothing but the selection.
  json& squeezes = breaks["squeezes"];
  if (squeezes.empty()) {
    drawEmptyListNote("No squeezebacks yet. A squeezeback shrinks Program into a window and puts your sponsor's design "
                      "around it (an L-shape), for the seconds you choose, at the times you choose.", rowW);
    return;
  }
  for (size_t i = 0; i < squeezes.size(); ++i) {
    const json& sq = squeezes[i];
    if (!sq.is_object()) continue;
    const std::string id = jsonStr(sq, "id");
    SideRow r;
    r.id = id.c_str();
    ImGui::PushID(static_cast<int>(i));
    r.selected = id == page.selectedSqueezeId;
    r.dimmed = !jsonBool(sq, "enabled", true);
    r.title = jsonStringOr(sq, "name", "Squeezeback");
    r.subtitle = squeezeSubtitle(sq);
    r.status = squeezeNextRunText(&app, sq, page.now);
    r.statusColour = kit::tokens.warn;
    r.width = rowW;
    r.leadingWidth = 64;
    // Capturing by reference is fine because drawSideRow calls this before it returns, while sq
    // still names this entry.
    r.leading = [&ctx, &sq](ImVec2 a, ImVec2 b) { drawSqueezePreview(ctx, sq, a, b, false); };
    if (drawSideRow(r)) page.selectedSqueezeId = id;
    ImGui::PopID();
  }
}

}  // namespace

namespace {

// Opening the page changes nothing of the show: the editors work on records with every member in
// place, and what that filling-in added to a show that had no playlists or breaks, or to breaks that
// lacked a member, is taken back at the end of the frame when the operator changed nothing else, so
// the project is not marked as changed by a look.
class UntouchedRecords {
 public:
  UntouchedRecords(AppState& app, PlaylistsPage& page) : app_(app), page_(page) {
    hadPlaylists_ = has("playlists");
    hadBreaks_ = has("breaks");
    // The breaks are copied whole to be compared and put back. For the playlists it is enough to
    // know whether they existed, as only an empty array is ever removed again.
    if (hadBreaks_) breaks_ = app_.setup["breaks"];
  }
  ~UntouchedRecords() {
    if (!app_.setup.is_object()) return;
    // A playlist created during the frame makes the array non-empty, so it stays.
    if (!hadPlaylists_ && app_.setup.contains("playlists") && app_.setup["playlists"] == json::array())
      app_.setup.erase("playlists");
    // A breaks member that existed but was no object is not put back.
    if (!app_.setup.contains("breaks") || (hadBreaks_ && !breaks_.is_object())) return;
    // Equal means that only missing members were added. From {"armed": true} the filled form has
    // an empty list and empty squeezes too; if the setup holds just that, the short form returns.
    // If a switch was flipped as well, the two differ and everything stays.
    if (app_.setup["breaks"] != filledIn(hadBreaks_ ? breaks_ : json())) return;
    if (hadBreaks_) {
      app_.setup["breaks"] = breaks_;
    } else {
      app_.setup.erase("breaks");
    }
    // The pointer led into the array that has just been replaced or erased, so it must not outlive
    // this frame.
    page_.breakList = nullptr;
  }

 private:
  // The breaks as the editors' filling-in leaves them.
  static json filledIn(json b) {
    // Works on its own copy, since [] on a missing key inserts it. The result has to match what
    // playout::setupBreaks leaves behind; with a member more or less the comparison fails and the
    // filling-in stays in the project.
    if (!b.is_object()) b = {{"armed", false}, {"list", json::array()}, {"onlyLive", true}};
    if (!b["list"].is_array()) b["list"] = json::array();
    if (!b["squeezes"].is_array()) b["squeezes"] = json::array();
    return b;
  }
  bool has(const char* key) const { return app_.setup.is_object() && app_.setup.contains(key); }
  AppState& app_;
  PlaylistsPage& page_;
  bool hadPlaylists_ = false, hadBreaks_ = false;
  json breaks_;
};

}  // namespace

void drawPlaylists(PlaylistsPage& page, PageContext& ctx) {
  AppState& app = ctx.app;
  // Has to come before setupPlaylists and setupBreaks, to see the setup as it was. As the first
  // guard in the function it is destroyed after all drawing and editing is done.
  const UntouchedRecords untouched(app, page);
  // With no item spacing, the distances worked out by hand here and in the rows are the real ones.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float W = ctx.width, H = ctx.height;
  page.thumbnailBudget = 0;
  page.endFrame = false;
  initialPlaylistsTab(page);
  // One time for the whole frame, so the status lines of all rows are worked out from the same
  // moment.
  page.now = static_cast<int64_t>(std::time(nullptr));
  // Read after the environment's tab, so a request wins over it. It is cleared once used;
  // otherwise it would force its tab on every frame and clicks on the others would not last.
  if (!app.pages.playlistsTab.empty()) {
    page.tab = tabFromName(app.pages.playlistsTab);
    app.pages.playlistsTab.clear();
  }
  json& playlists = playout::setupPlaylists(app);
  json& breaks = playout::setupBreaks(app);
  page.app = &app;
  page.breakList = &breaks["list"];
  // The selection is put right before the finished files and links come in, because takeLinkJob
  // decides by it whether to select its first new clip.
  repairSelection(page, app);
  takeHandedFiles(page, app, [&] { reportSetup(ctx); });
  takeLinkJob(page, app, [&] { reportSetup(ctx); });

  // Side column.
  const float sideW = u(312), inset = u(12), cw = sideW - 2 * inset;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(origin.x + sideW - 1, origin.y), ImVec2(origin.x + sideW - 1, origin.y + H), col(kit::tokens.line));
  const ImVec2 tabsAt(origin.x + inset, origin.y + inset);
  drawSideTabs(page, tabsAt, cw);
  tourTarget("sideTabs", tabsAt, ImVec2(tabsAt.x + cw, tabsAt.y + u(64)));
  float y = tabsAt.y + u(64) + u(12);
  // The New button's label is the tab's before a create request changes it.
  static const char* kNew[3] = {"New playlist", "New advert or ident", "New squeezeback"};
  const std::string newLabel = kNew[std::clamp(page.tab, 0, 2)];
  if (page.tab != 0) {
    const float h = drawAutomationCard(ctx, breaks, ImVec2(tabsAt.x, y), cw);
    tourTarget("autoCard", ImVec2(tabsAt.x, y), ImVec2(tabsAt.x + cw, y + h));
    y += h + u(8);
  }
  // The foot takes 56: 12 under the line, 32 for the button and 12 below it.
  const float footLine = origin.y + H - (u(12) + u(32) + u(12));
  ImGui::SetCursorScreenPos(ImVec2(tabsAt.x, y));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, u(8));
  // The list ends 8 above the foot line. The minimum of 40 matters in a low window: ImGui reads a
  // child size of zero or less as a share of the remaining space, not as a small child.
  ImGui::BeginChild("##side", ImVec2(cw, std::max(footLine - u(8) - y, u(40))), false, ImGuiWindowFlags_NoBackground);
  drawSideList(page, ctx, playlists, breaks, ImGui::GetContentRegionAvail().x);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  dl->AddLine(ImVec2(tabsAt.x, footLine), ImVec2(tabsAt.x + cw, footLine), col(kit::tokens.line));
  ImGui::SetCursorScreenPos(ImVec2(tabsAt.x, footLine + u(12)));
  const bool pressed = pageButton("##new", 1, newLabel, 1, cw);
  tourTarget("newPlaylist", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // A request and a press in the same frame make one record, not two, and the request wins. This
  // runs before the main area is laid out, so the switch to tab 0 already counts for the
  // properties column and the choice of editor.
  if (app.pages.createKind == "playlist") {
    app.pages.createKind.clear();
    page.tab = 0;
    createOnTab(page, app, 0, ctx.request, [&] { reportSetup(ctx); });
  } else if (pressed) {
    createOnTab(page, app, page.tab, ctx.request, [&] { reportSetup(ctx); });
  }

  // Main area.
  const float mainX = origin.x + sideW + u(16);
  // On the playlists tab the clip properties keep a column of their own at the right.
  const float propsW = page.tab == 0 ? u(336) : 0;
  // At scale 1 and a width of 1040 the editor runs from 328 to 688 on the playlists tab, 360 wide;
  // on the other tabs it reaches 1024 and is 696 wide.
  const float mainRight = origin.x + W - propsW - u(16);
  tourTarget("plMain", ImVec2(origin.x + sideW, origin.y), ImVec2(origin.x + W, origin.y + H));
  ImGui::SetCursorScreenPos(ImVec2(mainX, origin.y));
  ImGui::BeginChild("##plmain", ImVec2(std::max(mainRight - mainX, u(100)), H), false, ImGuiWindowFlags_NoBackground);
  const ImVec2 m0 = ImGui::GetCursorScreenPos();
  // bottom is a screen position like y, not a height; the room an editor has is bottom - y.
  const EditorArea area{m0.x, m0.y + u(16), ImGui::GetContentRegionAvail().x, m0.y + H};
  if (page.tab == 1) drawBreakEditor(page, ctx, area);
  else if (page.tab == 2) drawSqueezeEditor(page, ctx, area);
  else drawPlaylistEditor(page, ctx, area);
  ImGui::EndChild();
  // endFrame is cleared at the top of each frame, so when it is set here, something during this
  // frame asked for the rest to be skipped, and the properties column is left out until the next
  // one.
  if (page.tab == 0 && !page.endFrame) {
    const float px = origin.x + W - propsW;
    dl->AddLine(ImVec2(px, origin.y), ImVec2(px, origin.y + H), col(kit::tokens.line));
    drawClipProperties(page, ctx, px + 1, origin.y, propsW - 1, H);
  }

  // The children and the hand-placed items leave the cursor in various places; this puts it under
  // the page for whatever the caller draws next.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + H));
  ImGui::PopStyleVar();
}

}  // namespace tavonel::ui::playlists
