#pragma once
// The destinations strip: where Go Live streams to (the destinations as chips with their platform
// logos and readiness, and Manage) and the show's big buttons: the simple-view switch, Record with
// pause and the recordings folder, and Go Live. It only raises requests; the frame loop starts and
// stops streams and recordings. The logos it draws come from the destinations' strip model
// (services/destinations/strip_model.h).
#include <imgui.h>

#include <cstdint>
#include <string>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

void drawDestinationsStrip(AppState& state, ImVec2 pos, float width, float height);

// A large button with a square icon tile, a label and a sub-line; fills and border are 0xRRGGBB or -1.
bool tileButton(const char* id, int icon, const std::string& label, const std::string& subLine, ImVec2 pos,
                ImVec2 size, int64_t fill, int64_t tileFill, uint32_t iconColour, int64_t border);

// The label and sub-line of Go Live (at `now` on the interface clock) and of Record.
struct TileText {
  std::string label, subLine;
};
TileText goLiveText(const AppState& state, double now);
TileText recordText(const AppState& state);

// A chip's colour: "#rrggbb" read as hexadecimal, anything else the strip's default.
uint32_t destinationColour(const std::string& text);

}  // namespace tavonel::ui
