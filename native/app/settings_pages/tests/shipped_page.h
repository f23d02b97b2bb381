#pragma once
// The shipped settings page with the program's own sections, drawn headless; texts are found at their
// own first glyph.
#include <string>
#include <vector>

#include "app/pages/tests/described_fixture.h"
#include "app/settings_pages/settings_pages.h"

namespace tavonel::test {

struct ShippedSettingsPage : tavonel::testing::DescribedPage {
  ShippedSettingsPage()
      : DescribedPage(Layout{"settings", ImVec2(1400, 1000), ImVec2(1300, 960), ImVec2(1340, 1000)}) {
    settings = {{"language", "en"}};
    spot = Spot::LastMatch;
    EXPECT_TRUE(ui::loadPageSpec(page, "settings", ui::describedPagesFolder()));
    page.extensions = &extensions;
  }
  std::vector<ui::DestinationSection> sections;
  std::vector<ui::SettingsCard> cards;
  ui::SettingsPagesMemory memory;
  std::vector<ui::PageExtension> extensions{ui::settingsPageExtension(sections, cards, memory)};
};

}  // namespace tavonel::test
