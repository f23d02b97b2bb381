/*
 * Turns a chord pressed this frame into one action run. pollShortcuts settles who holds the
 * keyboard, takes the first match in table order, logs its id and only then runs it, so the log
 * line stands before whatever the action does.
 */
#include "app/mainwindow/shortcuts.h"

#include <imgui.h>

#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/shell/log.h"
#include "app/ui/kit/fields.h"
#include "app/window/pickers.h"

namespace tavonel {

using namespace shortcuts;

KeyboardHolder keyboardHolder(const AppState& app) {
  if (!app.prompts.buttons.empty() || app.capturingShortcut || ui::kit::fieldWantsKeys() ||
      platform::pickerWindowOpen())
    return KeyboardHolder::Other;
  return ui::kit::popupOpen() ? KeyboardHolder::Popup : KeyboardHolder::Switcher;
}

bool runShortcutAction(const host::ActionRunner& run, const std::string& id) {
  // The target is empty and the value 1, so an action that looks up an input by target, such as
  // cutDirect, finds none here.
  return run && !id.empty() && run(id, {"", 1, host::kFromKeyboard});
}

std::string pressedShortcutAction(const AppState& app) {
  for (const ShortcutAction& a : shortcutActions())
    if (isHotkeyDown(shortcutFor(app.shortcutBindings, a.id))) return a.id;
  return "";
}

std::string pollShortcuts(AppState& app, const host::ActionRunner& run) {
  // The tour's card takes the keys, though the switcher keeps its typed numbers and project keys.
  if (keyboardHolder(app) != KeyboardHolder::Switcher || ui::tourActive()) return "";
  std::string id = pressedShortcutAction(app);
  if (id.empty()) return id;
  logInfo("shortcut: " + id);
  runShortcutAction(run, id);
  return id;
}

}  // namespace tavonel
