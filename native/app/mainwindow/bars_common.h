#pragma once
// Small drawing helpers shared by the header, the menus and the bars along the window's edges.
#include <imgui.h>

#include <cfloat>
#include <string>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"
#include "app/ui/kit/units.h"

namespace tavonel::ui::bars {

// The kit's names the bars draw with; a bar's source takes them all with `using namespace bars`.
using kit::tokens;
using kit::units::fontSize;
using kit::units::measureShown;
using kit::units::u;
// The width of a text taken byte for byte (paths and names are never translated).
using kit::units::textWidth;
inline void rawText(ImDrawList* dl, ImFont* f, ImVec2 pos, uint32_t rgb, const std::string& text, float alpha = 1) {
  f = kit::units::font(f);
  dl->AddText(f, f->FontSize, pos, kit::colour(rgb, alpha), text.data(), text.data() + text.size());
}
inline ImVec2 plus(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace tavonel::ui::bars
