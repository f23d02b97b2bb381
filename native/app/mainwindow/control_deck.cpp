/*
 * Draws the lower part of the switcher board and turns presses and drags on it into changes of the
 * application state. Positions are in board units, with the deck filling 0 to 1712 across and 740
 * to 1072 down; the BoardFrame converts them to screen pixels. Controls are invisible ImGui
 * buttons with hand-drawn shapes, and most write their result straight into AppState, from which
 * the next frame lights the keys and places the handles. What a drag must remember between frames,
 * the grab values, lives in the caller's DeckMemory. Small pure functions convert between pointer,
 * handle and value, so drawing and dragging share one scale.
 */
#include "app/mainwindow/control_deck.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/mainwindow/view_draw.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/session/app_state.h"
#include "app/session/session_doc.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

namespace {

using kit::tokens;

// The face colours of a key at its top, at 20 %, at 60 % and at its bottom, with the label's
// colour and the glow around it. The halo is signed and wide so that -1 can stand beside a colour.
struct KeyLook {
  uint32_t top, at20, at60, bottom, text;
  int64_t halo;  // -1: none
};
// Indexed by the kind given to consoleKey: 0 grey and unlit, 1 red for what is on air, 2 green for
// the previewed input and the chosen transition type, 3 amber for a lit OVL key and the chosen
// rate.
constexpr KeyLook kLooks[4] = {
    {0xfdfdfd, 0xe6e6e6, 0xd1d1d1, 0xb6b6b6, 0x2a2a2a, -1},
    {0xff9a8c, 0xff4433, 0xe8190d, 0xb20d05, 0x3d0703, 0xff2814},
    {0xc6ffae, 0x5ff23e, 0x2fd61c, 0x18a10c, 0x0d3a06, 0x3cf028},
    {0xfff3cf, 0xf8db8e, 0xefc56a, 0xcf9f43, 0x4a3208, 0xffbe46},
};

struct TypeKey {
  const char* id;
  const char* text;
};
// The id is what the transition functions work with, the text what the key shows; the two differ,
// as with "slide" under DVE.
constexpr TypeKey kTypes[4] = {{"fade", "MIX"}, {"dip", "DIP"}, {"wipe", "WIPE"}, {"slide", "DVE"}};
struct RateKey {
  int ms;
  const char* text;
};
// The time is compared exactly, so a transition time other than these four leaves all the rate
// keys unlit.
constexpr RateKey kRates[4] = {{500, "0.5s"}, {1000, "1s"}, {1500, "1.5s"}, {2000, "2s"}};

namespace units = kit::units;
using view_draw::dl;
using view_draw::text;

// ImGui takes the corner colours clockwise from the upper left. These rectangles cannot have
// rounded corners.
void vGradient(ImVec2 a, ImVec2 b, ImU32 top, ImU32 bottom) { dl()->AddRectFilledMultiColor(a, b, top, top, bottom, bottom); }
void hGradient(ImVec2 a, ImVec2 b, ImU32 left, ImU32 right) { dl()->AddRectFilledMultiColor(a, b, left, right, right, left); }

// Here y counts from the deck's top edge: 14 with a height of 304 covers 754 to 1058 on the board.
// Most other drawing in the deck uses full board positions.
void deckPanel(const BoardFrame& B, float x, float y, float w, float h) {
  dl()->AddRectFilled(B.at(x, 740 + y), B.at(x + w, 740 + y + h), kit::colour(tokens.panel), 8 * B.k);
}

// Centres the captions in a column 60 wide beside a row of keys 56 high. Two lines of 9 with a gap
// of 4 start 17 below y, and the second starts 13 further down; without a title the single line
// starts at 23.5 and titleColour is not used.
void rowHeader(const BoardFrame& B, float x, float y, const char* title, const char* label, uint32_t titleColour) {
  ImFont* f = kit::fonts().interSemiBold9;
  const float s = 9 * B.k;
  const std::string l = tr(label);
  const ImVec2 ls = units::measure(f, s, l);
  if (title) {
    const std::string t = tr(title);
    const ImVec2 ts = units::measure(f, s, t);
    const float top = y + (56 - (9 + 4 + 9)) / 2.0f;
    text(f, s, ImVec2(B.at(x, 0).x + (60 * B.k - ts.x) / 2, B.at(0, top).y), kit::colour(titleColour), t);
    text(f, s, ImVec2(B.at(x, 0).x + (60 * B.k - ls.x) / 2, B.at(0, top + 13).y), kit::colour(tokens.textDim), l);
  } else {
    text(f, s, ImVec2(B.at(x, 0).x + (60 * B.k - ls.x) / 2, B.at(0, y + (56 - 9) / 2.0f).y), kit::colour(tokens.textDim), l);
  }
}

// Scale texts of the meter and fader.
void smallText(const BoardFrame& B, float x, float y, float size, uint32_t rgb, const char* s) {
  text(kit::fonts().interRegular11, size * B.k, B.at(x, y), kit::colour(rgb), s);
}

void busRows(AppState& app, const BoardFrame& B) {
  for (int row = 0; row < 2; ++row) {
    const float y = row == 0 ? 794 : 936;
    for (int i = 0; i < 10; ++i) {
      const int n = i + 1;
      // A negative index means that the slot has no input; its key is then dimmed and disabled,
      // but still shows a tooltip with the slot's number.
      const int32_t j = app.inputForSlot(n);
      const bool valid = j >= 0;
      int kind = 0;
      if (valid && row == 0 && j == app.programIndex) kind = 1;
      if (valid && row == 1 && j == app.previewIndex) kind = 2;
      std::string tip;
      if (!valid) tip = tr("Slot ") + std::to_string(n);
      else tip = app.inputs[static_cast<size_t>(j)].name;
      // The deck's ID ranges do not meet: 1 to 10 and 101 to 110 here, then 1001, 2000, 3000 and
      // 4000 upwards for the other groups.
      ImGui::PushID(row * 100 + n);
      const bool pressed = consoleKey("##bus", B, ImVec2(46 + 92.0f * static_cast<float>(i), y), ImVec2(86, 82),
                                      std::to_string(n), kind, valid, kit::fonts().interSemiBold16, 17,
                                      tip.empty() ? nullptr : tip.c_str());
      ImGui::PopID();
      if (pressed && valid) {
        // Both rows load the input into the preview. The upper row also asks for a cut and leaves
        // programIndex alone, so its red light follows once that index changes. Clearing
        // previewGfx also lets the T-bar move, which it refuses while a graphic is in preview.
        app.previewIndex = j;
        app.previewGfx.clear();
        if (row == 0) app.cutRequested = true;
      }
    }
  }
}

void tbar(AppState& app, const BoardFrame& B, float& tbarGrab) {
  const double p = std::clamp(app.tbarPosition, 0.0, 1.0);
  // hy is the handle's top and c its middle: 774 and 806 at position 0, 974 and 1006 at position
  // 1.
  const float hy = tbarHandleTop(p), c = hy + 32;
  // While the bar stands between its ends, the bright marks run down 15 units in half a second.
  // That is the distance between two marks, so the jump back to 0 cannot be seen.
  const float o = p > 0 && p < 1 ? 15 * static_cast<float>(std::fmod(2 * ImGui::GetTime(), 1.0)) : 0;
  for (float x : {1007.0f, 1063.0f}) {
    for (float t = 30; t < 274; t += 15) {
      dl()->AddRectFilled(B.at(x, 754 + t), B.at(x + 24, 754 + t + 2), kit::colour(0x5b5b5b, 0.45f));
      // Bright marks appear only from the handle's middle downwards, the way still to go, and stop
      // at the end of the scale. At position 0.5 with no offset the first is at t = 165.
      if (c - 754 <= t + o && t + o < 274)
        dl()->AddRectFilled(B.at(x, 754 + t + o), B.at(x + 24, 754 + t + o + 2), kit::colour(0xe0e0e0, 0.95f));
    }
  }
  for (float x : {1007.0f, 1059.0f}) {
    dl()->AddRectFilled(B.at(x, c - 3), B.at(x + 28, c + 3), kit::colour(0xffffff, 0.12f));
    dl()->AddRectFilled(B.at(x, c - 1), B.at(x + 28, c + 1), kit::colour(0xf3f3f3));
  }
  dl()->AddRectFilled(B.at(1041, 776), B.at(1053, c), kit::colour(tokens.primary), 6 * B.k, ImDrawFlags_RoundCornersTop);
  dl()->AddRectFilled(B.at(1041, c), B.at(1053, 1036), kit::colour(tokens.pgm), 6 * B.k, ImDrawFlags_RoundCornersBottom);
  dl()->AddRect(B.at(1041, 776), B.at(1053, 1036), IM_COL32(0, 0, 0, 115), 6 * B.k, 0, 1);

  // The bar needs a valid preview input and no graphic in preview; otherwise the handle is
  // disabled.
  const bool canMove = app.previewIndex >= 0 && app.previewIndex < static_cast<int32_t>(app.inputs.size()) &&
                       app.previewGfx.empty();
  ImGui::SetCursorScreenPos(B.at(1027, hy));
  ImGui::BeginDisabled(!canMove);
  ImGui::InvisibleButton("##swtbar", B.size(40, 64));
  ImGui::EndDisabled();
  // Remembers how far below the handle's top it was taken, in board units, so the handle does not
  // jump to the pointer.
  if (ImGui::IsItemActivated()) tbarGrab = (ImGui::GetIO().MousePos.y - B.at(0, hy).y) / B.k;
  if (ImGui::IsItemActive()) {
    app.tbarPosition = tbarFromPointer((ImGui::GetIO().MousePos.y - B.oy) / B.k, tbarGrab);
    // Set in each frame the handle is held, even when the pointer rests. The release below is
    // reported for one frame, and the position is left where it was let go.
    app.tbarMoved = true;
  }
  if (ImGui::IsItemDeactivated()) app.tbarReleased = true;
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

  // Uses the position read at the top of the function, so a drag shows one frame later.
  const ImVec2 h0 = B.at(1027, hy), h1 = B.at(1067, hy + 64);
  dl()->AddRectFilled(B.at(1027, hy + 7), B.at(1067, hy + 64 + 7), IM_COL32(0, 0, 0, 178), 8 * B.k);
  const float w = h1.x - h0.x;
  // Four gradients side by side, each starting in the shade where the last one ended, make the
  // handle look round.
  const float stops[5] = {0, 0.28f, 0.5f, 0.72f, 1};
  const uint32_t shades[5] = {0x0b0b0b, 0x363636, 0x4b4b4b, 0x2a2a2a, 0x090909};
  for (int s = 0; s < 4; ++s)
    hGradient(ImVec2(h0.x + w * stops[s], h0.y), ImVec2(h0.x + w * stops[s + 1], h1.y), kit::colour(shades[s]), kit::colour(shades[s + 1]));
  dl()->AddRect(h0, h1, IM_COL32(0, 0, 0, 255), 8 * B.k, 0, 1);
  vGradient(B.at(1027 + 6, hy + 7), B.at(1027 + 34, hy + 25), kit::colour(0xffffff, 0.2f), kit::colour(0xffffff, 0));
}

void overlayKeys(AppState& app, const BoardFrame& B) {
  rowHeader(B, 1123, 766, "OVERLAYS", "ON AIR", tokens.pgm);
  rowHeader(B, 1123, 834, nullptr, "OVERLAY", tokens.textDim);
  for (int n = 1; n <= 4; ++n) {
    int32_t item = -1;
    // The search runs to the end, so if two entries name the same slot the later one counts. An
    // entry without a name is treated as unassigned.
    for (size_t i = 0; i < app.gfxSlots.size(); ++i)
      if (app.gfxSlots[i].slot == n) item = static_cast<int32_t>(i);
    const bool assigned = item >= 0 && !app.gfxSlots[static_cast<size_t>(item)].name.empty();
    const bool on = assigned && app.gfxSlots[static_cast<size_t>(item)].onAir;
    const std::string name = assigned ? app.gfxSlots[static_cast<size_t>(item)].name : "";
    const std::string head = tr("Overlay ") + std::to_string(n);
    const std::string tip1 = assigned ? head + ": " + name + " \xe2\x80\x94 " + tr(on ? "take off air" : "put on air")
                                      : head + tr(": nothing assigned");
    const std::string tip2 = assigned ? head + ": " + name : tip1;
    ImGui::PushID(1000 + n);
    const float x = 1123 + 65.0f * static_cast<float>(n);
    const bool a = consoleKey("##on", B, ImVec2(x, 766), ImVec2(60, 56), "ON", on ? 1 : 0, assigned,
                              kit::fonts().interSemiBold12, 10.5f, tip1.c_str());
    const bool b = consoleKey("##ovl", B, ImVec2(x, 834), ImVec2(60, 56), "OVL " + std::to_string(n), on ? 3 : 0,
                              assigned, kit::fonts().interSemiBold12, 10.5f, tip2.c_str());
    ImGui::PopID();
    // Either key of a column toggles the same graphic. The call takes the index into gfxSlots, not
    // the slot number.
    if ((a || b) && assigned) app.setGraphicOn(item, !on);
  }
}

void transitionKeys(AppState& app, const BoardFrame& B) {
  rowHeader(B, 1123, 922, "TRANSITIONS", "TYPE", tokens.primary);
  rowHeader(B, 1123, 990, nullptr, "RATE", tokens.textDim);
  // app.fx holds a label, not an id, so it is converted for the comparison and back again when a
  // key is pressed.
  const std::string current = transitionIdFromLabel(app.fx);
  for (int i = 0; i < 4; ++i) {
    const float x = 1123 + 65.0f * static_cast<float>(i + 1);
    const std::string tipType = tr("Transition: ") + kTypes[i].text;
    ImGui::PushID(2000 + i);
    if (consoleKey("##fx", B, ImVec2(x, 922), ImVec2(60, 56), kTypes[i].text, current == kTypes[i].id ? 2 : 0, true,
                   kit::fonts().interSemiBold12, 10.5f, tipType.c_str()))
      app.fx = transitionLabel(kTypes[i].id);
    ImGui::PopID();
    const std::string tipRate = tr("Transition time ") + kRates[i].text;
    ImGui::PushID(3000 + i);
    if (consoleKey("##ms", B, ImVec2(x, 990), ImVec2(60, 56), kRates[i].text, app.fxMs == kRates[i].ms ? 3 : 0, true,
                   kit::fonts().interSemiBold12, 10.5f, tipRate.c_str()))
      app.fxMs = kRates[i].ms;
    ImGui::PopID();
  }
}

void meter(AppState& app, const BoardFrame& B) {
  ImFont* f = kit::fonts().interRegular11;
  const std::string label = tr("Input");
  const ImVec2 ls = units::measure(f, 11 * B.k, label);
  text(f, 11 * B.k, ImVec2(B.at(1465, 0).x + (52 * B.k - ls.x) / 2, B.at(0, 763).y), kit::colour(tokens.textDim), label);
  const char* marks[8] = {"0", "-5", "-10", "-15", "-20", "-30", "-40", "-50"};
  for (int i = 0; i < 8; ++i) smallText(B, 1471, 788 + 244.0f * static_cast<float>(i) / 7, 7.5f, 0x777777, marks[i]);
  const float top = 788, bottom = 1040, H = bottom - top;
  dl()->AddRectFilled(ImVec2(B.at(1497, top).x - 1, B.at(0, top).y - 1), ImVec2(B.at(1503, 0).x + 1, B.at(0, bottom).y + 1),
                      IM_COL32(0, 0, 0, 255));
  // The colours are painted over the full height first, and the part above the level is covered
  // afterwards, so a colour belongs to a height and not to the level.
  vGradient(B.at(1497, top), B.at(1503, top + 0.08f * H), kit::colour(tokens.pgm), kit::colour(tokens.warn));
  vGradient(B.at(1497, top + 0.08f * H), B.at(1503, bottom - 0.7f * H), kit::colour(tokens.warn), kit::colour(tokens.live));
  dl()->AddRectFilled(B.at(1497, bottom - 0.7f * H), B.at(1503, bottom), kit::colour(tokens.live));
  // One bar stands for both channels and follows the louder. At 0.25 the cover reaches from 788 to
  // 977 and leaves the lowest 63 of 252 units lit; at 1 there is no cover.
  const float v = std::clamp(std::max(app.programLevelL, app.programLevelR), 0.0f, 1.0f);
  if (v < 1) dl()->AddRectFilled(B.at(1497, top), B.at(1503, top + (1 - v) * H), kit::colour(tokens.bg2));
}

void fader(AppState& app, const BoardFrame& B, float& faderGrab) {
  const char* marks[5] = {"+20", "+15", "+10", "+5", "0"};
  for (int i = 0; i < 5; ++i) smallText(B, 1537, 768 + 52.5f * static_cast<float>(i), 7.5f, 0x777777, marks[i]);
  dl()->AddRectFilled(B.at(1573, 768), B.at(1578, 1012), kit::colour(0x040404), 2 * B.k);
  float t = faderOffset(app.masterFader);
  ImGui::SetCursorScreenPos(B.at(1561, 754 + t));
  ImGui::InvisibleButton("##swfader", B.size(30, 40));
  // The handle's offset at the press is kept and the whole drag since then is added to it, so
  // rounding does not build up. From 0.5 (offset 114), a drag of 52 units down gives 166, which is
  // 0.25.
  if (ImGui::IsItemActivated()) faderGrab = t;
  if (ImGui::IsItemActive()) {
    t = std::clamp(faderGrab + ImGui::GetMouseDragDelta(0, 0).y / B.k, 10.0f, 218.0f);
    app.masterFader = faderValue(t);
  }
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  // Taken after the drag was applied, so the handle follows the pointer in the same frame.
  const float top = 754 + t;
  dl()->AddRectFilled(B.at(1561, top + 5), B.at(1591, top + 45), IM_COL32(0, 0, 0, 204), 3 * B.k);
  const ImVec2 a = B.at(1561, top), b = B.at(1591, top + 40);
  const float w = b.x - a.x;
  hGradient(a, ImVec2(a.x + 0.45f * w, b.y), kit::colour(0x8d8d8d), kit::colour(0xf2f2f2));
  hGradient(ImVec2(a.x + 0.45f * w, a.y), ImVec2(a.x + 0.6f * w, b.y), kit::colour(0xf2f2f2), kit::colour(0xcfcfcf));
  hGradient(ImVec2(a.x + 0.6f * w, a.y), b, kit::colour(0xcfcfcf), kit::colour(0x7e7e7e));
  for (int g = 0; g <= 35; g += 5)
    dl()->AddRectFilled(B.at(1561, top + static_cast<float>(g)), B.at(1591, top + static_cast<float>(g) + 1), IM_COL32(0, 0, 0, 46));
  dl()->AddRectFilled(B.at(1561, top + 19), B.at(1591, top + 21), kit::colour(0x222222));
  dl()->AddRect(a, b, IM_COL32(0, 0, 0, 255), 3 * B.k, 0, 1);
  dl()->AddRectFilled(B.at(1574, top + 44), B.at(1577, top + 58), kit::colour(tokens.primary), 2 * B.k);
  char value[32];
  // The readout spreads the value over 0 to 20: a fader at 0.5 shows 10.00.
  std::snprintf(value, sizeof value, "%.2f", 20.0 * std::clamp(app.masterFader, 0.0f, 1.0f));
  ImFont* mono = kit::fonts().monoRegular13;
  const ImVec2 vs = units::measure(mono, 12 * B.k, value);
  text(mono, 12 * B.k, ImVec2(B.at(1529, 0).x + (74 * B.k - vs.x) / 2, B.at(0, 1044).y - vs.y), kit::colour(tokens.text), value);
}

void knobs(AppState& app, const BoardFrame& B, float& knobGrab) {
  // The first two inputs with sound get the upper knobs, in input order. The pointers refer into
  // app.inputs and hold only as long as that list is not resized, which nothing in this function
  // does.
  std::vector<Input*> sound;
  for (Input& in : app.inputs)
    if (in.hasAudio && sound.size() < 2) sound.push_back(&in);
  for (int l = 0; l < 3; ++l) {
    const float top = 754 + 104.0f * static_cast<float>(l);
    dl()->AddRectFilled(B.at(1615, top), B.at(1687, top + 96), kit::colour(tokens.panel), 8 * B.k);
    // Null means there is no input for this knob: it is disabled, its needle rests at a fixed
    // angle and a dash replaces the number.
    float* target = nullptr;
    std::string tip;
    // The third knob edits the same masterFader as the fader. That was drawn earlier in the frame,
    // so it shows a turn of this knob one frame later.
    if (l == 2) target = &app.masterFader, tip = tr("Master");
    else if (static_cast<size_t>(l) < sound.size()) target = &sound[static_cast<size_t>(l)]->fader, tip = sound[static_cast<size_t>(l)]->name;
    ImGui::PushID(4000 + l);
    ImGui::SetCursorScreenPos(B.at(1651 - 21, top + 30 - 21));
    ImGui::BeginDisabled(target == nullptr);
    ImGui::InvisibleButton("##knob", B.size(42, 42));
    ImGui::EndDisabled();
    if (target) {
      // The grab is kept as 1 minus the value, the form knobValue expects. One variable serves all
      // three knobs, since ImGui has one active item at a time.
      if (ImGui::IsItemActivated()) knobGrab = 1 - *target;
      if (ImGui::IsItemActive()) *target = knobValue(knobGrab, ImGui::GetMouseDragDelta(0, 0).y / B.k);
      if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ImGui::SetTooltip("%s", tip.c_str());
      }
    }
    ImGui::PopID();
    const float v = target ? std::clamp(*target, 0.0f, 1.0f) : 0;
    mixer_strips::drawKnob(B.at(1651, top + 30), target ? knobAngle(v) : -95, 21 * B.k);
    ImFont* f = kit::fonts().interRegular11;
    text(f, 8 * B.k, B.at(1621, top + 48), kit::colour(0x666666), "0.7");
    const ImVec2 hs = units::measure(f, 8 * B.k, "100");
    text(f, 8 * B.k, ImVec2(B.at(1683, 0).x - hs.x, B.at(0, top + 48).y), kit::colour(0x666666), "100");
    const ImVec2 ms = units::measure(f, 8 * B.k, "ms");
    text(f, 8 * B.k, ImVec2(B.at(1615, 0).x + (72 * B.k - ms.x) / 2, B.at(0, top + 56).y), kit::colour(0x666666), "ms");
    char readout[32];
    // The number runs against the value: 0.7 reads 3.0 and 1 reads 0.0.
    if (target) std::snprintf(readout, sizeof readout, "%.1f", 10.0 * (1 - v));
    else std::snprintf(readout, sizeof readout, "%s", "\xe2\x80\x94");
    ImFont* mono = kit::fonts().monoRegular13;
    const ImVec2 rs = units::measure(mono, 13 * B.k, readout);
    text(mono, 13 * B.k, ImVec2(B.at(1615, 0).x + (72 * B.k - rs.x) / 2, B.at(0, top + 88).y - rs.y), kit::colour(tokens.text),
         readout);
  }
}

}  // namespace

// Undoes tbarHandleTop: a pointer at 900 that holds the handle 26 below its top gives (900 - 754 -
// 20 - 26) / 200 = 0.5. Beyond the ends it stays at 0 or 1.
double tbarFromPointer(float pointerY, float grab) { return std::clamp((pointerY - 754 - 20 - grab) / 200.0, 0.0, 1.0); }
float tbarHandleTop(double position) { return 754 + 20 + 200 * static_cast<float>(std::clamp(position, 0.0, 1.0)); }
// The offset counts from board height 754 and grows downwards: 10 at full, 218 at zero. faderValue
// is its inverse, and both clamp, so the 10 and 208 must stay the same in the two.
float faderOffset(float value) { return 10 + 208 * std::clamp(1 - value, 0.0f, 1.0f); }
float faderValue(float offset) { return 1 - (std::clamp(offset, 10.0f, 218.0f) - 10) / 208; }
// Dragging down raises the value, 200 units for the whole range: from 0.7 (grab 0.3), 20 units
// down give 0.8.
float knobValue(float grab, float drag) { return 1 - std::clamp(grab - drag / 200, 0.0f, 1.0f); }
// Sweeps from -135 at 0 through upright 0 at 0.5 to 135 at 1.
float knobAngle(float value) { return 270 * value - 135; }

// Places the button, draws the key in layers from the glow up to the label, and returns true in
// the frame a press completes on an enabled key. The caller must push an ID of its own, because
// keys of a group share the same id text.
bool consoleKey(const char* id, const BoardFrame& B, ImVec2 pos, ImVec2 size, const std::string& label, int kind,
                bool enabled, ImFont* font, float fontSize, const char* tooltip) {
  const KeyLook& look = kLooks[std::clamp(kind, 0, 3)];
  const float s = B.k, a = enabled ? 1.0f : 0.55f;
  ImGui::SetCursorScreenPos(B.at(pos.x, pos.y));
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::InvisibleButton(id, B.size(size.x, size.y));
  ImGui::EndDisabled();
  // ImGui reports no hover on disabled items by default; the flag keeps the tooltips of empty
  // slots and unassigned overlays working.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool held = ImGui::IsItemActive();
  if (hovered && tooltip && *tooltip) ImGui::SetTooltip("%s", tooltip);
  ImVec2 r0 = B.at(pos.x, pos.y), r1 = B.at(pos.x + size.x, pos.y + size.y);
  // A held key's face sinks by 2 units while the area that takes the click stays put.
  if (held) r0.y += 2 * s, r1.y += 2 * s;
  ImDrawList* d = dl();
  if (look.halo >= 0) {
    // Four faint layers, largest first, overlap towards the key, so the glow is strongest at its
    // edge. They come before the shadow and the rim so as to lie beneath them.
    const float grow[4] = {20, 15, 10, 5}, round[4] = {24, 18, 12, 6};
    for (int i = 0; i < 4; ++i)
      d->AddRectFilled(ImVec2(r0.x - grow[i] * s, r0.y - grow[i] * s), ImVec2(r1.x + grow[i] * s, r1.y + grow[i] * s),
                       kit::colour(static_cast<uint32_t>(look.halo), 0.075f * a), round[i] * s);
  }
  // With the face already 2 lower, the shadow of a held key ends 7 units below its resting place
  // instead of 9, which makes it look pressed.
  d->AddRectFilled(ImVec2(r0.x - 3 * s, r0.y + 3 * s), ImVec2(r1.x + 3 * s, r1.y + (held ? 5 : 9) * s),
                   IM_COL32(0, 0, 0, static_cast<int>(std::lround(0.6f * a * 255))));
  d->AddRectFilled(ImVec2(r0.x - 3 * s, r0.y - 3 * s), ImVec2(r1.x + 3 * s, r1.y + 3 * s), kit::colour(0x0b0b0b, a));
  const float h = r1.y - r0.y, w = r1.x - r0.x;
  // Three bands share their colours where they meet, at 20 % and 60 % of the height, so no seam
  // shows. The shading and gloss after them lie over the face and must follow it.
  vGradient(r0, ImVec2(r1.x, r0.y + 0.2f * h), kit::colour(look.top, a), kit::colour(look.at20, a));
  vGradient(ImVec2(r0.x, r0.y + 0.2f * h), ImVec2(r1.x, r0.y + 0.6f * h), kit::colour(look.at20, a), kit::colour(look.at60, a));
  vGradient(ImVec2(r0.x, r0.y + 0.6f * h), r1, kit::colour(look.at60, a), kit::colour(look.bottom, a));
  vGradient(ImVec2(r0.x, r1.y - 7 * s), r1, IM_COL32(0, 0, 0, 0), IM_COL32(0, 0, 0, static_cast<int>(0.28f * a * 255)));
  vGradient(ImVec2(r0.x + 6 * s, r0.y + 6 * s), ImVec2(r1.x - 6 * s, ((r0.y + 6 * s) + (r1.y - 10 * s)) / 2),
            kit::colour(0xffffff, 0.5f * a), kit::colour(0xffffff, 0.06f * a));
  d->AddRect(r0, r1, IM_COL32(0, 0, 0, static_cast<int>(0.35f * a * 255)), 0, 0, 1);
  const float mid = (r0.x + r1.x) / 2;
  hGradient(ImVec2(r0.x + 0.1f * w, r1.y - 6 * s), ImVec2(mid, r1.y - 3 * s), kit::colour(0xffffff, 0), kit::colour(0xffffff, 0.35f * a));
  hGradient(ImVec2(mid, r1.y - 6 * s), ImVec2(r1.x - 0.1f * w, r1.y - 3 * s), kit::colour(0xffffff, 0.35f * a), kit::colour(0xffffff, 0));
  if (hovered && enabled) d->AddRectFilled(r0, r1, IM_COL32(255, 255, 255, 10));
  const float fs = fontSize * s;
  const ImVec2 ts = units::measure(font, fs, label);
  const ImVec2 tp((r0.x + r1.x - ts.x) / 2, (r0.y + r1.y - ts.y) / 2);
  // A pale copy one unit lower, drawn before the label, makes the text look engraved.
  text(font, fs, ImVec2(tp.x, tp.y + s), kit::colour(0xffffff, 0.6f * a), label);
  text(font, fs, tp, kit::colour(look.text, a), label);
  return pressed && enabled;
}

// All parts paint into one draw list in call order, so the background comes first and a panel
// before its controls; knobs draws its own three panels. The memory must outlive the frame,
// because a grab is recorded only when a drag starts and is read in the frames after it.
void controlDeck(AppState& app, const BoardFrame& B, DeckMemory& memory) {
  dl()->AddRectFilled(B.at(0, 740), B.at(1712, 1072), kit::colour(tokens.bg));
  deckPanel(B, 25, 14, 956, 304);
  busRows(app, B);
  deckPanel(B, 993, 14, 108, 304);
  tbar(app, B, memory.tbarGrab);
  deckPanel(B, 1113, 14, 340, 148);
  overlayKeys(app, B);
  deckPanel(B, 1113, 170, 340, 148);
  transitionKeys(app, B);
  deckPanel(B, 1465, 14, 52, 304);
  meter(app, B);
  deckPanel(B, 1529, 14, 74, 304);
  fader(app, B, memory.faderGrab);
  knobs(app, B, memory.knobGrab);
}

}  // namespace tavonel::ui
