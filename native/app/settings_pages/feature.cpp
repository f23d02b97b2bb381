#include "app/settings_pages/feature.h"

#include "app/host/host.h"
#include "app/pages/described.h"
#include "app/settings_pages/language_page.h"
#include "app/settings_pages/settings_pages.h"

namespace tavonel::settings_pages {

void install(host::FeatureHost& host) {
  ui::registerLanguagePage(&host.pages());
  ui::registerDescribedPages(host.pages(), ui::describedPagesFolder(), ui::settingsPageHooks());
}

}  // namespace tavonel::settings_pages
