#pragma once
// The scheduler page's own widgets and value readers, drawn with Dear ImGui over the UI kit: sizes are
// interface units times the kit scale, colours kit tokens (0xRRGGBB), fonts the kit's table.
//
//   GridGeometry + dayColumnX / minuteToY / yToMinute / xToDay
//                          the week grid's screen positions <-> days and minutes (snapped, clamped)
//   hexColourValue         "#rrggbb" -> 0xRRGGBB; any other length gives white
//   localTimeOf            local calendar time of seconds since 1970; all zero when that fails
//   ellipsize              a text shortened from its end with "…" to fit a width in a font
//   drawWrappedText        a translated paragraph wrapped at a width, lines `factor` x font size apart;
//                          measures only when `draw` is false; returns the height used
//   drawFaintNote / drawFieldLabel / hintedTextField   the side panel's note, field label and field
//   sectionHeading / sectionGap / drawSpacedLabel      the ruled, letter-spaced headings
//   drawProgrammeCard      the overview's "On now" / "Next" card; true when a card with a programme is clicked
//   choiceRow              a row of the "Excel template" menu; true when clicked while enabled
//   schedulerButton / schedulerButtonWidth             the page's button (kinds below) and its width
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <imgui.h>
#include <nlohmann/json_fwd.hpp>

#include "app/shell/fonts.h"
#include "app/ui/kit/theme.h"
#include "app/ui/kit/units.h"

namespace tavonel::scheduler {

// The kit's names every part of the page draws with.
using nlohmann::json;
using ui::kit::colour;
using ui::kit::fontPx;
using ui::kit::fonts;
using ui::kit::tokens;
using ui::kit::units::u;

struct GridGeometry {
  float left = 0, top = 0;  // the grid's top-left inside its scrolling area, in pixels
  float labelWidth = 64, dayWidth = 120, hourHeight = 56;
  int snap = 5;  // minutes
};

float dayColumnX(const GridGeometry& g, int day);
float minuteToY(const GridGeometry& g, double minutes);
int yToMinute(const GridGeometry& g, float y);
int xToDay(const GridGeometry& g, float x);

uint32_t hexColourValue(std::string_view text);
std::tm localTimeOf(int64_t t);

std::string ellipsize(ImFont* font, const std::string& text, float width);
float drawWrappedText(ImFont* font, const std::string& text, ImVec2 pos, float wrap, uint32_t rgb, float factor,
                      bool draw = true);
void drawFaintNote(const std::string& text, float width);
void drawFieldLabel(const std::string& text);
bool hintedTextField(const char* id, std::string* text, float width, float heightUnits, ImFont* font = nullptr,
                     const char* placeholder = nullptr);
void sectionHeading(const std::string& name, float width);
void sectionGap();
void drawSpacedLabel(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text);
// A user's text (a title, a path) drawn as it is: no translation, no "##" cut.
void drawPlainText(ImFont* font, ImVec2 pos, uint32_t rgb, const std::string& text, float alpha = 1.0f);

bool drawProgrammeCard(float width, const std::string& label, const nlohmann::json* block, const std::string& subtitle);
bool choiceRow(const char* id, int icon, const std::string& title, const std::string& description, bool enabled);

enum SchedulerButtonKind : int { kSecondaryButton = 0, kPrimaryButton = 1, kGhostButton = 2, kDangerButton = 3 };
bool schedulerButton(const char* id, int icon, const std::string& label, int kind, bool small, bool enabled = true,
                     bool withIcon = true, bool active = false);
float schedulerButtonWidth(const std::string& label, bool small, bool withIcon);

}  // namespace tavonel::scheduler
