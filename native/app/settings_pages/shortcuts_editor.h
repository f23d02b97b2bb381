#pragma once
// The shortcuts editor of the settings page: every operator action with its key combination; a click
// on a row waits for the next combination pressed, which is assigned unless it is reserved (ignored)
// or already another action's (refused with "Used by ..."). Escape cancels, Backspace or Delete
// clears. The result is the settings' "shortcuts", which the main window's shortcut handling reads.
//
//   applyCapturedKey (page, ctx, chord)  what a pressed combination does to the waiting capture
//   drawShortcutsEditor / drawFixedShortcuts / drawKeyChip
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/shortcuts/shortcuts.h"
#include "app/pages/described.h"

namespace tavonel::ui {

enum class CaptureOutcome { Cancelled, Cleared, Ignored, Refused, Assigned };
CaptureOutcome applyCapturedKey(HtmlPage& page, PageContext& ctx, const shortcuts::Hotkey& chord);

void drawShortcutsEditor(HtmlPage& page, PageContext& ctx, float width);
void drawFixedShortcuts(const nlohmann::json& list, float width);
void drawKeyChip(ImVec2 rightTop, const std::string& text, bool fixed);

}  // namespace tavonel::ui
