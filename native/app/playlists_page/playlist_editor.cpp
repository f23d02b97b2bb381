/*
 * Draws the selected playlist's editor from top to bottom and writes the operator's changes
 * straight into its JSON record. drawPlaylistEditor gets the record from pickedRecord and runs the
 * numbered steps; each starts at the y the one before it left, so the order of calls is the
 * layout. Edits are announced with reportSetup, switcher and picker actions leave as strings
 * through ctx.request, and playback goes out through sendPlaylistCommand. Deleting the playlist
 * ends the editor at once, because the references the steps share then no longer name a record.
 */
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/pages/page_host.h"
#include "app/pages/page_text.h"
#include "app/playlists_page/clip_edits.h"
#include "app/playlists_page/controls.h"
#include "app/playlists_page/editors.h"
#include "app/playlists_page/link_job.h"
#include "app/playlists_page/page_texts.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::playlists {

namespace {

constexpr uint32_t kTrack = 0x0a0d11;

// A label in the medium font, vertically centred on a row of `rowH`; returns the x after it.
float drawInlineLabel(const std::string& text, float x, float y, float rowH) {
  ImFont* f = kit::units::font(kit::fonts().interMedium12);
  const std::string t = tr(text);
  plainText(f, ImVec2(x, y + (rowH - f->FontSize) / 2), kit::tokens.textDim, t);
  return x + kit::units::textWidth(f, t) + u(8);
}

// Draws a round button of `size` units centred on midY and returns 1 when it was pressed, else 0.
// The invisible button supplies the click, the hover state and the rectangle, so it has to be
// placed before the shapes that depend on them.
float transportButton(const char* id, int icon, float size, bool primary, float x, float midY, const char* tip) {
  ImGui::SetCursorScreenPos(ImVec2(x, midY - u(size) / 2));
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(u(size), u(size)));
  const bool hv = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A corner radius of half the size turns the square into a circle.
  if (primary) dl->AddRectFilled(a, b, col(hv ? kit::tokens.primaryHover : kit::tokens.primary), u(size) / 2);
  else dl->AddRectFilled(a, b, col(hv ? kit::tokens.raise : kit::tokens.panel2), u(size) / 2);
  kit::drawIcon(icon, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), u(primary ? 18 : 14),
                primary ? 0xffffff : (hv ? kit::tokens.text : kit::tokens.textDim), ImGui::GetStyle().Alpha);
  hoverTip(tip);
  return pressed ? 1.0f : 0.0f;
}

// The link row under the adding row; returns its height with the space after it.
float drawLinkRow(PlaylistsPage& page, PageContext& ctx, const std::string& playlistId, float x, float y, float W) {
  y += u(8);
  kit::drawIcon(33, ImVec2(x + u(7), y + u(16)), u(14), kit::tokens.textFaint, ImGui::GetStyle().Alpha);
  const float addW = pageButtonWidth("Add", false);
  const float fieldX = x + u(14) + u(8);
  // What is left of W after the icon (14), the Add button, the close button (28) and three gaps of
  // 8. In a narrow window it stops at 60, so the field stays usable.
  const float fieldW = std::max(W - u(14) - addW - u(28) - 3 * u(8), u(60));
  ImGui::SetCursorScreenPos(ImVec2(fieldX, y));
  bool commit = pageTextField(page.fields, "##link", page.linkText, fieldW, "https://… (M3U, HLS, YouTube or a video file)");
  ImGui::SetCursorScreenPos(ImVec2(x + W - u(28) - u(8) - addW, y));
  // The button call stands left of || on purpose: the other way round, a commit from the text
  // field would skip the call, and the button would not be drawn in that frame.
  commit = pageButton("##addlink", 0, "Add", 1, addW, true, false) || commit;
  ImGui::SetCursorScreenPos(ImVec2(x + W - u(28), y + u(2)));
  if (pageIconButton("##closelink", 20, "Close", false, u(28), u(16))) page.linkRowShown = false;
  // The text is cleared only when startLinkJob returns true; otherwise it stays in the field for
  // correcting.
  if (commit && startLinkJob(page, ctx.app, playlistId, page.linkText)) page.linkText.clear();
  float h = u(8) + u(32);
  if (page.linkJob) {
    ImFont* f = kit::units::font(kit::fonts().interRegular12);
    plainText(f, ImVec2(x + u(30), y + u(32) + u(4)), kit::tokens.textDim, tr("Reading the link…"));
    // The row is taller while a link is being read, which pushes the clip list down by the height
    // of the notice.
    h += u(16);
  }
  return h;
}

}  // namespace

// Returns the selected record, or draws the empty state and returns null. It returns null even
// when its button has just made a record: the editor appears on the next frame, when the lookup
// finds the new id. Callers must stop drawing on null.
json* pickedRecord(PageContext& ctx, json& list, std::string& selectedId, EditorArea area, const EmptyEditor& empty,
                   const std::function<json()>& made, const std::function<void(const std::string&)>& added) {
  json* found = playout::findById(list, selectedId);
  if (found && found->is_object()) return found;
  if (drawEmptyState(empty.icon, empty.title, empty.text, empty.button, area.x, area.w, area.y, area.bottom - area.y)) {
    json rec = made();
    const std::string id = jsonStr(rec, "id");
    list.push_back(std::move(rec));
    selectedId = id;
    // Runs after the record is in the list and selected, so the callback can rely on both.
    if (added) added(id);
    reportSetup(ctx);
  }
  return nullptr;
}

namespace {

// What each step of a playlist's editor works on: the playlist, its id, its switcher input (-1 for none),
// and the editor's left edge and width.
struct Editing {
  // Refers into the session's playlists, so it holds only until that array changes or the show is
  // written anew.
  json& pl;
  // Refers to drawPlaylistEditor's own copy and not to text inside pl, which is why it can still
  // be used after the record is erased.
  const std::string& id;
  int input;
  float x, W;
};

// 1. The header: name, its switcher input, delete, and adding it to the switcher or taking it; false
// once the playlist is deleted. Moves y below it.
bool drawPlaylistHeader(PlaylistsPage& page, PageContext& ctx, const Editing& e, float& y) {
  AppState& app = ctx.app;
  kit::Fonts& F = kit::fonts();
  json& pl = e.pl;
  const std::string& id = e.id;
  const int input = e.input;
  const float x = e.x, W = e.W;
  // Keeps 40 units free on the right: 28 for the delete button and 12 of space.
  float end = recordNameField(ctx, "##plname", 4, pl, ImVec2(x, y), W - u(40));
  if (input >= 0) {
    ImFont* bf = kit::units::font(F.interSemiBold11);
    // Inputs are numbered from 0 inside and from 1 on screen, so input 0 reads "Input 1".
    const std::string t = "Input " + std::to_string(input + 1);
    const float bw = kit::units::textWidth(bf, t) + u(16), bh = bf->FontSize + u(4);
    const ImVec2 b0(end + u(8), y + (u(32) - bh) / 2);
    const bool onPgm = app.programIndex == input, onPvw = app.previewIndex == input;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(b0, ImVec2(b0.x + bw, b0.y + bh),
                      col(onPgm ? kit::tokens.pgm : onPvw ? kit::tokens.primary : kit::tokens.panel2), u(3));
    dl->AddRect(b0, ImVec2(b0.x + bw, b0.y + bh), col(kStrongBorder), u(3));
    plainText(bf, ImVec2(b0.x + u(8), b0.y + u(2)), onPgm || onPvw ? 0xffffff : kit::tokens.textDim, t);
    end = b0.x + bw;
  }
  if (confirmedDeleteButton("##pldel", "pl:" + id, ImVec2(x + W - u(28), y + u(2)), "Delete this playlist",
                            "Click again to delete this playlist (the files stay)")) {
    // Taking the input off the switcher writes the show anew, so the playlists are looked up again after it.
    if (input >= 0) app.removeInput(input);
    // From here on pl must not be used, as it may refer to a record that has been replaced. The
    // list is fetched again and the record found by id.
    playout::eraseById(playout::setupPlaylists(app), id);
    page.selectedPlaylistId.clear();
    page.selectedClipId.clear();
    reportSetup(ctx);
    // endFrame tells the page to stop this frame's drawing, and the false result stops this editor
    // before a later step touches the erased record.
    page.endFrame = true;
    return false;
  }
  float headerH = u(32);
  const float right = x + W - u(28) - u(8);
  if (input < 0) {
    const float bw = pageButtonWidth("Add to switcher", true);
    ImGui::SetCursorScreenPos(ImVec2(right - bw, y));
    if (pageButton("##addsw", 1, "Add to switcher", 1, bw) && ctx.request) ctx.request("action:plAddInput:" + id);
    hoverTip("Show this playlist as an input in the switcher");
  } else {
    const float takeW = pageButtonWidth("Take to Program", true), pvW = pageButtonWidth("Preview", true);
    // One row is used when the name and badge end left of both buttons. With right at 800, Take
    // 160 wide and Preview 100 wide, the limit is 800 - 160 - 8 - 100 = 532. Otherwise Take moves
    // to a second row at the left edge and Preview keeps the first row's right end.
    const bool oneRow = end < right - takeW - u(8) - pvW;
    ImVec2 takeAt = oneRow ? ImVec2(right - takeW, y) : ImVec2(x, y + u(32) + u(8));
    const ImVec2 pvAt = oneRow ? ImVec2(right - takeW - u(8) - pvW, y) : ImVec2(right - pvW, y);
    // Two rows of 32 with a gap of 8 between them.
    if (!oneRow) headerH = u(72);
    ImGui::SetCursorScreenPos(takeAt);
    if (pageButton("##take", 17, "Take to Program", 0, takeW, true, true, true, kit::tokens.pgm) && ctx.request)
      ctx.request("action:plTake:" + id);
    hoverTip("Transition this playlist to Program");
    ImGui::SetCursorScreenPos(pvAt);
    if (pageButton("##pv", 13, "Preview", 0, pvW) && ctx.request) ctx.request("action:plPreview:" + id);
    hoverTip("Put this playlist on the switcher's Preview monitor");
  }
  y += headerH + u(12);
  return true;
}

// 2. The transport: previous, play, next, stop, and what plays now and next. Gives the y below it.
float drawPlaylistTransport(PageContext& ctx, const Editing& e, json& items, float y) {
  AppState& app = ctx.app;
  kit::Fonts& F = kit::fonts();
  const std::string& id = e.id;
  const int input = e.input;
  const float x = e.x, W = e.W;
  ImFont* nf = kit::units::font(F.interMedium13);
  ImFont* sf = kit::units::font(F.interRegular12);
  // The height of the text block: the clip's name, a gap of 6, the track of 4, another gap of 6
  // and the "Up next" line. The positions below must add up to the same sum, or the block sits off
  // centre.
  const float lines = nf->FontSize + u(6) + u(4) + u(6) + sf->FontSize;
  // Never less than the play button's 48, so the panel encloses it when the fonts are small.
  const float inner = std::max(u(48), lines);
  const float ph = inner + u(24);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(x, y), ImVec2(x + W, y + ph), col(kit::tokens.panel), u(6));
  const float mid = y + ph / 2;
  float bx = x + u(16);
  struct B {
    const char* id;
    int icon;
    float size;
    const char* tip;
    // The word handed to sendPlaylistCommand when this button is pressed.
    const char* command;
  };
  static const B kButtons[] = {{"##prev", 76, 36, "Previous clip (or restart this one)", "prev"},
                               {"##play", 10, 48, "Play / pause", "toggle"},
                               {"##next", 77, 36, "Next clip", "next"},
                               {"##stop", 22, 36, "Stop and go back to the first clip", "stop"}};
  for (const B& b : kButtons) {
    // The size also picks the style: the button of size 48 is drawn as the primary one, so
    // resizing play means changing this test too.
    if (transportButton(b.id, b.icon, b.size, b.size == 48, bx, mid, b.tip) > 0) sendPlaylistCommand(app, id, b.command);
    bx += u(b.size) + u(8);
  }
  bx += u(8);
  ImFont* cf = kit::units::font(F.interSemiBold11);
  // Without an input, transportLine gets null and answers "NOT IN SWITCHER". The index was looked
  // up in app.inputs earlier in the same frame, and the header returns false after removing an
  // input, so it is still in range here.
  const TransportLine line = transportLine(items, input < 0 ? nullptr : &app.inputs[static_cast<size_t>(input)]);
  const std::string& badge = line.badge;
  const float bw = capsLabelWidth(cf, badge, 0.06f);
  dl->AddRectFilled(ImVec2(bx, mid - cf->FontSize / 2 - u(4)), ImVec2(bx + bw + u(16), mid + cf->FontSize / 2 + u(4)),
                    col(kit::tokens.panel2), u(3));
  drawCapsText(cf, ImVec2(bx + u(8), mid - cf->FontSize / 2), kit::tokens.textDim, badge, 0.06f);
  const float tx = bx + bw + u(16) + u(8);
  // Held to at least 10 units, because a long badge in a narrow panel could otherwise make the
  // width negative.
  const float tw = std::max(x + W - u(16) - tx, u(10));
  const float ty = mid - lines / 2;
  plainText(nf, ImVec2(tx, ty), kit::tokens.text, ellipsize(line.now, nf, tw));
  const float trackY = ty + nf->FontSize + u(6);
  dl->AddRectFilled(ImVec2(tx, trackY), ImVec2(tx + tw, trackY + u(4)), col(kTrack), u(2));
  const std::string upNext = tr("Up next");
  // 10 is the track's height of 4 plus the gap of 6 counted in `lines`.
  plainText(sf, ImVec2(tx, trackY + u(10)), kit::tokens.textFaint, upNext);
  const float nx = tx + kit::units::textWidth(sf, upNext) + u(8);
  // The next clip gets what the translated label leaves of the text width, so a longer label
  // shortens the name instead of pushing it out of the panel.
  plainText(sf, ImVec2(nx, trackY + u(10)), kit::tokens.textDim, ellipsize(line.next, sf, tx + tw - nx));
  return y + ph + u(12);
}

// 3. Order, repeat, auto-play and auto-pause. Gives the y below them.
float drawPlaylistOptions(PageContext& ctx, const Editing& e, float y) {
  kit::Fonts& F = kit::fonts();
  json& pl = e.pl;
  const float x = e.x, W = e.W;
  float ox = drawInlineLabel("Order", x, y, u(28));
  // The control works on a local copy, and the record is written only when the choice changes.
  // Showing a playlist without "order" therefore displays the default and stores nothing; repeat
  // and the two switches work alike.
  std::string order = jsonStringOr(pl, "order", "sequence");
  const std::vector<ChoiceOption> orders = {{"sequence", "In order", 4, true, std::nullopt},
                                            {"shuffle", "Shuffle", 78, true, std::nullopt}};
  ImGui::SetCursorScreenPos(ImVec2(ox, y));
  if (segmentedChoice("##order", orders, order, false)) {
    pl["order"] = order;
    reportSetup(ctx);
  }
  ox += segmentedChoiceWidth(orders, false) + u(16);
  ox = drawInlineLabel("Repeat", ox, y, u(28));
  std::string repeat = jsonStringOr(pl, "repeat", "all");
  const std::vector<ChoiceOption> repeats = {
      {"all", "Loop list", 12, true, std::string("Start again from the top when the list ends")},
      {"one", "Loop clip", 12, false, std::string("Repeat the current clip forever")},
      {"off", "Off", 12, false, std::string("Stop after the last clip")}};
  ImGui::SetCursorScreenPos(ImVec2(ox, y));
  if (segmentedChoice("##repeat", repeats, repeat, false)) {
    pl["repeat"] = repeat;
    reportSetup(ctx);
  }
  ox += segmentedChoiceWidth(repeats, false) + u(16);
  ImFont* lf = kit::units::font(F.interMedium13);
  ImFont* hf = kit::units::font(F.interRegular11);
  // A switch's full width: 44 for the switch, a gap of 10, and the wider of its label and hint. It
  // measures the translated texts, since those are what is drawn.
  auto swW = [&](const char* label, const char* hint) {
    return u(44) + u(10) + std::max(kit::units::textWidth(lf, tr(label)), kit::units::textWidth(hf, tr(hint)));
  };
  const float w1 = swW("Auto-play", "Starts when it goes to Program"), w2 = swW("Auto-pause", "Pauses when it leaves Program");
  // Both switches stay on the first row only if they fit together. With ox 500, widths 200 and 210
  // and the right edge at 1000, they need 500 + 200 + 32 + 210 = 942, so they fit and start at
  // 558. Otherwise both go to the left edge, 44 lower.
  const bool fits = ox + w1 + u(32) + w2 <= x + W;
  const float sx = fits ? x + W - w1 - u(32) - w2 : x;
  const float sy = fits ? y : y + u(44);
  bool autoPlay = jsonBool(pl, "autoPlay", true), autoPause = jsonBool(pl, "autoPause", true);
  ImVec2 s1, s2;
  ImGui::SetCursorScreenPos(ImVec2(sx, sy));
  if (toggleWithHint("##ap", "Auto-play", autoPlay, "Starts when it goes to Program", w1, &s1)) {
    pl["autoPlay"] = autoPlay;
    reportSetup(ctx);
  }
  ImGui::SetCursorScreenPos(ImVec2(sx + w1 + u(32), sy));
  if (toggleWithHint("##apz", "Auto-pause", autoPause, "Pauses when it leaves Program", w2, &s2)) {
    pl["autoPause"] = autoPause;
    reportSetup(ctx);
  }
  // s1 and s2 come back with the drawn sizes, and the taller switch sets the bottom. The next line
  // also keeps clear of the choice row when the switches are shorter.
  const float switchesBottom = sy + std::max(s1.y, s2.y);
  return std::max(y + u(32), switchesBottom) + u(12);
}

// 4. What plays between the videos. Gives the y below it.
float drawPlaylistBetween(PlaylistsPage& page, PageContext& ctx, const Editing& e, json& playlists, float y) {
  kit::Fonts& F = kit::fonts();
  json& pl = e.pl;
  const std::string& id = e.id;
  const float x = e.x, W = e.W;
  ImFont* mf = kit::units::font(F.interMedium13);
  const std::string label = tr("Between videos");
  plainText(mf, ImVec2(x, y + (u(32) - mf->FontSize) / 2), kit::tokens.textDim, label);
  const float bx = x + kit::units::textWidth(mf, label) + u(12);
  std::string between = jsonStr(pl, "between");
  ImGui::SetCursorScreenPos(ImVec2(bx, y));
  // The picker takes what is left of the row, up to 380 units. The conditional builds a temporary
  // list, a copy of breakList or an empty array, which lives only until this call has finished.
  if (breakPicker("##between", between, std::min(x + W - bx, u(380)), "Nothing — the next video plays straight away",
                  page.breakList ? *page.breakList : json::array(), &playlists, id)) {
    pl["between"] = between;
    reportSetup(ctx);
  }
  hoverTip("Play this advert or ident each time a video ends, then go on with the playlist. A playlist plays one of "
           "its videos each time, in turn.");
  return y + u(32) + u(12);
}

// 5. Adding videos, a link or a list, with the list's count and length. Gives the y below it.
float drawPlaylistAdding(PlaylistsPage& page, PageContext& ctx, const Editing& e, const json& items, float y) {
  kit::Fonts& F = kit::fonts();
  const std::string& id = e.id;
  const float x = e.x, W = e.W;
  float ax = x;
  ImGui::SetCursorScreenPos(ImVec2(ax, y));
  const float w1 = pageButtonWidth("Add videos", true);
  // The part after "plAdd:" has the "playlist:<id>" form that takeHandedFiles reads as its target.
  if (pageButton("##addv", 1, "Add videos", 0, w1) && ctx.request) ctx.request("action:plAdd:playlist:" + id);
  ax += w1 + u(8);
  ImGui::SetCursorScreenPos(ImVec2(ax, y));
  const float w2 = pageButtonWidth("Add link", true);
  // Takes effect in the same frame, because drawPlaylistEditor tests linkRowShown after this step.
  if (pageButton("##addl", 33, "Add link", 0, w2)) page.linkRowShown = !page.linkRowShown;
  hoverTip("Add from a link: an M3U / M3U8 list or HLS stream, a YouTube playlist or video, or a video file on the web");
  ax += w2 + u(8);
  ImGui::SetCursorScreenPos(ImVec2(ax, y));
  const float w3 = pageButtonWidth("Import list", true);
  if (pageButton("##imp", 38, "Import list", 0, w3) && ctx.request) ctx.request("action:plImport:playlist:" + id);
  hoverTip("Import an .m3u / .m3u8 playlist file from this PC");
  ax += w3 + u(8);
  ImFont* mono = kit::units::font(F.monoRegular11);
  // Counts every row, including clips that are switched off, unlike the count in playlistSubtitle.
  const std::string facts = clipCountText(static_cast<int64_t>(items.size())) + " · " + clipsLengthText(items);
  const float fw = kit::units::textWidth(mono, facts);
  plainText(mono, ImVec2(x + W - fw, y + (u(32) - mono->FontSize) / 2), kit::tokens.textDim, facts);
  ImFont* hf = kit::units::font(F.interRegular12);
  // The hint fills the space between the buttons and the right-aligned facts, so the width of the
  // facts has to be known first; whatever does not fit is cut with an ellipsis.
  plainText(hf, ImVec2(ax, y + (u(32) - hf->FontSize) / 2), kit::tokens.textFaint,
            ellipsize(tr("or drag files from your file manager into the list · drag rows to reorder · double-click a clip to "
                         "play it now"),
                      hf, x + W - fw - u(8) - ax));
  return y + u(32);
}

}  // namespace

// Draws one frame of the editor within `area`. With no playlist selected it shows only the empty
// state, whose button makes the first one.
void drawPlaylistEditor(PlaylistsPage& page, PageContext& ctx, EditorArea area) {
  AppState& app = ctx.app;
  json& playlists = playout::setupPlaylists(app);
  json* found = pickedRecord(
      ctx, playlists, page.selectedPlaylistId, area,
      {4, "Build a playlist",
       "A playlist is a list of videos that plays as one switcher input — in order or shuffled, looping "
       "or not. Each clip can have its own start time, trim and what-happens-next rule.",
       "New playlist"},
      [] { return playout::newPlaylistRecord("Playlist 1"); },
      [&](const std::string& id) {
        // A clip still selected from another playlist would mean nothing in the new one.
        page.selectedClipId.clear();
        if (ctx.request) ctx.request("action:plAddInput:" + id);
      });
  if (!found) return;
  const float x = area.x, W = area.w;
  float y = area.y;
  json& pl = *found;
  // Copied out of the record, since the header still needs the id after a delete has begun to take
  // the record apart.
  const std::string id = jsonStr(pl, "id");
  json& items = pl["items"];
  // A missing "items" has just been inserted as null. It must be an array before the steps below
  // count, measure and draw it.
  if (!items.is_array()) items = json::array();
  // Looked up in every frame, so the number stays right when inputs are added or removed.
  const int input = playout::switcherInputOfPlaylist(app.inputs, id);

  const Editing e{pl, id, input, x, W};
  // After a delete, pl, items and e refer to something that is gone, so nothing below may run.
  if (!drawPlaylistHeader(page, ctx, e, y)) return;
  y = drawPlaylistTransport(ctx, e, items, y);
  y = drawPlaylistOptions(ctx, e, y);
  y = drawPlaylistBetween(page, ctx, e, playlists, y);
  y = drawPlaylistAdding(page, ctx, e, items, y);

  // 6. Link row.
  if (page.linkRowShown) y += drawLinkRow(page, ctx, id, x, y, W);
  y += u(12);

  // 7-8. Clip list.
  const float listH = std::max(area.bottom - u(16) - y, u(160));
  // Files dropped from the desktop onto the list become this playlist's clips.
  app.pages.dropTarget = "playlist:" + id;
  // Left, top, right and bottom of the list in screen coordinates. They are set again in each
  // frame, so the drop area follows the list when the link row opens or the window changes.
  app.pages.dropArea[0] = x, app.pages.dropArea[1] = y, app.pages.dropArea[2] = x + W, app.pages.dropArea[3] = y + listH;
  const ClipListResult r = drawClipList(page, ctx, items, page.selectedClipId, ImVec2(x, y), ImVec2(W, listH),
                                        ClipListMode::Playlist, "", &pl);
  // Row numbers below 0 mean that nothing was picked. The upper bound is checked against the list
  // as it is now, because drawing it may have changed it.
  if (r.select >= 0 && static_cast<size_t>(r.select) < items.size() && items[static_cast<size_t>(r.select)].is_object())
    page.selectedClipId = jsonStr(items[static_cast<size_t>(r.select)], "id");
  // The command carries the clip's id and not its row.
  if (r.playNow >= 0 && static_cast<size_t>(r.playNow) < items.size() && items[static_cast<size_t>(r.playNow)].is_object())
    sendPlaylistCommand(app, id, "goto:" + jsonStr(items[static_cast<size_t>(r.playNow)], "id"));
  // Moved only after the selection and play-now rows are turned into ids, since those numbers
  // belong to the order that was drawn. The selection is kept by id and so follows its clip to the
  // new row.
  if (r.moveFrom >= 0 && r.moveTo >= 0) {
    moveClip(items, r.moveFrom, r.moveTo);
    reportSetup(ctx);
  } else if (r.changed) {
    // The move above has already reported, so one frame's list edits are announced once.
    reportSetup(ctx);
  }
}

}  // namespace tavonel::ui::playlists
