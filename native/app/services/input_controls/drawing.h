#pragma once
// Small drawing helpers of the Input Settings window and the feed editor: titles in spaced capitals
// and word wrapping.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace tavonel::input_controls {

// The text upper-cased letter by letter, each letter advanced by its width plus 0.06 x the font's
// pixel size; returns the x after the last letter.
float spacedCaps(ImFont* font, ImVec2 at, const std::string& text, uint32_t rgb, float alpha);
// The lines of a text wrapped at a width in the font's own size: a line takes at least one character,
// spaces at the start of the next line are skipped.
std::vector<std::string> wrapLines(ImFont* font, const std::string& text, float width);

}  // namespace tavonel::input_controls
