// Advert breaks through the break step and a stand-in engine: a break interrupts Program and returns,
// holds and restores graphics, queues behind another, waits softly for a clip, is skipped while not
// live, ends early when the operator takes something else, fills the gaps between playlist items,
// and shows itself on the break chip.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/services/playout/playout.h"
#include "show.h"

using namespace tavonel::playout;
using namespace playout_test;

namespace {

using Lines = std::vector<std::string>;

// Each clip lasts 3 seconds and its name gives the file: "x" becomes /media/x.mp4. Members of
// `extra` are set last, so they replace the ones built here.
json breakDoc(const std::string& id, const std::string& name, const std::vector<std::string>& clips,
              json extra = json::object()) {
  json list = json::array();
  for (const std::string& c : clips)
    list.push_back({{"id", "k" + c}, {"name", c}, {"path", "/media/" + c + ".mp4"}, {"duration", 3}});
  json b = {{"id", id}, {"name", name}, {"enabled", true}, {"clips", list}};
  for (auto& [k, v] : extra.items()) b[k] = v;
  return b;
}

json atTimes(std::vector<std::string> times) { return {{"mode", "times"}, {"times", times}}; }

// The playlist "pl1" (a, b: 300 s) on Program, a logo on air, and the given breaks.
json breakShow(const json& list, bool armed = false, bool onlyLive = false, json extra = json::object()) {
  // The playlist input sits at index 1, on Program, and cam at 0, on Preview; tests take the other
  // input by setting programIndex to 0.
  json s = showSession({clip("a", 300), clip("b", 300)},
                       {{"programIndex", 1},
                        {"previewIndex", 0},
                        {"breaks", {{"armed", armed}, {"onlyLive", onlyLive}, {"list", list}}},
                        {"graphics", {{{"id", "g1"}, {"name", "Logo"}, {"slot", 1}}}},
                        {"session", {{"gfx", {"g1"}}}}});
  // Replaces whole top-level members: a test that passes "playlists" must give the full list, as
  // nothing is merged.
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

void knownClips(Show& show) {
  // Keyed by file name, the last part of a clip's path, with lengths in seconds. Tests that play
  // clips call this before their first frame.
  show.engine.clips = {{"a.mp4", 300}, {"b.mp4", 300}, {"x.mp4", 3}, {"y.mp4", 3}, {"z.mp4", 3},
                       {"f1.mp4", 3},  {"f2.mp4", 3},  {"f3.mp4", 3}};
}

// Searches the commands sent to inputs, a list apart from the engine lines that show.take() gives.
// A match stays in the list, so an earlier command still counts.
bool queued(const Show& show, const std::string& input, const std::string& cmd) {
  return std::find(show.p.commands.begin(), show.p.commands.end(), std::pair{input, cmd}) != show.p.commands.end();
}

// Plays the break on air to its end: each clip's deck reports the end of its media in turn.
void playBreakOut(Show& show, double& now) {
  // Ten rounds at most, so a break that does not end cannot hang the test. The deck is looked up
  // each round, since clips change decks, and 3.1 seconds is just over a clip's 3.
  for (int guard = 0; guard < 10 && show.p.activeBreak; ++guard) {
    show.engine.end(show.p.breakPlayer.deckNames[static_cast<size_t>(show.p.breakPlayer.run.currentDeck())]);
    now += 3.1;
    show.frame(now);
  }
}

TEST(AdvertBreaks, ABreakInterruptsProgramAndReturns) {
  Show show(breakShow(json::array({breakDoc("b1", "Ads", {"x", "y"}, {{"transition", "cut"}})})));
  knownClips(show);
  const std::string s = show.source("pl"), d0 = s + "~0";
  show.frame(1);
  show.take();
  ASSERT_TRUE(show.input("pl").playing);
  ASSERT_TRUE(show.app.gfxSlots[0].onAir);

  show.app.breakRequest = "b1";
  show.frame(2);
  // The first clip is opened and put behind the alias brk before Program switches to it; then the
  // second is opened on the other deck, ahead of its turn.
  EXPECT_EQ(show.take(), (Lines{"open brk~0 x.mp4", "alias brk brk~0", "take brk cut 0", "open brk~1 y.mp4"}));
  EXPECT_TRUE(show.app.breakRequest.empty());
  EXPECT_FALSE(show.app.gfxSlots[0].onAir);
  EXPECT_TRUE(show.app.graphicsHeld);
  EXPECT_TRUE(show.app.breakOnAir);
  EXPECT_EQ(show.app.breakOnAirId, "b1");
  EXPECT_EQ(show.app.breakStatus, "On air: Ads \u00b7 0:06");
  EXPECT_EQ(show.p.breakDeck, "brk~0");
  EXPECT_TRUE(show.p.take.pending);
  EXPECT_EQ(show.p.take.programSource, "brk");

  show.frame(2.1);  // the interrupted playlist pauses
  EXPECT_EQ(show.take(), Lines{"halt " + d0});
  show.frame(2.7);
  // The second clip's deck, opened ahead, is halted until its turn.
  EXPECT_EQ(show.take(), Lines{"halt brk~1"});

  // Asking for the break on air again changes nothing.
  show.app.breakRequest = "b1";
  show.frame(2.8);
  EXPECT_TRUE(show.p.breakQueue.empty());

  // The change of clip moves the alias to the other deck and closes the old one. No take line is
  // needed, as Program stays on brk.
  show.engine.end("brk~0");
  show.frame(5);
  EXPECT_EQ(show.take(), (Lines{"open brk~1 y.mp4", "alias brk brk~1", "close brk~0"}));
  show.engine.end("brk~1");
  // After the last clip its deck is halted first; the return to the playlist and the closing of
  // both decks come one frame later.
  show.frame(8);
  EXPECT_EQ(show.take(), Lines{"halt brk~1"});
  show.frame(8.1);
  EXPECT_EQ(show.take(), (Lines{"take " + s + " cut 0", "close brk~0", "close brk~1"}));
  EXPECT_TRUE(show.app.gfxSlots[0].onAir);
  EXPECT_FALSE(show.app.graphicsHeld);
  EXPECT_FALSE(show.app.breakOnAir);
  EXPECT_EQ(show.app.breakStatus, "Breaks off");
  EXPECT_EQ(show.p.breakTimes.lastRun.count("b1"), 1u);
  show.frame(8.2);  // the playlist goes on where it was paused
  // Started at 1 and halted at 2.1, the clip had played 1.1 seconds, which is where it is opened
  // again.
  EXPECT_EQ(show.take(), Lines{"open " + d0 + " a.mp4 @1.100"});
  EXPECT_TRUE(show.input("pl").playing);
}

TEST(AdvertBreaks, AnOnlineVideoClipIsHeardWhileItsBreakIsOnAir) {
  json brk = breakDoc("b1", "Ads", {"x"}, {{"transition", "cut"}});
  // A web address puts the clip on a web deck in place of an engine file, so its end is told by
  // the deck's `ended` flag and not by show.engine.end.
  brk["clips"][0]["path"] = "https://www.youtube.com/watch?v=ccccccccccc";
  Show show(breakShow(json::array({brk})));
  knownClips(show);
  show.frame(1);
  show.take();
  EXPECT_TRUE(heardWebDecks(show.p).empty()) << "the playlist's clip is the engine's";

  show.app.breakRequest = "b1";
  show.frame(2);
  ASSERT_EQ(show.p.webDecks.count("brk~0"), 1u);
  EXPECT_EQ(show.p.breakDeck, "brk~0");
  EXPECT_EQ(heardWebDecks(show.p), Lines{"brk~0"});

  // The page tells the end: the break returns and its deck is heard no more.
  show.p.webDecks["brk~0"].ended = true;
  double now = 3;
  for (int i = 0; i < 5 && show.p.activeBreak; ++i) show.frame(now += 0.1);
  EXPECT_FALSE(show.p.activeBreak);
  EXPECT_TRUE(heardWebDecks(show.p).empty());
}

TEST(AdvertBreaks, TakingAnotherInputEndsTheBreakWhereItIs) {
  Show show(breakShow(json::array({breakDoc("b1", "Ads", {"x"})})));
  knownClips(show);
  show.frame(1);
  show.app.breakRequest = "b1";
  show.frame(2);
  ASSERT_TRUE(show.p.activeBreak);
  show.take();
  // Stands for the operator's take. The break must then send no take of its own, which would
  // override that choice, and the playlist gets no play command, as it is no longer on Program.
  show.app.programIndex = 0;
  show.frame(2.5);
  const Lines sent = show.take();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("take", 0) == 0; }));
  EXPECT_FALSE(show.p.activeBreak);
  EXPECT_TRUE(show.app.gfxSlots[0].onAir);
  EXPECT_FALSE(queued(show, "pl", "play"));
}

TEST(AdvertBreaks, ManualBreakWithoutClipsSaysSo) {
  // The second break has no name and one clip with an empty path: such a clip counts as none, and
  // "Break" stands in for the name.
  Show show(breakShow(json::array({breakDoc("b1", "Ads", {}), {{"id", "b2"}, {"clips", {{{"path", ""}}}}}})));
  show.app.breakRequest = "b1";
  show.frame(1);
  show.app.breakRequest = "b2";
  show.frame(1.1);
  ASSERT_EQ(show.app.notices.size(), 2u);
  EXPECT_EQ(show.app.notices[0].title, "\"Ads\" has no clips yet.");
  EXPECT_EQ(show.app.notices[0].level, 2);
  EXPECT_FLOAT_EQ(show.app.notices[0].seconds, 4);
  EXPECT_EQ(show.app.notices[1].title, "\"Break\" has no clips yet.");
  EXPECT_FALSE(show.p.activeBreak);
}

TEST(AdvertBreaks, ScheduledBreaksQueueOneBehindTheOther) {
  Show show(breakShow(json::array({breakDoc("b1", "One", {"x"}, {{"schedule", atTimes({"12:00:05"})}}),
                                   breakDoc("b2", "Two", {"z"}, {{"schedule", atTimes({"12:00:05"})}})}),
                      true));
  knownClips(show);
  show.frame(1);
  // Both breaks fall due in the same frame: the first in the list starts and the second waits in
  // breakQueue.
  show.frame(6);
  ASSERT_TRUE(show.p.activeBreak);
  EXPECT_EQ(show.app.breakOnAirId, "b1");
  ASSERT_EQ(show.p.breakQueue.size(), 1u);
  show.take();
  double now = 9.1;
  show.engine.end("brk~0");
  show.frame(now);
  show.frame(now += 0.1);  // b1 is over; b2 is asked for
  // The queue hands the next break over through breakRequest, the way an operator asks for one, so
  // it goes on air a frame later.
  EXPECT_EQ(show.app.breakRequest, "b2");
  EXPECT_FALSE(show.app.gfxSlots[0].onAir);
  show.frame(now += 0.1);
  EXPECT_EQ(show.app.breakOnAirId, "b2");
  const Lines sent = show.take();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "open brk~0 z.mp4"), sent.end());
  EXPECT_FALSE(show.app.gfxSlots[0].onAir);  // the logo stays off until the last break ends
  playBreakOut(show, now);
  EXPECT_TRUE(show.app.gfxSlots[0].onAir);
  EXPECT_FALSE(show.app.graphicsHeld);
}

TEST(AdvertBreaks, OnlyLiveBreaksAreSkippedWithOneNoticePerTenMinutes) {
  Show show(breakShow(json::array({breakDoc("b1", "Ads", {"x"}, {{"schedule", atTimes({"12:00:05", "12:05:00"})}})}), true,
                      true));
  knownClips(show);
  show.frame(1);
  show.frame(6);
  // The frames at 299 and 301 lie on either side of the 12:05:00 slot. That second skip comes
  // within ten minutes of the first, so it adds no notice.
  show.frame(299);
  show.frame(301);
  EXPECT_FALSE(show.p.activeBreak);
  ASSERT_EQ(show.app.notices.size(), 1u);
  EXPECT_EQ(show.app.notices[0].title, "Break \"Ads\" skipped: you are not live or recording.");
  EXPECT_EQ(show.app.notices[0].level, 2);
  show.app.recording = true;
  show.app.breakRequest = "b1";  // asked for by the operator, it plays anyway
  show.frame(302);
  EXPECT_TRUE(show.p.activeBreak);
}

TEST(AdvertBreaks, SoftBreaksWaitForTheClip) {
  const json soft = breakDoc("b1", "Ads", {"x"}, {{"soft", true}, {"maxWait", 1}, {"schedule", atTimes({"12:00:05"})}});
  {
    // The clip has minutes left: the break starts after "maxWait", pausing the playlist.
    Show show(breakShow(json::array({soft}), true));
    knownClips(show);
    show.frame(1);
    show.frame(6);
    EXPECT_FALSE(show.p.activeBreak);
    EXPECT_TRUE(show.app.breakPending);
    EXPECT_EQ(show.app.breakStatus, "After this clip: Ads");
    ASSERT_FALSE(show.app.notices.empty());
    EXPECT_EQ(show.app.notices.back().title, "Break \"Ads\" starts when \"Clip a\" ends.");
    // "maxWait" is in minutes: seen as due at 6, the break still waits at 66 and starts at 66.1,
    // once more than 60 seconds have passed.
    show.frame(66);
    EXPECT_FALSE(show.p.activeBreak);
    show.frame(66.1);
    ASSERT_TRUE(show.p.activeBreak);
    EXPECT_EQ(show.p.activeBreak->heldState, "play");
    EXPECT_TRUE(queued(show, "pl", "pause"));
    // While the break waited, the playlist was asked to stop at its clip's end. That request is
    // withdrawn once the break starts by pausing the clip.
    EXPECT_FALSE(show.p.players["pl"].run.stopRequest);
    double now = 66.1;
    playBreakOut(show, now);
    EXPECT_TRUE(queued(show, "pl", "play"));
  }
  {
    // The clip ends first: the playlist holds at its end, the break plays, then the next item.
    Show show(breakShow(json::array({soft}), true, false,
                        {{"playlists", {{{"id", "pl1"}, {"items", {clip("a", 20), clip("b", 20)}}}}}}));
    knownClips(show);
    const std::string d0 = show.source("pl") + "~0";
    show.frame(1);
    show.frame(6);
    ASSERT_TRUE(show.app.breakPending);
    show.engine.end(d0);
    // Clip a starts at 1 and lasts 20 seconds, so it ends at 21; the playlist holds, and the break
    // is on air by the next frame.
    show.frame(21);
    show.frame(21.1);
    EXPECT_EQ(show.input("pl").statusText, "Held for a break");
    ASSERT_TRUE(show.p.activeBreak);
    // "held" marks a playlist that had finished its clip, so the return moves on to item b; after
    // "play" above, the paused clip is resumed instead.
    EXPECT_EQ(show.p.activeBreak->heldState, "held");
    double now = 21.1;
    playBreakOut(show, now);
    show.frame(now + 0.1);
    EXPECT_EQ(show.input("pl").currentItemId, "b");
    EXPECT_TRUE(show.input("pl").playing);
  }
}

TEST(AdvertBreaks, EndButtonAndIdents) {
  const json soft = breakDoc("b1", "Ads", {"x"}, {{"soft", true}, {"schedule", atTimes({"12:00:05"})}});
  Show show(breakShow(json::array({soft}), true));
  knownClips(show);
  show.frame(1);
  show.frame(6);
  ASSERT_TRUE(show.app.breakPending);
  // With a break only waiting, the end button drops it and takes back the stop asked of the
  // playlist, which then plays on past its clip.
  show.p.endBreakAsked = true;
  show.frame(7);
  EXPECT_FALSE(show.app.breakPending);
  EXPECT_FALSE(show.p.players["pl"].run.stopRequest);
  EXPECT_FALSE(show.p.activeBreak);

  // An ident before a programme returns to the programme's input, which was on Preview.
  show.p.identRequest = {"b1", "cam"};
  show.frame(8);
  ASSERT_TRUE(show.p.activeBreak);
  EXPECT_TRUE(queued(show, "pl", "pause"));
  // Empty, as there is nothing to resume: the break hands over to cam, and the playlist moves to
  // Preview.
  EXPECT_EQ(show.p.activeBreak->heldState, "");
  show.take();
  show.p.endBreakAsked = true;
  show.frame(9);
  EXPECT_FALSE(show.p.activeBreak);
  EXPECT_EQ(show.app.programIndex, 0);
  EXPECT_EQ(show.app.previewIndex, 1);
  const Lines sent = show.take();
  // The break has no "transition" here, so the return is a fade and not the cut seen where one is
  // set.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "take " + show.source("cam") + " fade 600"), sent.end());
}

TEST(AdvertBreaks, BetweenItemsAFillerPlaylistTakesItsClipsInTurn) {
  json s = breakShow(json::array());
  s["playlists"] = {{{"id", "pl1"}, {"name", "List"}, {"between", "playlist:pl2"},
                     {"items", {clip("a", 20), clip("b", 20)}}},
                    {{"id", "pl2"}, {"name", "Fillers"},
                     {"items", {clip("f1", 3), clip("f2", 3), clip("skip", 3, {{"enabled", false}}), clip("f3", 3)}}}};
  Show show(s);
  knownClips(show);
  show.frame(1);
  double now = 1;
  std::vector<std::string> fillers;
  // Two items and four rounds: the playlist starts over after b, while the filler position carries
  // on from break to break.
  for (int item = 0; item < 4; ++item) {
    ASSERT_TRUE(show.app.breakPending) << item;
    show.take();
    show.engine.end(show.input("pl").activeSourceId);
    now += 20;
    show.frame(now);
    show.frame(now += 0.1);
    ASSERT_TRUE(show.p.activeBreak) << item;
    for (const std::string& l : show.take())
      if (l.rfind("open brk~", 0) == 0) fillers.push_back(l.substr(l.rfind(' ') + 1));
    playBreakOut(show, now);
    show.frame(now += 0.1);
    EXPECT_TRUE(show.input("pl").playing) << item;
  }
  // One clip per break, with the switched-off "skip" passed over; after f3 the turn comes back to
  // f1.
  EXPECT_EQ(fillers, (std::vector<std::string>{"f1.mp4", "f2.mp4", "f3.mp4", "f1.mp4"}));

  // Taking another input while a between-item break waits drops it and the playlist plays on.
  ASSERT_TRUE(show.app.breakPending);
  show.app.programIndex = 0;
  show.frame(now += 0.1);
  EXPECT_FALSE(show.app.breakPending);
  EXPECT_FALSE(show.p.players["pl"].run.stopRequest);
}

TEST(AdvertBreaks, AnItemsOwnBreakStandsInForThePlaylistsBetweenBreak) {
  json s = breakShow(json::array({breakDoc("b1", "Between", {"x"}), breakDoc("b9", "Own", {"y"})}));
  s["playlists"][0]["between"] = "b1";
  // Both members are set on item b only, so item a still falls under "between".
  s["playlists"][0]["items"][1]["after"] = "break";
  s["playlists"][0]["items"][1]["breakId"] = "b9";
  Show show(s);
  knownClips(show);
  show.frame(1);
  ASSERT_TRUE(show.app.breakPending);
  EXPECT_EQ(show.p.pendingBreak["br"]["id"], "b1");  // item a: the playlist's rule
  show.take();
  show.engine.end(show.input("pl").activeSourceId);
  double now = 301;
  show.frame(now);
  show.frame(now += 0.1);
  ASSERT_TRUE(show.p.activeBreak);
  playBreakOut(show, now);
  show.frame(now += 0.1);
  ASSERT_TRUE(show.app.breakPending);
  EXPECT_EQ(show.p.pendingBreak["br"]["id"], "b9");  // item b: its own break instead
}

TEST(BreakChip, Texts) {
  const json b = breakDoc("b1", "Ads", {"x"}, {{"schedule", atTimes({"14:30"})}});
  Show show(breakShow(json::array({b}), false, true));
  // 14:30 is 12 minutes 5 seconds away, the countdown checked below.
  show.wallStart = local(2025, 3, 10, 14, 17, 55);
  show.frame(0);
  EXPECT_EQ(show.app.breakStatus, "Breaks off");
  // Due times are worked out even while breaks are off.
  EXPECT_EQ(show.app.dueTimes["b1"], local(2025, 3, 10, 14, 30));
  show.app.setup["breaks"]["armed"] = true;
  show.frame(0.5);
  EXPECT_EQ(show.app.breakStatus, "Waits for live \u00b7 14:30 \u00b7 12:05");
  show.app.onAir = true;
  show.frame(1);
  EXPECT_EQ(show.app.breakStatus, "Next: Ads 14:30 \u00b7 12:04");
  EXPECT_EQ(show.p.lastAnnouncement, "Ads at today 14:30");
  // Days count from Sunday as 0, so 3 is Wednesday, and 2025-03-10 is a Monday. With the next
  // start two days off, the chip shows no countdown.
  show.app.setup["breaks"]["list"][0]["schedule"]["days"] = {3};
  show.wallStart = local(2025, 3, 10, 14, 31);
  show.frame(2);
  EXPECT_EQ(show.app.breakStatus, "Next: Ads 14:30");  // Wednesday: more than a day away
  EXPECT_EQ(show.p.lastAnnouncement, "Ads at Wed 14:30");
  show.app.setup["breaks"]["list"] = json::array();
  show.frame(3);
  EXPECT_EQ(show.app.breakStatus, "Nothing scheduled");
  EXPECT_EQ(show.p.lastAnnouncement, "nothing");

  auto f = show.frameAt(4);
  // The name, the from-GFX flag and the seconds left: 12.7 is rounded down to 0:12. A running
  // squeezeback takes the chip over from "Nothing scheduled".
  const SqueezeChip running{"Promo", false, 12.7};
  runBreakChipStep(show.p, f, &running);
  EXPECT_EQ(show.app.breakStatus, "Squeezeback: Promo \u00b7 0:12");
  const SqueezeChip fromGfx{"Promo", true, 0};
  runBreakChipStep(show.p, f, &fromGfx);
  EXPECT_EQ(show.app.breakStatus, "Squeezeback: Promo \u00b7 from GFX");
}

}  // namespace
