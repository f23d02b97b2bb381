// The frame's plug-in step frame by frame: one scan per engine run, opens only of what the scan found,
// closes of removed slots, editor and state requests, and what the engine's answers change.
#include <gtest/gtest.h>

#include "app/sound/plugin_step.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;

namespace {

struct StepRig {
  AppState app;
  PluginStep s;
  std::vector<std::string> sent;
  bool running = true;
  StepRig() { app.setup = {{"mixer", {{"channels", json::array()}, {"buses", json::array({{{"id", "A"}}})}}}}; }
  json& bus() { return app.setup["mixer"]["buses"][0]; }
  void slot(const std::string& key, const std::string& path, json state = nullptr) {
    if (!bus().contains("plugins")) bus()["plugins"] = json::array();
    bus()["plugins"].push_back({{"slot", key}, {"path", path}, {"id", "com.eq"}, {"name", "EQ"}, {"state", state},
                                {"bypass", false}});
  }
  std::vector<std::string> frame(double now, std::vector<json> events = {}) {
    sent.clear();
    SoundEngine e{running, [this](const json& c) { sent.push_back(c.dump()); }};
    keepPlugins(s, app, e, events, now);
    return sent;
  }
};

json pluginList() {
  return {{"event", "plugin_list"},
          {"plugins", json::array({{{"path", "/usr/lib/clap/eq.clap"}, {"id", "com.eq"}, {"name", "EQ"}, {"vendor", "V"}}})}};
}

}  // namespace

TEST(PluginStep, ScansOncePerEngineRunWhenWanted) {
  StepRig t;
  EXPECT_TRUE(t.frame(0).empty());  // no slot, no popup: nothing to ask
  t.app.pluginScanWanted = true;
  EXPECT_EQ(t.frame(0.1), std::vector<std::string>{R"({"cmd":"plugin_scan"})"});
  EXPECT_FALSE(t.app.pluginScanWanted);
  t.app.pluginScanWanted = true;
  EXPECT_TRUE(t.frame(0.2).empty());
  t.frame(0.3, {{{"event", "plugin_list"}, {"plugins", json::array()}}});
  EXPECT_TRUE(t.app.pluginScanDone);
  EXPECT_TRUE(t.app.pluginCatalogue.empty());
  // A restarted engine is scanned again.
  t.running = false;
  t.frame(0.4);
  EXPECT_FALSE(t.app.pluginScanDone);
  t.running = true;
  t.app.pluginScanWanted = true;
  EXPECT_EQ(t.frame(0.5), std::vector<std::string>{R"({"cmd":"plugin_scan"})"});
}

TEST(PluginStep, OpensOnlyWhatTheScanFoundAndClosesRemovedSlots) {
  StepRig t;
  t.slot("A-1", "/usr/lib/clap/eq.clap", "c3RhdGU=");
  t.slot("A-2", "/home/someone/Downloads/evil.so");
  EXPECT_EQ(t.frame(0), std::vector<std::string>{R"({"cmd":"plugin_scan"})"});  // slots exist: scan first
  EXPECT_EQ(t.frame(0.1, {pluginList()}),
            std::vector<std::string>{
                R"({"cmd":"plugin_open","id":"com.eq","path":"/usr/lib/clap/eq.clap","slot":"A-1","state":"c3RhdGU="})"});
  EXPECT_EQ(t.app.pluginFailures["A-2"], kPluginNotScanned);
  EXPECT_TRUE(t.frame(0.2).empty());  // once per run

  t.frame(0.3, {{{"event", "plugin_opened"}, {"slot", "A-1"}}, {{"event", "plugin_state"}, {"slot", "A-1"}, {"state", "bmV3"}}});
  EXPECT_TRUE(t.app.openPluginSlots.count("A-1"));
  EXPECT_EQ(t.bus()["plugins"][0]["state"], "bmV3");

  // Editor requests go out for open slots; their state is asked for every 5 s after that.
  t.app.pluginEditorRequests = {"A-1", "A-2"};
  EXPECT_EQ(t.frame(10), (std::vector<std::string>{R"({"cmd":"plugin_editor","slot":"A-1"})",
                                                   R"({"cmd":"plugin_save_state","slot":"A-1"})"}));
  EXPECT_TRUE(t.app.pluginEditorRequests.empty());
  EXPECT_TRUE(t.frame(12).empty());
  EXPECT_EQ(t.frame(15.1), std::vector<std::string>{R"({"cmd":"plugin_save_state","slot":"A-1"})"});

  // Removing the slots closes the one the engine had; the refused one was never opened.
  t.bus()["plugins"] = json::array();
  EXPECT_EQ(t.frame(16), std::vector<std::string>{R"({"cmd":"plugin_close","slot":"A-1"})"});
  EXPECT_TRUE(t.app.openPluginSlots.empty());
  EXPECT_TRUE(t.app.pluginFailures.empty());
}

TEST(PluginStep, AFailedOpenIsKeptAndNoticedAndARefusedEditorClosesNothing) {
  StepRig t;
  t.slot("A-1", "/usr/lib/clap/eq.clap");
  t.slot("A-2", "/usr/lib/clap/eq.clap");
  t.frame(0);
  t.frame(0.1, {pluginList()});
  t.frame(0.15, {{{"event", "plugin_opened"}, {"slot", "A-1"}}});
  t.frame(0.2, {{{"event", "plugin_failed"}, {"slot", "A-2"}}});
  EXPECT_EQ(t.app.pluginFailures["A-2"], "it did not open");
  ASSERT_EQ(t.app.notices.size(), 1u);
  EXPECT_EQ(t.app.notices.back().id, "plg-A-2");
  EXPECT_EQ(t.app.notices.back().title, "Plugin: it did not open");
  EXPECT_FALSE(t.bus()["plugins"][1].contains("error"));  // the document keeps only the slot
  // The failed slot is not opened again in this engine run.
  EXPECT_TRUE(t.frame(0.3).empty());

  // The engine refuses an editor with the same event: the notice shows, the slot stays open.
  t.frame(0.4, {{{"event", "plugin_failed"}, {"slot", "A-1"}, {"error", "this plugin has no editor"}}});
  EXPECT_TRUE(t.app.openPluginSlots.count("A-1"));
  EXPECT_FALSE(t.app.pluginFailures.count("A-1"));
  EXPECT_EQ(t.app.notices.back().title, "Plugin: this plugin has no editor");
  // The engine's sentence for an editor that cannot embed names what this host asks for.
  t.frame(0.5, {{{"event", "plugin_failed"},
                 {"slot", "A-1"},
                 {"error", "this plugin's editor does not support Windows embedding"}}});
  EXPECT_EQ(t.app.notices.back().title, "Plugin: this plugin's editor does not support X11 embedding");
}

TEST(PluginStep, AnOpenedAnswerForASlotNoLongerOpenIsStale) {
  StepRig t;
  t.slot("A-1", "/usr/lib/clap/eq.clap");
  t.frame(0);
  t.frame(0.1, {pluginList()});
  t.bus()["plugins"] = json::array();
  EXPECT_EQ(t.frame(0.2), std::vector<std::string>{R"({"cmd":"plugin_close","slot":"A-1"})"});
  t.frame(0.3, {{{"event", "plugin_opened"}, {"slot", "A-1"}}, {{"event", "plugin_opened"}, {"slot", "never"}}});
  EXPECT_TRUE(t.app.openPluginSlots.empty());
}

TEST(PluginStep, AfterARestartEditedSlotsAreReopenedWithTheirStateAndStillSaved) {
  StepRig t;
  t.slot("A-1", "/usr/lib/clap/eq.clap");
  t.frame(0);
  t.frame(0.1, {pluginList()});
  t.frame(0.2, {{{"event", "plugin_opened"}, {"slot", "A-1"}}});
  t.app.pluginEditorRequests = {"A-1"};
  t.frame(6);
  t.frame(6.1, {{{"event", "plugin_state"}, {"slot", "A-1"}, {"state", "c2F2ZWQ="}}});
  t.running = false;
  t.frame(7);
  t.running = true;
  EXPECT_EQ(t.frame(8), std::vector<std::string>{R"({"cmd":"plugin_scan"})"});
  EXPECT_EQ(t.frame(8.1, {pluginList()}),
            std::vector<std::string>{
                R"({"cmd":"plugin_open","id":"com.eq","path":"/usr/lib/clap/eq.clap","slot":"A-1","state":"c2F2ZWQ="})"});
  t.frame(8.2, {{{"event", "plugin_opened"}, {"slot", "A-1"}}});
  EXPECT_EQ(t.frame(12), std::vector<std::string>{R"({"cmd":"plugin_save_state","slot":"A-1"})"});
}
