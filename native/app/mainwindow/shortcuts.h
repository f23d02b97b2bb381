#pragma once
// Keyboard shortcuts in the main window: the action whose chord is pressed this frame and the
// once-a-frame poll. A shortcut's id is the id of the action it runs (app/host/actions.h); the
// catalogue's names and chords are services/shortcuts'.
//
//   runShortcutAction (run, id)              runs a shortcut's action through the action table
//   pressedShortcutAction (app)              the action whose chord is pressed this frame
//   pollShortcuts (app, run)                 once a frame: runs the first pressed chord's action
//
// Interface thread only.
#include <string>

#include "app/host/actions.h"
#include "app/services/shortcuts/shortcuts.h"

namespace tavonel {

struct AppState;

// False when no action has the id (nothing runs).
bool runShortcutAction(const host::ActionRunner& run, const std::string& id);
// The first action in table order whose chord (bound or default) is pressed this frame, or "".
std::string pressedShortcutAction(const AppState& app);
// Runs at most one action; the id that ran, or "" (also while a prompt is open, a chord is being
// captured or a text field has the keyboard).
std::string pollShortcuts(AppState& app, const host::ActionRunner& run);

}  // namespace tavonel
