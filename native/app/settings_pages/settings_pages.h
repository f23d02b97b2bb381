#pragma once
// The program side of the settings page: what the described settings page hands over to (the
// destinations list and editor, the video and output choices with their summary, the remote-control,
// tally and shortcut sections) and the first-run language page.
//
//   settingsPageHooks ()            the hooks to give registerDescribedPages
//   registerLanguagePage (host)     the "language" page's own body (language_page.h)
#include <functional>
#include <map>
#include <string>

#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"

namespace tavonel::ui {

DescribedHooks settingsPageHooks();

// Cards another feature draws in place of a card block with their "id" (the YouTube account card).
using SettingsCard = std::function<void(HtmlPage&, PageContext&, float width)>;
std::map<std::string, SettingsCard>& settingsCards();

}  // namespace tavonel::ui
