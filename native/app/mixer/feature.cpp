#include "app/mixer/feature.h"
#include "app/mixer/actions.h"

#include "app/host/host.h"
#include "app/mixer/audio_fx_page.h"
#include "app/mixer/audio_strips.h"
#include "app/mixer/mixer_board.h"
#include "app/services/mixer_strips/views.h"

namespace tavonel::mixer {

void install(host::FeatureHost& host) {
  ui::registerMixerPages(host.pages(), host.keep<ui::FxPageMemory>());
  addActions(host.actions());
  // The strips the main window's side panel and its Control view show.
  mixer_strips::MixerViews& views = host.service<mixer_strips::MixerViews>();
  views.audioColumn = ui::drawAudioColumn;
  views.board = ui::mixerBoard;
}

}  // namespace tavonel::mixer
