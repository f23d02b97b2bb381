#pragma once
// Design tokens and theme: the colours every window draws with.
//
//   tokens                 the nineteen colour tokens (--bg ... --bg-3), current values for the theme
//   colour (rgb, alpha)    packed ImGui colour of colourVec
//   colourVec (rgb, alpha) float colour; in the light theme a dark-theme colour is mapped to its light
//                          partner, so the interface is written once, in dark-theme colours
//   applyTheme (light, accent)   switch tokens, derive the accent variants, rewrite the ImGui colours
//   applyStyleColours (light)    rewrite the ImGui colours from the current tokens
//   shadeColour (rgb, toWhite, amount)   a colour moved toward white or black by a fraction
//   mixColour (a, b, t)    each channel a(1-t) + b t, truncated
//   hexColour (text, fallback)   0xRRGGBB of a "#rrggbb" text; hexColourText (rgb) the other way
//   lightTheme ()          whether the light theme is on (title bars are dark exactly when it is off)
// Colours are 0xRRGGBB with a separate alpha from 0 to 1. The fonts, `scale` and `fontPx` are the
// shell's (app/shell/fonts.h). Everything here belongs to the interface thread.
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/shell/fonts.h"

namespace tavonel::ui::kit {

struct Tokens {
  uint32_t bg = 0x11151b;         // --bg: app background
  uint32_t bg2 = 0x0d1116;        // --bg-2: sunken fields, title bars, frame backgrounds
  uint32_t panel = 0x1b222b;      // --panel: panels, cards, child windows, popups
  uint32_t panel2 = 0x222a35;     // --panel-2: controls, callouts
  uint32_t raise = 0x2b3542;      // --raise: selected neutral, hovered controls
  uint32_t line = 0x293442;       // --line: the one border colour
  uint32_t line2 = 0x3a475a;      // --line-2: strong border
  uint32_t text = 0xe8ecf1;       // --text
  uint32_t textDim = 0x9aa5b4;    // --text-dim: secondary text
  uint32_t textFaint = 0x6b7686;  // --text-faint: faint text, section labels
  uint32_t primary = 0x13a58b;    // --primary: preview, selection, primary action
  uint32_t primaryHover = 0x17b99c;
  uint32_t primaryTint = 0x0f3d36;
  uint32_t pgm = 0xe5484d;        // --pgm: program, record, stop, delete
  uint32_t pgmTint = 0x4a1d20;
  uint32_t live = 0x30a46c;       // --live: on air, connected, OK
  uint32_t warn = 0xf0a43a;       // --warn: needs attention
  uint32_t info = 0x4c9aff;       // --info: information
  uint32_t bg3 = 0x0a0d11;        // --bg-3: tracks, meters, wells
};

// The current token values; read them at draw time, they change with the theme.
extern Tokens tokens;

constexpr uint32_t kDefaultAccent = 0x13a58b;

bool lightTheme();
ImVec4 colourVec(uint32_t rgb, float alpha = 1.0f);
ImU32 colour(uint32_t rgb, float alpha = 1.0f);
void applyTheme(bool light, uint32_t accent);
void applyStyleColours(bool light);
uint32_t shadeColour(uint32_t rgb, bool towardWhite, float amount);
uint32_t mixColour(uint32_t a, uint32_t b, float t);
// 0xRRGGBB of a "#rrggbb" text (7 characters, '#' first; hex read up to the first other character);
// any other text gives `fallback`.
uint32_t hexColour(std::string_view text, uint32_t fallback);
// Red, green and blue fractions (0..1) as "#rrggbb", each rounded to the nearest byte.
std::string hexColourText(const float rgb[3]);

}  // namespace tavonel::ui::kit
