// The add-input page's drawn parts: the dynamic sections (grids of screens, windows and cameras),
// the found-source tile, the camera set-up panel, the tab's add button and pickers, and the footer.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/addinput/add_input.h"
#include "app/addinput/phone_list.h"
#include "app/addinput/tile_preview.h"
#include "app/pages/tours.h"
#include "app/platform/capture/card_probe.h"
#include "app/services/add_inputs/add_inputs.h"
#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/translation.h"
#include "app/shell/json_read.h"

namespace tavonel::addinput {

using nlohmann::json;
namespace kit = ui::kit;

namespace {

// These sections draw their own texts at the size each font was asked for, so they measure at it too.
float widthAtAskedSize(ImFont* f, const std::string& t) { return kit::units::measure(f, kit::fontPx(f), t).x; }
// A text the kit draws (kit::textAt) comes out at the font's own size, a fifth larger than asked: what
// stands beside it is placed by that width, or it runs under its neighbour.
float widthAsDrawn(ImFont* f, const std::string& t) { return kit::units::measure(f, t).x; }

// Line height is a multiple of the asked size, rounded to a whole pixel so that stacked rows stay
// on the pixel grid: a 13 px font at the default factor gives 18.2, so 18.
float lineOf(ImFont* f, float factor = 1.4f) { return std::round(kit::fontPx(f) * factor); }

// The radio option of the camera panel: true when clicked while enabled.
bool radioOption(const char* id, float x, float y, const std::string& label, bool selected, bool enabled) {
  // The option keeps no state: it reports the click and the caller writes the choice, so a new
  // selection shows on the next draw. The hit area covers ring, gap and label.
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string t = ui::tr(label);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The button is submitted whatever `enabled` says, so the item and its hit area exist in both
  // cases; only the click is thrown away.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(14 * s + 8 * s + widthAsDrawn(F.interRegular13, t), 32 * s)) && enabled;
  const float a = enabled ? 1.0f : 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(x + 7 * s, y + 16 * s);
  dl->AddCircle(c, 6.5f * s, kit::colour(selected ? kit::tokens.primary : kit::tokens.line2, a), 20, 1.5f * s);
  if (selected) dl->AddCircleFilled(c, 3.5f * s, kit::colour(kit::tokens.primary, a), 16);
  kit::textAt(F.interRegular13, ImVec2(x + 22 * s, y + (32 * s - kit::fontPx(F.interRegular13)) / 2), kit::tokens.text, t, a);
  return clicked;
}

// The panels' primary "+ Add" button, its right edge at `right`: true when pressed.
bool addButton(const char* id, const std::string& text, float right, float y) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The parts from left to right: padding, icon, gap, label, padding. The label is measured as the
  // kit will draw it, since the left edge is found by subtracting this sum from `right`; a width
  // that is too small would push the text over the padding.
  const float U = 12 * s + 14 * s + 6 * s + widthAsDrawn(F.interMedium13, text) + 12 * s;
  const ImVec2 b(right - U, y);
  ImGui::SetCursorScreenPos(b);
  // Submitted before the fill is drawn, because the hover test for the fill colour asks about the
  // last item.
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(U, 32 * s));
  dl->AddRectFilled(b, ImVec2(b.x + U, b.y + 32 * s), kit::colour(kit::tokens.primary, ImGui::IsItemHovered() ? 1.0f : 0.92f));
  kit::drawIcon(1, ImVec2(b.x + 12 * s + 7 * s, b.y + 16 * s), 14 * s, 0xffffff);
  kit::textAt(F.interMedium13, ImVec2(b.x + 12 * s + 14 * s + 6 * s, b.y + (32 * s - kit::fontPx(F.interMedium13)) / 2),
              0xffffff, text);
  return pressed;
}

// A source panel's foot: its "+ Add" button at the panel's right, at `by`; pressed, the source's
// document becomes an input and the pick is cleared. The panel's height from its top `top`.
float addSourceFoot(AddInputPage& state, PageContext& ctx, const char* id, const char* text, float right, float by,
                    float top, const std::function<nlohmann::json(std::string* label)>& document) {
  // `document` is called only on a press, so building the source's JSON costs nothing on other
  // frames. It must run before addInputDoc, as it also fills in the label passed there. Clearing
  // the pick afterwards makes the grid draw the source as an ordinary tile again.
  const float s = kit::scale;
  if (addButton(id, ui::tr(text), right, by)) {
    std::string label;
    const nlohmann::json doc = document(&label);
    addInputDoc(state, ctx, doc, label);
    state.selectedCamera.clear();
  }
  // The height runs from the panel's top to 14 units below the button. With scale 1, a top of 100
  // and a button at 300 give 300 + 32 + 14 - 100 = 246. The grid keeps this value to size the
  // panel on the next frame.
  return by + 32 * s + 14 * s - top;
}

// A combo placed at (x, y) reaching to `right`.
bool comboAt(const char* id, float x, float y, float right, const std::vector<std::string>& choices, int* index,
             bool enabled) {
  // The combo never gets narrower than 60 scaled units, even when `x` lies close to or beyond
  // `right`. BeginDisabled and EndDisabled hang on the same unchanged flag, so the pair always
  // balances.
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (!enabled) ImGui::BeginDisabled();
  const bool changed = kit::combo(id, choices, index, std::max(right - x, 60 * kit::scale));
  if (!enabled) ImGui::EndDisabled();
  return changed && enabled;
}

// One found-source tile: its picture, caption and click.
void sourceTile(AddInputPage& state, PageContext& ctx, const FoundSource& entry, ImVec2 min, ImVec2 max, bool selected,
                int icon, bool setUpMode, bool windowMode, bool showDetail) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImFont* captionFont = F.interMedium13;
  const float W = max.x - min.x;
  ImGui::SetCursorScreenPos(min);
  // Every tile uses the same "##pick" button name, so the source's id is what keeps their ImGui
  // ids apart. Two entries with equal ids in one grid would share one button identity.
  ImGui::PushID(entry.id.c_str());
  const bool clicked = ImGui::InvisibleButton("##pick", ImVec2(W, max.y - min.y));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, kit::colour(hovered && !selected ? kit::tokens.panel2 : kit::tokens.panel));
  if (selected || hovered) dl->AddRect(min, max, kit::colour(selected ? kit::tokens.primary : kit::tokens.line2), 0, 0, s);
  // The picture box is the tile's width less 8 units on either side, at 16:9. tileHeight repeats
  // this sum and the caption spacing below, so a change to either layout has to be made in both.
  const float B = W - 16 * s, BH = B * 9 / 16;
  const ImVec2 b0(min.x + 8 * s, min.y + 8 * s), b1(b0.x + B, b0.y + BH);
  // Black lies behind a thumbnail so that the strips left by a picture of another shape look like
  // bars; without a thumbnail the box takes the panel's own tone and holds an icon.
  dl->AddRectFilled(b0, b1, kit::colour(entry.thumbnail ? 0x000000 : kit::tokens.bg3));
  const ImVec2 bc((b0.x + b1.x) / 2, (b0.y + b1.y) / 2);
  if (entry.thumbnail && entry.width > 0 && entry.height > 0) {
    // The smaller of the two ratios fits the whole picture into the box without cropping. A
    // 1920x1200 picture in a 320x180 box gets min(0.15, 0.167) = 0.15 and is drawn 288x180,
    // centred, with 16 px bars left and right. The size test above keeps zero out of the
    // divisions.
    const float k = std::min(BH / static_cast<float>(entry.height), B / static_cast<float>(entry.width));
    const ImVec2 half(entry.width * k / 2, entry.height * k / 2);
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(entry.thumbnail)), ImVec2(bc.x - half.x, bc.y - half.y),
                 ImVec2(bc.x + half.x, bc.y + half.y), ImVec2(entry.uvMin[0], entry.uvMin[1]),
                 ImVec2(entry.uvMax[0], entry.uvMax[1]));
  } else {
    kit::drawIcon(icon, bc, 30 * s, kit::tokens.textFaint);
  }
  // The hover mark names what a click will do: open the set-up panel, or add the source at once. A
  // selected tile has its panel open already and gets no mark.
  if (hovered && !selected) {
    dl->AddRectFilled(b0, b1, kit::colour(kit::tokens.primary, 0.55f));
    const std::string mark = ui::tr(setUpMode ? "Set up" : "Add");
    // Width of icon, gap and word together, so the group is centred as one; icon and text are then
    // both placed from its left edge.
    const float T = 15 * s + widthAsDrawn(F.interSemiBold13, mark) + 6 * s;
    kit::drawIcon(1, ImVec2(bc.x - T / 2 + 7.5f * s, bc.y), 15 * s, 0xffffff);
    kit::textAt(F.interSemiBold13, ImVec2(bc.x - T / 2 + 15 * s + 6 * s, bc.y - kit::fontPx(F.interSemiBold13) / 2),
                0xffffff, mark);
  }
  const float LH = lineOf(captionFont);
  const float y0 = b1.y + 9 * s;
  const float ty = y0 + (LH - kit::fontPx(captionFont)) / 2;
  const float x0 = min.x + 11 * s;
  const float cy = ty + kit::fontPx(captionFont) / 2;
  if (windowMode && entry.icon) {
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(entry.icon)), ImVec2(x0, cy - 8 * s),
                 ImVec2(x0 + 16 * s, cy + 8 * s));
  } else {
    kit::drawIcon(icon, ImVec2(x0 + 8 * s, cy), 16 * s, kit::tokens.textFaint);
  }
  // Space for the caption between the end of the small icon (16 units plus a gap of 8) and the
  // right margin of 11. Longer labels are cut to fit.
  const float room = max.x - 11 * s - (x0 + 24 * s);
  // The captions go through AddText at the asked size, not through the kit, so they are shortened
  // with the matching measure. Using the kit's larger width here would cut them too early.
  const auto measure = [&](ImFont* f) { return [f](const std::string& t) { return widthAtAskedSize(f, t); }; };
  dl->AddText(captionFont, kit::fontPx(captionFont), ImVec2(x0 + 24 * s, ty), kit::colour(kit::tokens.text),
              elideText(entry.label, room, measure(captionFont)).c_str());
  if (showDetail && !entry.detail.empty()) {
    const float LH11 = lineOf(F.interRegular11);
    dl->AddText(F.interRegular11, kit::fontPx(F.interRegular11),
                ImVec2(min.x + 11 * s, y0 + LH - 2 * s + (LH11 - kit::fontPx(F.interRegular11)) / 2),
                kit::colour(kit::tokens.textFaint),
                elideText(ui::tr(entry.detail), W - 22 * s, measure(F.interRegular11)).c_str());
  }
  // The click is acted on after the tile is painted. In set-up mode it only picks the source, and
  // the input is made later by the panel's button; otherwise the input document is built here,
  // with `windowMode` deciding between a window and a screen.
  if (!clicked) return;
  if (setUpMode) {
    pickCamera(state, entry);
  } else {
    addInputDoc(state, ctx, {{"kind", windowMode ? "window" : "screen"}, {"name", entry.label}, {"sourceId", entry.id}},
                entry.label);
  }
}

float tileHeight(float w, bool subtitle) {
  const kit::Fonts& F = kit::fonts();
  const float s = kit::scale;
  return 8 * s + (w - 16 * s) * 9 / 16 + 9 * s + lineOf(F.interMedium13) + (subtitle ? lineOf(F.interRegular11) : 0) +
         8 * s;
}

// TAVONEL_ADDIN_SETUP: the tile to select once per run (1-based); anything unreadable is 0.
int setupPreselection() {
  // The length limit keeps the number at seven digits at most, well inside an int, so atoi cannot
  // overflow. Text that does not begin with a number gives 0, and the grid checks the value
  // against the number of tiles.
  const char* v = std::getenv("TAVONEL_ADDIN_SETUP");
  if (!v || std::strlen(v) > 7) return 0;
  return std::atoi(v);
}

// Lays tiles out row by row at absolute positions and reserves the whole area at the end. `kind`
// is 0 for screens, 1 for windows, 2 for cameras and 3 for NDI sources; it indexes the icon table,
// so it must stay within 0 to 3. From 2 up a click selects a tile and opens a panel beside it;
// below that a click adds the source. The filter applies to windows alone.
void sourceGrid(AddInputPage& state, PageContext& ctx, const std::vector<FoundSource>& tiles, int kind, float width,
                const std::string& filter) {
  const float s = kit::scale;
  const bool selectable = kind >= 2;
  static const int icons[] = {6, 36, 25, 46};
  const int icon = icons[kind];
  // A selection is dropped once its tile is not in the list, as when a camera is unplugged.
  // Cameras and NDI sources share this field, so drawing one grid also drops a pick made in the
  // other unless the ids are equal.
  if (selectable && !state.selectedCamera.empty() &&
      std::none_of(tiles.begin(), tiles.end(), [&](const FoundSource& t) { return t.id == state.selectedCamera; })) {
    state.selectedCamera.clear();
  }
  // The flag is set on the first list that has tiles, whether or not the number fits, so the
  // preselection is tried once and cannot override later clicks. An empty list does not use up the
  // attempt. A value of 2 picks tiles[1].
  if (selectable && !state.setupPreselected && !tiles.empty()) {
    state.setupPreselected = true;
    const int v = setupPreselection();
    if (v >= 1 && v <= static_cast<int>(tiles.size())) {
      state.selectedCamera.clear();
      pickCamera(state, tiles[static_cast<size_t>(v - 1)]);
    }
  }
  const int n = gridColumns(width, s);
  const float gap = 14 * s;
  // The gaps lie between the columns only, so there is one fewer than columns. Four columns in a
  // width of 886 at scale 1 give (886 - 42) / 4 = 211 each.
  const float tw = (width - (n - 1) * gap) / n;
  const float th = tileHeight(tw, selectable);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const std::string low = lowerAscii(filter);
  float y = o.y, rowHeight = 0;
  int col = 0, drawn = 0;
  for (const FoundSource& t : tiles) {
    if (kind == 1 && !low.empty()) {
      if (lowerAscii(t.label).find(low) == std::string::npos) continue;
    }
    ++drawn;
    // The selected source gets a row to itself, tile on the left and panel on the right. A row
    // already begun is closed first, so the tiles before it keep their places and the next ones
    // start a new row below.
    if (selectable && t.id == state.selectedCamera) {
      if (col > 0) {
        y += rowHeight + gap;
        col = 0;
        rowHeight = 0;
      }
      // About a third of the width within fixed limits: at scale 1 a grid 900 wide asks for 324
      // and gets 300, and one 500 wide asks for 180 and gets 220. The panel takes whatever
      // remains.
      const float w = std::clamp(0.36f * width, 220 * s, 300 * s);
      // The panel's height is known only after it has been laid out, so the tile is stretched to
      // the height stored on the previous frame. When the panel's content changes, tile and frame
      // catch up one frame later.
      const float h = std::max(state.cameraPanelHeight, tileHeight(w, true));
      sourceTile(state, ctx, kind >= 2 ? tilePreview(state, ctx, t, ImGui::GetTime()) : t, ImVec2(o.x, y),
                 ImVec2(o.x + w, y + h), true, icon, true, false, true);
      float panel = 0;
      if (kind == 2) panel = cameraSound(state, ctx, t, o.x + w, y, width - w);
      if (kind == 3) panel = ndiSetupPanel(state, ctx, t, o.x + w, y, width - w);
      state.cameraPanelHeight = panel;
      // The row advances by the taller of the tile and the panel as just measured, so the tiles
      // below clear the panel even on the frame where the stored height is out of date. `col` is
      // still 0 here.
      y += std::max(h, panel) + gap;
      continue;
    }
    const float x = o.x + col * (tw + gap);
    sourceTile(state, ctx, kind >= 2 ? tilePreview(state, ctx, t, ImGui::GetTime()) : t, ImVec2(x, y),
               ImVec2(x + tw, y + th), false, icon, selectable, kind == 1, selectable);
    rowHeight = std::max(rowHeight, th);
    if (++col == n) {
      col = 0;
      y += rowHeight + gap;
      rowHeight = 0;
    }
  }
  // Only a part-filled last row still has to be counted; a full row or the selected row has
  // already moved `y` on, including its gap.
  if (col > 0) y += rowHeight;
  // The tiles moved the cursor about, so it goes back to the origin. From there either an
  // empty-state message or one Dummy of the grid's full size tells ImGui how much room was used,
  // which scrolling and whatever follows depend on.
  ImGui::SetCursorScreenPos(o);
  // `drawn` counts tiles that passed the filter, so this also covers a list whose windows are all
  // filtered out. The order of the tests matters: a running scan is reported before any claim that
  // nothing was found. NDI sources do not come from that scan, so kind 3 skips the first message.
  if (drawn == 0) {
    if (kind <= 2 && state.scan) {
      emptyState("Looking for them…", icon, width);
    } else if (!filter.empty()) {
      emptyState("No windows match \"" + filter + "\".", 36, width);
    } else if (kind >= 2) {
      emptyState("No connected cameras or capture cards found. Plug one in, then click Refresh.", 25, width);
    } else if (kind == 1) {
      emptyState("No windows found. Open the app you want, then click Refresh.", 36, width);
    } else {
      emptyState("No screens found.", 6, width);
    }
    return;
  }
  ImGui::Dummy(ImVec2(width, std::max(y - o.y, 1.0f)));
}

// The settings' Bible translation ("bible"."tr"), "kjv" when none is set.
std::string settingsBibleTranslation(const PageContext& ctx) {
  // Missing settings, a "bible" that is not an object and an empty "tr" all end at the fallback,
  // so the caller always has a non-empty id to look up.
  if (ctx.settings && ctx.settings->is_object()) {
    const auto bible = ctx.settings->find("bible");
    if (bible != ctx.settings->end() && bible->is_object()) {
      const std::string tr = jsonStr(*bible, "tr");
      if (!tr.empty()) return tr;
    }
  }
  return "kjv";
}

// The choices of an input, graphic, Bible translation or Scripture template picker.
void pickerChoices(const AddInputPage& state, const PageContext& ctx, const std::string& id,
                   std::vector<std::string>& ids, std::vector<std::string>& labels) {
  // Fills two parallel lists: the id at an index belongs to the label at the same index. Each
  // branch leaves at least one entry, which drawAddField relies on when it falls back to index 0.
  // An empty id stands for no choice, and its label says why.
  if (id == "bibleTranslation" || id == "bibleTpl") {
    const AddInputBibleLists* lists = state.bibleLists;
    // A pointer to member selects which of the two list functions to call, so one loop serves both
    // pickers. With no lists object or an unset function the loop is skipped and the placeholder
    // below appears.
    const auto& ask = id == "bibleTranslation" ? &AddInputBibleLists::translations : &AddInputBibleLists::templates;
    if (lists && (lists->*ask)) {
      for (const auto& [value, label] : (lists->*ask)()) {
        ids.push_back(value);
        labels.push_back(label);
      }
    }
    if (ids.empty()) {
      ids.emplace_back();
      labels.emplace_back(id == "bibleTranslation" ? "No Bibles found in the bibles folder" : "No Scripture templates in the library");
    }
    return;
  }
  if (id == "gfxInputPick") {
    const json& setup = ctx.app.setup;
    if (setup.is_object() && setup.contains("graphics") && setup["graphics"].is_array()) {
      for (const json& g : setup["graphics"]) {
        // Graphics that carry an "overlayOf" key or have no id are not offered; a graphic without
        // a name is still listed under a generic label.
        if (!g.is_object() || g.contains("overlayOf") || jsonStr(g, "id").empty()) continue;
        ids.push_back(jsonStr(g, "id"));
        labels.push_back(jsonStr(g, "name").empty() ? "Graphic" : jsonStr(g, "name"));
      }
    }
    if (ids.empty()) {
      ids.emplace_back();
      labels.emplace_back("No saved graphics yet — make one in Graphics");
    }
    return;
  }
  // Black is a real choice for a mix and comes first, so it is the default. As the list is then
  // never empty, the "Add an input first" entry cannot appear for this picker.
  if (id == "mixSource") {
    ids.emplace_back();
    labels.emplace_back("— black —");
  }
  listInputChoices(ctx, id == "delaySource", ids, labels);
  if (ids.empty()) {
    ids.emplace_back();
    labels.emplace_back("Add an input first");
  }
}

}  // namespace

// Draws an icon with a message under it at the cursor and reserves the space. The text is
// translated here, so callers pass the untranslated wording.
void emptyState(const std::string& text, int icon, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  kit::drawIcon(icon, ImVec2(o.x + width / 2, o.y + 30 * s + 15 * s), 30 * s, kit::tokens.textFaint);
  const std::string t = ui::tr(text);
  const float tw = widthAsDrawn(F.interRegular13, t);
  const float y = o.y + 30 * s + 30 * s + 8 * s;
  const float wrap = std::max(width - 60 * s, 40 * s);
  // A text that fits is centred on one line, and a longer one starts at the left margin and wraps.
  // At width 400 and scale 1 the limit is 340, so a text 300 wide starts 50 from the left.
  if (tw <= wrap) {
    kit::textAt(F.interRegular13, ImVec2(o.x + (width - tw) / 2, y), kit::tokens.textFaint, t);
  } else {
    dl->AddText(F.interRegular13, kit::fontPx(F.interRegular13), ImVec2(o.x + 30 * s, y), kit::colour(kit::tokens.textFaint),
                t.c_str(), nullptr, wrap);
  }
  ImGui::Dummy(ImVec2(width, 30 * s + 30 * s + 8 * s + lineOf(F.interRegular13) + 30 * s));
}

// Draws the panel beside the selected camera, with its top left at (PX, PY) and width `A`, and
// returns the height it needed. The choices live in `state`, not in the panel, and cameraDocument
// is given that state when the add button is pressed.
float cameraSound(AddInputPage& state, PageContext& ctx, const FoundSource& camera, float PX, float PY, float A) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = PX + 14 * s, IW = A - 28 * s;
  // Painted before the content, because a draw list paints in the order of its calls and a later
  // fill would cover the text. The height is therefore the one stored on the previous frame, with
  // a small minimum for the first.
  dl->AddRectFilled(ImVec2(PX, PY), ImVec2(PX + A, PY + std::max(10 * s, state.cameraPanelHeight)), kit::colour(kit::tokens.panel));
  dl->AddRect(ImVec2(PX, PY), ImVec2(PX + A, PY + std::max(10 * s, state.cameraPanelHeight)), kit::colour(kit::tokens.primary), 0, 0, s);
  // Letter by letter with a little spacing; not translated, so it stays as written in every language.
  {
    const float px = kit::fontPx(F.interSemiBold11);
    kit::spacedText(dl, F.interSemiBold11, px, ImVec2(x, PY + 12 * s), kit::colour(kit::tokens.textDim),
                    "SOUND WITH THIS CAMERA", 0.06f * px);
  }
  float y = PY + 12 * s + lineOf(F.interSemiBold11) + 8 * s;
  // With no microphone to choose, sound is switched off before the options are drawn, so "No
  // sound" shows as selected and the disabled option above it does not.
  if (state.microphones.empty() && state.cameraMic.empty()) state.cameraSoundOn = false;
  const bool haveMics = !state.microphones.empty() || !state.cameraMic.empty();
  if (radioOption("##snd-on", x, y, "Add sound from", state.cameraSoundOn, haveMics)) state.cameraSoundOn = true;
  int index = 0;
  const std::vector<std::string> mics = microphoneChoices(state, camera, &index);
  // The combo follows the radio's label on the same row: 22 units for ring and gap, the label as
  // the kit draws it, then 8 more.
  const float mx = x + 22 * s + widthAsDrawn(F.interRegular13, ui::tr("Add sound from")) + 8 * s;
  if (comboAt("##snd-mic", mx, y, PX + A - 14 * s, mics, &index, haveMics)) {
    // The choices are matched to state.microphones by position. An index beyond that list leaves
    // cameraMic as it is. Picking an entry also turns sound on, so the radio need not be clicked
    // first.
    if (static_cast<size_t>(index) < state.microphones.size()) state.cameraMic = state.microphones[static_cast<size_t>(index)];
    state.cameraSoundOn = true;
  }
  y += 32 * s;
  if (radioOption("##snd-off", x, y, "No sound — video only", !state.cameraSoundOn, true)) state.cameraSoundOn = false;
  y += 32 * s;
  const float p13 = kit::fontPx(F.interRegular13);
  kit::textAt(F.interRegular13, ImVec2(x, y + (32 * s - p13) / 2), kit::tokens.text, ui::tr("Capture format"));
  // Formats are looked up by the camera's label. Until they are known the panel stays usable: the
  // combo shows what formatChoices offers, and a note under it takes an extra line that moves the
  // rest down.
  const CameraFormats known = state.formats ? state.formats->get(camera.label) : CameraFormats{};
  const auto entries = formatChoices(state, known);
  std::vector<std::string> labels;
  int fi = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    labels.push_back(entries[i].second);
    // The combo shows the entry whose first part equals the stored format, or the first entry when
    // none matches. The stored value is written only when the operator changes the combo.
    if (entries[i].first == state.cameraFormat) fi = static_cast<int>(i);
  }
  const float fx = x + widthAsDrawn(F.interRegular13, ui::tr("Capture format")) + 8 * s;
  if (comboAt("##cam-fmt", fx, y, PX + A - 14 * s, labels, &fi, true)) state.cameraFormat = entries[static_cast<size_t>(fi)].first;
  if (!known.known) {
    kit::textAt(F.interRegular11, ImVec2(fx, y + 33 * s), kit::tokens.textFaint, ui::tr("Reading this camera's formats…"));
    y += lineOf(F.interRegular11);
  }
  // Three cases, tested in this order: the camera has audio of its own, no microphone is available
  // at all, or there are microphones but none belongs to this camera.
  const std::string hint = !camera.audio.empty()
                               ? "The sound gets its own strip in the Audio mixer and is only heard while this camera is on Program (AUTO) — switch AUTO off on the strip to keep it always on."
                           : !haveMics ? "No microphones are connected."
                                       : "Couldn't find this camera's own microphone — pick one, or keep it video only.";
  const std::string ht = ui::tr(hint);
  const float p12 = kit::fontPx(F.interRegular12);
  dl->AddText(F.interRegular12, p12, ImVec2(x, y + 32 * s + 6 * s), kit::colour(kit::tokens.textFaint), ht.c_str(), nullptr, IW);
  // Measures the hint with the same size and wrap width it was drawn with. If the two differed,
  // the add button would overlap the text or stand too far below it, since translations wrap to
  // different numbers of lines.
  const float HH = F.interRegular12->CalcTextSizeA(p12, FLT_MAX, IW, ht.c_str()).y;
  const float by = y + 38 * s + 10 * s + HH;
  return addSourceFoot(state, ctx, "##cam-add", "Add camera", PX + A - 14 * s, by, PY,
                       [&](std::string* label) { return cameraDocument(state, camera, label); });
}

// Follows the same contract as cameraSound: it paints its background at the stored height, writes
// choices into `state` and returns the height it needed. The add button passes that state to
// ndiDocument.
float ndiSetupPanel(AddInputPage& state, PageContext& ctx, const FoundSource& tile, float PX, float PY, float A) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float x = PX + 14 * s, IW = A - 28 * s;
  const float H = std::max(10 * s, state.cameraPanelHeight);
  dl->AddRectFilled(ImVec2(PX, PY), ImVec2(PX + A, PY + H), kit::colour(kit::tokens.panel));
  dl->AddRect(ImVec2(PX, PY), ImVec2(PX + A, PY + H), kit::colour(kit::tokens.primary), 0, 0, s);
  float y = PY + 12 * s;
  // Captures `y` by reference, so drawing a heading also moves the layout down past it.
  const auto sectionLabel = [&](const char* text) {
    const float px = kit::fontPx(F.interSemiBold11);
    kit::spacedText(dl, F.interSemiBold11, px, ImVec2(x, y), kit::colour(kit::tokens.textDim), text, 0.06f * px);
    y += lineOf(F.interSemiBold11) + 8 * s;
  };
  sectionLabel("SOUND WITH THIS NDI SOURCE");
  if (radioOption("##ndi-snd", x, y, "NDI source audio (embedded)", state.ndiWithSound, true)) state.ndiWithSound = true;
  y += 32 * s;
  if (radioOption("##ndi-nos", x, y, "No sound \u2014 video only", !state.ndiWithSound, true)) state.ndiWithSound = false;
  y += 32 * s + 6 * s;
  sectionLabel("NDI PERFORMANCE");
  // The three performance options rest on two flags, with ndiAudioOnly taking precedence over
  // ndiHighQuality. Both picture options therefore clear ndiAudioOnly; otherwise the click would
  // leave "Audio only" selected.
  if (radioOption("##ndi-low", x, y, "Low bandwidth (smooth proxy, reduced picture)",
                  !state.ndiHighQuality && !state.ndiAudioOnly, true)) {
    state.ndiHighQuality = false;
    state.ndiAudioOnly = false;
  }
  y += 32 * s;
  if (radioOption("##ndi-high", x, y, "High quality (full resolution)", state.ndiHighQuality && !state.ndiAudioOnly, true)) {
    state.ndiHighQuality = true;
    state.ndiAudioOnly = false;
  }
  y += 32 * s;
  // An audio-only source without sound would carry nothing, so this choice turns the sound on as
  // well.
  if (radioOption("##ndi-aud", x, y, "Audio only (no picture)", state.ndiAudioOnly, true)) {
    state.ndiWithSound = true;
    state.ndiAudioOnly = true;
  }
  y += 32 * s + 6 * s;
  const std::string note = ui::tr("Sound comes from the NDI stream itself (AUTO strip named after this source).");
  const float p12 = kit::fontPx(F.interRegular12);
  dl->AddText(F.interRegular12, p12, ImVec2(x, y), kit::colour(kit::tokens.textFaint), note.c_str(), nullptr, IW);
  y += F.interRegular12->CalcTextSizeA(p12, FLT_MAX, IW, note.c_str()).y + 10 * s;
  const float by = y;
  return addSourceFoot(state, ctx, "##ndi-add", "Add NDI source", PX + A - 14 * s, by, PY,
                       [&](std::string* label) { return ndiDocument(state, tile, label); });
}

// Draws the section named by `id` and returns whether it was one of this page's. True does not
// mean that something was painted: an empty Zoom note counts as handled too.
bool addInputSection(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& id, float width) {
  if (page.id != "add-input") return false;
  static const char* const scanned[] = {"screenGrid", "windowGrid", "cameraGrid", "audioList", "audioSystem"};
  const bool isScanned = std::any_of(std::begin(scanned), std::end(scanned), [&](const char* s) { return id == s; });
  // Devices are looked for only when a section that lists them is drawn and no scan result is
  // held, so opening a tab such as the phone list does not start a scan. The two audio ids are
  // listed here but have no branch by name below; they reach the sound section near the end of the
  // chain.
  if (!state.scanTaken && isScanned) startDeviceScan(state);
  if (id == "screenGrid") {
    sourceGrid(state, ctx, state.screens, 0, width, "");
  } else if (id == "windowGrid") {
    sourceGrid(state, ctx, state.windows, 1, width, formText(page, "windowFilter", ""));
  } else if (id == "cameraGrid") {
    sourceGrid(state, ctx, state.cameras, 2, width, "");
  } else if (id == "phoneList") {
    phoneListSection(ctx.app, state.phoneCodes, width);
  } else if (id == "squeezeGrid") {
    squeezeGrid(state, page, ctx, width);
  } else if (id == "zoomDevNote") {
    if (state.zoomNote.empty()) return true;
    const float s = kit::scale;
    const kit::Fonts& F = kit::fonts();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const std::string t = ui::tr(state.zoomNote);
    const float px = kit::fontPx(F.interRegular12);
    const ImVec2 size = F.interRegular12->CalcTextSizeA(px, FLT_MAX, width, t.c_str());
    ImGui::GetWindowDrawList()->AddText(F.interRegular12, px, o, kit::colour(kit::tokens.textDim), t.c_str(), nullptr, width);
    ImGui::Dummy(ImVec2(width, size.y + 6 * s));
  } else if (id == "ndiGrid") {
    std::string reason;
    // When receiving is not possible, the platform's own reason is shown in place of the grid and
    // the source list is not asked for.
    if (!platform::ndiReceiveAvailable(&reason)) {
      emptyState(reason, 46, width);
      return true;
    }
    const std::vector<FoundSource> tiles = ndiTiles(platform::ndiSources());
    // The empty list is handled here because its message differs from the one sourceGrid would
    // give for kind 3.
    if (tiles.empty()) emptyState("No NDI sources on the network yet \u2014 follow the setup steps below.", 46, width);
    else sourceGrid(state, ctx, tiles, 3, width, "");
  } else if (soundSourceSection(state, ctx, id, width) || slidesStartSection(state, ctx, id, width)) {
    return true;
  } else {
    return false;
  }
  return true;
}

bool remoteControlSection(AddInputPage& state, HtmlPage& page, PageContext& ctx, const std::string& id, float width) {
  return addInputSection(state, page, ctx, id, width);
}

// Draws one field of the page and returns true if it did, false to leave the field to the caller.
// The order of the tests matters: the two Zoom buttons come before the general primary style, so
// they are never treated as add buttons.
bool drawAddField(AddInputPage& state, HtmlPage& page, PageContext& ctx, const json& f, float w) {
  if (page.id != "add-input") return false;
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const std::string kind = jsonStr(f, "kind"), id = jsonStr(f, "id");
  if (kind == "button" && (id == "zoomConnect" || id == "zoomDisconnect")) {
    // The Zoom code signs in and out; the page only asks for it.
    if (kit::button((ui::tr(jsonStr(f, "text")) + "##" + id).c_str(), id == "zoomConnect" ? kit::Secondary : kit::Ghost) &&
        ctx.request) {
      ctx.request(id == "zoomConnect" ? "zoom:connect" : "zoom:disconnect");
      if (id == "zoomConnect") postNotice(ctx.app.notices, "", 0, "Sign in to Zoom in your browser, then come back here.", "", 6);
      // The card follows the account at once instead of at its next poll.
      state.zoom.polledAt = -100;
    }
    return true;
  }
  if (kind == "button" && jsonStr(f, "style") == "primary") {
    const bool enabled = addEnabled(state, page, ctx, id);
    const std::string label = ui::tr(jsonStr(f, "text"));
    // As wide as the label is drawn (at the font's own size), so the label stays inside its button.
    const float bw = 24 * s + F.interMedium13->CalcTextSizeA(F.interMedium13->FontSize, FLT_MAX, 0, label.c_str()).x;
    // Right-aligned in what the row leaves it.
    const ImVec2 c = ImGui::GetCursorScreenPos();
    const float room = std::max(w, ImGui::GetContentRegionAvail().x);
    // The button is pushed to the right edge of the row. A translated label wider than the row
    // gives a negative offset, which is cut to 0, so the button starts at the row's left instead
    // of before it.
    ImGui::SetCursorScreenPos(ImVec2(c.x + std::max(room - bw, 0.0f), c.y));
    ImGui::PushID(id.c_str());
    const ImVec2 b = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##add", ImVec2(bw, 34 * s));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const float a = enabled ? (hovered ? 1.0f : 0.92f) : 0.45f;
    ImGui::GetWindowDrawList()->AddRectFilled(b, ImVec2(b.x + bw, b.y + 34 * s), kit::colour(kit::tokens.primary, a));
    kit::textAt(F.interMedium13, ImVec2(b.x + 12 * s, b.y + (34 * s - kit::fontPx(F.interMedium13)) / 2), 0xffffff, label, enabled ? 1.0f : 0.45f);
    if (hovered && !pressed) {
      // Ids with an add action. Any other primary button on this page gets the tooltip on hover,
      // so a new kind of input has to be entered here as well.
      static const char* const handled[] = {"fileAdd", "srtAdd", "urlAdd", "webAdd", "zoomAdd", "callAdd", "genAdd",
                                            "delayAdd", "mixAdd", "gfxInputAdd", "bibleAdd", "phoneAdd", "replayAdd", "squeezeAdd"};
      if (std::none_of(std::begin(handled), std::end(handled), [&](const char* h) { return id == h; })) {
        ImGui::SetTooltip("%s", ui::tr("Adding this kind of input is not in this build yet.").c_str());
      }
    }
    if (hovered && id == "squeezeAdd") {
      ImGui::SetTooltip("%s", ui::tr("Put it in GFX: switch it on to squeeze Program, off to bring Program back").c_str());
    }
    // A disabled button still takes the press, so the enabled test stands here as well as in the
    // colours.
    if (pressed && enabled) pressAddButton(state, page, ctx, id);
    return true;
  }
  if (kind == "button" && id == "squeezeDesigns") {
    if (kit::button((ui::tr(jsonStr(f, "text")) + "##sqdesigns").c_str(), kit::Secondary)) {
      if (ctx.request) ctx.request("playlists:squeezes");
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", ui::tr("Playlists & Breaks → Squeezebacks: make or change their designs").c_str());
    }
    return true;
  }
  // The zone spans the row: the width handed in is only the button's own.
  if (kind == "button" && id == "fileChoose") return fileDropZone(ctx, std::max(w, ImGui::GetContentRegionAvail().x));
  if (kind == "picker") {
    std::vector<std::string> ids, labels;
    pickerChoices(state, ctx, id, ids, labels);
    std::string current = pickedId(page, id);
    // Until one is picked, the translation the Bible show uses now.
    if (id == "bibleTranslation" && current.empty()) current = settingsBibleTranslation(ctx);
    int index = -1;
    // Looks for the stored id among the current choices. With choices a and b and a stored id c
    // that no longer exists, nothing matches, the index falls back to 0 and the form is rewritten
    // to a.
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == current) index = static_cast<int>(i);
    }
    // What the picker shows is the choice: the first one until the operator picks another, and again
    // when the chosen input or graphic is gone.
    if (index < 0) index = 0;
    // The form is brought in line with what is shown on every draw, not just on a click, so the
    // first choice counts without the operator touching the picker. An empty id is removed instead
    // of stored, so a placeholder never passes for a picked input.
    if (ids[static_cast<size_t>(index)].empty()) {
      page.form.erase(id + "#id");
    } else {
      page.form[id + "#id"] = ids[static_cast<size_t>(index)];
    }
    ImGui::PushID(id.c_str());
    // A Bible list with nothing in it shows why, and cannot be opened.
    const bool placeholderOnly = (id == "bibleTranslation" || id == "bibleTpl") && ids.size() == 1 && ids[0].empty();
    ImGui::BeginDisabled(placeholderOnly);
    if (kit::combo("##pick", labels, &index, w)) page.form[id + "#id"] = ids[static_cast<size_t>(index)];
    ImGui::EndDisabled();
    ImGui::PopID();
    return true;
  }
  return false;
}

// Draws the page's foot: the keep-open switch on the left and, for tabs whose input takes a place
// in the list, the number chooser on the right.
void drawAddFooter(AddInputPage& state, HtmlPage& page, PageContext& ctx, float X, float Y, float width, float height) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(X, Y), ImVec2(X + width, Y + height), kit::colour(kit::tokens.bg2));
  dl->AddLine(ImVec2(X, Y), ImVec2(X + width, Y), kit::colour(kit::tokens.line));
  const float cy = Y + height / 2;
  bool on = keepOpen(ctx);
  ImGui::SetCursorScreenPos(ImVec2(X + 22 * s, cy - 11 * s));
  bool changed = kit::toggle("##keep", &on);
  const std::string label = ui::tr("Keep open after adding");
  const float lx = X + 22 * s + 44 * s + 8 * s;
  const float lw = widthAsDrawn(F.interRegular13, label);
  ImGui::SetCursorScreenPos(ImVec2(lx, cy - 11 * s));
  // The label is a second hit area for the switch. It flips the same local copy, and both ways of
  // changing it go through the one save below.
  if (ImGui::InvisibleButton("##keeplabel", ImVec2(lw, 22 * s))) {
    on = !on;
    changed = true;
  }
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetTooltip("%s", ui::tr("Add several inputs without reopening this window").c_str());
  kit::textAt(F.interRegular13, ImVec2(lx, cy - kit::fontPx(F.interRegular13) / 2), hovered ? kit::tokens.text : kit::tokens.textDim, label);
  if (changed && ctx.settings && ctx.settings->is_object()) {
    // Indexing creates a null "addInput" when the key is missing, so the type is checked before
    // "keepOpen" is written into it. Other keys in an existing object are kept.
    json& a = (*ctx.settings)["addInput"];
    if (!a.is_object()) a = json::object();
    a["keepOpen"] = on;
    if (ctx.settingsChanged) ctx.settingsChanged("settings");
  }
  ui::tourTarget("keepOpen", ImVec2(X + 22 * s, cy - 11 * s), ImVec2(lx + lw, cy + 11 * s));
  const std::vector<std::string> tabs = ui::pageTabs(page);
  std::string tab;
  // A missing tab index counts as 0 and one out of range is clamped. The test for an empty list
  // has to come first, since the clamp's upper bound would otherwise be -1.
  if (!tabs.empty()) tab = tabs[static_cast<size_t>(std::clamp(ctx.tab ? *ctx.tab : 0, 0, static_cast<int>(tabs.size()) - 1))];
  if (!kindOfAddTab(tab).takesListPlace) return;
  const int N = static_cast<int>(ctx.app.inputs.size());
  // "Last" comes first, so an entry's index is also the position it stands for, and 0 means the
  // end. With three inputs the entries are "4 (last)", "1", "2", "3".
  std::vector<std::string> options = {std::to_string(N + 1) + " (last)"};
  for (int i = 1; i <= N; ++i) options.push_back(std::to_string(i));
  // A stored position that no longer exists, say 5 with three inputs left, is shown as "last".
  int index = state.addPosition >= 1 && state.addPosition <= N ? state.addPosition : 0;
  const float cx = X + width - 22 * s - 110 * s;
  const std::string number = ui::tr("Number");
  const float nw = widthAsDrawn(F.interRegular13, number);
  kit::textAt(F.interRegular13, ImVec2(cx - 10 * s - nw, cy - kit::fontPx(F.interRegular13) / 2), kit::tokens.textDim, number);
  ImGui::SetCursorScreenPos(ImVec2(cx, cy - 16 * s));
  if (kit::combo("##addpos", options, &index, 110 * s)) state.addPosition = index;
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", ui::tr("The input number the new input gets. Inputs from that number on move down one.").c_str());
  }
  ui::tourTarget("addPosWrap", ImVec2(cx - 10 * s - nw, cy - 16 * s), ImVec2(cx + 110 * s, cy + 16 * s));
}

// No value means the key has no count, which differs from a count of 0. NDI availability and the
// number found are passed in, so the function itself asks the platform nothing.
std::optional<int> sourceCount(const AddInputPage& state, const std::string& key, bool ndiAvailable, size_t ndiFound) {
  if (key == "screen") return static_cast<int>(state.screens.size());
  if (key == "window") return static_cast<int>(state.windows.size());
  if (key == "camera") return static_cast<int>(state.cameras.size());
  // The microphones and, beside them, the desktop sound.
  if (key == "audio") return state.scanTaken ? static_cast<int>(state.microphones.size()) + 1 : 0;
  if (key == "ndi") return ndiAvailable ? static_cast<int>(ndiFound) : 0;
  return std::nullopt;
}

void registerAddInputPage(ui::PageHost& pages, const std::shared_ptr<AddInputPage>& state) {
  // A reader already present in the state is kept; the default one asks the capture card for its
  // modes by device name.
  if (!state->formats) state->formats = std::make_shared<FormatReader>(
        [](const std::string& name, std::vector<platform::CaptureMode>& out) { return platform::cardModes(name, out); });
  ui::PageExtension e;
  // Each callback holds its own copy of the shared pointer, so the page's state lives at least as
  // long as the registered extension.
  e.section = [state](HtmlPage& page, PageContext& ctx, const std::string& id, float width) {
    return remoteControlSection(*state, page, ctx, id, width);
  };
  e.field = [state](HtmlPage& page, PageContext& ctx, const json& f, float width) {
    return drawAddField(*state, page, ctx, f, width);
  };
  // Runs before the page's sections are drawn, so a finished scan is taken over first and the
  // grids show its result in the same frame.
  e.beforeBody = [state](HtmlPage& page, PageContext& ctx) {
    zoomTick(page.description, state->zoom, ImGui::GetTime(), state->zoomStatus, &state->zoomReady, &state->zoomNote);
    // A page that missed a frame was closed or hidden: its next showing lists the devices afresh.
    const int frame = ImGui::GetFrameCount();
    // A difference of 1 means the page was also drawn on the previous frame: last 100 and now 101
    // keeps the list, now 150 drops it. The comparison must come before lastDrawnFrame is updated,
    // or the difference would always be 0.
    if (state->scanTaken && frame - state->lastDrawnFrame > 1) dropDeviceScan(*state, ctx);
    state->lastDrawnFrame = frame;
    takeDeviceScan(*state, ctx);
    pollSlidesImport(*state, page, ctx);
  };
  e.headButton = [state](HtmlPage&, PageContext& ctx, const std::string& id) {
    if (id != "rescan") return;
    // The old result is dropped before the new scan starts, so the two are not mixed and the new
    // scan is not discarded.
    dropDeviceScan(*state, ctx);
    startDeviceScan(*state);
  };
  e.foot = [state](HtmlPage& page, PageContext& ctx, float x, float y, float w, float h) {
    drawAddFooter(*state, page, ctx, x, y, w, h);
  };
  e.count = [state](HtmlPage&, PageContext&, const std::string& key) -> std::optional<int> {
    // The platform is asked about NDI for that key alone, and the source list is read only when
    // receiving is available; the other counts come from the state.
    if (key != "ndi") return sourceCount(*state, key, false, 0);
    const bool available = platform::ndiReceiveAvailable(nullptr);
    return sourceCount(*state, key, available, available ? platform::ndiSources().size() : 0);
  };
  // "Add to GFX" of the squeeze tab's action bar puts the picked squeezeback into the graphics.
  e.footPrimary = [state](HtmlPage& page, PageContext& ctx) { addPickedSqueezeback(*state, page, ctx); };
  pages.extend("add-input", std::move(e));
}

}  // namespace tavonel::addinput
