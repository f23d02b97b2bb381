// The clip properties' typed values and the playlist editor's record changes: trim commits that are
// refused or stored, start times and pauses as stored, taking a clip out (and the jumps that pointed
// at it), commands to the playlist's switcher input, and the row's "what follows" chip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/playlists_page/clip_edits.h"
#include "app/playlists_page/editors.h"
#include "app/session/app_state.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::ui::playlists;

// Checks the clip functions by calling them on small JSON records and a plain AppState, with no
// page drawn. Trim commits and clip removal change the record handed in, and their return value
// tells whether the trim was stored or which clip to select next. Time and pause texts come back
// as the value to store, while a playlist command leaves its trace in the AppState as a notice or
// an input request. Each test builds its own data, but the removal and command steps build on what
// earlier steps in the same test left.
TEST(ClipEdits, TrimCommitsAreStoredOrRefusedWhole) {
  struct Case {
    const char *in, *out;
    double duration;
    bool stored;
    double trimIn, trimOut;
  };
  // A duration of 0 sets no upper limit, so 1:2:3 is stored as 3600 + 120 + 3 = 3723. With a
  // duration of 60, an out of 1:30 (90 s) is stored as 0, meaning the end, whereas an in of 1:00
  // is refused.
  const Case cases[] = {
      {"", "1:30", 60, true, 0, 0},      // out at or past the length: to the end
      {"", "1:00", 60, true, 0, 0},
      {"0:10", "0:50", 60, true, 10, 50},
      {"1:2:3", "", 0, true, 3723, 0},
      {"0:45", "0:30", 0, false, 7, 9},  // out before in
      {"0:30", "0:30", 0, false, 7, 9},
      {"1:00", "", 60, false, 7, 9},     // in at the length
      {"-5", "", 0, false, 7, 9},
      {"1:x", "", 0, false, 7, 9},
      {"", "", 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    // Both trims start at values that no accepted case stores, so a refused commit that had
    // written even one of them would show.
    json item = {{"duration", c.duration}, {"trimIn", 7}, {"trimOut", 9}};
    EXPECT_EQ(commitTrim(item, c.in, c.out), c.stored) << c.in << " / " << c.out;
    EXPECT_EQ(item["trimIn"].get<double>(), c.trimIn) << c.in << " / " << c.out;
    EXPECT_EQ(item["trimOut"].get<double>(), c.trimOut) << c.in << " / " << c.out;
  }
}

TEST(ClipEdits, StartTimesAndPausesAsStored) {
  EXPECT_EQ(committedTimeOfDay("7:05 pm"), "19:05:00");
  EXPECT_EQ(committedTimeOfDay("9:00"), "09:00:00");
  EXPECT_EQ(committedTimeOfDay("23:59:30"), "23:59:30");
  // Unreadable and empty text give the same result, so a caller cannot tell them apart.
  EXPECT_EQ(committedTimeOfDay("teatime"), "");
  EXPECT_EQ(committedTimeOfDay(""), "");
  // Zero counts as no usable number and gives 5, but -3 is raised to the minimum of 1. The upper
  // limit is 86400 seconds, one day, and text after the number is ignored.
  const std::pair<const char*, int> waits[] = {{"0", 5},     {"", 5},  {"soon", 5}, {"100000", 86400},
                                               {"12 s", 12}, {"-3", 1}, {"86400", 86400}};
  for (const auto& [text, stored] : waits) EXPECT_EQ(committedWait(text), stored) << text;
}

TEST(ClipEdits, RemovingAClipTurnsJumpsToItIntoNext) {
  json items = json::array({{{"id", "a"}, {"after", "goto"}, {"goto", "c"}},
                            {{"id", "b"}, {"after", "wait"}, {"goto", "c"}},
                            {{"id", "c"}, {"name", "first c"}},
                            {{"id", "c"}, {"name", "second c"}}});
  // The clip at index 3 goes and nothing follows it, so the selection falls back to index 2, which
  // has the same id.
  EXPECT_EQ(removeClip(items, "c"), "c") << "the last of two with the id goes; the one now at its place is selected";
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2]["name"], "first c");
  // The jump is cleared even though another clip with the id "c" is still in the list.
  EXPECT_EQ(items[0]["after"], "next");
  EXPECT_EQ(items[0]["goto"], "");
  EXPECT_EQ(items[1]["after"], "wait") << "only a jump rule changes";
  EXPECT_EQ(items[1]["goto"], "");
  EXPECT_EQ(removeClip(items, "a"), "b");
  // An unknown id also returns an empty string, as emptying the list does; the size shows that
  // nothing was removed.
  EXPECT_EQ(removeClip(items, "zz"), "");
  EXPECT_EQ(items.size(), 2u);
  removeClip(items, "b");
  EXPECT_EQ(removeClip(items, "c"), "") << "nothing left to select";
  EXPECT_TRUE(items.empty());
}

TEST(ClipEdits, CommandsGoToThePlaylistsInputOrAskForOne) {
  AppState app;
  EXPECT_FALSE(sendPlaylistCommand(app, "p1", "toggle"));
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].title, "Add this playlist to the switcher first (Add to switcher).");
  EXPECT_EQ(app.notices[0].seconds, 4);
  EXPECT_TRUE(app.inputRequests.empty());
  // This input names the same playlist but is of another kind and comes first, so index 1 proves
  // that the kind is checked too.
  Input other;
  other.kind = "file";
  other.settings = {{"playlistId", "p1"}};
  Input list;
  list.kind = "playlist";
  list.settings = {{"playlistId", "p1"}};
  app.inputs = {other, list};
  EXPECT_EQ(playlistInputIndex(app, "p1"), 1);
  EXPECT_TRUE(sendPlaylistCommand(app, "p1", "goto:c7"));
  ASSERT_EQ(app.inputRequests.size(), 1u);
  EXPECT_EQ(app.inputRequests[0].index, 1);
  EXPECT_EQ(app.inputRequests[0].kind, "goto:c7");
  EXPECT_EQ(app.inputRequests[0].value, -1);
}

TEST(ClipEdits, TheChipSaysWhatFollowsAClip) {
  // Clip and break ids are looked up in these lists to show names; an id that is absent or not
  // found becomes a question mark.
  const json playlist = {{"items", json::array({{{"id", "c1"}, {"name", "Intro"}}})}};
  const json breaks = json::array({{{"id", "b1"}, {"name", "Ads"}}});
  const std::pair<json, std::string> cases[] = {
      {{{"after", "stop"}}, "Stop"},
      {{{"after", "wait"}, {"wait", 90}}, "Pause 1:30"},
      {{{"after", "wait"}}, "Pause 0:00"},
      {{{"after", "until"}, {"until", "19:00:00"}}, "Until 19:00:00"},
      {{{"after", "until"}}, "Until ?"},
      {{{"after", "break"}, {"breakId", "b1"}}, "Then Ads"},
      {{{"after", "break"}, {"breakId", "gone"}}, "Then ?"},
      {{{"after", "break"}}, "Then ?"},
      {{{"after", "goto"}, {"goto", "c1"}}, "\xe2\x86\x92 Intro"},
      {{{"after", "goto"}, {"goto", "elsewhere"}}, "\xe2\x86\x92 ?"},
  };
  for (const auto& [item, text] : cases) EXPECT_EQ(clipChipAfterText(item, &playlist, &breaks), text) << item.dump();
}
