/*
 * Draws the strip of graphics slots and the cards of the single graphics, and acts on the clicks
 * they get. Both read the same application state: which graphic sits in which slot, what is on
 * air, and the one graphic on Preview. A key's look goes through a small state number, worked out
 * per key and handed to drawSlotKey, and the same number picks the text colours. For a card,
 * graphicCard gathers the values once and passes them to four steps (name row, picture, footer,
 * slot keys), so all parts of the card agree within a frame. On-air, slot and Preview changes go
 * straight to the state, while deleting and opening an editor are requests.
 */
#include "app/mainwindow/gfx_slots.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/models/graphics/document.h"
#include "app/models/graphics/on_air_data.h"
#include "app/services/gfxui/gfxui.h"
#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/switcher_view.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/shell/notice.h"
#include "app/shell/text.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"
#include "app/shell/json_read.h"

namespace tavonel::ui {

namespace {

using namespace kit::units;

using kit::tokens;
using nlohmann::json;

// An empty message means there is nothing to tell, so callers can hand over whatever a state
// method returned without testing it.
void notice(AppState& st, const std::string& message, int level) {
  if (!message.empty()) postNotice(st.notices, "", level, message, "", 4.0f);
}

// One graphic at a time is on Preview: with "a" there, asking for "a" clears it and asking for "b"
// replaces it.
void togglePreviewGfx(AppState& st, const std::string& id) {
  if (st.previewGfx == id) st.previewGfx.clear();
  else st.previewGfx = id;
}

// The slot number in JetBrains Mono and the name under it, each after a one-pixel shadow.
void drawStripTexts(const std::string& text, ImFont* f, ImVec2 pos, int state, uint32_t colour) {
  // The states are those of stripKeyState. Filled off air (1) and overlay on air (3) carry dark
  // text and get a white shadow; the others get a black one.
  const bool lightKey = state == 1 || state == 3;
  kit::textAt(f, ImVec2(pos.x + 1, pos.y + 1), lightKey ? 0xffffff : 0x000000, text, 0.45f);
  kit::textAt(f, pos, colour, text);
}

}  // namespace

// A filled key is four shares wide and an empty one a single share, with 4 units between keys. At
// one pixel per unit, ten keys on 436 pixels leave 400 after the gaps; with two filled that is 16
// shares of 25, so 100 for a filled key and 25 for an empty one.
std::vector<float> gfxKeyWidths(float x0, float x1, const std::vector<bool>& filled) {
  const float n = static_cast<float>(filled.size());
  const float F = static_cast<float>(std::count(filled.begin(), filled.end(), true));
  const float A = x1 - x0 - (n - 1) * u(4);
  float w = n + 3 * F > 0 ? A / (n + 3 * F) : 0;
  // Empty keys do not go below 22 units, so the filled ones give up the difference. On 292 pixels
  // 256 remain, and a share would be 16: the eight empty keys take 176, and the two filled ones
  // divide the other 80, 40 each. With no filled key there is nobody to take from, and the keys
  // keep 22 even if the row gets longer than its space.
  if (w < u(22) && F > 0) w = (A - (n - F) * u(22)) / (4 * F);
  std::vector<float> out;
  // Where the share was worked out anew it is smaller still, so the lower limit applies to the
  // empty keys here.
  for (bool f : filled) out.push_back(f ? 4 * w : std::max(w, u(22)));
  return out;
}

std::string shortenName(ImFont* f, const std::string& text, float width) {
  if (measure(f, text).x <= width) return text;
  std::string t = text;
  while (!t.empty() && measure(f, t + "...").x > width) t = cutOnCharacter(t, t.size() - 1);
  // If not even one character fits, the loop has emptied the name and the three dots stand alone,
  // also when `width` is zero or negative.
  return t + "...";
}

// 0 is an empty key or an index outside the list, 1 filled and off air, 2 on air, 3 on air as the
// overlay of an input. A slot counts as filled by its name.
int stripKeyState(const AppState& st, int i) {
  if (i < 0 || static_cast<size_t>(i) >= st.gfxSlots.size()) return 0;
  const GfxSlotItem& item = st.gfxSlots[static_cast<size_t>(i)];
  if (item.name.empty()) return 0;
  if (!item.onAir) return 1;
  return item.overlayOf.empty() ? 2 : 3;
}

// The numbers differ from stripKeyState: 4 is a slot held by another graphic, and 3 is not used.
// Slots count from 1 and keys from 0, so slot 3 belongs to i = 2. The graphic's own slot is tested
// first, because it has a name as well and would otherwise show as taken.
int graphicKeyState(const AppState& st, const std::string& id, int i) {
  const int own = st.gfxSlotOf(id);
  if (own == i + 1) return st.isGraphicOnAir(id) ? 2 : 1;
  if (i >= 0 && static_cast<size_t>(i) < st.gfxSlots.size() && !st.gfxSlots[static_cast<size_t>(i)].name.empty()) return 4;
  return 0;
}

void setGraphicMinimized(AppState& st, const std::string& id, bool minimized) {
  // The shape is checked before any [] access, which would throw on a wrong type or add a missing
  // "graphics" key to the setup. An id that is not found changes nothing.
  if (!st.setup.is_object() || !st.setup.contains("graphics") || !st.setup["graphics"].is_array()) return;
  for (json& g : st.setup["graphics"])
    if (g.is_object() && jsonStr(g, "id") == id) g["minimized"] = minimized;
}

void drawGfxSlots(AppState& st, ImVec2 pos, float W, float H) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* f11 = kit::fonts().interSemiBold11;
  ImFont* mono = kit::fonts().monoRegular11;
  const float labelW = measure(f11, kit::shown("GFX")).x;
  kit::textAt(f11, ImVec2(pos.x + u(4), pos.y + (H - font(f11)->FontSize) / 2), tokens.textFaint, "GFX");
  // The label is drawn text and no ImGui item, so the pointer is tested against its rectangle. The
  // window test keeps the tooltip away while something else lies over the strip.
  if (ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + u(8) + labelW, pos.y + H)) && ImGui::IsWindowHovered())
    ImGui::SetTooltip("%s", tr("Graphics slots: click = straight on / off air").c_str());

  // The keys end 8 units before the 28-unit edit button at the strip's right end.
  const float x0 = pos.x + u(4) + labelW + u(8), x1 = pos.x + W - u(28) - u(8);
  std::vector<bool> filled;
  for (const GfxSlotItem& item : st.gfxSlots) filled.push_back(!item.name.empty());
  // One width per slot in the list's order, so the index of the loop below serves both.
  const std::vector<float> widths = gfxKeyWidths(x0, x1, filled);
  float kx = x0;
  for (size_t i = 0; i < st.gfxSlots.size(); ++i) {
    const GfxSlotItem item = st.gfxSlots[i];  // a click may rebuild the list
    const float kw = widths[i];
    const ImVec2 kmin(kx, pos.y), kmax(kx + kw, pos.y + H);
    ImGui::PushID(item.slot);
    ImGui::SetCursorScreenPos(kmin);
    // A filled key can come out at zero or less on a very narrow strip, and ImGui asserts on an
    // invisible button of size zero.
    const bool clicked = ImGui::InvisibleButton("##g", ImVec2(std::max(kw, 1.0f), std::max(H, 1.0f)));
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    ImGui::PopID();
    if (hovered) dl->AddRectFilled(kmin, kmax, kit::colour(0xffffff, 0.05f));
    // Taken before the click is acted on. Key and texts therefore show the same state in this
    // frame, and the change appears in the next.
    const int state = stripKeyState(st, static_cast<int>(i));
    drawSlotKey(kmin, kmax, state, hovered, held);
    const bool isFilled = !item.name.empty();
    // An empty previewGfx means nothing is on Preview; without the test on graphicId, a slot item
    // that has no graphic would match it.
    const bool isPreview = isFilled && !item.graphicId.empty() && st.previewGfx == item.graphicId;
    if (isFilled && !item.onAir && isPreview)
      dl->AddRect(ImVec2(kmin.x + 1, kmin.y + 1), ImVec2(kmax.x - 1, kmax.y - 1), kit::colour(tokens.primary), u(4), 0, u(2));
    // setGraphicOn takes the index from 0, while setGraphicSlot in the cards takes the slot number
    // from 1.
    if (clicked && isFilled) st.setGraphicOn(static_cast<int32_t>(i), !item.onAir);
    if (hovered && isFilled) {
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) togglePreviewGfx(st, item.graphicId);
      // The translated text is itself the format, so each translation must keep the four %s in
      // this order. The name goes in as an argument, and a percent sign in it does no harm.
      ImGui::SetTooltip(tr("%s%s\nclick: %s\nright-click: %s").c_str(), item.name.c_str(),
                        item.overlayOf.empty() ? "" : "  (input overlay, silent)", item.onAir ? "off air" : "on air",
                        isPreview ? "off Preview" : "on Preview");
    }
    // Number and name move down one pixel while the key is held.
    const float d = held ? 1.0f : 0.0f;
    static const uint32_t numberColour[] = {0x6f7682, 0x4a5059, 0xffffff, 0x2b2105};
    drawStripTexts(std::to_string(item.slot), mono, ImVec2(kx + u(6), pos.y + u(4) + d), state,
                   numberColour[std::clamp(state, 0, 3)]);
    if (isFilled) {
      static const uint32_t nameColour[] = {0x22262c, 0x22262c, 0xffffff, 0x2b2105};
      // Leaves 6 units free on each side of the name.
      const std::string name = shortenName(f11, kit::shown(item.name), kw - u(12));
      drawStripTexts(name, f11, ImVec2(kx + u(6), pos.y + H - font(f11)->FontSize - u(3) + d), state,
                     nameColour[std::clamp(state, 0, 3)]);
    }
    kx += kw + u(4);
  }
  const ImVec2 ep(pos.x + W - u(28), pos.y + (H - u(28)) / 2);
  ImGui::SetCursorScreenPos(ep);
  if (ImGui::InvisibleButton("##gfxedit", ImVec2(u(28), u(28)))) st.requests.open("graphics");
  const bool editHovered = ImGui::IsItemHovered();
  if (editHovered) {
    dl->AddRectFilled(ep, add(ep, ImVec2(u(28), u(28))), kit::colour(0xffffff, 0.05f));
    ImGui::SetTooltip("%s", tr("Edit graphics").c_str());
  }
  kit::drawIcon(15, add(ep, ImVec2(u(14), u(14))), u(12), editHovered ? tokens.text : tokens.textDim);
}

// True for a graphic that is itself a "pip" or "vset", or has a layer of such a type that is not
// hidden. A layer without "hidden" counts as visible. Layers inside layers are not searched.
bool graphicShowsInputs(const json& g) {
  auto shows = [](const json& item) {
    const std::string type = jsonStr(item, "type");
    return type == "pip" || type == "vset";
  };
  if (!g.is_object()) return false;
  if (shows(g)) return true;
  const auto layers = g.find("layers");
  if (layers != g.end() && layers->is_array())
    for (const json& item : *layers)
      if (item.is_object() && !graphics::gfxBool(item, "hidden", false) && shows(item)) return true;
  return false;
}

// Rows are looked up by id, first the graphic's own and then those of its layers. Unlike
// graphicShowsInputs, this counts hidden layers too. A null `onAir` or one without rows gives
// false.
bool graphicShowsLiveData(const json& g, const graphics::OnAirData* onAir) {
  if (!onAir || onAir->rows.empty() || !g.is_object()) return false;
  if (onAir->rows.count(jsonStr(g, "id"))) return true;
  const auto layers = g.find("layers");
  if (layers != g.end() && layers->is_array())
    for (const json& item : *layers)
      if (item.is_object() && onAir->rows.count(jsonStr(item, "id"))) return true;
  return false;
}

namespace {

// What every step of a graphic's card draws from: the graphic, its slot, whether it is on air or on
// Preview, its place and size.
struct GfxCard {
  // The references point at locals and parameters of graphicCard, so a GfxCard must not outlive
  // that call.
  AppState& st;
  const json& g;
  const std::string& id;
  int slot;
  bool onAir, onPreview;
  const std::string& name;
  ImVec2 p;
  float Wp, Ws, Hp, Hc;  // picture width, slot key strip, picture height, card height
  ImDrawList* dl;
  const std::string& tag;
};

// The name row with the slot tag, and delete.
void drawGfxCardHeader(const GfxCard& c) {
  AppState& st = c.st;
  const std::string& id = c.id;
  const int slot = c.slot;
  const bool onAir = c.onAir, onPreview = c.onPreview;
  const std::string& name = c.name;
  const ImVec2 p = c.p;
  const float Wp = c.Wp;
  ImDrawList* dl = c.dl;
  const std::string& tag = c.tag;
  // Name row with the slot tag.
  dl->AddRectFilled(p, add(p, ImVec2(Wp, u(22))), kit::colour(onAir ? tokens.pgm : onPreview ? tokens.primary : tokens.panel));
  ImFont* f13 = kit::fonts().interMedium13;
  // At least 16 units, so the tag of a one-digit slot does not get too narrow; longer tags grow
  // with 4 units on each side.
  const float tw = std::max(measure(f13, tag).x + u(8), u(16));
  // On a red or otherwise coloured name row the tag is darkened with translucent black; on the
  // plain row the warning colour marks a graphic that has a slot. The text turns dark for that
  // second case.
  const ImU32 tagFill = onAir || onPreview ? kit::colour(0x000000, 0.25f)
                        : slot > 0         ? kit::colour(tokens.warn, 0.85f)
                                           : kit::colour(tokens.bg2);
  dl->AddRectFilled(add(p, ImVec2(u(3), u(3))), add(p, ImVec2(u(3) + tw, u(19))), tagFill);
  drawTextCentred(f13, add(p, ImVec2(u(3), 0)), add(p, ImVec2(u(3) + tw, u(22))),
                  slot > 0 && !onAir && !onPreview ? 0x111111 : tokens.text, tag);
  // The name starts 9 units after the tag's width and may take Wp - tw - 36, so it ends 27 units
  // before the right edge. The delete button starts at 21, which leaves a gap of 6.
  kit::textAt(f13, ImVec2(p.x + tw + u(9), p.y + (u(22) - font(f13)->FontSize) / 2), 0xffffff,
              elideMiddle(f13, kit::shown(name), Wp - tw - u(36)));
  {
    bool hovered = false;
    const ImVec2 tp(p.x + Wp - u(21), p.y + u(2));
    // Posted as a request and not carried out here, so the graphic is still there for the rest of
    // the card.
    if (flatButton("##trash", tp, ImVec2(u(18), u(18)), tokens.bg2, tokens.line, &hovered))
      st.requests.post(ProjectRequest{ProjectRequest::Ask::DeleteGraphic, -1, id});
    kit::drawIcon(9, add(tp, ImVec2(u(9), u(9))), u(11), hovered ? 0xffffff : tokens.text);
    if (hovered) ImGui::SetTooltip("%s", tr("Delete graphic").c_str());
  }
}

// The picture, its badge, and what a press, a double-click or a drag on it does.
void drawGfxCardPicture(const GfxCard& c, const CardSources* sources) {
  AppState& st = c.st;
  const json& g = c.g;
  const std::string& id = c.id;
  const int slot = c.slot;
  const bool onAir = c.onAir;
  const std::string& name = c.name;
  const ImVec2 p = c.p;
  const float Wp = c.Wp, Hp = c.Hp;
  ImDrawList* dl = c.dl;
  // Picture: the rendered thumbnail once the renderer has one; until then the graphic's items drawn
  // here over a checkerboard.
  const ImVec2 a(p.x, p.y + u(22)), b(p.x + Wp, p.y + u(22) + Hp);
  dl->AddRectFilled(a, b, IM_COL32(0, 0, 0, 255));
  // The squares are 8 units wide and the picture need not be a multiple of that, so the last row
  // and column are cut at its edge.
  dl->PushClipRect(a, b, true);
  const float sq = u(8);
  int row = 0;
  for (float y = a.y; y < b.y; y += sq, ++row) {
    int col = 0;
    for (float x = a.x; x < b.x; x += sq, ++col)
      if ((row + col) % 2) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + sq, y + sq), kit::colour(0xffffff, 0.04f));
  }
  dl->PopClipRect();
  // The renderer's thumbnail is a still of the graphic as stored, without the inputs' pictures and with
  // its fields' own texts: a graphic that shows inputs, or whose data source has a row, is drawn here,
  // with their live pictures and the row Program shows.
  if (graphicShowsInputs(g) || (sources && graphicShowsLiveData(g, sources->onAir)) || !sources || !sources->thumbnails ||
      !drawGraphicCardThumbnail(*sources->thumbnails, g, a, b)) {
    // The thumbnail call stands last in the condition: the tests before it skip it, so no still is
    // drawn under the live items. A return of false, when there is no thumbnail to draw, leads
    // here as well.
    ItemPainter painter;
    painter.app = &st;
    painter.list = dl;
    if (sources) {
      painter.pictures = sources->textures;
      painter.onAir = sources->onAir;
      // The lookup is copied into the function, so the painter does not depend on `sources` for
      // it. Without a lookup sourceView stays as the painter made it.
      if (sources->picture)
        painter.sourceView = [lookup = sources->picture](const std::string& key) {
          const CardPicture found = lookup(key);
          SourceView v;
          v.texture = reinterpret_cast<uintptr_t>(found.texture);
          v.u0 = found.uv0.x, v.v0 = found.uv0.y, v.u1 = found.uv1.x, v.v1 = found.uv1.y;
          v.width = found.width, v.height = found.height;
          return v;
        };
    }
    paintWorkspace(painter, g, a, b, 1.0f);
  }
  {
    ImFont* f11 = kit::fonts().interSemiBold11;
    // On air goes before the slot: a graphic on air from slot 3 reads "ON AIR" here and shows its
    // 3 in the name row's tag.
    const std::string badge = onAir ? "ON AIR" : slot > 0 ? "SLOT " + std::to_string(slot) : "NO SLOT";
    const ImVec2 ts = measure(f11, badge);
    // The 14 units are the badge's own 10 of padding and 4 of distance to the picture's right
    // edge.
    const ImVec2 bp(p.x + Wp - ts.x - u(14), p.y + u(22) + u(6));
    dl->AddRectFilled(bp, add(bp, ImVec2(ts.x + u(10), ts.y + u(4))), onAir ? kit::colour(tokens.pgm) : kit::colour(0x000000, 0.55f));
    kit::textAt(f11, add(bp, ImVec2(u(5), u(2))), onAir ? 0xffffff : slot > 0 ? tokens.warn : tokens.textDim, badge);
  }
  ImGui::SetCursorScreenPos(a);
  // A click sets Preview and does not toggle it, so a second click keeps the graphic there; the
  // right button below is the one that takes it off.
  if (ImGui::InvisibleButton("##thumb", ImVec2(Wp, std::max(Hp, 1.0f)))) st.previewGfx = id;
  const bool thumbHovered = ImGui::IsItemHovered();
  // Refers to the item submitted last, so no other item may come between the picture's button and
  // this.
  if (ImGui::BeginDragDropSource()) {
    // The size counts the terminating zero, so the receiver can read the payload as a C string.
    // ImGui keeps its own copy.
    ImGui::SetDragDropPayload(kGfxCardPayload, id.c_str(), id.size() + 1);
    ImGui::TextUnformatted(name.c_str());
    ImGui::EndDragDropSource();
  }
  if (thumbHovered) {
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) togglePreviewGfx(st, id);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      st.previewGfx = id;
      // The id is appended to the request's name, which tells the editor page which graphic to
      // open. The edit button in the footer sends the same.
      st.requests.open(graphics::kEditGraphicRequest + id);
    }
    const std::string slotText = slot > 0 ? "\nSlot " + std::to_string(slot) : "";
    ImGui::SetTooltip(tr("Click or right-click: Preview (then Quick Play)\nDouble-click: edit graphic%s").c_str(),
                      slotText.c_str());
  }
}

// The footer: CUT (or OFF), the item count and edit.
void drawGfxCardFooter(const GfxCard& c) {
  AppState& st = c.st;
  const json& g = c.g;
  const std::string& id = c.id;
  const bool onAir = c.onAir;
  const ImVec2 p = c.p;
  const float Wp = c.Wp, Hp = c.Hp;
  ImDrawList* dl = c.dl;
  // Footer.
  const float fx = p.x + u(4), fy = p.y + u(22) + Hp + u(3);
  kit::drawIcon(73, ImVec2(fx + u(11), fy + u(14)), u(11), tokens.textFaint);
  {
    bool hovered = false;
    const ImVec2 cp(fx + u(25), fy + u(3));
    if (flatButton("##cut", cp, ImVec2(u(40), u(22)), -1, -1, &hovered)) {
      const std::string message = st.toggleGraphic(id);
      // rfind from position 0 tests the beginning alone. The notice's level hangs on the wording:
      // a message that starts with "Every" gets 2, any other 1, so rewording or translating the
      // text in toggleGraphic changes the level.
      notice(st, message, message.rfind("Every", 0) == 0 ? 2 : 1);
    }
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) st.previewGfx = id;
    ImFont* f12 = kit::fonts().interRegular12;
    drawTextCentred(f12, cp, add(cp, ImVec2(u(40), u(22))), onAir ? tokens.pgm : hovered ? 0xffffff : tokens.textDim,
                    onAir ? "OFF" : "CUT");
    if (hovered) ImGui::SetTooltip("%s", tr("Left-click: on / off air \xc2\xb7 Right-click: Preview").c_str());
    // The count takes in hidden layers. It starts 4 units after the CUT button, which ends at 25 +
    // 40 = 65.
    if (jsonStr(g, "type") == "workspace" && g.contains("layers") && g["layers"].is_array()) {
      const size_t n = g["layers"].size();
      kit::textAt(f12, ImVec2(fx + u(69), fy + (u(28) - font(f12)->FontSize) / 2), tokens.textFaint,
                  std::to_string(n) + (n == 1 ? " item" : " items"));
    }
  }
  {
    const ImVec2 ep(p.x + Wp - u(4) - u(22), fy + u(3));
    ImGui::SetCursorScreenPos(ep);
    const bool clicked = ImGui::InvisibleButton("##edit", ImVec2(u(22), u(22)));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      dl->AddRectFilled(ep, add(ep, ImVec2(u(22), u(22))), kit::colour(0xffffff, 0.05f));
      ImGui::SetTooltip("%s", tr("Edit graphic").c_str());
    }
    kit::drawIcon(15, add(ep, ImVec2(u(11), u(11))), u(11), hovered ? 0xffffff : tokens.textDim);
    if (clicked) st.requests.open(graphics::kEditGraphicRequest + id);
  }
}

// The GFX slot keys 1 to 10 beside the card.
void drawGfxCardSlotKeys(const GfxCard& c) {
  AppState& st = c.st;
  const std::string& id = c.id;
  const ImVec2 p = c.p;
  const float Wp = c.Wp, Ws = c.Ws, Hc = c.Hc;
  ImDrawList* dl = c.dl;
  // Slot keys 1 to 10.
  const float kw = std::max(1.0f, (Ws - u(2)) / 2), kh = std::max(1.0f, (Hc - u(12)) / 5);
  ImFont* f12 = kit::fonts().interRegular12;
  // Five rows share the card's height less four gaps of 3 units, the 12 taken off above: a height
  // of 162 gives keys of 30. The lower limit of 1 keeps the buttons valid on a very small card.
  for (int i = 0; i < 10; ++i) {
    // Two columns filled row by row: i = 7 falls in the second column of the fourth row and is key
    // 8.
    const ImVec2 kmin(p.x + Wp + u(4) + (kw + u(2)) * static_cast<float>(i % 2), p.y + (kh + u(3)) * static_cast<float>(i / 2));
    const ImVec2 kmax(kmin.x + kw, kmin.y + kh);
    char kid[16];
    std::snprintf(kid, sizeof kid, "##n%d", i);
    ImGui::SetCursorScreenPos(kmin);
    const bool clicked = ImGui::InvisibleButton(kid, ImVec2(kw, kh));
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    if (hovered) dl->AddRectFilled(kmin, kmax, kit::colour(0xffffff, 0.05f));
    const int state = graphicKeyState(st, id, i);
    drawSlotKey(kmin, kmax, state, hovered, held);
    const uint32_t nc = state == 1 ? 0x22262c : state == 2 ? 0xffffff : state == 4 ? 0x9aa1ab : 0x6f7682;
    const std::string label = std::to_string(i + 1);
    const ImVec2 ls = measure(f12, label);
    kit::textAt(f12, ImVec2(std::floor(kmin.x + (kw - ls.x) / 2), std::floor(kmin.y + (kh - ls.y) / 2)), nc, label);
    if (hovered) {
      // gfxSlots[i] is read for state 4 alone, which graphicKeyState returns just for an index
      // inside the list. The click is handled after this, so the list has not changed since.
      const std::string tip =
          state == 2   ? tr("Its GFX slot \xc2\xb7 click: off air")
          : state == 1 ? tr("Its GFX slot \xc2\xb7 click: on air")
          : state == 4 ? tr("Slot taken by ") + "\"" + st.gfxSlots[static_cast<size_t>(i)].name + "\"" +
                             tr(" \xc2\xb7 click: give it to this graphic")
                       : tr("GFX slot: click to put this graphic here");
      ImGui::SetTooltip("%s", tip.c_str());
    }
    // The click is passed on with the number counted from 1, whatever the key's state, and a text
    // that comes back becomes a notice.
    if (clicked) notice(st, st.setGraphicSlot(id, i + 1), 1);
  }
}

}  // namespace

void graphicCard(AppState& st, const json& g, ImVec2 p, const CardSources* sources) {
  const std::string id = jsonStr(g, "id");
  const int slot = st.gfxSlotOf(id);
  const bool onAir = st.isGraphicOnAir(id);
  // On air excludes Preview, so a graphic that is both gets the on-air colours throughout the
  // card.
  const bool onPreview = !onAir && st.previewGfx == id;
  std::string name = jsonStr(g, "name");
  if (name.empty()) name = "Graphic";
  const CardMetrics m = cardMetrics();
  const float Wp = m.pictureWidth, Ws = m.stripWidth, Hp = m.pictureHeight, Hc = m.height, Wo = m.outerWidth;
  // The buttons of each card have the same names; the graphic's id keeps them apart. Each way out
  // of this function needs its own PopID.
  ImGui::PushID(("gfx:" + id).c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string tag = slot > 0 ? std::to_string(slot) : "\xe2\x80\x93";

  const auto folded = g.is_object() ? g.find("minimized") : g.end();
  // The card is folded if "minimized" is a real true; a missing key or a value of another type
  // draws it in full.
  if (g.is_object() && folded != g.end() && folded->is_boolean() && folded->get<bool>()) {
    const uint32_t fill = onAir ? tokens.pgm : onPreview ? tokens.primary : slot > 0 ? tokens.warn : tokens.panel2;
    // The first callback puts the graphic on Preview and the second unfolds the card, which is
    // drawn in full from the next frame on.
    miniCard("##mini", p, Hc, tag, name, fill, onAir || onPreview || slot > 0, [&] { st.previewGfx = id; },
             [&] { setGraphicMinimized(st, id, false); });
    ImGui::PopID();
    return;
  }
  dl->AddRectFilled(p, add(p, ImVec2(Wp, Hc)), kit::colour(tokens.panel));
  // A right-click on the name row folds the card. This comes before the row's own button exists,
  // so it tests the mouse against the rectangle and not an item.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
      ImGui::IsMouseHoveringRect(p, add(p, ImVec2(Wp, u(22))))) {
    setGraphicMinimized(st, id, true);
    ImGui::PopID();
    // The setup was just written to and `g` may be an element of it, so the rest of the card is
    // left out for this frame.
    return;
  }
  const GfxCard card{st, g, id, slot, onAir, onPreview, name, p, Wp, Ws, Hp, Hc, dl, tag};
  drawGfxCardHeader(card);
  drawGfxCardPicture(card, sources);
  drawGfxCardFooter(card);
  drawGfxCardSlotKeys(card);
  // Drawn last so it lies over the card's parts. On air or on Preview the frame runs one pixel
  // outside the card's outer width; otherwise a thin line goes round the picture's width and
  // leaves out the slot keys.
  if (onAir || onPreview)
    dl->AddRect(ImVec2(p.x - 1, p.y - 1), ImVec2(p.x + Wo + 1, p.y + Hc + 1), kit::colour(onAir ? tokens.pgm : tokens.primary),
                0, 0, u(2));
  else
    dl->AddRect(p, add(p, ImVec2(Wp, Hc)), kit::colour(tokens.line));
  ImGui::PopID();
}

}  // namespace tavonel::ui
