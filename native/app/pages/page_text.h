#pragma once
// Text and widgets that pages set themselves, with more control over line height and letter spacing
// than ImGui's text calls give:
//
//   lineHeight (font, factor)         round(the font's requested pixel size x factor), in pixels
//   drawTextLines (...)               a block of text, one line or wrapped, lines `lineHeight` apart;
//                                     always reserves its size. The text is translated once as a whole
//                                     and the lines are cut from the translation.
//   drawParagraph (..., draw)         a translated paragraph; measured without drawing when `draw` is
//                                     false (nothing drawn or reserved), the same height either way;
//                                     runs of spaces and line breaks collapse into one break
//   letterSpacedCaps (...)            translated, upper-cased capitals with extra letter spacing; reserves
//                                     nothing
//   dashedRect (min, max, rgb, t)     a dashed outline inside the rectangle, dashes and gaps max(3t, 3 px)
//   wizardButton (...)                the 36-unit page button; a disabled one fades to 45 % and never
//                                     reports a press
//
// Interface thread only, inside an ImGui frame.
#include <cstdint>
#include <string>

#include <imgui.h>

namespace tavonel::ui {

float lineHeight(const ImFont* font, float factor);
void drawTextLines(ImFont* font, const std::string& text, uint32_t rgb, float factor, float wrapWidth);
float drawParagraph(ImFont* font, const std::string& text, uint32_t rgb, float wrapWidth, float factor, bool draw);
void letterSpacedCaps(ImVec2 position, const std::string& text, uint32_t rgb, ImFont* font, float spacing);
void dashedRect(ImVec2 min, ImVec2 max, uint32_t rgb, float thickness);
bool wizardButton(const char* id, const std::string& label, bool primary, bool enabled, ImVec2 position, float width);

// The dashes of one line of length `length` with dash length `dash`: [from, to) pairs, from 0 every 2
// dashes; for tests and for drawing.
struct Dash {
  float from, to;
};
int dashesAlong(float length, float dash, Dash* out, int capacity);

}  // namespace tavonel::ui
