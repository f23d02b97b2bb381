#pragma once
// Layout units and text measures every screen of the interface draws with.
#include <string_view>

#include <imgui.h>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/tr.h"

namespace tavonel::ui::kit::units {

// Layout units to pixels.
inline float u(float units) { return units * scale; }
// The font to draw with: the given one, or the current one when none is given.
inline ImFont* font(ImFont* f) { return f ? f : ImGui::GetFont(); }
// The given font, else `fallback`, else the current one.
inline ImFont* font(ImFont* f, ImFont* fallback) { return f ? f : font(fallback); }
inline float fontSize(ImFont* f) { return font(f)->FontSize; }
// The size of a text in a font at its own size, without wrapping.
inline ImVec2 measure(ImFont* f, std::string_view text) {
  f = font(f);
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size());
}
// The same at `size` pixels, for text drawn at a size other than the font's own.
inline ImVec2 measure(ImFont* f, float size, std::string_view text) {
  return font(f)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}
// A paragraph at the font's own size, wrapped at `wrap` pixels (0 or less: no wrapping).
inline ImVec2 measureWrapped(ImFont* f, std::string_view text, float wrap) {
  f = font(f);
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size());
}
// The size of a label as drawn: its visible part, translated (tr.h), in a font at its own size.
inline ImVec2 measureShown(ImFont* f, std::string_view label) { return measure(f, shown(label)); }
// The width of a text on one line at `size` pixels (0 or less: the font's own size), measured as given:
// every screen measures with it, and a caller whose text is drawn translated hands it over translated.
inline float textWidth(ImFont* f, std::string_view text, float size = 0) {
  f = font(f);
  return measure(f, size > 0 ? size : f->FontSize, text).x;
}
// The width of a label as drawn (measureShown).
inline float shownWidth(ImFont* f, std::string_view label) { return measureShown(f, label).x; }
inline ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace tavonel::ui::kit::units

namespace tavonel::ui {
// The pages know the one measure by this name too; one function under both, so a source that sees
// both names never has two to choose from.
using kit::units::textWidth;
}  // namespace tavonel::ui
