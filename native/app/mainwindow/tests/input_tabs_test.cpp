// Input tabs: new tabs (palette, ids, names), renaming with a character-safe cut, counting, dropping
// cards onto tabs, and the menu's two-click remove.
#include <gtest/gtest.h>

#include <cstring>

#include "app/mainwindow/input_cards.h"
#include "app/mainwindow/input_tabs.h"
#include "app/mainwindow/tests/cards_fixture.h"
#include "app/session/app_state.h"

using tavonel::AppState;
using tavonel::InputTab;
namespace ui = tavonel::ui;

TEST(InputTabs, NewTabsTakeTheFirstUnusedPaletteColourAndAUniqueId) {
  AppState st;
  ui::TabMenuState menu;
  InputTab& first = ui::addInputTab(st, menu, "");
  EXPECT_EQ(first.name, "Tab 1");
  EXPECT_EQ(first.color, "#14b8a6");
  EXPECT_TRUE(first.items.empty());
  EXPECT_EQ(menu.target, first.id);
  EXPECT_EQ(menu.nameEdit, "Tab 1");
  EXPECT_EQ(st.activeTab, "all");
  ui::addInputTab(st, menu, "i:a");
  ui::addInputTab(st, menu, "");
  EXPECT_EQ(st.inputTabs[1].items, std::vector<std::string>{"i:a"});
  EXPECT_EQ(st.inputTabs[2].color, "#8b5cf6");
  // The second removed: its colour is free again, and the new tab's number repeats an id's number.
  const std::string removedId = st.inputTabs[1].id;
  st.inputTabs.erase(st.inputTabs.begin() + 1);
  InputTab& again = ui::addInputTab(st, menu, "");
  EXPECT_EQ(again.color, "#3b82f6");
  EXPECT_EQ(again.name, "Tab 3");
  for (size_t i = 0; i < st.inputTabs.size(); ++i)
    for (size_t j = i + 1; j < st.inputTabs.size(); ++j) EXPECT_NE(st.inputTabs[i].id, st.inputTabs[j].id);
  EXPECT_EQ(st.inputTabs.back().id.rfind("t", 0), 0u);
  // With all nine colours in use, the tenth takes position 9 mod 9.
  AppState full;
  for (int i = 0; i < 10; ++i) ui::addInputTab(full, menu, "");
  EXPECT_EQ(full.inputTabs[9].color, "#14b8a6");
}

TEST(InputTabs, RenameTrimsAndCutsOnACharacterBoundary) {
  struct Row {
    std::string typed, name;
    bool taken;
  };
  const std::string fifty(50, 'x');
  std::string accented;  // 2-byte characters: a 40-byte cut would split the 20th... of 21
  for (int i = 0; i < 21; ++i) accented += "\xc3\xa9";
  const std::string euro = std::string(39, 'a') + "\xe2\x82\xac";  // 39 + 3 bytes
  const Row rows[] = {{"   ", "Old", false},
                      {"  News desk \t", "News desk", true},
                      {fifty, std::string(40, 'x'), true},
                      {accented, accented.substr(0, 40), true},
                      {euro, std::string(39, 'a'), true}};
  for (const Row& r : rows) {
    InputTab tab{"t", "Old", "#14b8a6", {}};
    EXPECT_EQ(ui::renameInputTab(tab, r.typed), r.taken);
    EXPECT_EQ(tab.name, r.name);
    EXPECT_LE(tab.name.size(), 40u);
  }
  EXPECT_EQ(ui::tabColour("#ABC"), 0x14b8a6u);
  EXPECT_EQ(ui::tabColour("teal"), 0x14b8a6u);
  EXPECT_EQ(ui::tabColour("#3B82f6"), 0x3b82f6u);
}

TEST(InputTabs, CountsOnlyInputsThatExist) {
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  const InputTab tab{"t", "T", "#14b8a6", {"i:a", "g:a", "i:gone", "i:b"}};
  EXPECT_EQ(ui::countTabInputs(st, tab), 2);
}

TEST(InputTabs, DroppingACardAddsItOnceAndOnTheAddButtonStartsATab) {
  mwtest::Harness h;
  AppState st;
  ui::TabMenuState menu;
  cardtest::addInput(st, "a");
  st.inputTabs = {{"t1", "Cams", "#14b8a6", {}}};
  auto body = [&] {
    cardtest::host([&] {
      ui::inputCard(st, 0, ImVec2(20, 40), {});
      ui::drawInputTabs(st, menu, ImVec2(0, 900), 1920, 32);
    });
  };
  h.frame(body);
  // The bar: "All" from x 12, then "Cams" after it; find the tab by its dot's colour.
  ImVec2 tabDot(0, 0);
  for (const auto& v : mwtest::drawnVertices())
    if (v.col == ui::kit::colour(0x14b8a6) && v.pos.y > 900) tabDot = v.pos;
  ASSERT_GT(tabDot.x, 0);
  const ImVec2 onTab(tabDot.x + 20, 921);
  for (int round = 0; round < 2; ++round) {
    st.inputTabsChanged = false;
    h.drag(ImVec2(120, 120), onTab, 8, body);
    h.frame(body);
    EXPECT_EQ(st.inputTabs[0].items, std::vector<std::string>{"i:a"});
    EXPECT_EQ(st.inputTabsChanged, round == 0);  // the second drop changes nothing
  }
  EXPECT_EQ(st.activeTab, "all");  // a drop does not choose the tab
}

TEST(InputTabs, MenuRemovesTheChosenTabOnTheSecondClick) {
  mwtest::Harness h;
  AppState st;
  ui::TabMenuState menu;
  cardtest::addInput(st, "a");
  st.inputTabs = {{"t1", "Cams", "#14b8a6", {"i:a"}}, {"t2", "Other", "#3b82f6", {}}};
  st.activeTab = "t1";
  auto body = [&] { cardtest::host([&] { ui::drawInputTabs(st, menu, ImVec2(0, 900), 1920, 32); }); };
  menu.target = "t1";
  menu.openRequest = true;
  menu.nameEdit = "Cams";
  mwtest::Harness::mouseAt(ImVec2(120, 921));
  h.frames(2, body);
  ASSERT_GT(menu.removeButton.x, 0);
  h.click(menu.removeButton, body);
  EXPECT_TRUE(menu.removeArmed);
  EXPECT_EQ(st.inputTabs.size(), 2u);
  h.click(menu.removeButton, body);
  ASSERT_EQ(st.inputTabs.size(), 1u);
  EXPECT_EQ(st.inputTabs[0].id, "t2");
  EXPECT_EQ(st.activeTab, "all");
  EXPECT_TRUE(st.inputTabsChanged);
  EXPECT_EQ(st.inputs.size(), 1u);
}
