/*
 * Draws letter-spaced capitals into the current window's draw list, and splits text into lines for
 * a caller to draw itself.
 */
#include "app/services/input_controls/input_controls.h"

#include "app/ui/kit/text.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::input_controls {

namespace kit = ui::kit;

float spacedCaps(ImFont* font, ImVec2 at, const std::string& text, uint32_t rgb, float alpha) {
  // Only ASCII letters are upper-cased: a letter outside ASCII is drawn as itself.
  std::string caps = text;
  for (char& c : caps)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return kit::spacedText(ImGui::GetWindowDrawList(), font, kit::units::fontSize(font), at, kit::colour(rgb, alpha),
                         caps, 0.06f * kit::fontPx(font));
}

std::vector<std::string> wrapLines(ImFont* font, const std::string& text, float width) {
  std::vector<std::string> lines;
  font = kit::units::font(font);
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    const char* nl = s;
    while (nl < end && *nl != '\n') ++nl;
    const char* cut = font->CalcWordWrapPositionA(1.0f, s, nl, width > 0 ? width : 1.0f);
    // The two limits work as a pair: the cut first moves past s so that the loop advances, then is
    // held at nl so that no line contains a break. For a blank line nl equals s, so "a\n\nb" gives
    // "a", "" and "b".
    if (cut <= s) cut = s + 1;
    if (cut > nl) cut = nl;
    std::string line(s, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    s = cut;
    // A break is consumed alone, which keeps the indent of the line after it; only wrapped lines
    // lose their leading spaces.
    if (s < end && *s == '\n') ++s;
    else
      while (s < end && *s == ' ') ++s;
  }
  return lines;
}

}  // namespace tavonel::input_controls
