#pragma once
// The file menu under the header's File tab: New, Open, Save, Save As, Highlights, Undo, Redo, "Last"
// (the most recent other project) and beside it the recent projects list, which marks files that are
// gone, lets the operator locate them and removes entries. It only raises the project requests of the
// application state; the frame loop and the project host carry them out after the frame.
#include <imgui.h>

#include <string>

namespace tavonel {
struct AppState;
}

namespace tavonel::ui {

// Draws the popup "filemenu" when it is open (the header opens it and places it); call every frame.
// `recentOpen`: the recent projects list beside it is open, between frames.
void drawFileMenu(AppState& state, bool& recentOpen);

// One row at the cursor; true on the frame it is clicked while enabled. `trailing` units at the
// row's right end stay free for a button of the caller.
bool fileMenuItem(const char* id, int icon, const std::string& label, const std::string& shortcut, float width,
                  bool enabled, float trailing);
void menuSeparator(float width);

// The first recent project other than the open one (byte for byte), or empty.
std::string lastProject(const AppState& state);
// A path shortened from the left to fit `maxWidth`: bytes are dropped from its front while at least 5
// remain and "…" with the rest is still too wide; whole UTF-8 characters go, never half of one.
std::string elidePathLeft(ImFont* font, const std::string& path, float maxWidth);

}  // namespace tavonel::ui
