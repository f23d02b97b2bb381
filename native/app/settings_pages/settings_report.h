#pragma once
// How a settings section that edited the settings in place announces it: as "settings".
#include "app/pages/page_host.h"

namespace tavonel::ui {

inline void reportSettingsChanged(PageContext& ctx) {
  if (ctx.settingsChanged) ctx.settingsChanged("settings");
}

}  // namespace tavonel::ui
