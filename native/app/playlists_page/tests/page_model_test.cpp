// The page's record steps: New at the first free number, the selection kept on existing records and
// the files a picker hands back.
#include "app/playlists_page/page_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/playout/playout.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui;
using namespace tavonel::ui::playlists;

// Drives the page's record steps with a bare AppState and PlaylistsPage, using callbacks that only
// count changes or collect requests. The steps edit app.setup in place and move the selected ids
// held in the page, so the checks compare one with the other. Files from a picker arrive through
// app.pages.playlistPick, which is emptied once handled. Within a test the order matters, because
// each call starts from the setup and selection the previous one left.
TEST(PageModel, NewRecordsTakeTheFirstFreeNumberOrTheCount) {
  AppState app;
  app.setup = json::object();
  PlaylistsPage page;
  std::vector<std::string> requests;
  int changes = 0;
  auto request = [&](const std::string& r) { requests.push_back(r); };
  auto changed = [&] { ++changes; };
  createOnTab(page, app, 0, request, changed);
  EXPECT_EQ(app.setup["playlists"][0]["name"], "Playlist 1");
  // Numbering starts at the count plus one: three playlists give 4, which is taken, so the new one
  // is 5. The unused 2 and 3 are passed over.
  app.setup["playlists"] = json::array({{{"id", "a"}, {"name", "Playlist 1"}}, {{"id", "b"}, {"name", "Playlist 4"}},
                                        {{"id", "c"}, {"name", "Mine"}}});
  createOnTab(page, app, 0, request, changed);
  // A reference into the JSON array, to be read before another playlist is appended, since growing
  // the array can move its elements.
  const json& made = app.setup["playlists"][3];
  EXPECT_EQ(made["name"], "Playlist 5");
  EXPECT_EQ(page.selectedPlaylistId, made["id"]);
  EXPECT_EQ(made["id"].get<std::string>().rfind("pl", 0), 0u);
  EXPECT_EQ(requests.back(), "action:plAddInput:" + made["id"].get<std::string>());

  app.setup["breaks"] = {{"list", {{{"id", "x"}, {"name", "Advert 2"}}}}};
  createOnTab(page, app, 1, request, changed);
  EXPECT_EQ(app.setup["breaks"]["list"][1]["name"], "Advert 3");
  EXPECT_EQ(page.selectedBreakId, app.setup["breaks"]["list"][1]["id"]);

  // Squeezebacks go by the count alone: two exist, so the new one is number 3 although that name
  // is already there.
  app.setup["breaks"]["squeezes"] = json::array({{{"name", "Squeezeback 3"}}, {{"name", "Squeezeback 9"}}});
  createOnTab(page, app, 2, request, changed);
  EXPECT_EQ(app.setup["breaks"]["squeezes"][2]["name"], "Squeezeback 3");
  EXPECT_EQ(changes, 4);
  // Only the two new playlists sent a request for an input; the break and the squeezeback just
  // reported a change.
  EXPECT_EQ(requests.size(), 2u);
}

TEST(PageModel, SelectionFollowsWhatExistsAndSkipsWhatIsNoRecord) {
  AppState app;
  // Entries of the wrong type are mixed in on purpose: text among the playlists, a number among
  // the breaks, and text where a list belongs.
  app.setup = {{"playlists", {"junk", {{"id", "p1"}, {"items", "none"}}, {{"id", "p2"}, {"items", {{{"id", "c9"}}}}}}},
               {"breaks", {{"list", {7, {{"id", "b1"}}}}, {"squeezes", "none"}}}};
  PlaylistsPage page;
  page.selectedPlaylistId = "gone";
  page.selectedClipId = "old";
  repairSelection(page, app);
  EXPECT_EQ(page.selectedPlaylistId, "p1");
  EXPECT_EQ(page.selectedClipId, "");
  EXPECT_EQ(app.setup["playlists"][1]["items"], json::array());  // the selected playlist's items repaired
  EXPECT_EQ(app.setup["playlists"][0], "junk");                   // the rest is left as it is
  EXPECT_EQ(page.selectedBreakId, "b1");
  EXPECT_EQ(page.selectedSqueezeId, "");
  EXPECT_EQ(app.setup["breaks"]["squeezes"], json::array());
  // The clip selection is empty by now, so moving to p2 picks its first clip.
  page.selectedPlaylistId = "p2";
  repairSelection(page, app);
  EXPECT_EQ(page.selectedClipId, "c9");
  app.setup["playlists"] = json::array();
  repairSelection(page, app);
  EXPECT_EQ(page.selectedPlaylistId, "");
  EXPECT_EQ(page.selectedClipId, "");
}

TEST(PageModel, HandedFilesBecomeClipsOfTheirTargetAndAreAlwaysTakenUp) {
  AppState app;
  app.setup = {{"playlists", {{{"id", "p1"}, {"items", json::array()}}}},
               {"breaks", {{"list", {{{"id", "b1"}, {"clips", json::array()}}}}}}};
  PlaylistsPage page;
  int changes = 0;
  auto changed = [&] { ++changes; };
  const json files = json::array({{{"path", "/m/a.mp4"}, {"name", "a"}, {"duration", 12.5}},
                                  {{"path", "/m/b.mp4"}, {"name", "b"}, {"duration", "long"}}});
  // The target is a kind and an id joined by a colon, and it decides which record receives the
  // clips.
  app.pages.playlistPick = {{"for", "break:b1"}, {"files", files}};
  takeHandedFiles(page, app, changed);
  const json& clips = app.setup["breaks"]["list"][0]["clips"];
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0]["path"], "/m/a.mp4");
  EXPECT_EQ(clips[0]["duration"], 12.5);
  // A duration that is not a number becomes 0, and the file is still added.
  EXPECT_EQ(clips[1]["duration"], 0);
  EXPECT_TRUE(app.pages.playlistPick.is_null());
  app.pages.playlistPick = {{"for", "playlist:p1"}, {"files", files}};
  takeHandedFiles(page, app, changed);
  EXPECT_EQ(app.setup["playlists"][0]["items"].size(), 2u);
  // When several files arrive together, the first of the new clips is selected.
  EXPECT_EQ(page.selectedClipId, app.setup["playlists"][0]["items"][0]["id"]);
  // With no such break the files are dropped and no change is reported, yet the pick is still
  // cleared.
  app.pages.playlistPick = {{"for", "break:nobody"}, {"files", files}};
  takeHandedFiles(page, app, changed);
  EXPECT_TRUE(app.pages.playlistPick.is_null());
  EXPECT_EQ(changes, 2);
}

TEST(PageModel, TabNamesAreExact) {
  EXPECT_EQ(tabFromName("breaks"), 1);
  EXPECT_EQ(tabFromName("squeezes"), 2);
  // The match is case-sensitive, and an unknown name falls back to 0, the same tab as "playlists".
  EXPECT_EQ(tabFromName("Breaks"), 0);
  EXPECT_EQ(tabFromName("playlists"), 0);
}
