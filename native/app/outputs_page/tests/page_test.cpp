// The Outputs page drawn in a window as the page host draws it, driven by synthetic mouse clicks: bad
// records repaired, the sections' add buttons, the card scan asked once, the lip-sync save and the
// NDI tools link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outputs_page/page.h"
#include "app/pages/page_host.h"
#include "app/pages/tests/page_window.h"
#include "app/pages/tours.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

namespace {

using namespace tavonel::outputs_page;
using nlohmann::json;
using tavonel::AppState;

// Holds what the page host would supply: settings, section, clock and lists that record requests
// and changes. page.now and body both capture this, so a rig must stay where it was made; a copy
// would go on using the first one's members.
struct PageRig {
  mwtest::Harness h{ImVec2(1200, 800)};
  AppState app;
  OutputsPage page;
  json settings = json::object();
  bool withSettings = true;
  int tab = 0;
  double now = 100;
  std::vector<std::string> requests, changes;

  PageRig() {
    page.now = [this] { return now; };
    // The two lists describe the same displays and are matched by the numbers 1 and 2, so change
    // them together.
    page.listDisplays = [](std::vector<DisplayChoice>& c, std::vector<tavonel::platform::DisplayInfo>& d) {
      c = {{"Display 1 \u2014 1920\u00d71080 (switcher screen, primary)", true, true, 1},
           {"Display 2 \u2014 1280\u00d7720", false, false, 2}};
      d = {{1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1280, 720}, false}};
    };
    page.ndiReady = [] { return true; };
  }
  // The context is rebuilt for each frame, so a test may change settings, tab or size between
  // frames. The tab goes in by pointer, which lets the page write a corrected section back.
  std::function<void()> body = [this] {
    tavonel::ui::pagetest::beginPageWindow("outputs");
    tavonel::ui::PageContext ctx{app};
    ctx.tab = &tab;
    ctx.width = ImGui::GetIO().DisplaySize.x;
    ctx.height = ImGui::GetIO().DisplaySize.y;
    ctx.settings = withSettings ? &settings : nullptr;
    ctx.request = [this](const std::string& r) { requests.push_back(r); };
    ctx.settingsChanged = [this](const std::string& c) { changes.push_back(c); };
    drawOutputs(page, ctx);
    ImGui::End();
  };
  void frames(int n = 2) { h.frames(n, body); }
  std::optional<tavonel::ui::TourRect> target(const std::string& name) {
    return tavonel::ui::reportedTourTarget("outputs", name);
  }
  // The frames before the lookup let the page report its targets for the current section and
  // layout. A failed ASSERT leaves only this helper, so the test itself carries on after it.
  void click(const std::string& name) {
    frames();
    const auto r = target(name);
    ASSERT_TRUE(r.has_value()) << name;
    h.click(ImVec2((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2), body);
    frames(1);
  }
};

TEST(OutputsPage, BadRecordsAreRepairedAndATabOutOfRangeIsTheLast) {
  PageRig rig;
  rig.settings = {{"outputs", "none"}, {"ndiOutputs", 4}, {"decklink", json::array()}, {"vcam", nullptr}};
  rig.tab = 7;
  rig.frames();
  EXPECT_EQ(rig.tab, 3);
  EXPECT_TRUE(rig.settings["outputs"].is_array() && rig.settings["ndiOutputs"].is_array());
  EXPECT_TRUE(rig.settings["decklink"].is_object() && rig.settings["vcam"].is_object());
  // Records that are not objects inside the lists are drawn, on every section, without a crash.
  rig.settings["outputs"] = {1, "x", nullptr};
  rig.settings["ndiOutputs"] = json::array({json::array()});
  for (int t = 0; t < 4; ++t) {
    rig.tab = t;
    rig.frames();
  }
  // No settings at all: the page draws on its own empty records.
  rig.withSettings = false;
  rig.tab = 0;
  // With a null settings pointer the new record has to land in page.privateSettings. The tab was
  // put back to 0 first because the same target name is used by the NDI section.
  rig.click("addOutput");
  EXPECT_EQ(rig.page.privateSettings["outputs"].size(), 1u);
}

TEST(OutputsPage, AddButtonsAppendRecordsWithUniqueIds) {
  PageRig rig;
  rig.click("addOutput");
  rig.click("addOutput");
  const json& outputs = rig.settings["outputs"];
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0]["display"], 2) << "the display without the switcher";
  EXPECT_EQ(outputs[1]["name"], "Output 2");
  EXPECT_NE(outputs[0]["id"], outputs[1]["id"]);
  // One notification for each click: drawing and repairing records must not report a change of
  // their own.
  EXPECT_EQ(rig.changes, (std::vector<std::string>{"settings", "settings"}));

  rig.tab = 1;
  rig.click("addOutput");
  ASSERT_EQ(rig.settings["ndiOutputs"].size(), 1u);
  EXPECT_EQ(rig.settings["ndiOutputs"][0]["name"], "Tavonel Program");
  // Ids are unique across both lists, not just within one.
  EXPECT_NE(rig.settings["ndiOutputs"][0]["id"], outputs[0]["id"]);
}

TEST(OutputsPage, AClearedNdiNameIsStoredAsTavonel) {
  PageRig rig;
  rig.settings["ndiOutputs"] = {{{"id", "o1"}, {"name", "Hall"}, {"enabled", false}}};
  rig.tab = 1;
  rig.frames();
  // The name field reports no target, so its place is worked out from the add button, whose right
  // edge is the end of the 760 wide column. The offsets below must follow any change to the row
  // layout.
  const auto add = rig.target("addOutput");
  ASSERT_TRUE(add.has_value());
  // The row's name field: right of the switch, in the first row under the two-line lead.
  const ImVec2 name(add->x1 - 760 + 100, add->y0 + 112);
  rig.h.click(name, rig.body);
  rig.h.key(77);  // End
  rig.frames(2);
  // "Hall" has four letters; six presses make sure that the field is empty.
  for (int i = 0; i < 6; ++i) {
    rig.h.key(42);  // Backspace, down one frame and up the next
    rig.frames(2);
  }
  rig.frames(1);
  EXPECT_EQ(rig.settings["ndiOutputs"][0]["name"], "Hall") << "not stored while typing";
  rig.h.key(40);  // Enter
  rig.frames(2);
  EXPECT_EQ(rig.settings["ndiOutputs"][0]["name"], "Tavonel");
  // Enter also ends the editing, yet the change may be reported just once.
  EXPECT_EQ(rig.changes, (std::vector<std::string>{"settings"}));
}

TEST(OutputsPage, WithoutTheNdiRuntimeTheCardOffersOnlyTheToolsLink) {
  PageRig rig;
  rig.page.ndiReady = [] { return false; };
  rig.tab = 1;
  rig.frames();
  // The add button is missing altogether rather than disabled, so no sender can be added.
  EXPECT_FALSE(rig.target("addOutput").has_value());
  rig.click("getNdiTools");
  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests[0], std::string("url:") + kNdiToolsAddress);
  EXPECT_EQ(rig.requests[0].rfind("url:https://", 0), 0u);
  EXPECT_TRUE(rig.settings["ndiOutputs"].empty());
}

// Leaving the section and coming back must not ask again, so the page itself has to remember that
// it asked. That mark must not be set while card output is unavailable, or the later request would
// never be sent.
TEST(OutputsPage, TheCardListIsAskedForOncePerRun) {
  PageRig rig;
  rig.tab = 2;
  rig.frames(3);
  EXPECT_TRUE(rig.requests.empty()) << "not while the build has no card output";
  rig.app.externalOutputAvailable = true;
  rig.frames(3);
  rig.tab = 0;
  rig.frames();
  rig.tab = 2;
  rig.frames(3);
  EXPECT_EQ(rig.requests, (std::vector<std::string>{"action:extList"}));
}

TEST(OutputsPage, ThreeLipSyncPressesAreSavedOnceAfterAPause) {
  PageRig rig;
  rig.app.externalOutputAvailable = true;
  rig.app.outputCards = json::parse(R"({"ok": true, "devices": [{"index": 0, "id": "A", "name": "Mini", "modes": [
      {"id": 11, "name": "1080p30", "width": 1920, "height": 1080, "fpsN": 30, "fpsD": 1, "interlaced": false}]}]})");
  rig.tab = 2;
  // The presses are 0.2 seconds apart, shorter than the saving pause, so each one restarts the
  // wait. Three steps of 10 ms make the 30 that is saved.
  for (int i = 0; i < 3; ++i) {
    rig.now += 0.2;
    rig.click("lipSyncLater");
  }
  EXPECT_FALSE(rig.settings["decklink"].contains("audioOffsetMs")) << "still pressing";
  rig.now += 0.8;
  // Several frames run after the pause to show that the value is written in one of them and not
  // again in the next.
  rig.frames(4);
  EXPECT_EQ(rig.settings["decklink"]["audioOffsetMs"], 30);
  EXPECT_EQ(rig.changes, (std::vector<std::string>{"settings"}));
  rig.click("lipSyncReset");
  // A reset waits for the same pause as a press, so the clock must move before 0 is stored.
  rig.now += 0.8;
  rig.frames(2);
  EXPECT_EQ(rig.settings["decklink"]["audioOffsetMs"], 0);
}

}  // namespace
