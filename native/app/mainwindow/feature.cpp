#include "app/mainwindow/feature.h"

#include <string>

#include "app/host/host.h"
#include "app/mainwindow/confirm_prompt.h"
#include "app/mainwindow/main_view.h"
#include "app/mainwindow/scope_feed.h"
#include "app/mainwindow/shortcuts.h"
#include "app/mainwindow/switcher_actions.h"
#include "app/mainwindow/stingers_page.h"
#include "app/mainwindow/switcher_view.h"
#include "app/mainwindow/toasts.h"
#include "app/pages/tours.h"
#include "app/services/mixer_strips/mixer_strips.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "app/shell/log.h"
#include "app/window/image.h"

namespace tavonel::mainwindow {

void install(host::FeatureHost& host) {
  host.pages().add({.id = "stingers", .title = "Stinger videos — Tavonel", .width = 680, .height = 640,
                    .resizable = false, .maximizable = false, .minWidth = 600, .minHeight = 560});
  ui::registerStingersPage(host.pages());
  addSwitcherActions(host.actions());
  loadViewSettings(host.objects().settings.document, host.objects().app);
  // The mixer's strips, whichever installs first.
  const mixer_strips::MixerViews& mixer = host.service<mixer_strips::MixerViews>();
  ScopeFeed& scopes = host.keep<ScopeFeed>();
  // What the switcher view remembers between frames.
  ui::SwitcherMemory& memory = host.keep<ui::SwitcherMemory>();
  host.mainView.claim(
      [&memory, &mixer, &scopes](host::FrameView& f) { drawMainView(f, memory, mixer, scopes.shown); });
  // The Preview monitor's scopes, before the switcher view, so new scope images show in this very frame.
  host.step(host::Phase::InterfacePictures,
            [&scopes](host::FrameView& f) { feedScopes(scopes, f.app, f.engine, f.t); });
  host.on(host::Lifecycle::DeviceLost, [&scopes](host::FrameView&) { releaseScopes(scopes); });
  // What the switcher view asked of the settings this frame.
  host.step(host::Phase::EdgeRequests, [](host::FrameView& f) { saveViewSettings(f.app, f.settings); });
  // The confirm prompt with the program's logo.
  host.prompt.claim([](host::FrameView& f) {
    const ImageTexture& logo = f.branding.mainLogo;
    confirmPrompt(f.app, logo.texture ? logo.id() : nullptr);
  });
  host.step(host::Phase::Toasts, [](host::FrameView& f) { drawToasts(f.app); });
}

}  // namespace tavonel::mainwindow
