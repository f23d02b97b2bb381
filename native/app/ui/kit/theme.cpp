/*
 * Keeps the current token values and converts the dark-theme colours callers write into what the
 * active theme shows. applyTheme picks the fixed tokens, derives the three accent ones and
 * rewrites the ImGui style; after that colourVec, and colour through it, decides at each call from
 * gLight and the tokens whether a value needs mapping. This state is plain globals without
 * locking. The shading, mixing and hex helpers use none of it.
 */
#include "app/ui/kit/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavonel::ui::kit {

Tokens tokens;

namespace {

bool gLight = false;

struct Pair {
  uint32_t dark, light;
};

// The sixteen fixed tokens with their dark and light values (the accent three are derived).
struct Fixed {
  uint32_t Tokens::*member;
  Pair value;
};
const Fixed kFixed[] = {
    {&Tokens::bg, {0x11151b, 0xeef0f3}},       {&Tokens::bg2, {0x0d1116, 0xe4e7eb}},
    {&Tokens::panel, {0x1b222b, 0xffffff}},    {&Tokens::panel2, {0x222a35, 0xf4f6f8}},
    {&Tokens::raise, {0x2b3542, 0xe6e9ee}},    {&Tokens::line, {0x293442, 0xd9dee5}},
    {&Tokens::line2, {0x3a475a, 0xb9c1cc}},    {&Tokens::text, {0xe8ecf1, 0x121820}},
    {&Tokens::textDim, {0x9aa5b4, 0x4d5765}},  {&Tokens::textFaint, {0x6b7686, 0x7a8494}},
    {&Tokens::pgm, {0xe5484d, 0xd4373d}},      {&Tokens::pgmTint, {0x4a1d20, 0xfbe1e2}},
    {&Tokens::live, {0x30a46c, 0x218358}},     {&Tokens::warn, {0xf0a43a, 0xb86e00}},
    {&Tokens::info, {0x4c9aff, 0x2563eb}},     {&Tokens::bg3, {0x0a0d11, 0xd5dae1}},
};

struct Row {
  uint32_t dark, light;
  bool near;
};
// Dark-theme literals and their light partners. The surfaces (flagged) also catch colours a few
// steps off, which widgets get by shading a surface slightly.
const Row kLightRows[21] = {
    {0x11151b, 0xeef0f3, true},  {0x0d1116, 0xe4e7eb, true},  {0x1b222b, 0xffffff, true},
    {0x222a35, 0xf4f6f8, true},  {0x2b3542, 0xe6e9ee, true},  {0x293442, 0xd9dee5, true},
    {0x3a475a, 0xb9c1cc, true},  {0x0a0d11, 0xd5dae1, true},  {0xe8ecf1, 0x121820, false},
    {0x9aa5b4, 0x4d5765, false}, {0x6b7686, 0x7a8494, false}, {0x0f3d36, 0xd3efe9, false},
    {0x4a1d20, 0xfbe1e2, false}, {0x143524, 0xd9f0e3, false}, {0x45311a, 0xfbecd4, false},
    {0x1c3d3b, 0xd3efe9, false}, {0x16302d, 0xd3efe9, false}, {0xe5484d, 0xd4373d, false},
    {0x30a46c, 0x218358, false}, {0xf0a43a, 0xb86e00, false}, {0x4c9aff, 0x2563eb, false},
};

// Walks the struct as a run of uint32_t from bg, so bg has to stay the first member and every
// member has to be a uint32_t.
bool isToken(uint32_t rgb) {
  const uint32_t* v = &tokens.bg;
  for (size_t i = 0; i < sizeof(Tokens) / sizeof(uint32_t); ++i) {
    if (v[i] == rgb) return true;
  }
  return false;
}

int channelDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    d = std::max(d, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  }
  return d;
}

// An exact match in a later row beats a near one found earlier, so best counts only after the
// whole table is searched. A near surface is at most 10 away in its worst channel. 0x1d242d is 2
// from 0x1b222b and 8 from 0x222a35, so it becomes 0xffffff.
uint32_t toLight(uint32_t rgb) {
  int best = -1, bestDistance = 11;
  for (int i = 0; i < 21; ++i) {
    const Row& r = kLightRows[i];
    if (r.dark == rgb) return r.light;
    if (!r.near) continue;
    int d = channelDistance(r.dark, rgb);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best >= 0 ? kLightRows[best].light : rgb;
}

}  // namespace

// A new token needs this count raised and, unless it is derived from the accent, a row in kFixed.
static_assert(sizeof(Tokens) == 19 * sizeof(uint32_t));

bool lightTheme() { return gLight; }

ImVec4 colourVec(uint32_t rgb, float alpha) {
  if (gLight) {
    // The faint white wash goes first because 0xffffff is also the light panel token; it turns
    // dark to stay visible on light surfaces. Tokens already hold light values and must not be
    // mapped again: the light text 0x121820 is within 5 of 0x11151b and would turn into the pale
    // 0xeef0f3.
    if (rgb == 0xffffff && alpha < 0.1f) rgb = 0x0f172a;
    else if (!isToken(rgb)) rgb = toLight(rgb);
  }
  return ImVec4(float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
                float(rgb & 0xff) / 255.0f, alpha);
}

ImU32 colour(uint32_t rgb, float alpha) { return ImGui::ColorConvertFloat4ToU32(colourVec(rgb, alpha)); }

// Rounds each channel to the nearest byte: 0x13a58b moved 0.16 toward black is 0x108b75.
uint32_t shadeColour(uint32_t rgb, bool towardWhite, float amount) {
  float target = towardWhite ? 255.0f : 0.0f;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    float c = float((rgb >> shift) & 0xff);
    float v = std::clamp(c + (target - c) * amount, 0.0f, 255.0f);
    out |= uint32_t(std::lround(v)) << shift;
  }
  return out;
}

uint32_t hexColour(std::string_view text, uint32_t fallback) {
  if (text.size() != 7 || text[0] != '#') return fallback;
  uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // A character that is not hex ends the loop with the digits read so far, unshifted: "#12zz34"
    // gives 0x12, not the fallback.
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::string hexColourText(const float rgb[3]) {
  // Exactly '#', six digits and the terminator, which holds only while the fractions stay within 0
  // to 1.
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", static_cast<int>(rgb[0] * 255 + 0.5f),
                static_cast<int>(rgb[1] * 255 + 0.5f), static_cast<int>(rgb[2] * 255 + 0.5f));
  return out;
}

uint32_t mixColour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    float v = float((a >> shift) & 0xff) * (1.0f - t) + float((b >> shift) & 0xff) * t;
    out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << shift;
  }
  return out;
}

void applyTheme(bool light, uint32_t accent) {
  // Mapping is off while the style is rewritten, since the values passed are already those of the
  // new theme. Going from light to dark with it still on, the dark modal dim 0x05070a would be
  // taken for a near 0x0a0d11 and come out as 0xd5dae1.
  gLight = false;
  for (const Fixed& f : kFixed) tokens.*f.member = light ? f.value.light : f.value.dark;
  if (light) {
    tokens.primary = shadeColour(accent, false, 0.16f);
    tokens.primaryHover = shadeColour(accent, false, 0.26f);
    tokens.primaryTint = shadeColour(accent, true, 0.82f);
  } else {
    tokens.primary = accent;
    tokens.primaryHover = shadeColour(accent, true, 0.12f);
    tokens.primaryTint = shadeColour(accent, false, 0.70f);
  }
  applyStyleColours(light);
  gLight = light;
}

void applyStyleColours(bool light) {
  // A theme applied before ImGui has a context sets the tokens alone; the style then needs this
  // call again once the context exists.
  if (!ImGui::GetCurrentContext()) return;
  ImVec4* c = ImGui::GetStyle().Colors;
  const Tokens& t = tokens;
  auto set = [&](std::initializer_list<ImGuiCol> which, uint32_t rgb, float alpha = 1.0f) {
    for (ImGuiCol i : which) c[i] = colourVec(rgb, alpha);
  };
  // This ImGui has no docking: the docking colours have nothing to colour, the selected tab is
  // TabActive and the navigation cursor NavHighlight.
  set({ImGuiCol_Text}, t.text);
  set({ImGuiCol_TextDisabled}, t.textFaint);
  set({ImGuiCol_WindowBg, ImGuiCol_ScrollbarBg, ImGuiCol_Tab}, t.bg);
  set({ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_TabActive}, t.panel);
  set({ImGuiCol_Border, ImGuiCol_Separator}, t.line);
  set({ImGuiCol_BorderShadow}, 0x000000, 0.0f);
  set({ImGuiCol_FrameBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed,
       ImGuiCol_MenuBarBg},
      t.bg2);
  set({ImGuiCol_FrameBgHovered, ImGuiCol_Button, ImGuiCol_Header, ImGuiCol_TabHovered}, t.panel2);
  set({ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered}, t.raise);
  set({ImGuiCol_ScrollbarGrab, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive}, t.line2);
  set({ImGuiCol_ScrollbarGrabHovered}, t.textFaint);
  set({ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrab}, t.textDim);
  set({ImGuiCol_SliderGrabActive}, t.text);
  set({ImGuiCol_CheckMark, ImGuiCol_NavHighlight}, t.primary);
  set({ImGuiCol_ModalWindowDimBg}, light ? 0x0f172a : 0x05070a, light ? 0.4f : 0.66f);
}

}  // namespace tavonel::ui::kit
