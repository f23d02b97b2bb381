#pragma once
// The squeezeback designer's own widgets, drawn at the ImGui cursor into the current window with the
// kit's tokens and fonts; sizes are interface units times the kit scale; boxes have square corners.
//
//   sqdIconToggle / sqdToolButton / sqdToolSeparator   icon buttons of the toolbar and rows
//   sqdButton / sqdButtonWidth                         the labelled buttons of the top bar and editors
//   sqdToggleRow / sqdField / sqdSegmented / sqdStepper / sqdColourField   the property controls
//   sqdHint / sqdWrappedText / sqdSection / sqdDivider / sqdCapsText / sqdTextWidth / sqdLabelHeight
//   sqdPanelHeader                                     the Properties header
//
// Fields report an edit only on Enter or when they are left after a change, never per keystroke.
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::squeeze {

// The kit's names the designer's files draw with.
using ui::kit::colour;
using ui::kit::fonts;
using ui::kit::tokens;
using ui::kit::units::u;

bool sqdIconToggle(const char* id, int icon, const char* tooltip, bool selected, bool enabled, float buttonUnits,
                   float iconUnits);
bool sqdToolButton(ImVec2& pos, const char* id, int icon, const char* tooltip, bool on, bool enabled);
void sqdToolSeparator(ImVec2& pos);
bool sqdButton(const char* id, int icon, const std::string& label, bool primary, bool withIcon, float heightUnits,
               bool enabled = true);
float sqdButtonWidth(const std::string& label, bool withIcon, float heightUnits);

bool sqdToggleRow(const char* id, const std::string& label, bool& value);
bool sqdField(const char* id, std::string& text, float width, bool monospace, const char* prefix);
struct SqdOption {
  std::string value, label;
};
bool sqdSegmented(const char* id, const std::vector<SqdOption>& options, std::string& chosen, float width,
                  const std::vector<int>* icons);
bool sqdStepper(const char* id, float& value, float minimum, float maximum, float width);
// `picking` is set while the colour picker is open: a drag in it changes the colour every frame, and
// the caller commits those changes once, when it closes.
bool sqdColourField(const char* id, std::string& colour, float width, bool* picking = nullptr);

void sqdHint(const std::string& text, float width, bool warning);
float sqdWrappedText(ImFont* font, const std::string& text, ImVec2 pos, float wrap, ImU32 colour, float factor);
void sqdSection(const std::string& title);
void sqdDivider(float width);
float sqdTextWidth(ImFont* font, const std::string& text);
void sqdCapsText(ImFont* font, ImVec2 pos, uint32_t token, const std::string& text);
float sqdLabelHeight(const std::string& text, ImFont* font, float cardWidth);
void sqdPanelHeader(float width, int icon, const std::string& title, const std::string& subtitle);

// Reads a decimal number the same in every locale; 0 when the text does not begin with one.
float sqdReadNumber(const std::string& text);

}  // namespace tavonel::squeeze
