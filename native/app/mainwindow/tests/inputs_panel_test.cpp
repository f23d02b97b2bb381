// The inputs panel: what a tab lists, the graphics' slot order, the flow of full and minimised cards,
// the "more" count, and sessions whose tabs and slots point at nothing.
#include <gtest/gtest.h>

#include "app/mainwindow/inputs_panel.h"
#include "app/mainwindow/switcher_view.h"
#include "app/mainwindow/tests/cards_fixture.h"
#include "app/session/app_state.h"

using tavonel::AppState;
using nlohmann::json;
namespace ui = tavonel::ui;

namespace {

ui::CardMetrics metrics() { return ui::cardMetricsFor(1920, 1); }  // 252 x 172.25 outer

std::string order(const ui::PanelLayout& L) {
  std::string s;
  for (const auto& c : L.cells) {
    s += s.empty() ? "" : ",";
    s += c.kind == ui::PanelCell::InputCard ? "i" : c.kind == ui::PanelCell::GraphicCard ? "g" : "t";
    s += std::to_string(c.index);
  }
  return s;
}

}  // namespace

TEST(InputsPanel, AllListsInputsGraphicsBySlotThenTheAddTiles) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  cardtest::setGraphics(st, json::array({
                                {{"id", "free1"}, {"name", "A"}},
                                {{"id", "s5"}, {"name", "B"}, {"slot", 5}},
                                {{"id", "pip"}, {"name", "C"}, {"slot", 1}, {"overlayOf", "a"}},
                                {{"id", "s1"}, {"name", "D"}, {"slot", 1}},
                                {{"id", "free2"}, {"name", "E"}, {"slot", 40}},
                                {{"id", ""}, {"name", "no id"}},
                                {{"id", 12}, {"name", "id not text"}},
                                "not an object",
                            }));
  const ui::PanelLayout L = ui::inputsPanelLayout(st, 2000, metrics());
  // Slot 1, slot 5, then the two without a slot in array order; the overlay never gets a card.
  EXPECT_EQ(order(L), "i0,i1,g3,g1,g0,g4,t0,t1,t2,t3");
  EXPECT_EQ(L.listed, 6);
}

TEST(InputsPanel, TabsListTheirMembersOnlyAndAnEmptyTabHasNoTiles) {
  mwtest::Harness h;
  AppState st;
  cardtest::addInput(st, "a");
  cardtest::addInput(st, "b");
  cardtest::setGraphics(st, json::array({{{"id", "g"}, {"name", "G"}}, {{"id", "h"}, {"name", "H"}}}));
  st.inputTabs = {{"t1", "One", "#14b8a6", {"i:b", "g:h", "i:gone", "g:gone"}}, {"t2", "Empty", "#14b8a6", {}}};
  st.activeTab = "t1";
  EXPECT_EQ(order(ui::inputsPanelLayout(st, 2000, metrics())), "i1,g1");
  st.activeTab = "t2";
  const ui::PanelLayout empty = ui::inputsPanelLayout(st, 2000, metrics());
  EXPECT_TRUE(empty.cells.empty());
  EXPECT_EQ(empty.contentHeight, 0);
  st.activeTab = "nothing";  // a chosen id that names no tab shows All
  EXPECT_EQ(ui::inputsPanelLayout(st, 2000, metrics()).cells.size(), 8u);
  st.inputs.clear();
  st.setup = json::object();
  st.activeTab = "all";
  const ui::PanelLayout tilesOnly = ui::inputsPanelLayout(st, 2000, metrics());
  EXPECT_EQ(order(tilesOnly), "t0,t1,t2,t3");
  EXPECT_EQ(tilesOnly.cells[3].pos.y, 2);  // all on the first row
  EXPECT_EQ(ui::cardsBelowView(tilesOnly, 10, 0, metrics()), 0);
}

TEST(InputsPanel, MinimisedCardsPackTighterAndRowsWrapOnlyWhenACellCrosses) {
  mwtest::Harness h;
  AppState st;
  for (const char* id : {"a", "b", "c", "d", "e"}) cardtest::addInput(st, id);
  st.inputs[1].settings["minimized"] = true;
  st.inputs[2].settings["minimized"] = true;
  st.inputs[3].settings["minimized"] = "yes";  // not a boolean: a full card
  st.activeTab = "x";
  st.inputTabs = {{"x", "X", "#14b8a6", {"i:a", "i:b", "i:c", "i:d", "i:e"}}};
  // Wrap width 600 - 14: a (260) b (34) c (34) d: 328 + 252 = 580 fits; e: 588 + 252 crosses.
  const ui::PanelLayout L = ui::inputsPanelLayout(st, 600, metrics());
  const float xs[] = {2, 262, 296, 330, 2};
  const float ys[] = {2, 2, 2, 2, 2 + 172.25f + 8};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(L.cells[i].pos.x, xs[i]) << i;
    EXPECT_FLOAT_EQ(L.cells[i].pos.y, ys[i]) << i;
  }
  EXPECT_FLOAT_EQ(L.contentHeight, 2 * (172.25f + 8));
  // The first cell of a row never wraps, however narrow the panel.
  EXPECT_FLOAT_EQ(ui::inputsPanelLayout(st, 100, metrics()).cells[0].pos.y, 2);
}

TEST(InputsPanel, MoreCountsCardsBelowTheRowsInView) {
  mwtest::Harness h;
  AppState st;
  for (int i = 0; i < 10; ++i) cardtest::addInput(st, "i" + std::to_string(i));
  st.inputTabs = {{"x", "X", "#14b8a6", {}}};
  for (const auto& in : st.inputs) st.inputTabs[0].items.push_back("i:" + in.id);
  st.activeTab = "x";
  const ui::CardMetrics m = metrics();
  // Three columns, two rows in view: 10 - 6 = 4.
  const ui::PanelLayout L = ui::inputsPanelLayout(st, 3 * 260 + 20, m);
  const float twoRows = 2 * (172.25f + 8) + 20;
  EXPECT_EQ(ui::cardsBelowView(L, twoRows, 0, m), 4);
  EXPECT_EQ(ui::cardsBelowView(L, twoRows, 172.25f + 8, m), 1);  // scrolled one row
  // Minimised cards all fit on the first row: none is counted as hidden.
  for (auto& in : st.inputs) in.settings["minimized"] = true;
  EXPECT_EQ(ui::cardsBelowView(ui::inputsPanelLayout(st, 3 * 260 + 20, m), 180, 0, m), 0);
}

TEST(InputsPanel, DrawnPanelScrollsOneRowAndTilesSetTheirRequests) {
  mwtest::Harness h;
  AppState st;
  for (int i = 0; i < 12; ++i) cardtest::addInput(st, "i" + std::to_string(i));
  int more = -1;
  bool scroll = false;
  auto body = [&] {
    cardtest::host([&] { more = ui::inputsPanel(st, ImVec2(0, 0), ImVec2(800, 380), {}, scroll); });
  };
  h.frames(2, body);
  EXPECT_EQ(more, 6);  // 3 columns, 2 rows of 12 inputs
  scroll = true;
  h.frame(body);
  scroll = false;
  h.frames(2, body);
  EXPECT_EQ(more, 3);
  // The add tiles come after the 12 inputs: row 4, column 0 is "Add input".
  st.inputs.resize(2);
  h.frames(2, body);  // the scroll is clamped back to the top
  h.click(ImVec2(2 + 2 * 260 + 120, 2 + 80), body);
  EXPECT_EQ(st.requests.takeTexts(), std::vector<std::string>{"add-input"});
}

TEST(InputsPanel, SessionWithTabsAndSlotsThatPointAtNothingOpensAndShowsWhatIsValid) {
  mwtest::Harness h;
  AppState st;
  st.loadSession(json::parse(R"({
    "inputs": [{"id": "a", "name": "Cam", "kind": "test", "minimized": "yes", "dblAct": 3}],
    "graphics": [{"id": "g1", "name": "Far", "slot": 99}, {"id": "g2", "name": "Neg", "slot": -3},
                 {"id": "g3", "name": "Text", "slot": "4"}, {"id": "g4", "name": "Ok", "slot": 21}],
    "programIndex": 5, "previewIndex": -2
  })"));
  st.inputTabs = {{"t", "Gone", "#bad", {"i:nobody", "g:nothing", "i:a"}}};
  st.activeTab = "t";
  ASSERT_EQ(st.gfxSlots.size(), 21u);
  EXPECT_EQ(st.gfxSlots[20].name, "Ok");
  tavonel::ui::SwitcherFrame fr;
  tavonel::ui::SwitcherMemory memory;
  auto body = [&] { tavonel::ui::drawSwitcher(st, fr, memory); };
  h.frames(3, body);
  const ui::PanelLayout L = ui::inputsPanelLayout(st, 1500, metrics());
  ASSERT_EQ(order(L), "i0");
  st.activeTab = "all";
  h.frames(2, body);
  EXPECT_EQ(order(ui::inputsPanelLayout(st, 1500, metrics())), "i0,g3,g0,g1,g2,t0,t1,t2,t3");
}
