#include "app/services/input_controls/drawing.h"

#include <cctype>

#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::input_controls {

namespace kit = ui::kit;

float spacedCaps(ImFont* font, ImVec2 at, const std::string& text, uint32_t rgb, float alpha) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float px = kit::units::fontSize(font);
  float x = at.x;
  for (size_t i = 0; i < text.size();) {
    // Whole UTF-8 sequences, so a letter outside ASCII is drawn as itself.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    std::string letter = text.substr(i, n);
    if (n == 1) letter[0] = static_cast<char>(std::toupper(c));
    i += n;
    dl->AddText(font, px, ImVec2(x, at.y), kit::colour(rgb, alpha), letter.c_str());
    x += kit::units::textWidth(font, letter) + 0.06f * kit::fontPx(font);
  }
  return x;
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
    if (cut <= s) cut = s + 1;
    if (cut > nl) cut = nl;
    std::string line(s, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    s = cut;
    if (s < end && *s == '\n') ++s;
    else
      while (s < end && *s == ' ') ++s;
  }
  return lines;
}

}  // namespace tavonel::input_controls
