// The sound-source lists: exclusive rows per channel pair, and a picked row becoming a mixer channel
// under the device's id (not its name), with the page's own refusal when it is already there.
#include <gtest/gtest.h>

#include "app/addinput/add_input.h"
#include "app/session/app_state.h"
#include "app/ui/kit/tests/view_harness.h"

using namespace tavonel;
using namespace tavonel::addinput;
using nlohmann::json;

TEST(SoundSourceLists, ExclusiveRowsFollowTheChannelPairs) {
  struct Case {
    int32_t channels;
    std::vector<std::string> names, subtitles;
    std::vector<int32_t> pairs;
  };
  const Case cases[] = {
      {1, {"Card"}, {"Exclusive mode"}, {0}},
      {2, {"Card"}, {"Exclusive mode"}, {0}},
      {3, {"Card · 1-2", "Card · 3-4"}, {"Channels 1-2, exclusive", "Channels 3-4, exclusive"}, {0, 1}},
      {8,
       {"Card · 1-2", "Card · 3-4", "Card · 5-6", "Card · 7-8"},
       {"Channels 1-2, exclusive", "Channels 3-4, exclusive", "Channels 5-6, exclusive", "Channels 7-8, exclusive"},
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::vector<ExclusiveRow> rows = exclusiveRows({{"hw:7", "Card", c.channels}});
    ASSERT_EQ(rows.size(), c.names.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, c.names[i]);
      EXPECT_EQ(rows[i].subtitle, c.subtitles[i]);
      EXPECT_EQ(rows[i].pair, c.pairs[i]);
      EXPECT_EQ(rows[i].device, "hw:7");
    }
  }
}

namespace {

struct Lists {
  mwtest::Harness h{ImVec2(900, 700)};
  AppState app;
  json settings = json::object();
  AddInputPage state;
  std::vector<std::string> changed;
  bool closed = false;

  void draw(const std::string& id) {
    ui::PageContext ctx{app};
    ctx.settings = &settings;
    ctx.settingsChanged = [this](const std::string& c) { changed.push_back(c); };
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("lists", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar);
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    EXPECT_TRUE(soundSourceSection(state, ctx, id, 600));
    ImGui::End();
    closed = closed || ctx.close;
  }
  // Clicks the "Add" pill of row `row` (52 units high, 8 apart) of the section.
  void pick(const std::string& id, int row) {
    h.frames(2, [&] { draw(id); });
    h.click(ImVec2(20 + 600 - 30, 20 + row * 60 + 26), [&] { draw(id); });
    h.frames(1, [&] { draw(id); });
  }
  json channels() const { return app.setup["mixer"]["channels"]; }
};

}  // namespace

TEST(SoundSourceLists, PickedRowsBecomeMixerChannels) {
  Lists l;
  l.app.captureDevices = {{"hw:1", "Desk Card", 2}, {"hw:2", "Stage Card", 8}};
  l.app.deviceListsReceived = true;
  l.settings["addInput"]["keepOpen"] = true;

  // The third exclusive row is the Stage Card's second pair: added by id, named by its range.
  l.pick("exclusiveList", 2);
  EXPECT_TRUE(l.app.deviceListsWanted);
  ASSERT_EQ(l.channels().size(), 1u);
  EXPECT_EQ(l.channels()[0]["kind"], "exclusive");
  EXPECT_EQ(l.channels()[0]["device"], "hw:2");
  EXPECT_EQ(l.channels()[0]["pair"], 1);
  EXPECT_EQ(l.channels()[0]["name"], "Stage Card · 3-4");
  EXPECT_EQ(l.changed, std::vector<std::string>{"setup"});
  ASSERT_FALSE(l.app.notices.empty());
  EXPECT_EQ(l.app.notices.back().title, "Added Stage Card · 3-4");

  // A microphone row adds the device with no name of its own; picking it again is refused and the
  // page stays open.
  l.state.microphones = {"Desk Mic", "Podcast Mic"};
  l.settings["addInput"]["keepOpen"] = false;
  l.pick("audioList", 1);
  ASSERT_EQ(l.channels().size(), 2u);
  EXPECT_EQ(l.channels()[1]["kind"], "device");
  EXPECT_EQ(l.channels()[1]["device"], "Podcast Mic");
  EXPECT_TRUE(l.closed);
  l.closed = false;
  l.pick("audioList", 1);
  EXPECT_EQ(l.channels().size(), 2u);
  EXPECT_FALSE(l.closed);
  EXPECT_EQ(l.app.notices.back().level, 2);
  EXPECT_EQ(l.app.notices.back().title, "\"Podcast Mic\" is already in the mixer.");

  l.pick("audioSystem", 0);
  ASSERT_EQ(l.channels().size(), 3u);
  EXPECT_EQ(l.channels()[2]["kind"], "desktop");
  EXPECT_EQ(l.channels()[2]["name"], "Desktop Audio");
}
