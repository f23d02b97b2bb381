#pragma once
// The small widgets the graphics pages (editor, library, properties panel) share, on top of the kit.
// Sizes are layout units times the kit's scale; widths passed in are pixels; colours are kit tokens.
// The widgets put their texts through `tr` before they measure them, so they are measured as they are
// drawn; a page measuring a text of its own with textWidth hands it over as it draws it.
//
//   lineHeight (font, factor)          round(requested pixel size x factor)       (pages/page_text.h)
//   textWidth (font, text, size)       one-line width; size <= 0: the font's own size (the kit's, units.h)
//   drawCapsLabel (font, pos, rgb, text, spacing)   upper-cased, letter-spaced, no layout
//   ellipsize (font, text, maxWidth)   the text, or its longest UTF-8-whole prefix + "…", or "…" alone
//   fieldCaption (text)                the dim caption line every properties field starts with
//   iconTextButton (...)               32/28-unit button in five styles; disabled: 45 % and never pressed
//   quietIconButton (...)              square icon button that lights up on hover
//   toggleRow (id, label, value)       small toggle with its label beside it
//   sliderWithValue (...)              kit slider with a "%g%s" readout, snapped to the step
//   sliderRow (context, ...)           a labelled slider over one number member of an object
//   valueCombo (id, options, value, w) dropdown keyed by stored values (unlisted: shows the first)
//   propTextField (id, text, w, multi) text field in the properties look
//   propsSection (key, title)          the gate that turns a block of the properties panel into a tab
//   drawChecker / drawDashedLine / drawDashedRect   backdrops and outlines
//
// Interface thread only, inside an ImGui frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/models/graphics/vocabulary.h"
#include "app/pages/page_text.h"
#include "app/ui/kit/units.h"

namespace tavonel::graphics {
struct GraphicsEditorState;
}

namespace tavonel::ui {

void drawCapsLabel(ImFont* font, ImVec2 position, uint32_t rgb, std::string_view text, float spacing);
std::string ellipsize(ImFont* font, const std::string& text, float maxWidth);

void fieldCaption(const std::string& text);

// style: 0 secondary (and any other number), 1 primary, 2 ghost, 3 danger, 4 danger solid.
bool iconTextButton(const char* id, int icon, const std::string& label, int style, bool small, float width,
                    bool enabled, bool withIcon);
bool quietIconButton(const char* id, int icon, const char* tooltip, bool enabled, uint32_t rgb, float size,
                     float iconSize);
bool toggleRow(const char* id, const std::string& label, bool* value);

bool sliderWithValue(const char* id, float* value, float minimum, float maximum, float step, const char* unit,
                     float width);

// What a run of slider rows edits: the members of `object`, in rows `width` pixels wide drawn into
// `list`; every change marks `editor`'s working copy changed (when one is given).
struct SliderRowContext {
  nlohmann::json* object = nullptr;
  float width = 0;
  ImDrawList* list = nullptr;
  graphics::GraphicsEditorState* editor = nullptr;
};
void sliderRow(SliderRowContext& context, const std::string& caption, const char* key, float fallback,
               float minimum, float maximum, float step, const char* unit);

bool valueCombo(const char* id, const std::vector<graphics::Option>& options, std::string* value, float width);
bool propTextField(const char* id, std::string* text, float width, bool multiline);

// The sections of the properties panel: the tab strip draws last frame's registrations and picks the
// shown key; "ws" is no tab and is shown exactly while no item is selected.
struct PropsSections {
  std::vector<std::pair<std::string, std::string>> thisFrame;  // (key, tab title)
  std::vector<std::pair<std::string, std::string>> lastFrame;
  std::string shownKey = "content";
  bool itemSelected = false;  // set each frame by the layers list
};
// Called by the tab strip once a frame: this frame's registrations become the ones it draws.
void rollPropsSections(PropsSections& sections);
bool propsSection(PropsSections& sections, const std::string& key, const std::string& title);

void drawChecker(ImDrawList* list, ImVec2 min, ImVec2 max, float cell);
void drawDashedLine(ImDrawList* list, ImVec2 from, ImVec2 to, ImU32 colour, float dash, float gap);
void drawDashedRect(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 colour, float dash, float gap);

// Whole UTF-8 characters: the start of the character after / before byte offset i.
size_t nextCharStart(std::string_view text, size_t i);
size_t prevCharStart(std::string_view text, size_t i);

}  // namespace tavonel::ui
