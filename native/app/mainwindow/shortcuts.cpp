#include "app/mainwindow/shortcuts.h"

#include <imgui.h>

#include "app/session/app_state.h"
#include "app/session/kinds.h"
#include "app/ui/kit/fields.h"
#include "app/window/pickers.h"

namespace tavonel {

using namespace shortcuts;

namespace {

// The slides input a slide step goes to: the one on Program, else on Preview, else the only one.
int slidesInput(const AppState& app) {
  auto isSlides = [&](int i) {
    return i >= 0 && i < static_cast<int>(app.inputs.size()) && kindOf(app.inputs[i]).slideShow;
  };
  if (isSlides(app.programIndex)) return app.programIndex;
  if (isSlides(app.previewIndex)) return app.previewIndex;
  int found = -1, count = 0;
  for (int i = 0; i < static_cast<int>(app.inputs.size()); ++i)
    if (isSlides(i)) found = i, ++count;
  return count == 1 ? found : -1;
}

void stepSlide(AppState& app, int step) {
  const int i = slidesInput(app);
  if (i < 0) return;
  const Input& in = app.inputs[static_cast<size_t>(i)];
  const int index = app.builders.stepSlideIndex ? app.builders.stepSlideIndex(in.settings, step, -1) : 0;
  app.inputRequests.push_back({i, "slide", static_cast<double>(index)});
}

}  // namespace

void runShortcutAction(AppState& app, const std::string& id) {
  if (id == "take") app.quickPlayRequested = true;
  else if (id == "cut") app.cutRequested = true;
  else if (id == "fxFade" || id == "fxWipe") {
    app.fx = id == "fxFade" ? "Fade" : "Wipe";
    app.quickPlayRequested = true;
  } else if (id == "stream") app.streamToggleRequested = true;
  else if (id == "record") app.recordToggleRequested = app.recordAskGraphics = true;
  else if (id == "punchIn") app.punchInRequested = true;
  else if (id == "markHighlight") app.highlightMarkRequested = true;
  else if (id == "captions") app.captionsToggleRequested = true;
  else if (id == "replayMarkIn") app.replayMarkRequest = 1;
  else if (id == "replayMarkOut") app.replayMarkRequest = 2;
  else if (id == "screenshot") app.screenshotRequested = true;
  else if (id == "bibleDock") app.requests.post(ActionRequest{id, "", 1, "keyboard"});
  else if (id == "dataNext") app.dataRowStep = 1;
  else if (id == "dataPrev") app.dataRowStep = -1;
  else if (id == "clearGfx") {
    for (size_t i = 0; i < app.gfxSlots.size(); ++i)
      if (app.gfxSlots[i].onAir) app.setGraphicOn(static_cast<int32_t>(i), false);
  } else if (id == "slideNext") stepSlide(app, 1);
  else if (id == "slidePrev") stepSlide(app, -1);
  else if (id == "openSettings") app.pendingRequest = "settings";
  else if (id == "openAddInput") app.pendingRequest = "add-input";
  else if (id == "openGraphics") app.pendingRequest = "graphics";
  else if (id == "openOutputs") app.pendingRequest = "outputs";
  else if (id == "openPortrait") app.pendingRequest = "portrait";
}

std::string pressedShortcutAction(const AppState& app) {
  for (const ShortcutAction& a : shortcutActions())
    if (isHotkeyDown(shortcutFor(app.shortcutBindings, a.id))) return a.id;
  return "";
}

std::string pollShortcuts(AppState& app) {
  if (!app.prompts.buttons.empty() || app.capturingShortcut || ui::kit::fieldWantsKeys() || platform::pickerWindowOpen())
    return "";
  std::string id = pressedShortcutAction(app);
  if (!id.empty()) runShortcutAction(app, id);
  return id;
}

}  // namespace tavonel
