#pragma once
// The Input Controls as the rest of the program reaches them: the cards and row controls of the Input
// Settings window's sections (shared with the feed editor, the phone preview and the portrait page),
// their small drawing helpers, and the picture requests that wait for an input's picture.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

// Small drawing helpers of the Input Settings window and the feed editor: titles in spaced capitals
// and word wrapping.
namespace tavonel::input_controls {

// The text upper-cased letter by letter, each letter advanced by its width plus 0.06 x the font's
// pixel size; returns the x after the last letter.
float spacedCaps(ImFont* font, ImVec2 at, const std::string& text, uint32_t rgb, float alpha);
// The lines of a text wrapped at a width in the font's own size: a line takes at least one character,
// spaces at the start of the next line are skipped.
std::vector<std::string> wrapLines(ImFont* font, const std::string& text, float width);

}  // namespace tavonel::input_controls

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

// An analysis of an input's current picture that waits for the frame to read that picture back: Auto
// levels and Auto white balance of the Colour Adjust section ("levels", "awb"), the correction
// toolbar's Auto ("cc") and a key colour picked on the preview ("pick", at x, y: fractions of the
// source picture). Each page that analyses pictures keeps a request of its own; posting replaces the
// page's pending one. The frame reads an asked-for input back after the frame (AppState::picturesWanted
// into AppState::lastPictures), so the request is served by a later frame of the page.
//
//   postPictureRequest (request, input id, kind, x, y)   the request, waiting for its first check
//   pictureReady (app, request, now)    asks for the input's picture; true once a picture two readings
//                                       newer than the one of the first check is there; after 3 s
//                                       without one it posts "There is no picture from this input yet."
//                                       and clears the request
//   noPictureYet (app)                  that notice
//
// The Input Settings window writes what it analyses into the look (inputsettings/picture_analysis.h).
// Interface thread only; `now` is the interface clock in seconds.
namespace tavonel {
struct AppState;
}

namespace tavonel::input_controls {

struct PictureRequest {
  std::string inputId;  // empty: none
  std::string kind;     // "levels", "awb", "cc" or "pick"
  double x = 0, y = 0;  // a pick's point; 0 for the other kinds
  int frameMark = -1;   // the input's picture serial at the first check; -1 until then
  double firstCheck = 0;
};

inline constexpr const char* kNoPictureYet = "There is no picture from this input yet.";

void postPictureRequest(PictureRequest& r, const std::string& inputId, const std::string& kind, double x = 0,
                        double y = 0);
bool pictureReady(AppState& app, PictureRequest& r, double now);
void noPictureYet(AppState& app);

}  // namespace tavonel::input_controls
