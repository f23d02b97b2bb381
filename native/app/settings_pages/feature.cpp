#include "app/settings_pages/feature.h"

#include <nlohmann/json.hpp>

#include "app/host/host.h"
#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"
#include "app/session/settings.h"
#include "app/settings_pages/settings_pages.h"

namespace tavonel::settings_pages {

namespace {

// "Continue" on the first start's language page: the language shown is the one kept (English when none
// was picked), and the page does not come again.
void languageChosen(Settings& settings) {
  if (!settings.document.is_object()) settings.document = nlohmann::json::object();
  const auto it = settings.document.find("language");
  if (it == settings.document.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    settings.document["language"] = "en";
  settings.save();
}

}  // namespace

void install(host::FeatureHost& host) {
  ui::registerLanguagePage(host.pages(), host.keep<ui::LanguageChoice>());
  host.request("action:languageChosen", [](const std::string&, host::FrameView& v) {
    languageChosen(v.settings);
    v.host.closePage("language");
  });
  host.request("destinations", [](const std::string&, host::FrameView& v) { v.host.openPage("settings:destinations"); });
  // Both described pages hand their program-drawn blocks and buttons to the settings side: the add-input
  // page shares its destination-like blocks and special buttons.
  const ui::PageExtension settings = ui::settingsPageExtension(host.extensions<ui::DestinationSection>(),
                                                               host.extensions<ui::SettingsCard>(),
                                                               host.keep<ui::SettingsPagesMemory>());
  host.pages().extend("settings", settings);
  host.pages().extend("add-input", settings);
}

}  // namespace tavonel::settings_pages
