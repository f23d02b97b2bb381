#pragma once
// Keyboard shortcuts in the main window: who has the keyboard this frame, the action whose chord is
// pressed and the once-a-frame poll the switcher view runs. A shortcut's id is the id of the action it
// runs (app/host/actions.h); the catalogue's names and chords are services/shortcuts'.
//
//   keyboardHolder (app)                     the switcher, an open dropdown or menu, or another holder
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

// Who the keys typed this frame are for. A prompt, a chord being captured, a text field or a picker
// window takes every key; an open dropdown or menu of the window takes them too, but the switcher
// closes it on Escape.
enum class KeyboardHolder { Switcher, Popup, Other };
KeyboardHolder keyboardHolder(const AppState& app);

// False when no action has the id (nothing runs).
bool runShortcutAction(const host::ActionRunner& run, const std::string& id);
// The first action in table order whose chord (bound or default) is pressed this frame, or "".
std::string pressedShortcutAction(const AppState& app);
// Runs at most one action and says it in the log; the id that ran, or "" (also while the switcher
// does not have the keyboard or a tour's card is up).
std::string pollShortcuts(AppState& app, const host::ActionRunner& run);

}  // namespace tavonel
