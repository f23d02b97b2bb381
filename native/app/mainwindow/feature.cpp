#include "app/mainwindow/feature.h"

#include <string>

#include "app/host/host.h"
#include "app/mainwindow/confirm_prompt.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/stingers_page.h"
#include "app/mainwindow/toasts.h"
#include "app/pages/tours.h"
#include "app/shell/log.h"
#include "app/window/image.h"

namespace tavonel::mainwindow {

void install(host::FeatureHost& host) {
  ui::registerStingersPage(&host.pages());
  // The confirm prompt with the program's logo.
  host.prompt = [](host::FrameView& f) {
    const ImageTexture& logo = f.branding.mainLogo;
    setPromptLogo(logo.texture ? logo.id() : nullptr);
    confirmPrompt(f.app);
  };
  // The chord the switcher view's keyboard step asks for.
  host.pressedShortcut = [](const AppState& app) {
    if (ui::tourActive()) return std::string();  // the tour's card takes the keys
    std::string id = pressedShortcutAction(app);
    if (!id.empty()) logInfo("shortcut: " + id);
    return id;
  };
  host.step(host::Phase::Toasts, [](host::FrameView& f) { drawToasts(f.app); });
}

}  // namespace tavonel::mainwindow
