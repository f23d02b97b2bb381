#include "app/settings_pages/feature.h"

#include "app/host/host.h"
#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"
#include "app/settings_pages/settings_pages.h"

namespace tavonel::settings_pages {

void install(host::FeatureHost& host) {
  ui::registerLanguagePage(host.pages(), host.keep<ui::LanguageChoice>());
  // Both described pages hand their program-drawn blocks and buttons to the settings side: the add-input
  // page shares its destination-like blocks and special buttons.
  const ui::PageExtension settings = ui::settingsPageExtension(host.extensions<ui::DestinationSection>(),
                                                               host.extensions<ui::SettingsCard>());
  host.pages().extend("settings", settings);
  host.pages().extend("add-input", settings);
}

}  // namespace tavonel::settings_pages
