// The Colour Key section: a chroma key taking its colour from presets or a picker, and a luma key for
// titles on black, both in the look's "key" group that the effect chain turns into the engine's key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "app/services/effects/effects.h"
#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/key.h"
#include "app/inputsettings/look.h"
#include "app/inputsettings/sections.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui {

// Callers can pass a stored colour as it is: text of the wrong shape still gives something to draw
// instead of failing.
uint32_t keyColourValue(const std::string& text) { return kit::hexColour(text, 0x00b140); }

std::string colourText(float r, float g, float b) {
  // Adding 0.5 before the cast turns truncation into rounding: 0.5 gives 127.5 + 0.5 = 128,
  // written as 80.
  auto byte = [](float f) { return static_cast<uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f); };
  // Exactly '#', six digits and the terminator. The clamp keeps each channel within two digits,
  // and %06x pads, so black comes out as "#000000".
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", (byte(r) << 16) | (byte(g) << 8) | byte(b));
  return text;
}

// The colour picker passes remember as true. The preset chips pass false, so clicking Green or
// Blue leaves the "Last used" chip's colour alone.
void chooseKeyColour(json& key, const std::string& colour, bool remember) {
  key["color"] = colour;
  if (remember) key["last"] = colour;
  key["on"] = true;
}

// One invisible button covers the whole row, and everything visible is painted over it afterwards.
// The id is pushed as a scope because all rows share the button name "##row"; two rows with the
// same id in one window would clash.
bool switchRow(const char* id, const char* label, bool* value, float width) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, u(32)));
  ImGui::PopID();
  // Flipped before anything is drawn, so the outline and the switch show the new state in the same
  // frame as the click.
  if (clicked) *value = !*value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + width, p.y + u(32));
  const float alpha = ImGui::GetStyle().Alpha;
  dl->AddRectFilled(p, q, kit::colour(kit::tokens.panel2, alpha));
  if (*value) dl->AddRect(p, q, kit::colour(kit::tokens.primary, alpha));
  // The small switch is drawn over the row; the row's own button takes every click.
  ImGui::SetCursorScreenPos(ImVec2(p.x + u(10), p.y + u(6)));
  // The switch gets a copy, so the caller's value changes in one place, the row's click above.
  bool shown = *value;
  ImGui::BeginDisabled();
  // Disabling normally fades a widget. A disabled alpha of 1 keeps the switch at full strength,
  // since it is disabled here just to stop it taking input.
  ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
  kit::toggle((std::string(id) + "sw").c_str(), &shown, true);
  ImGui::PopStyleVar();
  ImGui::EndDisabled();
  ImFont* f = kit::fonts().interSemiBold13;
  kit::textAt(f, ImVec2(p.x + u(10 + 38 + 8), p.y + (u(32) - kit::units::fontSize(f)) / 2), kit::tokens.text, label,
              alpha);
  // Drawing the switch moved the layout cursor. Going back and reserving the full row again makes
  // whatever follows start below the row and not below the switch.
  ImGui::SetCursorScreenPos(p);
  ImGui::Dummy(ImVec2(width, u(32)));
  return clicked;
}

// The text in `colour` is the state that counts: while the popup is open it is parsed afresh each
// frame and written back when the picker moves. Text that does not parse therefore opens the
// picker on the default green, and stays as it was until the user changes something.
bool colourPickButton(const char* id, std::string& colour, float size) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const std::string popup = std::string(id) + "pop";
  if (ImGui::InvisibleButton(id, ImVec2(u(size), u(size)))) ImGui::OpenPopup(popup.c_str());
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRect(p, ImVec2(p.x + u(size), p.y + u(size)), kit::colour(hovered ? kit::tokens.textFaint : 0x3a475a));
  kit::drawIcon(51, ImVec2(p.x + u(size) / 2, p.y + u(size) / 2), u(13), hovered ? kit::tokens.text : kit::tokens.textDim);
  if (hovered) ImGui::SetTooltip("%s", "Choose a colour");
  bool changed = false;
  if (ImGui::BeginPopup(popup.c_str())) {
    const uint32_t v = keyColourValue(colour);
    float rgb[3] = {static_cast<float>((v >> 16) & 255) / 255, static_cast<float>((v >> 8) & 255) / 255,
                    static_cast<float>(v & 255) / 255};
    if (ImGui::ColorPicker3("##pick", rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview)) {
      colour = colourText(rgb[0], rgb[1], rgb[2]);
      changed = true;
    }
    ImGui::EndPopup();
  }
  return changed;
}

// Maps a click through the crop and returns fractions of the whole source, not pixels. With a
// source 1920 wide and a crop starting at 480 and 960 wide, u = 0.25 gives (480 + 240) / 1920 =
// 0.375. The edges 0 and 1 count as inside. On false, x and y are left unwritten.
bool pickPointInSource(const json& look, double sourceWidth, double sourceHeight, double u, double v, double& x,
                       double& y) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || u < 0 || u > 1 || v < 0 || v > 1) return false;
  const effects::CropRect c = effects::cropRect(look, sourceWidth, sourceHeight);
  if (c.w <= 0 || c.h <= 0) return false;
  x = (c.x + u * c.w) / sourceWidth;
  y = (c.y + v * c.h) / sourceHeight;
  return true;
}

namespace {

// The type test comes first because get<bool> throws on anything else. Indexing adds a null member
// when the key is missing, which does not arise for a group that lookGroup has completed.
bool boolMember(json& g, const char* key) { return g[key].is_boolean() && g[key].get<bool>(); }

// A switch row on one of the key's flags: a click writes the flag and tells the section.
void keySwitch(SecCtx& s, json& key, const char* id, const char* label, const char* flag, float W) {
  bool on = boolMember(key, flag);
  if (switchRow(id, label, &on, W)) {
    key[flag] = on;
    s.changed();
  }
  vspace(8);
}

// The luma key has its own flag, "luma", apart from the chroma key's "on", so either can be set
// without the other. Invert stays editable while the luma key is off.
void lumaKeyCard(SecCtx& s, json& key, float W) {
  keySwitch(s, key, "##luma", "Luma key", "luma", W);
  bool inv = boolMember(key, "lumaInv");
  if (toggleRow("##inv", "Invert (key out bright areas)", &inv, W, true)) {
    key["lumaInv"] = inv;
    s.changed();
  }
  vspace(8);
  wrappedText("Keys out dark areas (or bright ones when inverted), e.g. a title on black.", W, false);
}

// The 40 and 10 repeat what lookGroupDefaults gives "lumaThr" and "lumaSoft"; change both places
// together.
void lumaCard(SecCtx& s, json& key) {
  wheelStack(s, key, {{"##thr", "Threshold", "lumaThr", 0, 255, 1, 40, "lum"},
                      {"##soft", "Softness", "lumaSoft", 0, 255, 1, 10, "shad"}});
}

void presetChips(SecCtx& s, json& key) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const std::string current = key["color"].get<std::string>();
  // "last" is empty until a colour has been taken with remember set, so the third chip starts out
  // faded and disabled. The texts are copies, so writing the key inside the loop does not disturb
  // them.
  const std::string presets[3][2] = {{"Green", "#00b140"}, {"Blue", "#0047bb"}, {"Last used", key["last"].get<std::string>()}};
  ImFont* f = kit::fonts().interSemiBold12;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  float x = row.x;
  for (int i = 0; i < 3; ++i) {
    const std::string& label = presets[i][0];
    const std::string& colour = presets[i][1];
    const ImVec2 size(kit::units::textWidth(f, label) + u(36), u(26));
    const float alpha = colour.empty() ? 0.5f : 1.0f;
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(x, row.y));
    if (colour.empty()) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton("##kp", size);
    const bool hovered = ImGui::IsItemHovered();
    if (colour.empty()) ImGui::EndDisabled();
    ImGui::PopID();
    const ImVec2 a(x, row.y), b(x + size.x, row.y + size.y);
    // Compared as text, not as a colour value, so letter case matters; the presets and colourText
    // both use lower case. Two chips can be outlined at once when the last used colour equals a
    // preset.
    const bool selected = colour == current;
    dl->AddRectFilled(a, b, kit::colour(kit::tokens.panel2, alpha));
    if (selected) dl->AddRect(a, b, kit::colour(kit::tokens.primary));
    const ImVec2 sw(x + u(5), row.y + u(5)), se(sw.x + u(16), sw.y + u(16));
    if (!colour.empty()) dl->AddRectFilled(sw, se, kit::colour(keyColourValue(colour)));
    dl->AddRect(sw, se, IM_COL32(255, 255, 255, static_cast<int>(255 * 0.25f * alpha)));
    kit::textAt(f, ImVec2(x + u(27), row.y + (size.y - kit::units::fontSize(f)) / 2),
                selected ? kit::tokens.primary : hovered ? kit::tokens.text : kit::tokens.textDim, label, alpha);
    if (clicked && !colour.empty()) {
      chooseKeyColour(key, colour, false);
      s.changed();
    }
    x += size.x + u(6);
  }
  // The chips were placed by hand, so the cursor is put back at the left edge under them for the
  // next row.
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(26)));
  ImGui::Dummy(ImVec2(x - row.x, 0));
}

void chromaKeyCard(SecCtx& s, json& key, float W) {
  keySwitch(s, key, "##chroma", "Chroma key", "on", W);
  const ImVec2 row = ImGui::GetCursorScreenPos();
  ImFont* f = kit::fonts().interRegular12;
  kit::textAt(f, ImVec2(row.x, row.y + (u(26) - kit::units::fontSize(f)) / 2), kit::tokens.text, "Key colour",
              ImGui::GetStyle().Alpha);
  const float sx = row.x + kit::units::textWidth(f, "Key colour") + u(9);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 sa(sx, row.y + u(2)), sb(sx + u(22), row.y + u(24));
  dl->AddRectFilled(sa, sb, kit::colour(keyColourValue(key["color"].get<std::string>())));
  dl->AddRect(sa, sb, IM_COL32(255, 255, 255, 64));
  ImGui::SetCursorScreenPos(ImVec2(sb.x + u(7), row.y));
  // A copy is edited, so a picked colour reaches the look through chooseKeyColour, which also
  // switches the key on and remembers it.
  std::string picked = key["color"].get<std::string>();
  if (colourPickButton("##kc", picked, 26)) {
    chooseKeyColour(key, picked, true);
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(sb.x + u(7 + 26 + 7), row.y));
  // This flips window state, not the look, so the section is not told of a change.
  if (chipButton("##pick", 53, "Pick", false, s.memory.pickingFromPreview, 26, true))
    s.memory.pickingFromPreview = !s.memory.pickingFromPreview;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Click the colour on the preview (Esc to stop)");
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(26)));
  ImGui::Dummy(ImVec2(W, 0));
  vspace(8);
  presetChips(s, key);
  vspace(8);
  const ImVec2 aaRow = ImGui::GetCursorScreenPos();
  const float x = rowLabelFit("Anti-aliasing", W);
  static const char* kValues[3] = {"off", "low", "high"};
  const std::string aa = key["aa"].get<std::string>();
  // Any text other than "off" or "high" shows as Low. The stored text is not corrected until the
  // user makes a choice.
  int index = aa == "off" ? 0 : aa == "high" ? 2 : 1;
  ImGui::SetCursorScreenPos(ImVec2(x, aaRow.y + u(1)));
  if (segmentedChoice("##aa", {"Off", "Low", "High"}, index)) {
    key["aa"] = kValues[std::clamp(index, 0, 2)];
    s.changed();
  }
  rowEnd(aaRow, W);
}

// As with the luma values, 40, 15 and 40 match the defaults of "tol", "filter" and "spill" in
// lookGroupDefaults.
void matteCard(SecCtx& s, json& key) {
  wheelStack(s, key, {{"##tol", "Tolerance", "tol", 0, 100, 1, 40, "key"},
                      {"##filter", "Edge softness", "filter", 0, 100, 1, 15, "shad"},
                      {"##spill", "Spill suppression", "spill", 0, 100, 1, 40, "tint"}});
}

}  // namespace

float keySection(SecCtx& s) {
  // Completing the group before the cards are built is what lets them call get<std::string>() on
  // "color", "last" and "aa" without checking; a missing or wrongly typed member would throw
  // there. The cards hold this reference, so the group must not be replaced while they draw.
  json& key = lookGroup(s.look, "key");
  std::vector<SectionCard> cards;
  // Any tab name other than "luma", an empty one included, shows the chroma cards.
  if (s.tab == "luma") {
    cards.push_back({nullptr, 280, 1, [&](float w) { lumaKeyCard(s, key, w); }, false});
    cards.push_back({"Luma", 280, 1, [&](float) { lumaCard(s, key); }, false});
  } else {
    cards.push_back({nullptr, 280, 1, [&](float w) { chromaKeyCard(s, key, w); }, false});
    cards.push_back({"Matte", 280, 1, [&](float) { matteCard(s, key); }, false});
  }
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
