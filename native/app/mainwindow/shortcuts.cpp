#include "app/mainwindow/shortcuts.h"

#include <imgui.h>

#include "app/session/app_state.h"
#include "app/ui/kit/fields.h"
#include "app/window/pickers.h"

namespace tavonel {

using namespace shortcuts;

bool runShortcutAction(const host::ActionRunner& run, const std::string& id) {
  return run && !id.empty() && run(id, {"", 1, host::kFromKeyboard});
}

std::string pressedShortcutAction(const AppState& app) {
  for (const ShortcutAction& a : shortcutActions())
    if (isHotkeyDown(shortcutFor(app.shortcutBindings, a.id))) return a.id;
  return "";
}

std::string pollShortcuts(AppState& app, const host::ActionRunner& run) {
  if (!app.prompts.buttons.empty() || app.capturingShortcut || ui::kit::fieldWantsKeys() ||
      ui::kit::popupOpen() || platform::pickerWindowOpen())
    return "";
  std::string id = pressedShortcutAction(app);
  if (!id.empty()) runShortcutAction(run, id);
  return id;
}

}  // namespace tavonel
