// A run driven through a deck recorder: two decks taking turns with preload, end rules, failures,
// transport, scheduled starts (across midnight and a daylight-saving change), and bad playlists
// that must end in a defined state without looping.
#include <gtest/gtest.h>

#include "app/services/playout/playout.h"
#include "fake_decks.h"

using namespace tavonel::playout;
using namespace playout_test;

namespace {

constexpr double kSecond = 1000;  // wall-clock milliseconds

struct Driven {
  RunState run;
  DeckRecorder decks;
  explicit Driven(const json& doc) {
    run.load(doc);
    run.stop(0, decks);
  }
  void tick(double now, double sod = 43200, double ms = 1e12) { run.tick(now, sod, ms, decks); }
  void ended(double now, const std::string& state = "source ended") { run.onSourceEnded(run.deck, state, now, decks); }
  Calls take() { return decks.take(); }
};

TEST(Playback, ThreeItemsTakeTurnsOnTwoDecksWithPreload) {
  Driven r(playlistDoc({item("a", 20), item("b", 20), item("c", 20)}));
  EXPECT_EQ(r.take(), (Calls{"open 0 a 0.0 held", "alias 0"}));
  EXPECT_FALSE(r.run.status(0, 0).playing);

  r.run.play(1, r.decks);
  EXPECT_EQ(r.take(), Calls{"open 0 a 0.0 play"});
  r.tick(14);  // 7 s left: nothing yet
  EXPECT_TRUE(r.take().empty());
  r.tick(15.5);  // 5.5 s left: the next item waits, held, on the other deck
  EXPECT_EQ(r.take(), Calls{"open 1 b 0.0 held"});
  r.tick(16);
  EXPECT_TRUE(r.take().empty());  // once per item
  const RunState::Status mid = r.run.status(16, 0);
  EXPECT_EQ(mid.id, "a");
  EXPECT_EQ(mid.nextId, "b");
  EXPECT_EQ(mid.nextName, "Clip b");
  EXPECT_DOUBLE_EQ(mid.position, 15);
  EXPECT_DOUBLE_EQ(mid.length, 20);

  r.ended(21);
  EXPECT_EQ(r.take(), (Calls{"open 1 b 0.0 play", "alias 1", "close 0"}));
  EXPECT_EQ(r.run.changeCount(), 1);
  r.tick(36);
  r.ended(41.2);
  EXPECT_EQ(r.take(), (Calls{"open 0 c 0.0 held", "open 0 c 0.0 play", "alias 0", "close 1"}));
  r.tick(56);
  r.ended(61.5);
  // Repeat "all": the list starts again.
  EXPECT_EQ(r.take(), (Calls{"open 1 a 0.0 held", "open 1 a 0.0 play", "alias 1", "close 0"}));
  EXPECT_EQ(r.run.changeCount(), 3);
  // A report for the deck that is not current, or a "closed", changes nothing.
  r.run.onSourceEnded(0, "source ended", 70, r.decks);
  r.ended(70, "closed");
  EXPECT_TRUE(r.take().empty());
  EXPECT_EQ(r.run.current.id, "a");
}

TEST(Playback, EndRules) {
  // stop: the next item comes up cued.
  {
    Driven r(playlistDoc({item("a", 20, {{"after", "stop"}}), item("b", 20)}));
    r.run.play(0, r.decks);
    r.take();
    r.ended(20);
    EXPECT_EQ(r.take(), (Calls{"halt 0", "open 1 b 0.0 held", "alias 1", "close 0"}));
    EXPECT_FALSE(r.run.isPlaying());
    EXPECT_EQ(r.run.current.id, "b");
  }
  // wait: the last picture holds for the pause, counted on the wall clock from the next tick.
  for (const auto& [wait, text] : {std::pair{90.0, "Pause 1:30"}, std::pair{3700.0, "Pause 1:01:40"}}) {
    Driven r(playlistDoc({item("a", 20, {{"after", "wait"}, {"wait", wait}}), item("b", 20)}));
    r.run.play(0, r.decks);
    r.take();
    r.ended(20);
    EXPECT_EQ(r.take(), Calls{"halt 0"});
    r.tick(20.1, 0, 1000 * kSecond);
    const RunState::Status st = r.run.status(20.1, 1000 * kSecond);
    EXPECT_TRUE(st.waiting);
    EXPECT_EQ(st.waitText, text);
    EXPECT_DOUBLE_EQ(st.waitSeconds, wait);
    EXPECT_FALSE(st.playing);
    r.tick(30, 0, (1000 + wait) * kSecond - 1);
    EXPECT_TRUE(r.run.waiting());
    r.take();
    r.tick(31, 0, (1000 + wait) * kSecond);
    EXPECT_FALSE(r.run.waiting());
    EXPECT_EQ(r.run.current.id, "b");
    EXPECT_TRUE(r.run.status(31, 0).playing);
  }
  // until: to the next such time of day; at the very second, a whole day.
  for (const auto& [sod, waitSeconds] : {std::pair{64740.0, 60.0}, std::pair{64800.0, 86400.0}}) {
    Driven r(playlistDoc({item("a", 20, {{"after", "until"}, {"until", "18:00"}}), item("b", 20)}));
    r.run.play(0, r.decks);
    r.ended(20);
    r.tick(20, sod, 5000 * kSecond);
    EXPECT_EQ(r.run.status(20, 5000 * kSecond).waitText, "Waiting until 18:00");
    EXPECT_DOUBLE_EQ(r.run.waitDeadlineMs, (5000 + waitSeconds) * kSecond);
  }
  // goto: the named item follows; a goto to a missing item, an unreadable until and a pause of 0 s go on.
  for (const auto& [rule, want] : {std::pair{json{{"after", "goto"}, {"goto", "c"}}, "c"},
                                   std::pair{json{{"after", "goto"}, {"goto", "zz"}}, "b"},
                                   std::pair{json{{"after", "until"}, {"until", "soon"}}, "b"},
                                   std::pair{json{{"after", "wait"}, {"wait", 0}}, "b"},
                                   std::pair{json{{"after", "sideways"}}, "b"}}) {
    Driven r(playlistDoc({item("a", 20, rule), item("b", 20), item("c", 20)}));
    r.run.play(0, r.decks);
    r.ended(20);
    EXPECT_EQ(r.run.current.id, want) << rule.dump();
    EXPECT_TRUE(r.run.status(20, 0).playing);
  }
  // Mark Out ends an item by the tick, before the media's end.
  {
    Driven r(playlistDoc({item("a", 60, {{"trimIn", 5}, {"trimOut", 20}}), item("b", 20)}));
    r.take();
    r.run.play(0, r.decks);
    EXPECT_EQ(r.take(), Calls{"open 0 a 5.0 play"});
    r.tick(14.9);
    EXPECT_EQ(r.run.current.id, "a");
    r.tick(15);
    EXPECT_EQ(r.run.current.id, "b");
  }
}

TEST(Playback, FailuresAreSkippedThenGivenUp) {
  Driven r(playlistDoc({item("a", 20), item("b", 20), item("c", 20)}));
  r.run.play(0, r.decks);
  r.take();
  r.ended(0.2, "no video (could not open the source)");
  EXPECT_EQ(r.run.current.id, "b");
  EXPECT_EQ(r.take(), (Calls{"open 1 b 0.0 play", "alias 1", "close 0"}));
  EXPECT_EQ(r.run.takeLog(), std::vector<std::string>{"Playlist clip \"Clip a\" can't be played. Skipping it."});
  r.ended(0.5, "source ended");  // ended 0.3 s after it started: a failure, not an end
  EXPECT_EQ(r.run.current.id, "c");
  EXPECT_EQ(r.run.changeCount(), 0);
  r.ended(0.6, "no video (could not open the source)");
  EXPECT_TRUE(r.run.finished);
  EXPECT_FALSE(r.run.isPlaying());
  EXPECT_EQ(r.run.takeLog().size(), 2u);
  EXPECT_EQ(r.take().back(), "halt 0");
  // A finished run no longer reacts; stop cues the first item again and restart plays it.
  r.ended(1, "no video (could not open the source)");
  EXPECT_TRUE(r.take().empty());
  r.run.stop(2, r.decks);
  EXPECT_EQ(r.run.current.id, "a");
  EXPECT_FALSE(r.run.isPlaying());
  r.run.restart(3, r.decks);
  EXPECT_TRUE(r.run.status(3, 0).playing);

  // With a Mark In of 10 s the media position is past 0.5 s at once: "source ended" is an end.
  Driven t(playlistDoc({item("a", 20, {{"trimIn", 10}}), item("b", 20)}));
  t.run.play(0, t.decks);
  t.ended(0.3);
  EXPECT_EQ(t.run.changeCount(), 1);
  EXPECT_TRUE(t.run.takeLog().empty());
}

// The hand-back after a break resumes the paused deck where it was. A resume the engine answers with a
// failure at once is opened once more (the second failure skips the item); a resume at the item's end
// goes on to the next item instead of opening the deck where nothing is left to show.
TEST(Playback, AResumeThatFailsAtOnceIsOpenedAgainAndOneAtTheEndGoesOn) {
  Driven r(playlistDoc({item("a", 20), item("b", 20)}));
  r.run.play(0, r.decks);
  r.run.pause(5, r.decks);
  r.run.play(30, r.decks);
  r.take();
  r.ended(30.2, "no video (could not open the source)");
  EXPECT_EQ(r.run.current.id, "a");
  EXPECT_EQ(r.take(), Calls{"open 0 a 5.0 play"});
  EXPECT_EQ(r.run.takeLog(), std::vector<std::string>{"Playlist clip \"Clip a\" did not resume; opening it again."});
  EXPECT_NEAR(r.run.position(31), 5.8, 1e-9);  // counted from the second opening
  r.ended(31, "no video (could not open the source)");
  EXPECT_EQ(r.run.current.id, "b");

  Driven e(playlistDoc({item("a", 5), item("b", 5)}));
  e.run.play(0, e.decks);
  e.run.pause(4.8, e.decks);
  e.take();
  e.run.play(20, e.decks);
  EXPECT_EQ(e.run.current.id, "b");
  EXPECT_EQ(e.take(), (Calls{"open 1 b 0.0 play", "alias 1", "close 0"}));
  EXPECT_TRUE(e.run.takeLog().empty());
}

TEST(Playback, Transport) {
  Driven r(playlistDoc({item("a", 120), item("b", 120), item("c", 120)}));
  r.take();
  r.run.play(0, r.decks);
  r.run.pause(5, r.decks);
  r.run.play(10, r.decks);
  EXPECT_EQ(r.take(), (Calls{"open 0 a 0.0 play", "halt 0", "open 0 a 5.0 play"}));
  EXPECT_DOUBLE_EQ(r.run.position(12), 7);
  r.run.toggle(12, r.decks);
  EXPECT_FALSE(r.run.isPlaying());
  r.run.toggle(13, r.decks);
  EXPECT_TRUE(r.run.isPlaying());
  r.take();

  // seek: held below the end and above the start.
  r.run.seek(1000, 20, r.decks);
  EXPECT_EQ(r.take(), Calls{"open 0 a 119.9 play"});
  r.run.seek(-5, 21, r.decks);
  EXPECT_EQ(r.take(), Calls{"open 0 a 0.0 play"});
  r.run.seek(std::nan(""), 22, r.decks);
  EXPECT_EQ(r.take(), Calls{"open 0 a 0.0 play"});

  // previous: 2 s in goes to the item before (the first to the last); 5 s in starts the item again.
  r.run.previous(24, r.decks);
  EXPECT_EQ(r.run.current.id, "c");
  r.run.previous(29, r.decks);
  EXPECT_EQ(r.run.current.id, "c");
  EXPECT_DOUBLE_EQ(r.run.position(29), 0);
  r.run.next(30, r.decks);
  EXPECT_EQ(r.run.current.id, "a");
  EXPECT_TRUE(r.run.isPlaying());
  r.run.goTo("b", true, 31, r.decks);
  EXPECT_EQ(r.run.current.id, "b");
  r.take();

  // cue: the item plays next and is prepared once the current one is near its end.
  r.run.cue("a", 32, r.decks);
  EXPECT_TRUE(r.take().empty());
  r.tick(31 + 115);
  EXPECT_EQ(r.take(), Calls{"open 1 a 0.0 held"});
  EXPECT_EQ(r.run.status(146, 0).nextId, "a");

  // pause during a wait: the next item comes up cued; play during a wait skips the rest of it.
  Driven w(playlistDoc({item("a", 20, {{"after", "wait"}, {"wait", 60}}), item("b", 20), item("c", 20)}));
  w.run.play(0, w.decks);
  w.ended(20);
  w.run.pause(20.5, w.decks);
  w.tick(21, 0, 0);
  w.tick(22, 0, 60 * kSecond);
  EXPECT_EQ(w.run.current.id, "b");
  EXPECT_FALSE(w.run.isPlaying());
  w.run.play(23, w.decks);
  w.ended(43);
  EXPECT_EQ(w.run.current.id, "c");
  Driven x(playlistDoc({item("a", 20, {{"after", "wait"}, {"wait", 60}}), item("b", 20)}));
  x.run.play(0, x.decks);
  x.ended(20);
  x.tick(20.1, 0, 0);
  x.run.play(21, x.decks);
  EXPECT_FALSE(x.run.waiting());
  EXPECT_EQ(x.run.current.id, "b");
  EXPECT_TRUE(x.run.status(21, 0).playing);
  x.run.seek(5, 22, x.decks);  // seek works again once the wait is over
  EXPECT_DOUBLE_EQ(x.run.position(22), 5);
}

TEST(Playback, ScheduledStartsAcrossMidnight) {
  const json doc = playlistDoc({item("a", 600), item("b", 600),
                                item("midnight", 600, {{"at", "00:00:00"}}), item("noon", 600, {{"at", "12:00"}}),
                                item("noon2", 600, {{"at", "12:00 pm"}}), item("late", 600, {{"at", "23:00"}}),
                                item("next", 600, {{"at", "12:30"}, {"atMode", "next"}})});
  {
    Driven r(doc);
    r.run.play(0, r.decks);
    r.tick(1, 86398);  // the first tick only records the time
    r.tick(2, 86399);
    EXPECT_EQ(r.run.current.id, "a");
    r.tick(3, 0);
    EXPECT_EQ(r.run.current.id, "midnight");
    EXPECT_EQ(r.run.takeLog(),
              std::vector<std::string>{"Playlist: \"Clip midnight\" started at its scheduled time 00:00."});
    // Two items for one second: only the first fires, and the second does not fire later.
    r.tick(4, 43199);
    r.tick(5, 43200);
    EXPECT_EQ(r.run.current.id, "noon");
    r.tick(6, 43201);
    EXPECT_EQ(r.run.current.id, "noon");
    // atMode "next": the item becomes the next one.
    r.tick(7, 45000);
    EXPECT_EQ(r.run.current.id, "noon");
    EXPECT_EQ(r.run.gotoTarget, "next");
    EXPECT_EQ(r.run.takeLog().back(), "Playlist: \"Clip next\" is scheduled for 12:30 \u2014 it plays next.");
    // The clocks going back an hour (daylight saving ends) passes no time of day.
    r.tick(8, 10799);
    r.tick(9, 7200);
    EXPECT_EQ(r.run.current.id, "noon");
  }
  {
    Driven cued(doc);  // a cued run never fires
    cued.tick(1, 43199);
    cued.tick(2, 43200);
    EXPECT_EQ(cued.run.current.id, "a");
    EXPECT_FALSE(cued.run.isPlaying());
  }
}

TEST(Playback, BadPlaylistsEndInADefinedStateWithoutLooping) {
  // A goto loop between two missing files: both fail once, then the run gives up.
  {
    Driven r(playlistDoc({item("a", 20, {{"after", "goto"}, {"goto", "b"}, {"path", "/gone/a.mp4"}}),
                       item("b", 20, {{"after", "goto"}, {"goto", "a"}, {"path", "/gone/b.mp4"}})}));
    r.run.play(0, r.decks);
    for (int i = 0; i < 10 && !r.run.finished; ++i) r.ended(0.1 * i, "no video (could not open the source)");
    EXPECT_TRUE(r.run.finished);
    EXPECT_EQ(r.run.takeLog().size(), 2u);
  }
  // A goto loop between playing files moves one item per real end, never by itself.
  {
    Driven r(playlistDoc({item("a", 0, {{"after", "goto"}, {"goto", "b"}}), item("b", 0, {{"after", "goto"}, {"goto", "a"}}),
                       item("c", 0)}));
    r.run.play(0, r.decks);
    r.take();
    for (int i = 1; i <= 1000; ++i) r.tick(i * 0.016);
    EXPECT_TRUE(r.take().empty());
    r.ended(20);
    EXPECT_EQ(r.run.current.id, "b");
    r.ended(40);
    EXPECT_EQ(r.run.current.id, "a");
    EXPECT_EQ(r.run.changeCount(), 2);
  }
  // No length (0 or negative): nothing is prepared until the engine tells the media's length.
  {
    Driven r(playlistDoc({item("a", -5), item("b", 0)}));
    r.run.play(0, r.decks);
    r.take();
    r.tick(100);
    EXPECT_TRUE(r.take().empty());
    EXPECT_DOUBLE_EQ(r.run.status(100, 0).length, 0);
    EXPECT_DOUBLE_EQ(r.run.status(100, 0).position, 100);
    r.run.setDeckDuration(0, 104);
    r.run.setDeckDuration(1, -3);
    r.tick(100.1);
    EXPECT_EQ(r.take(), Calls{"open 1 b 0.0 held"});
    EXPECT_DOUBLE_EQ(r.run.status(100.1, 0).length, 104);
  }
  // A Mark Out before the Mark In is no end point: the item plays on to the end of its media.
  {
    Driven r(playlistDoc({item("a", 60, {{"trimIn", 10}, {"trimOut", 5}}), item("b", 20)}));
    r.run.play(0, r.decks);
    for (int i = 1; i < 100; ++i) r.tick(i * 0.1);
    EXPECT_EQ(r.run.current.id, "a");
    EXPECT_DOUBLE_EQ(r.run.status(1, 0).length, 50);
  }
  // Nothing playable: play opens nothing, and the run stays empty.
  {
    Driven r(playlistDoc({item("a", 20, {{"enabled", false}}), item("b", 20, {{"path", ""}})}));
    r.run.play(0, r.decks);
    r.run.next(1, r.decks);
    r.tick(2);
    EXPECT_TRUE(r.take().empty());
    EXPECT_EQ(r.run.status(2, 0).id, "");
  }
}

}  // namespace
