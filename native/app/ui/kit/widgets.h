#pragma once
// Kit buttons and toggles, and the drawing routines every kit widget uses.
//
// Widgets are immediate-mode: a call draws one control at the layout cursor and returns what the user
// did to it this frame. Sizes are layout units times `scale`; widths passed in are pixels. Labels are
// a visible text, optionally followed by "##" and an identifier; the visible part goes through `tr`.
// Corners are square except the toggle's housing; colours fade with the style alpha, so controls in a
// disabled block fade with it, and only enabled controls show hover and held looks.
//
//   button (label, style, size, selected, width)   bool pressed
//   controlHeight (size)                           32 / 28 / 24 units in pixels
//   iconButton (id, icon, on, tooltip)             28-unit square with a 16-unit icon
//   toggle (id, value, small)                      the rocker switch; flips the value when pressed
//   labeledToggle (label, value)                   toggle with its label to the right
//   NotYet (text, active)                          scope: disables what is drawn inside, says what is missing
//   notYetTooltip ()                               that sentence on hover
//   textAt, textCentred, focusRing                 the drawing routines of the other widgets
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"

namespace tavonel::ui::kit {

// 0 secondary (the default), 1 primary, 2 ghost, 3 danger (quiet until hovered), 4 danger solid.
// Any other value draws as secondary.
enum ButtonStyle : int { Secondary = 0, Primary = 1, Ghost = 2, Danger = 3, DangerSolid = 4 };
// 0 default (32 units), 1 small (28), 2 extra small (24); any other value draws as extra small.
enum ControlSize : int { DefaultSize = 0, Small = 1, ExtraSmall = 2 };

bool button(const char* label, ButtonStyle style = Secondary, ControlSize size = DefaultSize,
            bool selected = false, float width = 0);
float controlHeight(ControlSize size);
bool iconButton(const char* id, int icon, bool on = false, const char* tooltip = nullptr);
bool toggle(const char* id, bool* value, bool small = false);
bool labeledToggle(const char* label, bool* value);

// The sentences of the open active NotYet scopes, innermost last.
extern std::vector<const char*> notYetTexts;

// Disables the controls drawn while it lives (when active); `text` is the whole sentence the operator
// reads on hover, saying what this build does not do yet ("The graphics editor is not in this build yet.").
// Destroy it in the frame and window where it was made, in reverse order of construction.
struct NotYet {
  const char* text;
  bool active;
  explicit NotYet(const char* text, bool active = true);
  ~NotYet();
  NotYet(const NotYet&) = delete;
  NotYet& operator=(const NotYet&) = delete;
};
void notYetTooltip();
// The tooltip's text: the innermost open scope's sentence, translated ("This is not in this build yet."
// when none is open).
std::string notYetMessage();

// The text (up to "##", translated) in the font at its own size, at the position rounded down, in the
// colour at alpha times the style alpha.
void textAt(ImFont* font, ImVec2 pos, uint32_t rgb, std::string_view text, float alpha = 1.0f);
void textCentred(ImFont* font, ImVec2 min, ImVec2 max, uint32_t rgb, std::string_view text, float alpha = 1.0f);
// An accent outline around the rectangle while the last item has keyboard focus with the
// navigation highlight shown.
void focusRing(ImVec2 min, ImVec2 max);

}  // namespace tavonel::ui::kit
