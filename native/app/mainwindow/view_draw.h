#pragma once
// The plain drawing the main window's views share: the window's draw list, and a text as given (no
// translation, no rounding of its position), unlike the kit's textAt.
#include <string>

#include <imgui.h>

#include "app/ui/kit/units.h"

namespace tavonel::ui::view_draw {

inline ImDrawList* dl() { return ImGui::GetWindowDrawList(); }

// At the font's own size.
inline void text(ImFont* f, ImVec2 p, ImU32 c, const std::string& s) {
  f = kit::units::font(f);
  dl()->AddText(f, f->FontSize, p, c, s.data(), s.data() + s.size());
}

// At `size` pixels.
inline void text(ImFont* f, float size, ImVec2 p, ImU32 c, const std::string& s) {
  dl()->AddText(kit::units::font(f), size, p, c, s.data(), s.data() + s.size());
}

}  // namespace tavonel::ui::view_draw
