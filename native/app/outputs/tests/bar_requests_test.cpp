// What the frame loop does for the window's edges: the outputs panel's rows built from the settings,
// toggling and adding outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/outputs/bar_requests.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "sys/tests/temp_folder.h"

using tavonel::AppState;

namespace {

// The steps share one settings document and depend on their order: the added output is named by
// the length the array has by then.
TEST(OutputStates, RowsFromTheSettingsAndTheirRequests) {
  using nlohmann::json;
  AppState app;
  // The number 42 is no record and gives no row, yet it keeps its place in the array: three rows
  // come out here, while the output added below is the fifth entry and is called Output 5.
  json settings = {{"outputs", json::array({{{"id", "o1"}, {"name", "Stage"}, {"display", 2}, {"enabled", true}},
                                            {{"id", "o2"}, {"source", "preview"}, {"display", 3}},
                                            {{"id", "o3"}, {"source", "gone-input"}, {"display", "all"}},
                                            42})}};
  auto rows = tavonel::screenOutputStates(settings, app, 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].displayLabel, "Display 2");
  EXPECT_TRUE(rows[0].hasDisplay && rows[0].showing);
  // This record has no name, so the row falls back to "Output"; its display 3 is beyond the two
  // that exist, which gives "display off" and no display.
  EXPECT_EQ(rows[1].name, "Output");
  EXPECT_EQ(rows[1].sourceLabel, "Preview");
  EXPECT_EQ(rows[1].displayLabel, "display off");
  EXPECT_FALSE(rows[1].hasDisplay);
  EXPECT_EQ(rows[2].sourceLabel, "a removed input");
  EXPECT_EQ(rows[2].displayLabel, "all displays (2)");
  EXPECT_TRUE(rows[2].hasDisplay);
  EXPECT_FALSE(tavonel::screenOutputStates(settings, app, 1)[2].hasDisplay);  // only the main window's display

  // o2 has no enabled member, which counts as off, so the toggle writes true. An id that no record
  // carries returns false.
  EXPECT_TRUE(tavonel::toggleScreenOutput(settings, "o2"));
  EXPECT_EQ(settings["outputs"][1]["enabled"], true);
  EXPECT_FALSE(tavonel::toggleScreenOutput(settings, "nope"));
  const std::string id = tavonel::addScreenOutput(settings, {{1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1920, 1080}, false}});
  const json& added = settings["outputs"].back();
  EXPECT_EQ(added["id"], id);
  EXPECT_EQ(added["name"], "Output 5");
  EXPECT_EQ(added["source"], "program");
  EXPECT_EQ(added["display"], 2) << "the first display without the main window";
  EXPECT_EQ(added["mode"], "fullscreen");
  EXPECT_EQ(added["labels"], false);
  EXPECT_EQ(added["enabled"], false);
  // The comparison uses id, a copy: appending again may move the array's elements, so the
  // reference added must not be read after this call.
  EXPECT_NE(tavonel::addScreenOutput(settings, {}), id);
}

TEST(OutputStates, AnAddedOutputIsNamedByItsPlaceAndNeverTakesASavedId) {
  using nlohmann::json;
  // Saved outputs may hold the ids this run would give out first.
  json settings = {{"outputs", json::array()}};
  for (int i = 1; i <= 2; ++i) settings["outputs"].push_back({{"id", "s" + std::to_string(i)}, {"name", "Saved"}});
  const std::string id = tavonel::addScreenOutput(settings, {{1, {0, 0, 1920, 1080}, true}});
  const json& third = settings["outputs"][2];
  // The name comes from the place, not from the id: two saved records make the new one third.
  EXPECT_EQ(third["name"], "Output 3");
  EXPECT_EQ(third["enabled"], false);
  EXPECT_EQ(third["display"], 1) << "one display is enough";
  EXPECT_TRUE(id != "s1" && id != "s2") << id;
  AppState app;
  const auto rows = tavonel::screenOutputStates(settings, app, 2);
  EXPECT_EQ(rows[2].name, "Output 3");
  EXPECT_EQ(rows[2].displayLabel, "Display 1");
  EXPECT_FALSE(rows[2].showing);
}

TEST(OutputStates, StatusFollowsTheDisplayList) {
  using nlohmann::json;
  using tavonel::platform::DisplayInfo;
  AppState app;
  const json settings = {{"outputs", json::array({{{"id", "o1"}, {"display", 2}, {"enabled", true}},
                                                  {{"id", "o2"}, {"display", 5}, {"enabled", true}},
                                                  {{"id", "o3"}, {"display", "all"}, {"enabled", true}},
                                                  {{"id", "o4"}, {"display", 2}}})}};
  const std::vector<DisplayInfo> two{{1, {0, 0, 1920, 1080}, true}, {2, {1920, 0, 1280, 720}, false}};
  const auto rows = tavonel::screenOutputStates(settings, app, two);
  ASSERT_EQ(rows.size(), 4u);
  // In row order: display 2 is listed, so o1 is live; display 5 is not, so o2 warns; "all" counts
  // two displays less the main window's, hence "On 1 screen"; o4 lacks enabled and is off with an
  // empty status.
  const char* status[][2] = {{"live", "On screen"}, {"warn", "Display disconnected"}, {"live", "On 1 screen"}, {"", "Off"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].status, status[i][0]) << i;
    EXPECT_EQ(rows[i].statusText, status[i][1]) << i;
  }
  EXPECT_TRUE(rows[3].hasDisplay) << "off, but its display is there";
  // With only the main window's display left, the enabled output on "all" has nowhere to open, so
  // hasDisplay turns false as well.
  const auto alone = tavonel::screenOutputStates(settings, app, std::vector<DisplayInfo>{two[0]});
  EXPECT_EQ(alone[2].statusText, "No other display");
  EXPECT_FALSE(alone[2].hasDisplay);
}

// The recordings folder button asks the frame for the folder itself (made when missing), which opens it or
// says what stands in the way (nothing on this desktop opens folders); a folder the settings name wrongly
// is said at once.
TEST(RecordingsFolder, TheButtonAsksForTheFolderItselfOrSaysWhyNot) {
  systest::TempFolder dir{"bar-folder"};
  AppState app;
  tavonel::Settings settings;
  const std::filesystem::path folder = dir.path / "Shows";
  settings.document["record"] = {{"folder", folder.string()}};
  tavonel::openRecordingsFolder(app, settings);
  const auto asked = app.requests.take<tavonel::RevealFile>();
  ASSERT_EQ(asked.size(), 1u);
  // The path ends in "." inside the folder, which makes the folder itself its parent.
  EXPECT_EQ(asked[0].path, (folder / ".").string());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(app.notices.empty());

  // A bare name is a relative path, unlike the absolute one above, and is answered with a notice.
  // The first request was already taken, so an empty result below means this call added none.
  settings.document["record"]["folder"] = "Shows";
  tavonel::openRecordingsFolder(app, settings);
  EXPECT_TRUE(app.requests.take<tavonel::RevealFile>().empty());
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "The recordings folder could not be opened");
}

}  // namespace
