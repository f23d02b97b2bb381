/*
 * Registers the mixer's windows, pages and actions with the host, and hands its strip drawing
 * functions to a shared views object that other parts of the interface draw through. It is set-up
 * code: the one piece that runs later is the request handler, which picks a channel and opens its
 * effects page.
 */
#include "app/mixer/feature.h"
#include "app/mixer/actions.h"

#include "app/host/host.h"
#include "app/mixer/audio_fx_page.h"
#include "app/mixer/audio_strips.h"
#include "app/mixer/mixer_board.h"
#include "app/services/mixer_strips/views.h"
#include "app/session/app_state.h"

namespace tavonel::mixer {

void install(host::FeatureHost& host) {
  host.pages().add(ui::pageWindow(host.pages(), "mixer", {.maximizable = false, .minWidth = 720, .minHeight = 480}));
  host.pages().add(ui::pageWindow(host.pages(), "buses",
                                  {.resizable = false, .maximizable = false, .minWidth = 820, .minHeight = 500}));
  host.pages().add(ui::pageWindow(host.pages(), "audio-fx",
                                  {.resizable = false, .maximizable = false, .minWidth = 940, .minHeight = 520}));
  ui::registerMixerPages(host.pages(), host.keep<ui::FxPageMemory>());
  addActions(host.actions());
  // The strips the main window's side panel and its Control view show.
  mixer_strips::MixerViews& views = host.service<mixer_strips::MixerViews>();
  // views is a reference to the host's service, so these assignments reach whoever asks for the
  // same service.
  views.audioColumn = ui::drawAudioColumn;
  views.board = ui::mixerBoard;
  // A strip's effects button: the effects page of that channel.
  host.request("audio-fx:id:", [](const std::string& channel, host::FrameView& v) {
    // The channel is stored before the page is opened, so the page already finds it when it first
    // draws.
    v.app.pages.audioFxChannel = channel;
    v.host.openPage("audio-fx");
  });
}

}  // namespace tavonel::mixer
