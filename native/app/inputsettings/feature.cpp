#include "app/inputsettings/feature.h"

#include "app/host/host.h"
#include "app/inputsettings/window.h"

namespace tavonel::inputsettings {

void install(host::FeatureHost& host) { ui::registerInputSettingsPage(&host.pages()); }

}  // namespace tavonel::inputsettings
