#include "app/ui/kit/fields.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/ui/kit/draw.h"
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

bool slider(const char* id, float* value, float minimum, float maximum, float width) {
  ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), u(18)));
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

}  // namespace tavonel::ui::kit
