#pragma once
// The program side of the settings page: what the described settings page hands over to (the
// destinations list and editor, the video and output choices with their summary, the remote-control,
// tally and shortcut sections) and the first-run language page.
//
//   settingsPageHooks ()            the hooks to give registerDescribedPages
//   registerLanguagePage (host)     the "language" page's own body (a null host: set at registerPages)
#include "app/pages/described.h"

namespace tavonel::ui {

DescribedHooks settingsPageHooks();
void registerLanguagePage(PageHost* host);

}  // namespace tavonel::ui
