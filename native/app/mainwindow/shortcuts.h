#pragma once
// Keyboard shortcuts in the main window: running the catalogue's actions (services/shortcuts), the
// action whose chord is pressed this frame, and the once-a-frame poll.
//
//   runShortcutAction (app, id)              raises the request of one action
//   pressedShortcutAction (app)              the action whose chord is pressed this frame
//   pollShortcuts (app)                      once a frame: runs the first pressed chord's action
//
// Interface thread only.
#include <string>

#include "app/services/shortcuts/shortcuts.h"

namespace tavonel {

struct AppState;

void runShortcutAction(AppState& app, const std::string& id);
// The first action in table order whose chord (bound or default) is pressed this frame, or "".
std::string pressedShortcutAction(const AppState& app);
// Runs at most one action; the id that ran, or "" (also while a prompt is open, a chord is being
// captured or a text field has the keyboard).
std::string pollShortcuts(AppState& app);

}  // namespace tavonel
