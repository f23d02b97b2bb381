#pragma once
// The header: the 36-unit bar across the top of the main window. The brand, the open project with its
// unsaved-changes dot, the page tabs (File opens the file menu), and from the right edge the help
// button with its menu, the REC and ON AIR pills with their clocks, and the update button.
// Acts only by writing the application state: the page request and the update click.
#include <imgui.h>

#include <string>
#include <vector>

namespace tavonel {
struct AppState;
}

namespace tavonel::docks {
struct SideDock;
}

namespace tavonel::ui {

// The branding logo, when one was loaded; a zero width or height draws the wordmark instead.
struct HeaderLogo {
  ImTextureID texture = nullptr;
  unsigned width = 0, height = 0;
};

// Draws the header at the work area's top-left `origin`, `width` wide, with a button for each of the
// panels beside the switcher (`panels`), then the file menu (with its recent projects list open while
// `recentOpen`).
void drawHeader(AppState& state, bool& recentOpen, ImVec2 origin, float width, const HeaderLogo& logo = {},
                const std::vector<docks::SideDock>* panels = nullptr);

// One row of the help menu; true on the frame it is clicked.
bool helpMenuItem(const char* id, const std::string& title, const std::string& subtitle);

// A REC or ON AIR pill's clock at `now` for a start time `since` (negative: none, 00:00:00).
std::string pillClock(double since, double now);

// Whether the page tabs draw as icons only: at a main window of 1320 units or less, or when the full
// tabs from `tabsLeft` would come within 10 units of the right-hand group at `right` (screen pixels).
bool headerTabsCompact(float width, float tabsLeft, float right);

}  // namespace tavonel::ui
