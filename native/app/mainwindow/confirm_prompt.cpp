/*
 * Draws the modal question box and writes the answer into the application state's prompt record. A
 * question waits while the record has buttons and a negative answer; in that state the popup is
 * opened, measured, drawn and polled once a frame, and otherwise a popup still open is closed. The
 * layout is worked out afresh in each such frame, and both the header and the button row draw from
 * it, so a spacing changed in the measuring has to be changed in the drawing too.
 */
#include "app/mainwindow/confirm_prompt.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/session/app_state.h"
#include "app/shell/text.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel {

namespace {

// ImGui takes the ID from the part starting at "###", so the title put in front of it in
// confirmPrompt can change without making another popup. The ID still depends on the ID stack, so
// opening, beginning and closing must happen at the same level.
constexpr const char* kPopupId = "###tavonel-confirm";

namespace units = ui::kit::units;
using ui::kit::units::u;

// These four fonts serve both the measuring in promptLayout and the drawing, which keeps wrapped
// heights and button widths true to what is shown.
ImFont* promptTitleFont() { return units::font(ui::kit::fonts().interSemiBold16); }
ImFont* textFont() { return units::font(ui::kit::fonts().interRegular13); }
ImFont* noteFont() { return units::font(ui::kit::fonts().interRegular12); }
ImFont* buttonFont() { return units::font(ui::kit::fonts().interMedium13); }

ImU32 token(uint32_t rgb, float alpha = 1.0f) { return ui::kit::colour(rgb, alpha); }

// Closes the prompt's popup from outside it (the record was answered or emptied elsewhere).
void closePopup() {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = ImGui::GetID(kPopupId);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    if (g.OpenPopupStack[i].PopupId == id) {
      // CloseCurrentPopup works only between a popup's begin and end, so the internal call is used
      // here. It closes this popup with whatever is stacked above it and gives the focus back.
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
  }
}

bool keyPressed(ImGuiKey key) {
  // Key repeat is off, so a key held down counts once.
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// The button row and the keys; the chosen index, or -1.
int drawButtons(const Prompt& p, const PromptLayout& l, ImVec2 origin, bool destructive) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::kit::Tokens& t = ui::kit::tokens;
  int chosen = -1;
  // Buttons are placed from the right edge leftwards, so the first one is rightmost. With u(1) as
  // one pixel, a 460 wide box and two 104 wide buttons, the first spans 332 to 436 and the second
  // 220 to 324.
  float right = origin.x + l.width - u(24);
  const float top = origin.y + l.header + u(16), h = u(32);
  ImFont* font = buttonFont();
  for (size_t i = 0; i < p.buttons.size(); ++i) {
    const float w = l.buttonWidths[i];
    const ImVec2 a(right - w, top), b(right, top + h);
    // All buttons share the label "##b"; the pushed index keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::SetCursorScreenPos(a);
    if (ImGui::InvisibleButton("##b", ImVec2(w, h))) chosen = static_cast<int>(i);
    const bool hovered = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    const float alpha = held ? 0.85f : 1.0f;
    if (i == 0) {
      const ImU32 fill = destructive ? (hovered ? promptColour(0xe96567, alpha) : token(t.pgm, alpha))
                                     : token(hovered ? t.primaryHover : t.primary, alpha);
      dl->AddRectFilled(a, b, fill);
      dl->AddRect(ImVec2(a.x - u(3), a.y - u(3)), ImVec2(b.x + u(3), b.y + u(3)), token(t.primary), 0, 0, u(2));
    } else {
      dl->AddRectFilled(a, b, token(hovered ? t.raise : t.panel2, alpha));
      dl->AddRect(a, b, token(t.line), 0, 0, 1.0f);
    }
    const ImVec2 size = units::measure(font, p.buttons[i]);
    dl->AddText(font, font->FontSize, ImVec2(a.x + (w - size.x) / 2, a.y + (h - size.y) / 2),
                i == 0 ? promptColour(0xffffff) : token(t.text), p.buttons[i].c_str());
    ImGui::PopID();
    right -= w + u(8);
  }
  const int last = static_cast<int>(p.buttons.size()) - 1;
  // The keys are read after the mouse, so a key overrules a click made in the same frame.
  if (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter)) chosen = 0;
  if (keyPressed(ImGuiKey_Escape)) chosen = last;
  return chosen;
}

void drawHeader(const Prompt& p, const PromptLayout& l, ImVec2 o, bool destructive, ImTextureID promptLogo) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::kit::Tokens& t = ui::kit::tokens;
  const ImVec2 logo(o.x + u(24), o.y + u(14));
  if (promptLogo) {
    dl->AddImage(promptLogo, logo, ImVec2(logo.x + u(40), logo.y + u(40)));
  } else {
    // Without the program's logo the tile still says what is asked: a bin for what removes, else the
    // program's broadcast mark; drawn, so no font has to carry a glyph for it.
    dl->AddRectFilled(logo, ImVec2(logo.x + u(40), logo.y + u(40)), token(t.panel2), u(8));
    ui::kit::drawIcon(destructive ? 9 : 17, ImVec2(logo.x + u(18), logo.y + u(18)), u(18), t.textDim);
  }
  // Drawn after the tile to lie on top of it: from 25 to 45 units, it overhangs the 40 unit tile
  // by 5 at the lower right.
  drawPromptBadge(dl, ImVec2(logo.x + u(25), logo.y + u(25)), u(20), destructive);

  ImFont* tf = promptTitleFont();
  const float titleTop = o.y + u(12) + (u(24) - u(ui::kit::fontPx(ui::kit::fonts().interSemiBold16))) / 2;
  dl->AddText(tf, tf->FontSize, ImVec2(o.x + u(80), titleTop), token(t.text), p.title.data(),
              p.title.data() + p.title.size(), l.textWidth);
  // From here y repeats the sums of promptLayout: 12 above the title, 6 before the text, 8 before
  // the note.
  float y = o.y + u(12) + l.titleBlock;
  if (l.textHeight > 0) {
    ImFont* f = textFont();
    dl->AddText(f, f->FontSize, ImVec2(o.x + u(80), y + u(6)), token(t.textDim), p.text.data(),
                p.text.data() + p.text.size(), l.textWidth);
    y += u(6) + l.textHeight;
  }
  if (l.noteHeight > 0) {
    ImFont* f = noteFont();
    dl->AddText(f, f->FontSize, ImVec2(o.x + u(80), y + u(8)), token(t.textFaint), p.detail.data(),
                p.detail.data() + p.detail.size(), l.textWidth);
  }
  // The footer under the header, a shade darker, behind the buttons.
  dl->AddRectFilled(ImVec2(o.x + 1, o.y + l.header), ImVec2(o.x + l.width - 1, o.y + l.height - 1), token(t.bg));
  dl->AddLine(ImVec2(o.x + 1, o.y + l.header), ImVec2(o.x + l.width - 1, o.y + l.header), token(t.line), 1.0f);
}

}  // namespace

ImU32 promptColour(uint32_t rgb, float alpha) {
  // Alpha is clamped before it is scaled, as a value outside 0 to 1 would spill into the other
  // channels. An alpha of 0.85 becomes 217.
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  return IM_COL32((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, static_cast<int>(std::lround(a * 255.0f)));
}

bool isDestructivePrompt(const Prompt& p) {
  // The wording of the first label alone decides the red look. The empty check comes first because
  // front() needs an element.
  if (p.buttons.empty()) return false;
  const std::string& first = p.buttons.front();
  return startsWith(first, "Remove") || startsWith(first, "Delete") || startsWith(first, "Discard");
}

PromptLayout promptLayout(const Prompt& p) {
  PromptLayout l;
  float row = 0;
  for (const std::string& label : p.buttons) {
    const float w = std::max(units::measure(buttonFont(), label).x + u(32), u(104));
    l.buttonWidths.push_back(w);
    row += w;
  }
  if (p.buttons.size() > 1) row += u(8) * static_cast<float>(p.buttons.size() - 1);
  // Two short buttons need 104 + 8 + 104 + 48 = 264 units, so the box stays at 460; a row wider
  // than 412 widens it. At 460 the text wraps at 356.
  l.width = std::max(row + 2 * u(24), u(460));
  l.textWidth = l.width - u(24) - u(24) - u(40) - u(16);
  l.titleBlock = std::max(units::measureWrapped(promptTitleFont(), p.title, l.textWidth).y, u(24));
  l.textHeight = p.text.empty() ? 0 : units::measureWrapped(textFont(), p.text, l.textWidth).y;
  l.noteHeight = p.detail.empty() ? 0 : units::measureWrapped(noteFont(), p.detail, l.textWidth).y;
  const float body = l.titleBlock + (l.textHeight > 0 ? u(6) + l.textHeight : 0) +
                     (l.noteHeight > 0 ? u(8) + l.noteHeight : 0);
  // The minimum of 42 reaches the logo's lower edge (12 + 42 = 14 + 40). A one-line title alone
  // gives a header of 78 and, with the footer and its extra pixel, a height of 143.
  l.header = u(12) + std::max(body, u(42)) + u(24);
  l.height = l.header + u(16) + u(32) + u(16) + 1.0f;
  return l;
}

void drawPromptBadge(ImDrawList* dl, ImVec2 at, float size, bool destructive) {
  // The shapes are laid out on a grid of 26 by 26 and scaled by k; c is the middle column.
  const float k = size / 26.0f, c = at.x + 13 * k;
  if (destructive) {
    dl->AddCircleFilled(ImVec2(c, at.y + 13 * k), 11.5f * k, promptColour(0xff453a), 32);
    dl->AddCircle(ImVec2(c, at.y + 13 * k), 11.5f * k, promptColour(0x000000, 0.3f), 32, 0.8f * k);
    dl->AddLine(ImVec2(c, at.y + 7.5f * k), ImVec2(c, at.y + 14.5f * k), promptColour(0xffffff), 2.2f * k);
    dl->AddCircleFilled(ImVec2(c, at.y + 17.8f * k), 1.2f * k, promptColour(0xffffff), 12);
  } else {
    const ImVec2 a(c, at.y + 2.5f * k), b(at.x + 24 * k, at.y + 22 * k), d(at.x + 2 * k, at.y + 22 * k);
    dl->AddTriangleFilled(a, b, d, promptColour(0xffd60a));
    dl->AddTriangle(a, b, d, promptColour(0x000000, 0.35f), 0.8f * k);
    dl->AddLine(ImVec2(c, at.y + 9.5f * k), ImVec2(c, at.y + 15.5f * k), promptColour(0x1d1d1f), 2.2f * k);
    dl->AddCircleFilled(ImVec2(c, at.y + 18.8f * k), 1.2f * k, promptColour(0x1d1d1f), 12);
  }
}

void confirmPrompt(AppState& app, ImTextureID logo) {
  Prompt& p = app.prompts;
  const bool active = !p.buttons.empty() && p.answer < 0;
  const bool open = ImGui::IsPopupOpen(kPopupId);
  // This also runs when other code answered or emptied the record while the popup was up.
  if (!active) {
    if (open) closePopup();
    return;
  }
  if (!open) ImGui::OpenPopup(kPopupId);

  const PromptLayout l = promptLayout(p);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The box is centred when it appears, while its size is set again each frame; a prompt whose
  // text changes while open is resized without being centred anew.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(l.width, l.height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, token(ui::kit::tokens.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, token(ui::kit::tokens.line));
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 115));
  const std::string name = (p.title.empty() ? std::string("Tavonel") : p.title) + kPopupId;
  bool keepOpen = true;
  const bool begun =
      ImGui::BeginPopupModal(name.c_str(), &keepOpen,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoSavedSettings);
  // The pops come before the early return below, so the style stacks balance on both ways out.
  // Their counts must match the pushes above.
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  const int last = static_cast<int>(p.buttons.size()) - 1;
  if (!begun) {
    // Closed from outside while the question still waits: closing counts as the last button.
    if (!keepOpen) p.answer = last;
    return;
  }
  const ImVec2 origin = ImGui::GetWindowPos();
  const bool destructive = isDestructivePrompt(p);
  // The header goes first because it also fills the footer, which would otherwise cover the
  // buttons.
  drawHeader(p, l, origin, destructive, logo);
  int chosen = drawButtons(p, l, origin, destructive);
  if (!keepOpen && chosen < 0) chosen = last;
  if (chosen >= 0) {
    // An answer of 0 or more makes the record inactive, so the next call draws nothing.
    p.answer = chosen;
    ImGui::CloseCurrentPopup();
  }
  // Reached only when BeginPopupModal returned true, the one case in which ImGui wants EndPopup.
  ImGui::EndPopup();
}

}  // namespace tavonel
