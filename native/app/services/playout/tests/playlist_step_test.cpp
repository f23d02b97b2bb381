// A playlist input through the playlist step and a stand-in engine: the engine commands of its two
// decks in order, preroll halts, Program following, queued commands, what the input record shows,
// engine restarts, and playlists whose files are missing.
#include <gtest/gtest.h>

#include "app/services/playout/playout.h"
#include "show.h"

using namespace tavonel::playout;
using namespace playout_test;

namespace {

using Lines = std::vector<std::string>;

TEST(PlaylistInput, PlaysItsItemsThroughTwoDecks) {
  Show show(showSession({clip("a", 10), clip("b", 10), clip("c", 10)}));
  show.engine.clips = {{"a.mp4", 10}, {"b.mp4", 10}, {"c.mp4", 10}};
  const std::string s = show.source("pl");
  const std::string d0 = s + "~0", d1 = s + "~1";

  show.frame(1);  // first load: the first item waits, cued, on deck 0
  EXPECT_EQ(show.take(), (Lines{"open " + d0 + " a.mp4", "alias " + s + " " + d0}));
  EXPECT_EQ(show.input("pl").statusText, "Clip a");
  EXPECT_FALSE(show.input("pl").playing);
  show.frame(1.5);
  EXPECT_TRUE(show.take().empty());  // the preroll runs 0.6 s
  show.frame(1.7);
  EXPECT_EQ(show.take(), Lines{"halt " + d0});

  show.app.programIndex = 1;  // on Program: it plays by itself
  show.frame(2);
  EXPECT_EQ(show.take(), Lines{"open " + d0 + " a.mp4"});
  const tavonel::Input& in = show.input("pl");
  EXPECT_TRUE(in.playing);
  EXPECT_EQ(in.activeSourceId, d0);
  EXPECT_EQ(in.currentItemId, "a");
  EXPECT_EQ(in.nextItemId, "b");
  EXPECT_EQ(in.nextItemName, "Clip b");
  EXPECT_DOUBLE_EQ(in.duration, 10);
  EXPECT_DOUBLE_EQ(in.playLength, 10);

  show.frame(6.5);  // 5.5 s left: b is prepared on deck 1 and halted on its first picture
  EXPECT_EQ(show.take(), Lines{"open " + d1 + " b.mp4"});
  show.frame(7.2);
  EXPECT_EQ(show.take(), Lines{"halt " + d1});
  EXPECT_NEAR(show.input("pl").playPosition, 5.2, 1e-9);

  show.engine.end(d0);
  show.frame(12);
  EXPECT_EQ(show.take(), (Lines{"open " + d1 + " b.mp4", "alias " + s + " " + d1, "close " + d0}));
  show.frame(12.1);
  EXPECT_EQ(show.p.changeCounts["pl"], 1);
  EXPECT_EQ(show.input("pl").activeSourceId, d1);
  EXPECT_EQ(show.input("pl").currentItemId, "b");

  show.app.programIndex = 0;  // off Program: it pauses
  show.frame(13);
  EXPECT_EQ(show.take(), Lines{"halt " + d1});
  EXPECT_FALSE(show.input("pl").playing);

  // Queued commands run in order; one for an input that is no playlist stays queued.
  show.p.commands = {{"pl", "fwd"}, {"ghost", "play"}, {"pl", "seek:2.5"}, {"pl", "dance"}};
  show.frame(14);
  EXPECT_EQ(show.take(), (Lines{"open " + d0 + " c.mp4", "alias " + s + " " + d0, "close " + d1,
                                "open " + d0 + " c.mp4 @2.500"}));
  EXPECT_EQ(show.p.commands, (std::vector<std::pair<std::string, std::string>>{{"ghost", "play"}}));
  EXPECT_EQ(show.input("pl").currentItemId, "c");

  // The engine stops: the players go and nothing is sent; when it is back the playlist starts cued.
  show.engine.up = false;
  show.frame(20);
  EXPECT_TRUE(show.take().empty());
  EXPECT_TRUE(show.p.players.empty());
  show.engine.up = true;
  show.engine.open.clear();
  show.frame(21);
  EXPECT_EQ(show.take(), (Lines{"open " + d0 + " a.mp4", "alias " + s + " " + d0}));
  EXPECT_FALSE(show.input("pl").playing);
}

TEST(PlaylistInput, EditsReloadWhilePlayingAndANewSourceStartsAfresh) {
  Show show(showSession({clip("a", 10), clip("b", 10)}, {{"programIndex", 1}}));
  show.engine.clips = {{"a.mp4", 10}, {"b.mp4", 10}};
  show.frame(1);
  show.take();
  ASSERT_TRUE(show.input("pl").playing);

  show.app.setup["playlists"][0]["items"][0]["name"] = "Opening";
  show.frame(2);
  EXPECT_TRUE(show.take().empty());
  EXPECT_TRUE(show.input("pl").playing);
  EXPECT_EQ(show.input("pl").statusText, "Opening");

  // The input got a new engine source: its old decks close and the run starts cued on the new ones.
  const std::string old = show.source("pl");
  show.app.inputs[1].sourceId = "s900";
  show.frame(3);
  EXPECT_EQ(show.take(), (Lines{"close " + old + "~0", "close " + old + "~1", "open s900~0 a.mp4", "alias s900 s900~0"}));
  EXPECT_FALSE(show.input("pl").playing);

  // Switched off in the document: autoPlay false leaves the playlist alone on Program.
  show.app.setup["playlists"][0]["autoPlay"] = false;
  show.app.programIndex = 0;
  show.frame(4);
  show.app.programIndex = 1;
  show.frame(5);
  EXPECT_FALSE(show.input("pl").playing);
}

TEST(PlaylistInput, PrerollHaltsWithoutAPictureAfterThirtySeconds) {
  Show show(showSession(json::array({clip("a", 10)})));
  show.engine.clips = {{"a.mp4", 10}};
  show.engine.pictures = false;
  const std::string d0 = show.source("pl") + "~0";
  show.frame(1);
  show.take();
  show.frame(31.5);
  EXPECT_TRUE(show.take().empty());
  show.frame(31.7);
  EXPECT_EQ(show.take(), Lines{"halt " + d0});
  show.frame(40);
  EXPECT_TRUE(show.take().empty());
}

TEST(PlaylistInput, MissingFilesAreSkippedThenTheListFinishes) {
  Show show(showSession({clip("gone1", 10), clip("gone2", 10), clip("off", 10, {{"enabled", false}})},
                        {{"programIndex", 1}}));
  for (int i = 1; i <= 60; ++i) show.frame(i * 0.1);
  const Lines sent = show.take();
  const long opens = std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("open", 0) == 0; });
  EXPECT_LE(opens, 3);
  EXPECT_EQ(show.input("pl").statusText, "Finished");
  EXPECT_FALSE(show.input("pl").playing);
  for (int i = 61; i <= 200; ++i) show.frame(i * 0.1);
  EXPECT_TRUE(show.take().empty());  // nothing more is tried

  // A playlist whose document is gone plays nothing and says nothing.
  Show empty(showSession(json::array()));
  empty.app.inputs[1].settings["playlistId"] = "deleted";
  empty.app.programIndex = 1;
  empty.frame(1);
  EXPECT_TRUE(empty.take().empty());
  EXPECT_EQ(empty.input("pl").statusText, "");
}

TEST(PlaylistInput, AnOnlineVideoPlaysOnAWebDeckUntilItsPageReportsTheEnd) {
  json web = clip("w", 0);
  web["path"] = "https://www.youtube.com/watch?v=abcdefghijk";
  Show show(showSession({web, clip("b", 10)}, {{"programIndex", 1}}));
  show.engine.clips = {{"b.mp4", 10}};
  const std::string s = show.source("pl"), d0 = s + "~0", d1 = s + "~1";

  show.frame(1);
  // The deck's engine source gives way to the web view, which plays the video.
  EXPECT_EQ(show.take(), (Lines{"close " + d0, "alias " + s + " " + d0, "close " + d0}));
  ASSERT_EQ(show.p.webDecks.count(d0), 1u);
  const tavonel::renderer::WebPlayer& w = show.p.webDecks[d0];
  EXPECT_TRUE(w.playing);
  EXPECT_EQ(w.videoId, "abcdefghijk");
  // Cued first, then played on the same page: the page stays, a jump to the start plays it.
  EXPECT_NE(w.address.find("/embed/abcdefghijk?autoplay=0"), std::string::npos) << w.address;
  EXPECT_DOUBLE_EQ(w.jumpTo, 0);
  EXPECT_EQ(w.address.find("&start="), std::string::npos);
  EXPECT_TRUE(show.input("pl").playing);

  // The page's length becomes the item's, so the next item is prepared in its last seconds.
  show.p.webDecks[d0].duration = 8;
  show.frame(2);
  EXPECT_DOUBLE_EQ(show.input("pl").duration, 8);
  EXPECT_DOUBLE_EQ(show.input("pl").playLength, 8);
  show.frame(4);
  EXPECT_EQ(show.take(), Lines{"open " + d1 + " b.mp4"});

  // The page's end: the next item takes over at once and the web deck goes.
  show.frame(5);
  show.take();
  show.p.webDecks[d0].ended = true;
  show.frame(5.5);
  EXPECT_EQ(show.take(), (Lines{"open " + d1 + " b.mp4", "alias " + s + " " + d1, "close " + d0}));
  EXPECT_EQ(show.p.webDecks.count(d0), 0u);
  EXPECT_EQ(show.input("pl").currentItemId, "b");

  // An end reported for a deck that is no longer current changes nothing.
  show.p.webDecks[d0].ended = true;
  show.frame(6);
  EXPECT_EQ(show.input("pl").currentItemId, "b");

  // Pausing keeps the web deck but stops its video; a seek on it only moves the page's video.
  show.p.webDecks.clear();
  show.p.commands = {{"pl", "prev"}};
  show.frame(7);
  show.take();
  ASSERT_EQ(show.p.webDecks.count(show.input("pl").activeSourceId), 1u);
  const std::string wd = show.input("pl").activeSourceId;
  show.p.commands = {{"pl", "pause"}, {"pl", "seek:3"}};
  show.frame(8);
  EXPECT_FALSE(show.p.webDecks[wd].playing);
  EXPECT_DOUBLE_EQ(show.p.webDecks[wd].jumpTo, 3);

  // The input goes: its web decks go with it.
  show.app.inputs.erase(show.app.inputs.begin() + 1);
  show.app.programIndex = 0;
  show.frame(9);
  EXPECT_TRUE(show.p.webDecks.empty());
}

TEST(PlaylistInput, OnlyTheWebDeckThatPlaysIsHeard) {
  json first = clip("w1", 0), second = clip("w2", 0);
  first["path"] = "https://www.youtube.com/watch?v=aaaaaaaaaaa";
  second["path"] = "https://www.youtube.com/watch?v=bbbbbbbbbbb";
  Show show(showSession({first, second}, {{"programIndex", 1}}));
  const std::string s = show.source("pl"), d0 = s + "~0", d1 = s + "~1";

  show.frame(1);
  EXPECT_EQ(heardWebDecks(show.p), Lines{d0});
  // The next video is prepared, held, on the other deck: it is not heard yet.
  show.p.webDecks[d0].duration = 8;
  show.frame(2);
  show.frame(4);
  ASSERT_EQ(show.p.webDecks.count(d1), 1u);
  EXPECT_FALSE(show.p.webDecks[d1].playing);
  EXPECT_EQ(heardWebDecks(show.p), Lines{d0});
  // Hand-over: the other deck is heard, the finished one is gone.
  show.p.webDecks[d0].ended = true;
  show.frame(5);
  EXPECT_EQ(show.input("pl").activeSourceId, d1);
  EXPECT_EQ(heardWebDecks(show.p), Lines{d1});
  // The input goes: nothing is heard.
  show.app.inputs.erase(show.app.inputs.begin() + 1);
  show.app.programIndex = 0;
  show.frame(6);
  EXPECT_TRUE(heardWebDecks(show.p).empty());
}

TEST(PlaylistInput, AnOnlineVideoWhosePageNeverAnswersIsSkipped) {
  json web = clip("w", 0);
  web["path"] = "https://youtu.be/abcdefghijk";
  Show show(showSession({web, clip("b", 10)}, {{"programIndex", 1}}));
  show.engine.clips = {{"b.mp4", 10}};
  const std::string d0 = show.source("pl") + "~0";
  show.frame(1);
  show.frame(30.9);
  EXPECT_EQ(show.input("pl").currentItemId, "w");
  show.take();
  show.frame(31.1);
  EXPECT_EQ(show.input("pl").currentItemId, "b");
  EXPECT_EQ(show.p.webDecks.count(d0), 0u);
  EXPECT_TRUE(show.input("pl").playing);
}

TEST(PlayoutHelpers, TakesClipsAndProgram) {
  Show show(showSession(json::array()));
  show.app.fx = "Wipe";
  show.app.fxMs = 600;
  auto f = show.frameAt(1);
  sendTake(show.p, f, "brk", false);
  sendTake(show.p, f, "brk", true);
  show.app.fx = "NoSuchTransition";
  sendTake(show.p, f, "s1", false);
  EXPECT_EQ(show.take(), (Lines{"take brk wipe_left 600", "take brk cut 0", "take s1 fade 600"}));
  EXPECT_TRUE(show.p.take.pending);
  EXPECT_EQ(show.p.take.programSource, "s1");
  EXPECT_DOUBLE_EQ(show.p.take.soundFadeMs, 600);
  EXPECT_EQ(show.app.takeSoundMs, 600);  // what the sound step fades Program's sound over
  show.engine.up = false;
  sendTake(show.p, f, "s2", true);
  EXPECT_TRUE(show.take().empty());
  EXPECT_EQ(show.p.take.programSource, "s1");

  EXPECT_EQ(playableClips({{"clips", {{{"path", "a.mp4"}}, {{"path", ""}}, {{"path", "b.mp4"}, {"enabled", false}}, "c.mp4"}}}),
            json::array({{{"path", "a.mp4"}}}));
  EXPECT_EQ(playableClips({{"clips", "x"}}), json::array());
  show.app.programIndex = 7;
  EXPECT_EQ(programInput(show.app), nullptr);
  show.app.programIndex = 1;
  EXPECT_EQ(programInput(show.app)->id, "pl");
}

}  // namespace
