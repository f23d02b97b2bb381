#include "app/ui/kit/fields.h"

#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/ui/kit/draw.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/widgets.h"

namespace tavonel::ui::kit {

using namespace detail;

void pushFieldStyle() {
  ImVec4 frame = colourVec(tokens.bg2);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImFont* font = fontOr(fonts().interRegular13);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(10), (u(32) - font->FontSize) / 2));
  ImGui::PushFont(font);
}

void popFieldStyle() {
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
}

void fieldLabel(const char* label) {
  if (!label || !*label || *label == '#') return;
  ImGui::PushFont(fontOr(fonts().interRegular12));
  ImGui::PushStyleColor(ImGuiCol_Text, colourVec(tokens.textDim));
  ImGui::TextUnformatted(shown(label).c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + u(6));
}

void drawFieldFrame(ImVec2 min, ImVec2 max, bool focused) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (focused) {
    float g = u(3);
    dl->AddRect(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g), colour(tokens.primary, 0.22f), 0, 0,
                u(3));
    dl->AddRect(min, max, colour(tokens.primary), 0, 0, 1.0f);
  } else {
    dl->AddRect(min, max, faded(ImGui::IsItemHovered() ? tokens.line2 : tokens.line), 0, 0, 1.0f);
  }
}

int resizeStringCallback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(size_t(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

bool inputString(const char* id, std::string* text, ImGuiInputTextFlags flags) {
  return ImGui::InputText(id, text->data(), text->capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                          resizeStringCallback, text);
}

namespace {
float fieldWidth(float width) { return width > 0 ? width : ImGui::GetContentRegionAvail().x; }
}  // namespace

bool textField(const char* label, std::string* text, float width, const char* placeholder, bool password) {
  ImGui::PushID(label);
  fieldLabel(label);
  pushFieldStyle();
  ImGui::SetNextItemWidth(fieldWidth(width));
  ImVec2 corner = ImGui::GetCursorScreenPos();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (password) flags |= ImGuiInputTextFlags_Password;
  bool edited;
  if (placeholder) {
    edited = ImGui::InputTextWithHint("##f", tr(placeholder).c_str(), text->data(), text->capacity() + 1, flags,
                                      resizeStringCallback, text);
  } else {
    edited = ImGui::InputText("##f", text->data(), text->capacity() + 1, flags, resizeStringCallback, text);
  }
  drawFieldFrame(corner, itemMax(), ImGui::IsItemActive());
  popFieldStyle();
  ImGui::PopID();
  return edited;
}

bool numberField(const char* label, int* value, int minimum, int maximum, const char* unit, float width) {
  ImGui::PushID(label);
  fieldLabel(label);
  pushFieldStyle();
  ImGui::PushFont(fontOr(fonts().monoRegular11));
  float w = fieldWidth(width);
  ImGui::SetNextItemWidth(w);
  ImVec2 corner = ImGui::GetCursorScreenPos();
  // A plain text input rather than ImGui's number input, which drops the characters it does not like
  // ("12a3" would be 123) and sums "+5" with the old value: what counts is the integer the text starts with.
  char text[32];
  std::snprintf(text, sizeof text, "%d", *value);
  bool edited = false;
  if (ImGui::InputText("##n", text, sizeof text, ImGuiInputTextFlags_AutoSelectAll)) {
    const int typed = static_cast<int>(std::clamp<long long>(leadingInteger(text), INT_MIN, INT_MAX));
    edited = typed != *value;
    *value = typed;
  }
  // Clamped every frame, so a value set out of range elsewhere shows its clamped form at once.
  if (*value > maximum) *value = maximum;
  else if (*value < minimum) *value = minimum;
  ImVec2 max = itemMax();
  drawFieldFrame(corner, max, ImGui::IsItemActive());
  if (unit) {
    ImFont* font = fontOr(fonts().interRegular11);
    ImVec2 sz = measure(font, shown(unit));
    textAt(font, ImVec2(max.x - u(10) - sz.x, corner.y + (max.y - corner.y - sz.y) / 2), tokens.textFaint, unit);
  }
  ImGui::PopFont();
  popFieldStyle();
  ImGui::PopID();
  return edited;
}

long long leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

namespace {

// A slider's value typed instead of pointed at, after Ctrl+click as on Dear ImGui's own sliders: a text
// field in the slider's place, which has the keyboard from the click on. Enter or a click elsewhere
// after an edit stores the number typed, held to the slider's range; Escape leaves the value.
struct TypedSlider {
  ImGuiID id = 0;
  char text[32] = {};
  int idleFrames = 0;  // frames it has not had the keyboard since it opened
};
TypedSlider gTypedSlider;

bool typedSliderValue(const char* id, ImGuiID gid, ImVec2 at, float width, float* value, float minimum, float maximum,
                      bool opening) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  TypedSlider& t = gTypedSlider;
  if (opening) {
    t = TypedSlider{gid, {}, 0};
    std::snprintf(t.text, sizeof t.text, "%g", static_cast<double>(*value));
    // The press made the slider itself active; the field takes the keyboard in this very frame instead.
    ImGui::ClearActiveID();
    g.NavActivateInputId = gid;
  }
  ImGui::SetCursorScreenPos(at);
  ImGui::SetNextItemWidth(width);
  pushFieldStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(u(4), std::max(0.0f, (u(18) - ImGui::GetFontSize()) / 2)));
  const bool entered = ImGui::InputText(id, t.text, sizeof t.text,
                                        ImGuiInputTextFlags_CharsScientific | ImGuiInputTextFlags_AutoSelectAll |
                                            ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleVar();
  popFieldStyle();
  if (opening && g.NavActivateInputId == gid) g.NavActivateInputId = 0;
  const bool active = ImGui::IsItemActive();
  bool changed = false;
  if (entered || ImGui::IsItemDeactivatedAfterEdit()) {
    char* end = nullptr;
    const float typed = std::strtof(t.text, &end);
    if (end != t.text && std::isfinite(typed) && maximum > minimum) {
      const float v = std::clamp(typed, minimum, maximum);
      changed = v != *value;
      *value = v;
    }
    t.id = 0;
  } else if (ImGui::IsItemDeactivated() || (!active && ++t.idleFrames > 2)) {
    t.id = 0;  // Escape, a click elsewhere, or it never got the keyboard: the value stays
  }
  if (active) t.idleFrames = 0;
  if (t.id == gid) claimKeyboard();
  return changed;
}

}  // namespace

bool slider(const char* id, float* value, float minimum, float maximum, float width) {
  const ImGuiID gid = ImGui::GetID(id);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (gTypedSlider.id == gid) return typedSliderValue(id, gid, at, std::max(width, 1.0f), value, minimum, maximum, false);
  ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), u(18)));
  if (ImGui::IsItemActivated() && ImGui::GetIO().KeyCtrl)
    return typedSliderValue(id, gid, at, std::max(width, 1.0f), value, minimum, maximum, true);
  ImVec2 a = itemMin(), b = itemMax();
  bool changed = false;
  bool held = ImGui::IsItemActive();
  if (held && maximum > minimum) {
    float w = width < 1 ? 1 : width;
    float t = std::clamp((ImGui::GetIO().MousePos.x - a.x) / w, 0.0f, 1.0f);
    float candidate = minimum + (maximum - minimum) * t;
    if (candidate != *value) {
      *value = candidate;
      changed = true;
    }
  }
  bool hovered = ImGui::IsItemHovered();
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  float f = maximum > minimum ? std::clamp((*value - minimum) / (maximum - minimum), 0.0f, 1.0f) : 0.0f;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  float midY = (a.y + b.y) / 2;
  ImVec2 ta(a.x, midY - u(3)), tb(a.x + width, midY + u(3));
  dl->AddRectFilled(ta, tb, faded(tokens.bg3));
  dl->AddRectFilled(ta, ImVec2(a.x + width * f, tb.y), faded(tokens.primary));
  dl->AddRect(ta, tb, faded(0xffffff, 0.07f), 0, 0, 1.0f);

  float kx = std::clamp(a.x + width * f - u(3), a.x, a.x + width - u(6));
  ImVec2 ka(kx, a.y), kb(kx + u(6), a.y + u(18));
  dl->AddRectFilled(ImVec2(ka.x - 1, ka.y - 1), ImVec2(kb.x + 1, kb.y + 1), faded(0x000000));
  dl->AddRectFilled(ka, kb, faded(hovered || held ? 0xffffff : 0xe8ebef));
  return changed;
}

void progressBar(float fraction, float width) {
  ImVec2 a = ImGui::GetCursorScreenPos();
  ImVec2 b(a.x + width, a.y + u(6));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, faded(tokens.bg3));
  dl->AddRectFilled(a, ImVec2(a.x + width * std::clamp(fraction, 0.0f, 1.0f), b.y), faded(tokens.primary));
  ImGui::Dummy(ImVec2(width, u(6)));
}

namespace {
int gClaimedFrame = -10;  // the interface frame a field of the program's own last claimed the keyboard in
}  // namespace

bool fieldWantsKeys() {
  if (!ImGui::GetCurrentContext()) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A text input that has the keyboard stays the active item from frame to frame until Enter, Escape or a
  // click elsewhere lets it go, so this holds from the moment it took the keyboard (in an earlier frame,
  // or in this one before the caller asks) to the frame it gave it back; Dear ImGui's own text-input
  // flag would still say so for a frame after that, and a Space pressed then would be lost.
  if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) return true;
  if (g.WantTextInputNextFrame == 1) return true;  // an active text input or a claim, drawn this frame
  if (g.FrameCount - gClaimedFrame <= 1) return true;  // a field of the program's own, last frame
  // A field asked for the keyboard by code (it opens for typing): it takes it within a frame or two.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi)) return true;
  if (g.NavActivateInputId != 0 || g.NavNextActivateId != 0) return true;
  return false;
}

void claimKeyboard() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.WantTextInputNextFrame = 1;
  gClaimedFrame = g.FrameCount;
}

bool popupOpen() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g && g->OpenPopupStack.Size > 0;
}

void closeTopPopup() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->OpenPopupStack.Size == 0) return;
  // A modal question answers Escape itself (its Cancel), never by going away unanswered.
  const ImGuiWindow* top = g->OpenPopupStack.back().Window;
  if (top && (top->Flags & ImGuiWindowFlags_Modal)) return;
  // The window the popup was opened from gets the focus back, as a click outside it would give it.
  ImGui::ClosePopupToLevel(g->OpenPopupStack.Size - 1, true);
}

bool colourWell(const char* popupId, uint32_t rgb, const std::string& tip, std::string& picked) {
  const float s = scale;
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##colour", ImVec2(34 * s, 28 * s));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 far(corner.x + 34 * s, corner.y + 28 * s);
  dl->AddRectFilled(corner, far, colour(tokens.bg2));
  dl->AddRect(corner, far, colour(hovered ? tokens.line2 : tokens.line));
  dl->AddRectFilled(ImVec2(corner.x + 7 * s, corner.y + 6 * s), ImVec2(corner.x + 27 * s, corner.y + 22 * s),
                    colour(rgb));
  if (hovered) ImGui::SetTooltip("%s", tip.c_str());
  if (clicked) ImGui::OpenPopup(popupId);
  bool changed = false;
  if (ImGui::BeginPopup(popupId)) {
    float f[3] = {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
    if (ImGui::ColorPicker3("##pick", f, ImGuiColorEditFlags_NoSidePreview)) {
      picked = hexColourText(f);
      changed = true;
    }
    ImGui::EndPopup();
  }
  return changed;
}

}  // namespace tavonel::ui::kit
