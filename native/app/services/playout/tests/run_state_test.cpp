// Reading playlist documents into a run, and the choice of the next item: sequence, repeat rules,
// goto targets and shuffle cycles.
#include <gtest/gtest.h>

#include <set>

#include "app/services/playout/playout.h"
#include "fake_decks.h"

using namespace tavonel::playout;
using namespace playout_test;

namespace {

TEST(PlaylistItems, DefaultsAndNames) {
  const json doc = {{"items",
                     {{{"path", "C:\\videos\\clip.mp4"}},
                      {{"path", "plainname"}, {"name", ""}},
                      "not an item",
                      {{"id", "x"}, {"trimIn", -5}, {"duration", "120"}, {"enabled", 0}, {"after", 7}},
                      {{"id", "y"}, {"enabled", false}, {"path", "/a/b/"}}}}};
  const std::vector<Item> items = parseItems(doc);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "clip.mp4");
  EXPECT_TRUE(items[0].enabled);
  EXPECT_EQ(items[0].atMode, "now");
  EXPECT_EQ(items[0].after, "next");
  EXPECT_EQ(items[1].name, "plainname");
  EXPECT_EQ(items[2].trimIn, 0);
  EXPECT_EQ(items[2].duration, 0);
  EXPECT_TRUE(items[2].enabled);
  EXPECT_EQ(items[2].after, "next");
  EXPECT_FALSE(items[2].playable());  // no path
  EXPECT_FALSE(items[3].enabled);
  EXPECT_EQ(items[3].name, "");
  for (const json& bad : {json(nullptr), json{{"items", "x"}}, json::array(), json{{"other", 1}}}) {
    RunState run;
    run.load(bad);
    EXPECT_TRUE(run.items.empty());
    EXPECT_EQ(run.peekNextId(), "");
    EXPECT_EQ(run.takeNextId(), "");
    EXPECT_EQ(run.firstItemId(), "");
  }
}

TEST(PlaylistItems, LenientTimesOfDay) {
  const struct {
    const char* text;
    int seconds;
  } cases[] = {{"9:30", 34200},     {"9:5", 32700},     {"9:30 pm", 77400},  {"9:30PM", 77400},
               {"12:00 am", 0},     {"12:15 p.m.", 44100}, {"7:00:30", 25230}, {" 7:00:30 am", 25230},
               {"21:30 pm", -1},    {"24:00", -1},      {"9", -1},           {"", -1},
               {"9:30 x", -1},      {"-1:30", -1},      {"99999999999999999999:00", -1}};
  for (const auto& c : cases) EXPECT_EQ(parseItemTime(c.text), c.seconds) << c.text;
}

TEST(PlaylistLoad, OrderRepeatAndWhatALoadKeeps) {
  RunState run;
  run.load({{"order", "Shuffle"}, {"repeat", "none"}, {"items", {item("a", 10)}}});
  EXPECT_EQ(run.items.size(), 1u);
  EXPECT_EQ(run.order, "sequence");
  EXPECT_EQ(run.repeat, "all");
  run.load({{"order", "shuffle"}, {"repeat", "off"}, {"items", {item("a", 10), item("b", 10), item("c", 10)}}});
  run.current = run.items[0];
  run.peekNextId();
  ASSERT_EQ(run.shuffleQueue.size(), 3u);
  run.gotoTarget = "c";
  // An edit renames the current item, disables b and drops c: the rename takes effect at once, the
  // queue loses the ids that no longer play, and the goto target to a missing item goes.
  run.load({{"order", "shuffle"}, {"repeat", "off"},
            {"items", {item("a", 10, {{"name", "Renamed"}}), item("b", 10, {{"enabled", false}})}}});
  EXPECT_EQ(run.current.name, "Renamed");
  EXPECT_EQ(std::set<std::string>(run.shuffleQueue.begin(), run.shuffleQueue.end()), std::set<std::string>{"a"});
  EXPECT_EQ(run.gotoTarget, "");
  run.load({{"order", "sequence"}, {"items", {item("a", 10)}}});
  EXPECT_TRUE(run.shuffleQueue.empty());
}

TEST(PlaylistNext, SequenceRepeatAndGoto) {
  RunState run;
  run.load(playlistDoc({item("a", 10), item("b", 10), item("c", 10)}));
  EXPECT_EQ(run.peekNextId(), "a");
  run.current = *run.findItem("b");
  EXPECT_EQ(run.peekNextId(), "c");
  run.current = *run.findItem("c");
  EXPECT_EQ(run.peekNextId(), "a");
  run.repeat = "off";
  EXPECT_EQ(run.peekNextId(), "");
  // The current item was switched off while it played: the next is the first playable one after it.
  run.load(playlistDoc({item("a", 10), item("b", 10, {{"enabled", false}}), item("c", 10)}, "sequence", "off"));
  run.current = *run.findItem("b");
  EXPECT_EQ(run.peekNextId(), "c");
  // Repeat one names the current item, even a disabled one; a goto target wins over everything.
  run.repeat = "one";
  EXPECT_EQ(run.peekNextId(), "b");
  run.gotoTarget = "a";
  EXPECT_EQ(run.takeNextId(), "a");
  EXPECT_EQ(run.gotoTarget, "");
  EXPECT_EQ(run.peekNextId(), "b");
}

TEST(PlaylistNext, ShuffleCyclesPlayEveryItemOnce) {
  RunState run;
  run.load(playlistDoc({item("a", 10), item("b", 10), item("c", 10), item("d", 10)}, "shuffle", "off"));
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const std::string id = run.takeNextId();
    ASSERT_FALSE(id.empty());
    seen.insert(id);
    run.current = *run.findItem(id);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_TRUE(run.cycleDone);
  EXPECT_EQ(run.peekNextId(), "");  // repeat off: the cycle is not refilled

  // Repeat all: the item that just played never opens the next cycle.
  for (int trial = 0; trial < 40; ++trial) {
    RunState r;
    r.load(playlistDoc({item("a", 10), item("b", 10)}, "shuffle", "all"));
    r.current = *r.findItem("b");
    EXPECT_EQ(r.peekNextId(), "a");
  }
  RunState one;
  one.load(playlistDoc({item("a", 10)}, "shuffle"));
  one.current = one.items[0];
  EXPECT_EQ(one.peekNextId(), "a");
}

}  // namespace
