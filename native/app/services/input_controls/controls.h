#pragma once
// The cards and row controls every section of the Input Settings window is drawn with, and the feed
// editor, the phone preview and the portrait page beside it. Sections build
// their cards anew each frame and hand them to `layoutCards`, which wraps them into rows that fill the
// width; the row controls read and write the input's settings JSON in place and say when they changed
// it, so the section reports the change once ("setup") through `notifySetupChanged`.
//
//   layoutCards (origin, width, cards)   bottom y of the last row (origin y - 12 units for none)
//   toggleRow, rowLabel, rowLabelFit, rowEnd, chipButton, wrappedText, jsonCombo, vspace, jsonWheel
//   cardRowWidths (scale, width, cards)  the widths layoutCards gives each card, in pixels, by row
//
// Sizes are units times the kit scale; widths passed in are pixels. Interface thread only.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

namespace tavonel::ui {
struct PageContext;
}

namespace tavonel::input_controls {

struct SectionCard {
  const char* title = nullptr;           // null or empty: no title row
  float width = 280;                     // preferred width, units
  float weight = 1.0f;                   // share of the row's spare width; 0 keeps the width
  std::function<void(float)> body;       // draws the content; gets the inner width in pixels
  bool disabled = false;
};

using Options = std::vector<std::pair<std::string, std::string>>;  // {value, label}

// Card widths in pixels grouped by row, as layoutCards places them.
std::vector<std::vector<float>> cardRowWidths(float scale, float width, const std::vector<SectionCard>& cards);
float layoutCards(ImVec2 origin, float width, const std::vector<SectionCard>& cards);

bool toggleRow(const char* id, const char* label, bool* value, float rowWidth, bool enabled);
float rowLabel(const char* label, float labelUnits);
float rowLabelFit(const char* label, float available);
void rowEnd(ImVec2 rowStart, float rowWidth);
bool chipButton(const char* id, int icon, const char* text, bool quiet, bool selected, float heightUnits,
                bool withIcon);
float chipButtonWidth(const char* text, bool withIcon);
void wrappedText(const std::string& text, float width, bool small, ImU32 colour = 0);
bool jsonCombo(const char* label, nlohmann::json& object, const char* key, const Options& options,
               const std::string& fallback, float width);
void vspace(float units);
// The decimals a wheel shows for its step: one more for each tenfold the step needs to reach 1, up to 3.
int stepDecimals(float step);
// The value a wheel stores: an integer for steps of 1 or more, else a float rounded to the step.
void storeWheelValue(nlohmann::json& object, const char* key, float value, float step);
bool jsonWheel(const char* id, const char* label, nlohmann::json& object, const char* key, float minimum,
               float maximum, float step, float fallback, const char* strip, const char* suffix = "",
               const std::function<std::string(float)>& format = {});

void notifySetupChanged(ui::PageContext& ctx);


using TilePainter = std::function<void(const std::pair<std::string, std::string>& option, ImVec2 origin, float size,
                                       bool selected)>;
// Tiles with a painted preview and a two-line label, wrapping into rows; true when a tile was clicked
// (its id is then the value).
bool tilePicker(const char* id, const Options& options, std::string& value, const TilePainter& painter);
// The pictures of the framing tiles: corner boxes, portrait layouts and the like, by option id.
void drawTilePreview(const std::pair<std::string, std::string>& option, ImVec2 origin, float size, bool selected);
void drawPersonGlyph(ImVec2 centre, float size, ImU32 colour);

}  // namespace tavonel::input_controls
