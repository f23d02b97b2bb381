#pragma once
// The program side of the settings page: what the described settings page hands over to (the
// destinations list and editor, the video and output choices with their summary, the remote-control,
// tally and shortcut sections) and the first-run language page.
//
//   settingsPageHooks ()            the hooks to give registerDescribedPages
//   registerLanguagePage (host)     the "language" page's own body (language_page.h)
#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"

namespace tavonel::ui {

DescribedHooks settingsPageHooks();

}  // namespace tavonel::ui
