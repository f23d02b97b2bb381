// The shortcuts editor: capture, assignment rules and the drawing of the two lists.
#include "app/settings_pages/shortcuts_editor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>

#include "app/session/app_state.h"
#include "app/ui/kit/kit.h"
#include "app/ui/kit/translation.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui {

using nlohmann::json;

namespace {

// Hands back a copy, so a caller can edit the result without touching the settings; changes reach
// them only through store. Absent settings, or "shortcuts" that is missing or not an object, give
// an empty object.
json bindingsOf(const PageContext& ctx) {
  if (ctx.settings && ctx.settings->is_object()) {
    auto it = ctx.settings->find("shortcuts");
    if (it != ctx.settings->end() && it->is_object()) return *it;
  }
  return json::object();
}

// Replaces the whole "shortcuts" object, so the caller must pass the complete set of bindings and
// not just the one it changed.
void store(PageContext& ctx, json bindings) {
  if (ctx.settings && ctx.settings->is_object()) (*ctx.settings)["shortcuts"] = std::move(bindings);
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
}

// Measured as the kit draws it: at the font's own size.
using ::tavonel::ui::kit::units::textWidth;

// Draws the text character by character, because the gap has to be added after each one. The
// returned width therefore includes the gap after the last character.
float spacedText(ImFont* f, ImVec2 at, const std::string& text, uint32_t rgb, float spacing) {
  const std::string t = tr(text);
  float x = 0;
  for (size_t i = 0; i < t.size();) {
    // Steps by whole UTF-8 characters, so a two-byte letter is measured and drawn as one. The
    // minimum of 1 keeps the loop moving if the length comes back as 0.
    const size_t n = static_cast<size_t>(std::max(1, utf8CharLength(t.c_str() + i)));
    const std::string ch = t.substr(i, n);
    kit::textAt(f, ImVec2(at.x + x, at.y), rgb, ch);
    x += textWidth(f, ch) + spacing;
    i += n;
  }
  return x;
}

}  // namespace

// Escape, Backspace and Delete are tested before anything else and by code alone, so they can
// never be assigned here. Cancelled, Cleared and Assigned end the capture; Ignored and Refused
// leave capturingShortcut set, so the row keeps waiting for another combination.
CaptureOutcome applyCapturedKey(HtmlPage& page, PageContext& ctx, const shortcuts::Hotkey& chord) {
  const std::string id = page.capturingShortcut;
  if (chord.code == "Escape") {
    page.capturingShortcut.clear();
    return CaptureOutcome::Cancelled;
  }
  if (chord.code == "Backspace" || chord.code == "Delete") {
    store(ctx, shortcuts::clearShortcut(bindingsOf(ctx), id));
    page.capturingShortcut.clear();
    return CaptureOutcome::Cleared;
  }
  if (shortcuts::isReservedHotkey(chord)) return CaptureOutcome::Ignored;
  const json bindings = bindingsOf(ctx);
  // The bindings stay as they were on a conflict. The notice replaces the prompt in the waiting
  // row's chip until a click on a row clears it.
  if (const shortcuts::ShortcutAction* other = shortcuts::findShortcutConflict(bindings, id, chord)) {
    page.shortcutNotice = "Used by " + other->label;
    return CaptureOutcome::Refused;
  }
  store(ctx, shortcuts::setShortcut(bindings, id, chord));
  page.capturingShortcut.clear();
  return CaptureOutcome::Assigned;
}

// The chip is anchored at its right top corner and grows to the left. At scale 1 an editable text
// 100 wide needs 100 + 24 + 2 = 126 and gets the minimum of 132, while one 120 wide gets 146.
// Empty text shows the faint "Not set".
void drawKeyChip(ImVec2 rightTop, const std::string& text, bool fixed) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  ImFont* font = text.empty() ? F.interRegular12 : F.monoRegular11;
  const std::string shown = text.empty() ? tr("Not set") : text;
  const float w = std::max(132 * s, textWidth(font, shown) + (fixed ? 2 * 10 : 2 * 12) * s + 2 * s);
  const float h = (fixed ? 28 : 32) * s;
  const ImVec2 p0(rightTop.x - w, rightTop.y), p1(rightTop.x, rightTop.y + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, p1, kit::colour(fixed ? kit::tokens.panel : kit::tokens.bg));
  dl->AddRect(p0, p1, kit::colour(fixed ? kit::tokens.line : kit::tokens.line2));
  kit::textCentred(font, p0, p1, !text.empty() && !fixed ? kit::tokens.text : kit::tokens.textFaint, shown);
}

// The capture is handled before the bindings are read and the rows drawn, so a combination
// assigned in this frame already shows in it.
void drawShortcutsEditor(HtmlPage& page, PageContext& ctx, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  if (!page.capturingShortcut.empty()) {
    const shortcuts::Hotkey chord = shortcuts::captureHotkey();
    if (!chord.code.empty()) applyCapturedKey(page, ctx, chord);
  }
  // Mirrors the page's state into the application state after the capture may have ended. The
  // click below sets it again, so the flag does not lag a frame behind a newly started capture.
  ctx.app.capturingShortcut = !page.capturingShortcut.empty();
  const json bindings = bindingsOf(ctx);
  const auto& actions = shortcuts::shortcutActions();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  std::string group;
  for (size_t i = 0; i < actions.size(); ++i) {
    const shortcuts::ShortcutAction& a = actions[i];
    // Each row's button has the same "##bind" label; the action id pushed here keeps them apart
    // for ImGui.
    ImGui::PushID(a.id.c_str());
    // A heading appears whenever the group differs from the previous row's, so actions of one
    // group must stand next to each other in the table or the heading repeats.
    if (i == 0 || a.group != group) {
      if (i > 0) ImGui::Dummy(ImVec2(0, 14 * s));
      std::string upper = tr(a.group);
      // Only ASCII letters are raised. The bytes of a multi-byte UTF-8 character lie outside a to
      // z, so translated headings stay valid.
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      spacedText(F.interSemiBold11, ImGui::GetCursorScreenPos(), upper, kit::tokens.textFaint, 0.66f * s);
      ImGui::Dummy(ImVec2(1, std::round(kit::fontPx(F.interSemiBold11) * 1.4f) + 6 * s));
      group = a.group;
    }
    // What the 132 wide chip, the insets and a gap of 10 leave for text: a width of 600 at scale 1
    // gives 450.
    const float textW = width - 8 * s - 132 * s - 10 * s;
    const float labelH = std::round(kit::fontPx(F.interMedium13) * 1.4f);
    float hintH = 0;
    if (!a.description.empty()) {
      // Rescales the measured height to the 1.35 line height that drawRuns gets below, then adds
      // the gap under the label. A measured 29 becomes 27 + 2 at scale 1.
      hintH = measureRuns(json::array({{{"t", a.description}}}), F.interRegular12, F.interRegular12, textW) * 1.35f / 1.45f +
              2 * s;
    }
    const float content = std::max(32 * s, labelH + hintH);
    const float rowH = content + 20 * s;
    const ImVec2 O = ImGui::GetCursorScreenPos();
    const bool waiting = page.capturingShortcut == a.id;
    ImGui::SetCursorScreenPos(O);
    // The whole row is the button. Clicking the waiting row ends its capture, and clicking another
    // row moves the capture there; waiting keeps its earlier value until the next frame.
    if (ImGui::InvisibleButton("##bind", ImVec2(width, rowH))) {
      page.shortcutNotice.clear();
      page.capturingShortcut = waiting ? std::string() : a.id;
      ctx.app.capturingShortcut = !page.capturingShortcut.empty();
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", tr(waiting ? "Esc cancels · Backspace clears" : "Click, then press the new shortcut").c_str());
    }
    const float top = O.y + 10 * s + (content - labelH - hintH) / 2;
    kit::textAt(F.interMedium13, ImVec2(O.x + 4 * s, top + (labelH - kit::fontPx(F.interMedium13)) / 2), kit::tokens.text,
                tr(a.label));
    if (!a.description.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(O.x + 4 * s, top + labelH + 2 * s));
      drawRuns(json::array({{{"t", a.description}}}), F.interRegular12, F.interRegular12, kit::tokens.textFaint, textW,
               true, 1.35f);
    }
    std::string keys;
    if (waiting) {
      keys = page.shortcutNotice.empty() ? "Press keys…" : page.shortcutNotice;
    } else {
      keys = shortcuts::hotkeyLabel(shortcuts::shortcutFor(bindings, a.id));
      // Emptied so that drawKeyChip picks its placeholder font and colour and translates the words
      // itself.
      if (keys == "Not set") keys.clear();
    }
    const ImVec2 chipTop(O.x + width - 4 * s, O.y + (rowH - 32 * s) / 2);
    drawKeyChip(chipTop, waiting ? tr(keys) : keys, false);
    if (waiting) {
      const std::string shown = tr(keys);
      // Repeats drawKeyChip's width for an editable chip (2 * 12 + 2 = 26), so the highlight fits
      // the chip only while both formulas agree.
      const float w = std::max(132 * s, textWidth(F.monoRegular11, shown) + 26 * s);
      dl->AddRect(ImVec2(chipTop.x - w, chipTop.y), ImVec2(chipTop.x, chipTop.y + 32 * s), kit::colour(kit::tokens.primary),
                  0, 0, 2 * s);
    }
    if (i + 1 < actions.size()) {
      dl->AddLine(ImVec2(O.x, O.y + rowH), ImVec2(O.x + width, O.y + rowH), kit::colour(kit::tokens.line));
    }
    // Drawing the description moved the cursor, so it is set to the row's lower edge before the
    // next row starts.
    ImGui::SetCursorScreenPos(ImVec2(O.x, O.y + rowH));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
  }
}

// An "items" that is not an array draws nothing. A malformed entry still takes a row, with a blank
// label and a "Not set" chip.
void drawFixedShortcuts(const json& list, float width) {
  const float s = kit::scale;
  const kit::Fonts& F = kit::fonts();
  const json& items = member(list, "items");
  if (!items.is_array()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < items.size(); ++i) {
    const json& item = items[i];
    const ImVec2 O = ImGui::GetCursorScreenPos();
    // The fixed chip's height of 28 with 9 above and below; the chip is placed 9 down to match.
    const float rowH = 9 * s + 28 * s + 9 * s;
    const std::string label = item.is_object() && item.value("label", json()).is_string() ? item["label"].get<std::string>() : "";
    const std::string keys = item.is_object() && item.value("keys", json()).is_string() ? item["keys"].get<std::string>() : "";
    kit::textAt(F.interRegular13, ImVec2(O.x + 4 * s, O.y + (rowH - kit::fontPx(F.interRegular13)) / 2),
                kit::tokens.textDim, tr(label));
    drawKeyChip(ImVec2(O.x + width - 4 * s, O.y + 9 * s), keys, true);
    if (i + 1 < items.size()) dl->AddLine(ImVec2(O.x, O.y + rowH), ImVec2(O.x + width, O.y + rowH), kit::colour(kit::tokens.line));
    ImGui::Dummy(ImVec2(width, rowH));
  }
}

}  // namespace tavonel::ui
