#pragma once
// Small drawing helpers shared by the kit's widgets (not for pages: they use the widgets).
#include <algorithm>
#include <cstdint>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::kit::detail {

using units::u;
inline float styleAlpha() { return ImGui::GetStyle().Alpha; }
// A kit colour faded with the style alpha, so parts inside a disabled block fade with it.
inline ImU32 faded(uint32_t rgb, float alpha = 1.0f) { return colour(rgb, alpha * styleAlpha()); }
// Items are enabled unless the current item flags mark them disabled.
inline bool enabled() { return !(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled); }
inline ImFont* fontOr(ImFont* f) { return units::font(f); }
inline ImVec2 itemMin() { return ImGui::GetItemRectMin(); }
inline ImVec2 itemMax() { return ImGui::GetItemRectMax(); }
using units::measure;

// The byte length of the UTF-8 character that starts with `lead` (a stray byte counts as one).
inline size_t utf8Length(unsigned char lead) {
  return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}
// The characters of a text one at a time, whole even when they take several bytes.
template <typename F>
void forEachCharacter(std::string_view text, F&& each) {
  for (size_t i = 0; i < text.size();) {
    size_t n = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
    each(text.substr(i, n));
    i += n;
  }
}

// A child window as tall as its content (one frame behind), with the given padding.
void beginFitChild(const char* id, float width, ImVec2 padding);
void endFitChild();

}  // namespace tavonel::ui::kit::detail
