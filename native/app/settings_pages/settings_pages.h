#pragma once
// The program side of the settings page: what the described settings page hands over to (the
// destinations list and editor, the video and output choices with their summary, the remote-control,
// tally and shortcut sections) and the first-run language page.
//
//   settingsPageExtension (...)     what the described pages hand over to
//   registerLanguagePage (host, c) the "language" page's own body (language_page.h)
#include <functional>
#include <vector>
#include <string>

#include "app/pages/described.h"
#include "app/services/qr/qr.h"
#include "app/settings_pages/language_page.h"
#include "app/settings_pages/special_fields.h"

namespace tavonel::ui {

// What the settings pages' own blocks keep between frames (the feature keeps it for the run).
struct SettingsPagesMemory {
  SoundDeviceList playback;  // the playback devices the sound fields list
  QrCodes remoteCodes{8};    // the web remote's addresses
};

// What the program draws itself on the described pages: the settings page's blocks, fields and
// buttons, with the destination sections and cards other features add (the lists and the memory live
// as long as the extension).
PageExtension settingsPageExtension(const std::vector<DestinationSection>& sections,
                                    const std::vector<SettingsCard>& cards, SettingsPagesMemory& memory);

}  // namespace tavonel::ui
