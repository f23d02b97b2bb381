#include "app/mixer/feature.h"

#include "app/host/host.h"
#include "app/mixer/mixer_board.h"

namespace tavonel::mixer {

void install(host::FeatureHost& host) { ui::registerMixerPages(host.pages()); }

}  // namespace tavonel::mixer
