// The Effects section: the effect stack of the look (a list card to add, order, switch and remove
// effects, and a card with the selected effect's parameters and file) and the background blur with
// touch-up ("bgfx" of the settings). The effect chain sends what is written here to the engine.
#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/services/input_controls/input_controls.h"
#include "app/inputsettings/effects_stack.h"
#include "app/inputsettings/sections.h"
#include "app/session/app_state.h"
#include "app/shell/json_read.h"
#include "app/ui/kit/dropdown.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"
#include "app/ui/kit/widgets.h"
#include "app/window/pickers.h"

namespace tavonel::ui {

namespace {

// The combo's entries after its prompt follow this order, so entry n adds kAddOrder[n - 1]. The
// names are the type strings paramCard compares; a new one needs a branch there and the 6 in
// listCard raised.
constexpr const char* kAddOrder[6] = {"blur", "sharpen", "lut", "mask", "vignette", "flip"};

// Draws a dashed frame W wide and 92 units high: 3-unit dashes every 6 units, the last cut at the
// edge. At 98 units wide the dash starting at 96 ends at 98 instead of 99. Lines on the draw list
// take no room in the layout, so the Dummy at the end reserves the area.
void emptyPlaceholder(int icon, const char* message, float W) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float H = u(92);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 dash = kit::colour(0x3a475a);
  for (float x = 0; x < W; x += u(6)) {
    const float e = std::min(x + u(3), W);
    dl->AddLine(ImVec2(p.x + x, p.y + 0.5f), ImVec2(p.x + e, p.y + 0.5f), dash);
    dl->AddLine(ImVec2(p.x + x, p.y + H - 0.5f), ImVec2(p.x + e, p.y + H - 0.5f), dash);
  }
  for (float y = 0; y < H; y += u(6)) {
    const float e = std::min(y + u(3), H);
    dl->AddLine(ImVec2(p.x + 0.5f, p.y + y), ImVec2(p.x + 0.5f, p.y + e), dash);
    dl->AddLine(ImVec2(p.x + W - 0.5f, p.y + y), ImVec2(p.x + W - 0.5f, p.y + e), dash);
  }
  kit::drawIcon(icon, ImVec2(p.x + W / 2, p.y + u(34)), u(18), kit::tokens.textFaint, 0.7f);
  ImFont* f = kit::fonts().interRegular12;
  kit::textAt(f, ImVec2(p.x + (W - kit::units::textWidth(f, message)) / 2, p.y + u(50)), kit::tokens.textFaint, message);
  ImGui::Dummy(ImVec2(W, H));
}

// BeginDisabled and EndDisabled hang on the same flag and have to stay paired. The invisible
// button takes the click; the look is drawn by hand after it from the enabled and hover states.
bool moveEffectButton(const char* id, int icon, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(u(24), u(24)));
  const bool hovered = enabled && ImGui::IsItemHovered();
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(p, ImVec2(p.x + u(24), p.y + u(24)), kit::colour(kit::tokens.raise));
  kit::drawIcon(icon, ImVec2(p.x + u(12), p.y + u(12)), u(15),
                !enabled ? 0x3a475a : hovered ? kit::tokens.text : kit::tokens.textFaint);
  return clicked && enabled;
}

// remove is just set here, not acted on: listCard erases after its loop, because taking an element
// out while rows are being drawn would shift the ones still to come. Selecting a row changes the
// id in memory; the index that paramCard uses follows at the next syncEffectSelection.
void effectRow(SecCtx& s, json& effect, int i, float W, int& remove) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x0 = p.x, y = p.y, H = u(34);
  // The rows share the ids "##row", "##on" and "##del"; the pushed index keeps them apart.
  ImGui::PushID(i);
  const bool selected = jsonStr(effect, "id") == s.memory.selectedEffectId;
  const bool on = effectOn(effect);
  // The row's controls drawn over it take their own clicks.
  const bool rowClicked = ImGui::InvisibleButton("##row", ImVec2(std::max(W - u(98), 1.0f), H));
  // Lets the toggle, which lies inside the row's button, take the mouse. The button stops 98 units
  // before the right edge, so the remove button, 30 units from that edge, is outside it.
  ImGui::SetItemAllowOverlap();
  if (rowClicked) s.memory.selectedEffectId = jsonStr(effect, "id");
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(x0 + W, y + H);
  dl->AddRectFilled(p, b, kit::colour(kit::tokens.panel2));
  if (selected) dl->AddRectFilled(p, b, kit::colour(kit::tokens.primary, 0.08f));
  if (selected || hovered) dl->AddRect(p, b, kit::colour(selected ? kit::tokens.primary : kit::tokens.textFaint));
  kit::drawIcon(23, ImVec2(x0 + u(9), y + u(17)), u(12), kit::tokens.textFaint);
  ImGui::SetCursorScreenPos(ImVec2(x0 + u(24), y + u(7)));
  bool shown = on;
  if (kit::toggle("##on", &shown, true)) {
    effect["on"] = shown;
    s.changed();
  }
  ImFont* small = kit::fonts().interRegular11;
  const std::string number = std::to_string(i + 1);
  // Centres the number in a 14-unit column starting at 70: a number 6 units wide is drawn at 74.
  kit::textAt(small, ImVec2(x0 + u(70) + (u(14) - kit::units::textWidth(small, number)) / 2,
                            y + (H - kit::units::fontSize(small)) / 2), kit::tokens.textFaint, number);
  ImFont* tf = kit::fonts().interSemiBold12;
  const char* title = effectTitle(jsonStr(effect, "type"));
  const float ty = y + (H - kit::units::fontSize(tf)) / 2;
  kit::textAt(tf, ImVec2(x0 + u(92), ty), on ? kit::tokens.text : kit::tokens.textFaint, title);
  if (!on)
    dl->AddLine(ImVec2(x0 + u(92), y + u(17)), ImVec2(x0 + u(92) + kit::units::textWidth(tf, title), y + u(17)),
                kit::colour(kit::tokens.textFaint));
  const std::string summary = effectSummary(effect);
  if (!summary.empty())
    kit::textAt(small, ImVec2(x0 + W - u(38) - kit::units::textWidth(small, summary), y + (H - kit::units::fontSize(small)) / 2),
                kit::tokens.textDim, summary);
  const ImVec2 d0(x0 + W - u(30), y + u(4));
  ImGui::SetCursorScreenPos(d0);
  if (ImGui::InvisibleButton("##del", ImVec2(u(26), u(26)))) remove = i;
  const bool delHovered = ImGui::IsItemHovered();
  if (delHovered) {
    dl->AddRectFilled(d0, ImVec2(d0.x + u(26), d0.y + u(26)), kit::colour(kit::tokens.pgm, 0.15f));
    ImGui::SetTooltip("%s", "Remove effect");
  }
  kit::drawIcon(9, ImVec2(d0.x + u(13), d0.y + u(13)), u(12), delHovered ? kit::tokens.pgm : kit::tokens.textFaint);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, y + H));
}

// selected is an index into effects, while the id in memory is what lasts between frames. After an
// add, move or removal the index is worked out anew from the id, so paramCard, which is handed the
// same variable, does not get a stale position.
void listCard(SecCtx& s, json& effects, int& selected, float W) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  std::vector<std::string> choices{"+  Add effect"};
  for (const char* t : kAddOrder) choices.emplace_back(effectTitle(t));
  // Starts at 0, the prompt, on every frame, so the combo falls back to "+  Add effect" after a
  // choice.
  int index = 0;
  if (kit::combo("##add", choices, &index, W - u(56)) && index > 0 && index <= 6) {
    addEffect(s.memory.selectedEffectId, effects, kAddOrder[index - 1]);
    selected = syncEffectSelection(s.memory.selectedEffectId, effects);
    s.changed();
  }
  const float bx = row.x + W - u(56) + u(4);
  ImGui::SetCursorScreenPos(ImVec2(bx, row.y + u(4)));
  if (moveEffectButton("##up", 69, selected > 0)) {
    moveSelectedEffect(s.memory.selectedEffectId, effects, -1);
    selected = syncEffectSelection(s.memory.selectedEffectId, effects);
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(bx + u(24 + 4), row.y + u(4)));
  // The cast to int comes before the - 1, since size() is unsigned and 0 - 1 would wrap to a huge
  // number. With three effects the button is on for index 0 and 1 and off for 2; a negative index
  // turns both move buttons off.
  if (moveEffectButton("##down", 70, selected >= 0 && selected < static_cast<int>(effects.size()) - 1)) {
    moveSelectedEffect(s.memory.selectedEffectId, effects, +1);
    selected = syncEffectSelection(s.memory.selectedEffectId, effects);
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + u(32)));
  vspace(8);
  if (effects.empty()) {
    emptyPlaceholder(52, "No effects yet. Add one with +", W);
    return;
  }
  int remove = -1;
  bool first = true;
  for (size_t i = 0; i < effects.size(); ++i) {
    // An element that is not an effect object (a project written by hand) has no row.
    if (!effects[i].is_object()) continue;
    if (!first) vspace(4);
    first = false;
    effectRow(s, effects[i], static_cast<int>(i), W, remove);
  }
  ImGui::Dummy(ImVec2(W, 0));
  if (remove >= 0) {
    removeEffect(s.memory.selectedEffectId, effects, remove);
    selected = syncEffectSelection(s.memory.selectedEffectId, effects);
    s.changed();
  }
}

void fileRow(SecCtx& s, json& effect, bool isLut) {
  const char* member = isLut ? "lut" : "mask";
  const bool loaded = effect.contains(member) && effect[member].is_object();
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const char* text = isLut ? (loaded ? "Replace .cube\xe2\x80\xa6" : "Load .cube\xe2\x80\xa6")
                           : (loaded ? "Replace mask\xe2\x80\xa6" : "Load mask\xe2\x80\xa6");
  // The request and the pick are two separate calls, joined by a key of input and effect id: input
  // "in3" and effect "e1" give "isfx:in3:e1". Asking under this key keeps a file picked for one
  // effect from landing in another.
  const std::string key = "isfx:" + s.input.id + ":" + jsonStr(effect, "id");
  if (chipButton("##load", isLut ? 8 : 21, text, false, false, 28, true)) {
    if (isLut) platform::requestOpenFiles(key, "Choose a 3D LUT", {{"3D LUT (.cube)", "*.cube"}});
    else platform::requestOpenFiles(key, "Choose a mask picture", {{"Pictures", "*.png;*.webp;*.jpg;*.jpeg"}});
  }
  std::vector<std::string> paths;
  // An empty pick or a file that fails to load reports no change; of several paths the first is
  // used.
  if (platform::takePickedFiles(key, &paths) && !paths.empty() &&
      loadEffectFile(s.ctx.app, effect, isLut, paths.front()))
    s.changed();
  const float x = row.x + chipButtonWidth(text, true) + u(6);
  ImFont* f = kit::fonts().interRegular12;
  // Looked up again instead of using loaded, as the load just above may have set the member.
  const std::string name = effect.contains(member) && effect[member].is_object() ? jsonStr(effect[member], "name") : "No file";
  kit::textAt(f, ImVec2(x, row.y + (u(28) - kit::units::fontSize(f)) / 2), kit::tokens.textDim, name);
  ImGui::SetCursorScreenPos(ImVec2(row.x, row.y));
  ImGui::Dummy(ImVec2(1, u(28)));
  vspace(8);
}

void paramCard(SecCtx& s, json& effects, int selected, float W) {
  // The list may be empty, hold elements that are not effects or have no selection, so index and
  // element are checked before e is bound.
  if (selected < 0 || selected >= static_cast<int>(effects.size()) || !effects[static_cast<size_t>(selected)].is_object()) {
    emptyPlaceholder(32, "Select an effect to edit it", W);
    return;
  }
  json& e = effects[static_cast<size_t>(selected)];
  const std::string type = jsonStr(e, "type");
  ImFont* tf = kit::fonts().interSemiBold11;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  spacedCaps(tf, p, effectTitle(type), kit::tokens.textDim, 1.0f);
  ImGui::Dummy(ImVec2(W, std::round(1.4f * kit::fontPx(tf))));
  vspace(8);
  // A missing flag reads as false, and the key is written on a click, so merely showing the card
  // adds no flag to the effect.
  auto flag = [&](const char* id, const char* label, const char* key) {
    bool v = jsonBool(e, key, false);
    if (toggleRow(id, label, &v, W, true)) {
      e[key] = v;
      s.changed();
    }
  };
  if (type == "blur") {
    if (jsonWheel("##radius", "Radius", e, "radius", 0, 100, 1, 8, "lum")) s.changed();
  } else if (type == "sharpen") {
    if (jsonWheel("##amount", "Amount", e, "amount", 0, 100, 1, 50, "cont")) s.changed();
  } else if (type == "vignette") {
    wheelStack(s, e, {{"##amount", "Amount", "amount", 0, 100, 1, 50, "shad"},
                      {"##size", "Size", "size", 0, 100, 1, 60, "lum"},
                      {"##soft", "Softness", "soft", 0, 100, 1, 40, "pivot"}});
  } else if (type == "flip") {
    flag("##h", "Flip horizontally", "h");
    vspace(8);
    flag("##v", "Flip vertically", "v");
  } else if (type == "lut") {
    fileRow(s, e, true);
    if (jsonWheel("##mix", "Mix", e, "mix", 0, 100, 1, 100, "lum")) s.changed();
  } else if (type == "mask") {
    fileRow(s, e, false);
    flag("##inv", "Invert mask", "invert");
    vspace(8);
    wrappedText("White shows the picture, black hides it; the image is stretched over the frame.", W, false);
  }
}

void backgroundCard(SecCtx& s, json& bg, float W) {
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float x = rowLabelFit("Background", W);
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  std::string blur = jsonStringOr(bg, "blur", "off");
  if (tilePicker("##bg", {{"off", "Sharp"}, {"light", "Soft blur"}, {"strong", "Strong blur"}}, blur, drawTilePreview)) {
    bg["blur"] = blur;
    s.changed();
  }
  ImGui::SetCursorScreenPos(ImVec2(row.x, ImGui::GetItemRectMax().y));
  ImGui::Dummy(ImVec2(W, 0));
  vspace(8);
  if (jsonWheel("##touch", "Touch-up", bg, "touch", 0, 100, 1, 0, "lum", " %")) s.changed();
  vspace(8);
  // The reason changes the text alone: the tiles and the Touch-up wheel above stay usable and
  // still write their values.
  if (!s.memory.backgroundUnavailable.empty()) {
    wrappedText("Background blur is not available: " + s.memory.backgroundUnavailable + ".", W, false);
    return;
  }
  wrappedText("Finds the person on this PC (MediaPipe, nothing is sent anywhere), about 15 times a second. Works best "
              "with one or two people in front of a plain or busy background. Uses some extra processor time per input.",
              W, false);
}

}  // namespace

float effectsSection(SecCtx& s) {
  std::vector<SectionCard> cards;
  if (s.tab == "background") {
    json& bg = s.settings["bgfx"];
    // settings["bgfx"] creates a null member when there is none; the check turns that, or any
    // other non-object, into the defaults. s.changed() is not called, so opening the tab is not
    // reported as an edit.
    if (!bg.is_object()) bg = {{"blur", "off"}, {"touch", 0}};
    cards.push_back({"Background blur and touch-up", 280, 1, [&](float w) { backgroundCard(s, bg, w); }, false});
    return layoutCards(s.origin, s.width, cards);
  }
  json& effects = s.look["effects"];
  if (!effects.is_array()) effects = json::array();
  // Both cards hold this one variable by reference, so an index changed by the list card is what
  // the parameter card reads if it is drawn after it. The cards have to be drawn before this
  // function returns, as the variable ends with it.
  int selected = syncEffectSelection(s.memory.selectedEffectId, effects);
  cards.push_back({nullptr, 340, 1, [&](float w) { listCard(s, effects, selected, w); }, false});
  cards.push_back({nullptr, 280, 1, [&](float w) { paramCard(s, effects, selected, w); }, false});
  return layoutCards(s.origin, s.width, cards);
}

}  // namespace tavonel::ui
