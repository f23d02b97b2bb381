// The plug-in slot popup in the headless harness: the slot key, what lights a PLG button, the array
// repair and scan request on opening, Edit / On-Off / remove on the rows, and adds from the catalogue.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/mixer/plugin_slots.h"
#include "app/session/app_state.h"
#include "app/shell/fonts.h"
#include "app/ui/kit/tests/view_harness.h"

using nlohmann::json;
using tavonel::AppState;
namespace ui = tavonel::ui;
namespace kit = tavonel::ui::kit;

namespace {

struct Popup {
  AppState app;
  json owner = json::object();
  bool changed = false;
  bool open = true;
  mwtest::Harness h{ImVec2(1000, 800)};
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(50, 50));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (open) ImGui::OpenPopup("##plgpop");
    open = false;
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    changed = ui::pluginSlotPopup(app, "##plgpop", owner, "A", "Bus A", true) || changed;
    ImGui::End();
  }
  std::function<void()> body() {
    return [this] { draw(); };
  }
  // Centre of button `which` (0 Edit, 1 On/Off, 2 remove) on row `row`.
  ImVec2 button(int row, int which) const {
    ImFont* f = kit::fonts().interRegular12;
    auto w = [&](const char* t) { return f->CalcTextSizeA(11, FLT_MAX, 0, t).x + 16; };
    const float W = 280, N = W - w("Off") - w("Edit") - 26 - 12;
    const bool bypassed = owner["plugins"][static_cast<size_t>(row)].value("bypass", false);
    const float byp = w(bypassed ? "Off" : "On");
    const float x[3] = {110 + N + 4 + w("Edit") / 2, 110 + N + 4 + w("Edit") + 4 + byp / 2,
                        110 + N + 4 + w("Edit") + 4 + byp + 4 + 13};
    const float top = 110 + kit::fonts().interSemiBold12->FontSize + 6 + static_cast<float>(row) * (22 + 6);
    return ImVec2(x[which], top + 11);
  }
};

json slot(const std::string& key, bool bypass = false) {
  return {{"slot", key}, {"path", "/usr/lib/clap/" + key + ".clap"}, {"id", "id." + key}, {"name", key},
          {"state", nullptr}, {"bypass", bypass}};
}

}  // namespace

TEST(PluginSlots, SlotKeysAndLitButtons) {
  struct Key {
    int64_t ms;
    const char* key;
  } keys[] = {{0, "A-0"}, {35, "A-z"}, {36, "A-10"}, {1797552000000, "A-mxs81s00"}};
  for (const Key& k : keys) EXPECT_EQ(ui::pluginSlotKey("A", k.ms), k.key);

  struct Lit {
    json owner;
    bool lit;
  } lits[] = {{nullptr, false},
              {{{"plugins", json::object()}}, false},
              {{{"plugins", json::array({7, slot("x", true)})}}, false},
              {{{"plugins", json::array({slot("x", true), slot("y")})}}, true},
              {{{"plugins", json::array({{{"slot", "z"}}})}}, true},                  // no "bypass": runs
              {{{"plugins", json::array({{{"slot", "z"}, {"bypass", "yes"}}})}}, true}};  // not a boolean: runs
  for (const Lit& l : lits) EXPECT_EQ(ui::hasActivePlugins(l.owner), l.lit) << l.owner.dump();
}

TEST(PluginSlots, OpeningRepairsTheArrayAndAsksForAScan) {
  Popup p;
  p.owner = {{"plugins", {{"not", "an array"}}}};
  p.h.frame(p.body());
  p.h.frame(p.body());
  EXPECT_EQ(p.owner["plugins"], json::array());
  EXPECT_TRUE(p.app.pluginScanWanted);
  EXPECT_FALSE(p.changed);
}

TEST(PluginSlots, RowButtonsEditTheChain) {
  Popup p;
  p.owner = {{"plugins", json::array({slot("one"), slot("two"), "kept"})}};
  p.app.openPluginSlots = {"one"};
  p.app.pluginFailures["two"] = "no such file";
  p.h.frame(p.body());

  p.h.click(p.button(1, 0), p.body());  // Edit on a slot that is not open: nothing
  EXPECT_TRUE(p.app.pluginEditorRequests.empty());
  p.h.click(p.button(0, 0), p.body());
  EXPECT_EQ(p.app.pluginEditorRequests, std::vector<std::string>{"one"});
  EXPECT_FALSE(p.changed);

  p.h.click(p.button(0, 1), p.body());
  EXPECT_EQ(p.owner["plugins"][0]["bypass"], true);
  EXPECT_TRUE(p.changed);

  p.changed = false;
  p.h.click(p.button(1, 2), p.body());
  EXPECT_TRUE(p.changed);
  ASSERT_EQ(p.owner["plugins"].size(), 2u);
  EXPECT_EQ(p.owner["plugins"][0]["slot"], "one");
  EXPECT_EQ(p.owner["plugins"][1], "kept");  // not a slot: kept in the array, never listed
}

TEST(PluginSlots, AddingFromTheCatalogueTwiceMakesTwoSlots) {
  Popup p;
  p.app.pluginScanDone = true;
  p.app.pluginCatalogue = {{"/usr/lib/clap/eq.clap", "com.eq", "Clean EQ", "Acme"}};
  p.h.frame(p.body());
  for (int round = 0; round < 2; ++round) {
    // The dropdown sits under the rows; there are none yet on the first round, one on the second.
    const float field = 110 + kit::fonts().interSemiBold12->FontSize + 6 + static_cast<float>(round) * (22 + 6);
    p.h.click(ImVec2(200, field + 12), p.body());
    p.h.frame(p.body());  // the list takes its place on the frame after it opens
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_GE(g.OpenPopupStack.Size, 2) << "the add dropdown is open";
    ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    p.h.click(ImVec2(list->Pos.x + 40, list->DC.CursorStartPos.y + 30 + 15), p.body());  // the catalogue's first plug-in
  }
  ASSERT_EQ(p.owner["plugins"].size(), 2u);
  const json& a = p.owner["plugins"][0];
  EXPECT_EQ(a["path"], "/usr/lib/clap/eq.clap");
  EXPECT_EQ(a["id"], "com.eq");
  EXPECT_EQ(a["name"], "Clean EQ");
  EXPECT_TRUE(a["state"].is_null());
  EXPECT_EQ(a["bypass"], false);
  EXPECT_EQ(a["slot"].get<std::string>().rfind("A-", 0), 0u);
  EXPECT_NE(a["slot"], p.owner["plugins"][1]["slot"]);
}
