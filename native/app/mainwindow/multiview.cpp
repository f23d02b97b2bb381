/*
 * Draws the monitor board: Preview and Program on top, a row or two of input tiles, and the
 * control deck. Everything is laid out on a board of 1712 by 1072 units; multiview fits it into
 * the given rectangle once and passes the BoardFrame on. Positions go through B.at, while plain
 * lengths such as font sizes must be multiplied by B.k. The tiles also take the mouse: they write
 * the Preview choice and a cut request into AppState. They run after the monitors, so a press
 * shows in the monitor labels on the next frame.
 */
#include "app/mainwindow/multiview.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/services/layer_pictures/layer_pictures.h"
#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/view_draw.h"
#include "app/services/scopes/scopes.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

namespace units = kit::units;
using view_draw::dl;
using view_draw::text;

// True when i names an existing input; the Program and Preview indices may point at none.
bool names(const AppState& app, int32_t i) { return i >= 0 && i < static_cast<int32_t>(app.inputs.size()); }

// The last slot with the id decides. If that one is an overlay of another graphic the result is
// null, and Preview shows its input as usual.
const GfxSlotItem* graphicOnPreview(const AppState& app) {
  if (app.previewGfx.empty()) return nullptr;
  const GfxSlotItem* found = nullptr;
  for (const GfxSlotItem& g : app.gfxSlots)
    if (g.graphicId == app.previewGfx) found = &g;
  return found && found->overlayOf.empty() ? found : nullptr;
}

// Paints from back to front: frame, black, picture, graphic, label bar, clock, overlays. The
// 4-unit frame leaves 836 by 470 for the picture, which is stretched to fill it.
void monitorTile(AppState& app, const SwitcherFrame& fr, const BoardFrame& B, float x, uint32_t frameColour,
                 ImTextureID picture, ImTextureID graphic, const std::string& label, bool clock, const char* overlays) {
  dl()->AddRectFilled(B.at(x, 8), B.at(x + 844, 486), kit::colour(frameColour));
  const ImVec2 i0 = B.at(x + 4, 12), i1 = B.at(x + 840, 482);
  dl()->AddRectFilled(i0, i1, IM_COL32(0, 0, 0, 255));
  if (picture) dl()->AddImage(picture, i0, i1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  // The graphic's colours are already multiplied by its alpha, so it needs its own blend state and
  // is left out when no callback for that is given. Callbacks run when the list is rendered, not
  // here; the reset after the image gives everything that follows the normal blending again.
  if (graphic && fr.pictures.premultipliedBlend) {
    dl()->AddCallback(fr.pictures.premultipliedBlend, nullptr);
    dl()->AddImage(graphic, i0, i1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    dl()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }
  // The bar is 56 high, from 426 to 482. Its first 20 units fade from clear to alpha 140 and the
  // rest goes on from 140 to 184, so no seam shows where they meet.
  const float barTop = 482 - 56;
  dl()->AddRectFilledMultiColor(B.at(x + 4, barTop), B.at(x + 840, barTop + 20), IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                IM_COL32(0, 0, 0, 140), IM_COL32(0, 0, 0, 140));
  dl()->AddRectFilledMultiColor(B.at(x + 4, barTop + 20), i1, IM_COL32(0, 0, 0, 140), IM_COL32(0, 0, 0, 140),
                                IM_COL32(0, 0, 0, 184), IM_COL32(0, 0, 0, 184));
  ImFont* f = kit::fonts().interMedium13;
  dl()->PushClipRect(B.at(x + 4, barTop), i1, true);
  const ImVec2 lp = B.at(x + 4 + 14, barTop + (56 - 24) / 2.0f);
  text(f, 24 * B.k, ImVec2(lp.x, lp.y + B.k), IM_COL32(0, 0, 0, 204), label);
  text(f, 24 * B.k, lp, kit::colour(tokens.text), label);
  dl()->PopClipRect();
  if (clock) {
    // Zero while off air or without a start time. onAirSince is on ImGui's clock, and the max
    // keeps a start later than now from giving a negative time.
    const double since = app.onAir && app.onAirSince >= 0 ? std::max(0.0, ImGui::GetTime() - app.onAirSince) : 0;
    const std::string c = formatClock(since, true);
    ImFont* mono = kit::fonts().monoSemiBold20;
    const ImVec2 cs = units::measure(mono, 31 * B.k, c);
    // Right-aligned: the text ends at x + 704 and grows to the left as it gets longer.
    const ImVec2 cp(B.at(x + 840 - 136, 0).x - cs.x, B.at(0, 12 + 10).y);
    text(mono, 31 * B.k, ImVec2(cp.x, cp.y + 2 * B.k), IM_COL32(0, 0, 0, 204), c);
    text(mono, 31 * B.k, cp, kit::colour(tokens.text), c);
  }
  if (overlays) scopes::drawMonitorOverlays(app, overlays, i0, ImVec2(i1.x - i0.x, i1.y - i0.y), false, fr.scopes);
}

void tiles(AppState& app, const SwitcherFrame& fr, const BoardFrame& B) {
  const size_t n = app.inputs.size();
  const int count = tileCount(n);
  const bool eight = count == 8;
  for (int k = 0; k < count; ++k) {
    const TileSpot t = tileSpot(n, k);
    const bool empty = static_cast<size_t>(k) >= n;
    const float a = empty ? 0.45f : 1.0f;
    // When one input is on both Program and Preview, the tile is marked as Program only.
    const bool isPgm = !empty && k == app.programIndex;
    const bool isPvw = !empty && k == app.previewIndex && !isPgm;
    const ImVec2 t0 = B.at(t.x, t.y), t1 = B.at(t.x + t.w, t.y + t.h);
    // Every tile's button has the same label, so the index is what keeps their ids apart.
    ImGui::PushID(k);
    ImGui::SetCursorScreenPos(t0);
    ImGui::BeginDisabled(empty);
    ImGui::InvisibleButton("##tile", ImVec2(t1.x - t0.x, t1.y - t0.y));
    // Taken on the press, as the input cards take theirs: a double-click's second press cuts, and its
    // release, which comes after the cut, must not put the tile back on Preview.
    const bool pressed = ImGui::IsItemActivated();
    ImGui::SetItemAllowOverlap();
    ImGui::EndDisabled();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (!empty && pressed) {
      // The preview graphic is cleared too, since while one is set multiview shows Program's
      // picture on the Preview monitor instead of this input.
      app.previewIndex = k;
      app.previewGfx.clear();
    }
    // An input already on Program stays there, as a card's double-click leaves it.
    if (!empty && hovered && ImGui::IsMouseDoubleClicked(0) && k != app.programIndex) {
      app.previewIndex = k;
      app.previewGfx.clear();
      // Only a request: programIndex does not change here, so the remaining tiles are still drawn
      // with the old Program.
      app.cutRequested = true;
    }

    dl()->AddRectFilled(t0, t1, IM_COL32(0, 0, 0, static_cast<int>(std::lround(255 * a))));
    // With eight tiles the picture takes the left 206 units and the name stands beside it; with
    // four it fills the tile and the name lies over its lower edge.
    const ImVec2 p1 = eight ? B.at(t.x + 206, t.y + 116) : t1;
    if (!empty) inputPicture(fr, app, app.inputs[static_cast<size_t>(k)], t0, p1);
    // An input without a number of its own (num below 1) shows its place counted from 1: the third
    // tile with num 0 shows 3.
    const int number = empty ? k + 1 : (app.inputs[static_cast<size_t>(k)].num >= 1 ? app.inputs[static_cast<size_t>(k)].num : k + 1);
    const std::string num = std::to_string(number);
    const std::string name = empty ? "\xe2\x80\x94" : inputLabel(app, k);
    if (!eight) {
      dl()->AddRectFilledMultiColor(B.at(t.x, t.y + t.h - 44), t1, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, 0),
                                    IM_COL32(0, 0, 0, 191), IM_COL32(0, 0, 0, 191));
      ImFont* f = kit::fonts().interSemiBold13;
      dl()->PushClipRect(t0, t1, true);
      const ImVec2 np = B.at(t.x + 8, t.y + t.h - 6 - 14);
      text(f, 14 * B.k, np, kit::colour(tokens.text, a), num);
      const float nw = units::measure(f, 14 * B.k, num).x;
      text(f, 14 * B.k, ImVec2(np.x + nw + 12 * B.k, np.y), kit::colour(tokens.text, a), name);
      dl()->PopClipRect();
      if (isPgm || isPvw)
        dl()->AddRect(B.at(t.x + 1, t.y + 1), B.at(t.x + t.w - 1, t.y + t.h - 1), kit::colour(isPgm ? tokens.pgm : tokens.primary), 0,
                      0, 2 * B.k);
    } else {
      dl()->AddRectFilled(B.at(t.x + 206, t.y), t1, kit::colour(tokens.bg, a));
      // The number's 30, a gap of 6 and two name lines of 15 at 1.2 spacing make 72, so in a tile
      // 116 high the block starts 22 from the top.
      const float block = 6 + 30 + 2 * 1.2f * 15;
      const float y0 = t.y + (t.h - block) / 2;
      const uint32_t numColour = isPgm ? tokens.pgm : isPvw ? tokens.primary : tokens.text;
      text(kit::fonts().monoSemiBold20, 30 * B.k, B.at(t.x + 206 + 14, y0), kit::colour(numColour, a), num);
      const ImVec2 c0 = B.at(t.x + 206 + 14, y0), c1 = B.at(t.x + t.w - 14, y0 + block);
      dl()->PushClipRect(c0, c1, true);
      ImFont* f = units::font(kit::fonts().interSemiBold13);
      // The name wraps at 188 units, and the clip rectangle ends after its second line, which cuts
      // off longer names.
      dl()->AddText(f, 15 * B.k, B.at(t.x + 206 + 14, y0 + 36), kit::colour(tokens.textDim, a), name.c_str(), nullptr,
                    (t.w - 206 - 28) * B.k);
      dl()->PopClipRect();
      if (isPgm || isPvw)
        dl()->AddRect(B.at(t.x + 1.5f, t.y + 1.5f), B.at(t.x + t.w - 1.5f, t.y + t.h - 1.5f),
                      kit::colour(isPgm ? tokens.pgm : tokens.primary), 0, 0, 3 * B.k);
    }
  }
}

}  // namespace

// The smaller scale wins, so the whole board fits, and it is centred along the other side. A space
// of 1712 by 536 at 0,0 gives k = 0.5 and a board 856 wide, so ox = 428 and oy = 0. The origin is
// rounded to whole pixels.
BoardFrame boardFrame(float x, float y, float w, float h) {
  BoardFrame b;
  b.k = std::min(h / 1072, w / 1712);
  b.ox = std::round(x + (w - 1712 * b.k) / 2);
  b.oy = std::round(y + (h - 1072 * b.k) / 2);
  return b;
}

// Five inputs already switch to eight tiles, three of them placeholders. Inputs after the eighth
// get no tile.
int tileCount(size_t inputs) { return inputs > 4 ? 8 : 4; }

// k must not be negative, as it picks the column by remainder. With six inputs, k = 5 gives column
// 1 at x = 432 in the second row at y = 614. Two rows of 116 with a gap of 8 end at 730, just
// where a single row of 240 does.
TileSpot tileSpot(size_t inputs, int k) {
  const bool eight = tileCount(inputs) == 8;
  const float xs[4] = {6, 432, 858, 1284};
  TileSpot t;
  t.x = xs[k % 4];
  t.y = eight && k >= 4 ? 614 : 490;
  t.w = 422;
  t.h = eight ? 116 : 240;
  return t;
}

std::string inputLabel(const AppState& app, int index) {
  if (!names(app, index)) return "";
  const Input& in = app.inputs[static_cast<size_t>(index)];
  return in.name.empty() ? std::to_string(in.num) : in.name;
}

void inputPicture(const SwitcherFrame& fr, const AppState& app, const Input& in, ImVec2 min, ImVec2 max) {
  // Painted first, so an input without a source, with missing media or with no picture yet shows
  // this dark fill.
  dl()->AddRectFilled(min, max, kit::colour(0x050505));
  if (!in.hasSource || in.mediaMissing || !fr.sourcePicture) return;
  // A playlist input shows the deck that plays now.
  const SourcePicture pic = fr.sourcePicture(in.activeSourceId.empty() ? in.sourceId : in.activeSourceId);
  // A layered input with no picture of its own is put together from its layers' pictures, looked
  // up through the same callback.
  if (!pic.texture && isComposite(in)) {
    drawLayerPictures(dl(), app, fr.layerPictures, asLayers(in), min, max, layerLookup(fr.sourcePicture), 0);
    return;
  }
  if (!pic.texture) return;
  const float W = max.x - min.x, H = max.y - min.y;
  ImVec2 size(W, H);
  // Fitted whole and centred: 640 by 480 in a tile of 422 by 240 scales by 0.5 to 320 by 240, with
  // 51 free on each side. A picture of unknown size is stretched over the whole rectangle.
  if (pic.width > 0 && pic.height > 0) {
    const float f = std::min(H / static_cast<float>(pic.height), W / static_cast<float>(pic.width));
    if (f > 0) size = ImVec2(static_cast<float>(pic.width) * f, static_cast<float>(pic.height) * f);
  }
  const ImVec2 a(min.x + (W - size.x) / 2, min.y + (H - size.y) / 2);
  dl()->AddImage(pic.texture, a, ImVec2(a.x + size.x, a.y + size.y), pic.uv0, pic.uv1, IM_COL32_WHITE);
}

void multiview(AppState& app, const SwitcherFrame& fr, DeckMemory& deck, ImVec2 pos, float w, float h) {
  const BoardFrame B = boardFrame(pos.x, pos.y, w, h);
  // Written as a negation so that a NaN scale is turned away along with zero and negative ones.
  if (!(B.k > 0)) return;
  const ImTextureID pvw = fr.engine ? fr.pictures.preview : nullptr;
  const ImTextureID pgm = fr.engine ? fr.pictures.program : nullptr;
  ImTextureID pvwPicture = pvw, graphic = nullptr;
  // With a graphic on Preview, that monitor shows Program's picture with the graphic laid over it.
  // If the graphic's onAir is set, nothing is laid over and Program's picture stands alone.
  if (const GfxSlotItem* g = graphicOnPreview(app)) {
    pvwPicture = pgm;
    if (!g->onAir) graphic = fr.pictures.graphic;
  }
  const std::string pvwLabel = names(app, app.previewIndex) ? "PREVIEW \xc2\xb7 " + inputLabel(app, app.previewIndex) : "PREVIEW";
  const std::string pgmLabel = names(app, app.programIndex) ? "PROGRAM \xc2\xb7 " + inputLabel(app, app.programIndex) : "PROGRAM";
  monitorTile(app, fr, B, 6, tokens.primary, pvwPicture, graphic, pvwLabel, false, "pvw");
  monitorTile(app, fr, B, 862, tokens.pgm, pgm, nullptr, pgmLabel, true, nullptr);
  tiles(app, fr, B);
  controlDeck(app, B, deck);
}

}  // namespace tavonel::ui
