#pragma once
// Kit text, cards and lists: the text styles (title, lead, hint, section label), status marks (badge,
// status dot), the callout note, the card container and three selection controls over a list of
// texts (list row, side tabs, segmented control).
//
//   title (text, large)                  Inter SemiBold 24 (large) or 16
//   lead / hint (text, width)            wrapped paragraph, --text-dim 13 / --text-faint 12
//   wrappedText (font, rgb, text, width) width 0 or less: wrap at the window's right edge
//   sectionLabel (text)                  upper-cased, letter-spaced, --text-faint
//   spacedText (list, font, size, at, colour, text, gap)  letter by letter; returns the pen after it
//   wordLines (font, text, width)        a text's lines at a width, words joined at spaces (measures only)
//   fitWithEllipsis (text, maxWidth, width)  the text cut at its end to fit, with "…" (measures only)
//   badge (text, tone, dot) / statusDot (tone)
//   callout (text, width)                tinted note
//   beginCard (id, width) / endCard ()   --panel container with 16-unit padding, as tall as its content
//   listRow / sideTabs / segmented       bool pressed / the index changed
//   rowBack (list, a, b, selected, hovered)  a row's back as listRow draws it, for the pages' own rows
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tavonel::ui::kit {

// 1 programme, 2 accent, 3 on air, 4 attention, 5 information; anything else is neutral.
enum Tone : int { Neutral = 0, Programme = 1, Accent = 2, OnAir = 3, Attention = 4, Information = 5 };

uint32_t toneDotColour(Tone tone);

void title(const char* text, bool large = false);
void wrappedText(ImFont* font, uint32_t rgb, const char* text, float width = 0);
void lead(const char* text, float width = 0);
void hint(const char* text, float width = 0);
void sectionLabel(const char* text);
// `text` drawn a character at a time (whole UTF-8 sequences, so letters outside ASCII stay whole) in
// `font` at `size` pixels, `gap` pixels after each; the casing and translation are the caller's.
// Returns the x where a next letter would start; with no list it only measures.
float spacedText(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour, std::string_view text,
                 float gap);
// The lines of `text` at `width` pixels, measured in `font` at its own size: each line takes words (cut
// at spaces) while they fit, and a word wider than the width stands alone on its line.
std::vector<std::string> wordLines(ImFont* font, const std::string& text, float width);
// The text cut at its end by whole UTF-8 characters until it plus "…" is no wider than maxWidth, as
// `width` measures; the text itself when it fits; "…" when nothing is left.
std::string fitWithEllipsis(const std::string& text, float maxWidth, const std::function<float(const std::string&)>& width);
void badge(const char* text, Tone tone, bool dot = false);
void statusDot(Tone tone);
void callout(const char* text, float width = 0);
void beginCard(const char* id, float width = 0);
void endCard();
// Selected: --panel-2 with a 2-unit --primary bar at the left; hovered: a faint white wash; else none.
void rowBack(ImDrawList* list, ImVec2 a, ImVec2 b, bool selected, bool hovered);
bool listRow(const char* id, const char* title, const char* subtitle, Tone tone, bool selected, float width);
bool sideTabs(const char* id, const std::vector<std::string>& choices, int* index, float width);
bool segmented(const char* id, const std::vector<std::string>& choices, int* index, float width = 0);

}  // namespace tavonel::ui::kit
