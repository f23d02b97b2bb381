// The window catalogue and the page registry built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/pages/catalogue.h"
#include "app/pages/described.h"
#include "app/pages/registry.h"

using namespace tavonel::ui;

TEST(Catalogue, ListsTheWindowsInOrderAndFindsThemByExactId) {
  const std::vector<std::string> ids = {"splash", "language", "syscheck", "settings", "add-input", "layers",
                                        "input-settings", "graphics", "graphics-library", "playlists",
                                        "squeeze-designer", "scheduler", "outputs", "output", "portrait", "phone",
                                        "mixer", "buses", "audio-fx", "feed", "highlights", "bible", "simple-view"};
  const auto& c = windowCatalogue();
  ASSERT_EQ(c.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(c[i].id, ids[i]);
    EXPECT_FALSE(c[i].sections.empty()) << ids[i];
    EXPECT_EQ(c[i].kind, ids[i] == "splash" ? 2 : (ids[i] == "language" || ids[i] == "syscheck") ? 1 : 0) << ids[i];
  }
  EXPECT_EQ(&windowCatalogue(), &c);
  EXPECT_EQ(findCatalogueEntry("mixer"), &c[16]);
  EXPECT_EQ(findCatalogueEntry(""), nullptr);
  EXPECT_EQ(findCatalogueEntry("Settings"), nullptr);
  EXPECT_EQ(findCatalogueEntry("nowhere"), nullptr);
  const CatalogueEntry* settings = findCatalogueEntry("settings");
  EXPECT_EQ(settings->title, "Settings — Tavonel");
  EXPECT_EQ(settings->width, 1040);
  EXPECT_EQ(settings->sections.size(), 10u);
  EXPECT_EQ(findCatalogueEntry("add-input")->sections.size(), 20u);
  EXPECT_EQ(findCatalogueEntry("language")->buttons.at(0).action, "action:languageChosen");
}

TEST(Registry, RegistersEveryCataloguePageThenTheFramesOwn) {
  PageHost host;
  registerPages(host);
  const auto& pages = host.pages();
  // 22 of the 23 catalogue entries (not the splash) and the two windows the frame owns; the features
  // add their own pages and their windows' behaviour in their installs.
  ASSERT_EQ(pages.size(), 24u);
  EXPECT_EQ(host.lookup("splash"), nullptr);
  EXPECT_EQ(pages.front().id, "language");
  EXPECT_EQ(pages[22].id, "webpage");
  EXPECT_EQ(pages.back().id, "design-system");
  for (const PageRecord& r : pages) {
    EXPECT_TRUE(r.draw) << r.id << " would open as an empty window";
    EXPECT_TRUE(r.taskbar);
  }

  struct Row {
    const char* id;
    bool fixed, resizable, maximizable;
    float minW, minH;
  };
  const Row rows[] = {{"language", true, true, true, 420, 300},      {"settings", false, true, true, 420, 300},
                      {"output", false, true, true, 420, 300},       {"simple-view", false, true, true, 920, 600},
                      {"webpage", false, true, true, 640, 420},      {"syscheck", true, true, true, 420, 300}};
  for (const Row& row : rows) {
    const PageRecord* r = host.lookup(row.id);
    ASSERT_NE(r, nullptr) << row.id;
    EXPECT_EQ(r->fixed, row.fixed) << row.id;
    EXPECT_EQ(r->resizable, row.resizable) << row.id;
    EXPECT_EQ(r->maximizable, row.maximizable) << row.id;
    EXPECT_EQ(r->minWidth, row.minW) << row.id;
    EXPECT_EQ(r->minHeight, row.minH) << row.id;
  }
  const PageRecord* settings = host.lookup("settings");
  EXPECT_EQ(settings->tabs.front(), "destinations");
  EXPECT_EQ(settings->tabs.back(), "about");
  EXPECT_FALSE(settings->noPadding);  // the generic page keeps its padding
  EXPECT_EQ(host.lookup("mixer")->tabs, std::vector<std::string>{""});  // one unnamed section
}

// A feature's window keeps what was registered for its page (the catalogue's title, size and tabs, a
// body given before) and takes the feature's behaviour; an id nothing registered starts from nothing.
TEST(Registry, AFeaturesWindowKeepsThePageAndTakesItsBehaviour) {
  PageHost host;
  registerPages(host);
  ASSERT_TRUE(host.body("graphics", [](PageContext&) {}, {"mine", "library"}));
  const size_t at = static_cast<size_t>(host.lookup("graphics") - host.pages().data());
  host.add(pageWindow(host, "graphics", {.minWidth = 1080, .minHeight = 640}));
  host.add(pageWindow(host, "mixer", {.maximizable = false, .minWidth = 720, .minHeight = 480}));
  const PageRecord* g = host.lookup("graphics");
  EXPECT_EQ(host.pages()[at].id, "graphics");
  EXPECT_EQ(g->title, "Graphics — Tavonel");
  EXPECT_EQ(g->width, 1380);
  EXPECT_TRUE(g->noPadding);
  EXPECT_EQ(g->tabs, (std::vector<std::string>{"mine", "library"}));
  EXPECT_EQ(g->minWidth, 1080);
  const PageRecord* m = host.lookup("mixer");
  EXPECT_TRUE(m->resizable);
  EXPECT_FALSE(m->maximizable);
  EXPECT_FALSE(m->noPadding);
  EXPECT_TRUE(m->draw);  // still the generic page

  const PageRecord none = pageWindow(host, "nowhere", {.resizable = false});
  EXPECT_EQ(none.id, "nowhere");
  EXPECT_TRUE(none.title.empty());
  EXPECT_FALSE(none.resizable);
  EXPECT_EQ(host.pages().size(), 24u);
}

TEST(Registry, APageBodyReplacesTheGenericPageInPlace) {
  PageHost host;
  bool early = false, late = false;
  registerPages(host);
  const size_t at = static_cast<size_t>(host.lookup("mixer") - host.pages().data());
  const std::vector<std::string> catalogueTabs = host.lookup("mixer")->tabs;
  EXPECT_TRUE(host.body("mixer", [&](PageContext&) { early = true; }));
  EXPECT_TRUE(host.lookup("mixer")->noPadding);
  EXPECT_EQ(host.lookup("mixer")->title, "Mixer — Tavonel");  // the catalogue's window stays
  EXPECT_EQ(host.lookup("mixer")->tabs, catalogueTabs);  // no tabs given: the catalogue's stay

  EXPECT_TRUE(host.body("outputs", [&](PageContext&) { late = true; }, {"screens", "ndi", "sdi", "vcam"}));
  EXPECT_FALSE(host.body("no-such-page", [](PageContext&) {}));
  EXPECT_EQ(host.lookup("outputs")->tabs, (std::vector<std::string>{"screens", "ndi", "sdi", "vcam"}));
  EXPECT_EQ(host.pages()[at].id, "mixer");
  EXPECT_EQ(host.pages().size(), 24u);

  EXPECT_FALSE(early);
  EXPECT_FALSE(late);
}

// Only a window that nothing in this build draws names what it lacks; a page that is built says no
// more than that this one button is not there.
TEST(Registry, NotYetTextsNameOnlyWhatThisBuildLacks) {
  const std::pair<const char*, const char*> rows[] = {
      {"output", "This output is not in this build yet."},
      {"simple-view", "The simple view is not in this build yet."},
      {"layers", "This is not in this build yet."},
      {"graphics", "This is not in this build yet."},
      {"settings", "This is not in this build yet."},
      {"", "This is not in this build yet."}};
  for (const auto& [id, text] : rows) EXPECT_EQ(notYetText(id), text) << id;
}

// The settings window's tabs are its description's sidebar: the generic page that stands in for the
// described one offers the same tabs, so "settings:<tab>" means one place either way, and every one of
// them has a pane in the description.
TEST(Catalogue, TheSettingsTabsAreTheDescriptionsAndEachHasAPane) {
  HtmlPage page;
  ASSERT_TRUE(loadPageSpec(page, "settings", describedPagesFolder()));
  std::vector<std::string> catalogued;
  for (const CatalogueSection& s : findCatalogueEntry("settings")->sections) {
    catalogued.push_back(s.id);
    EXPECT_FALSE(s.label.empty()) << s.id;
    EXPECT_FALSE(s.items.empty()) << s.id;
  }
  EXPECT_EQ(catalogued, pageTabs(page));
  std::vector<std::string> panes;
  for (const auto& pane : page.description.at("panes")) panes.push_back(pane.value("id", ""));
  for (const std::string& tab : pageTabs(page))
    EXPECT_NE(std::find(panes.begin(), panes.end(), tab), panes.end()) << tab << " has no pane";
}
