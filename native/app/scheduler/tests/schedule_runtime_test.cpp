/*
 * Steps the scheduler frame by frame through a simulated show and checks what it asks of Program,
 * the log, the notices and the playout. Two clocks drive it: the wall clock decides which
 * programmes are due, and the interface clock, now, times delays such as the one before a take.
 * Tests move them separately to imitate stalls, sleep and clock changes. What must last from one
 * frame to the next, such as a deferred start or a pending seek, sits in ScheduleRuntime. Nothing
 * here carries out a requested cut, so a test that needs the result sets programIndex itself.
 */
#include "app/scheduler/schedule_runtime.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/playout/playout.h"
#include "app/scheduler/tests/zone.h"
#include "app/session/app_state.h"
#include "app/session/settings.h"
#include "sys/tests/temp_folder.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::scheduler;
using scheduler_test::local;

namespace {

// 2025-06-03 is a Tuesday (day 2); the programmes of these cases are on it.
int64_t at(int hour, int minute, int second = 0) { return local(2025, 6, 3, hour, minute, second); }

// Bars is input 0 and starts on both Program and Preview; Cam is input 1. A take of Cam therefore
// shows as previewIndex 1 together with cutRequested.
struct Show {
  // Built before the other members, so the zone is already set when they are made, and at() gives
  // the same seconds on any machine.
  scheduler_test::Zone zone{"Europe/London"};
  systest::TempFolder dir;
  AppState app;
  Settings settings;
  playout::Playout playout;
  ScheduleRuntime runtime;
  // Both are due 8 seconds in, so a test about start-up sets this back to 0 before its first
  // frame.
  double now = 9;  // past the start-up join and the source check
  std::string cam;

  explicit Show(json blocks, bool enabled = true) {
    settings.path = dir.path / "settings.json";
    settings.document["schedule"] = {{"enabled", enabled}, {"blocks", std::move(blocks)}, {"identId", ""}};
    app.addInput({{"kind", "test"}, {"name", "Bars"}});
    cam = app.addInput({{"kind", "test"}, {"name", "Cam"}})->id;
    app.programIndex = 0;
    app.previewIndex = 0;
  }
  // One frame at a wall-clock second, `dt` interface seconds after the last.
  void frame(int64_t wall, double dt = 0.05, int ms = 0) {
    // The two clocks need not agree: going from 9:00:00 to 10:07:00 with dt 61 is 67 minutes on
    // the wall but 61 seconds for the interface.
    now += dt;
    ScheduleFrame f{app, settings, playout, now, wall * 1000 + ms};
    runScheduleStep(runtime, f);
  }
  // Frames every 0.5 s of both clocks from `from` to `to` inclusive.
  void run(int64_t from, int64_t to) {
    // Both ends get a frame, so 9:59:55 to 10:00:00 makes 11 frames and moves now by 5.5 seconds.
    for (int64_t ms = from * 1000; ms <= to * 1000; ms += 500) {
      now += 0.5;
      ScheduleFrame f{app, settings, playout, now, ms};
      runScheduleStep(runtime, f);
    }
  }
  // Looking up a key that is not there adds it as null, so before the first entry the log is null
  // and not an empty array.
  const json& log() { return settings.document["scheduleLog"]; }
  // Parsing without exceptions turns a missing or broken file into a value that is no object, and
  // the result is then null instead of a throw.
  json savedLog() {
    std::ifstream in(settings.path);
    json d = json::parse(in, nullptr, false);
    return d.is_object() && d.contains("scheduleLog") ? d["scheduleLog"] : json();
  }
  std::string lastNotice() { return app.notices.empty() ? "" : app.notices.back().body; }
};

// Start is in minutes from midnight and the length is fixed at half an hour: 600 gives 10:00 to
// 10:30, on Tuesday unless another day is passed.
json runtimeProgramme(const char* id, const char* title, int start, json source, int day = 2) {
  return json{{"id", id}, {"title", title}, {"day", day}, {"start", start}, {"end", start + 30}, {"source", std::move(source)}};
}

json input(const std::string& id) { return json{{"type", "input"}, {"id", id}}; }

}  // namespace

TEST(ScheduleRuntime, AProgrammeTakesProgramAtItsStartOnceAndIsLogged) {
  Show show(json::array());
  // Cam's id exists only once the show is built, so the week is filled in afterwards.
  show.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("b1", "News", 600, input(show.cam))});
  // A start is found between the last second seen and the current one, so a frame before 10:00:00
  // has to come first.
  show.frame(at(9, 59, 50));
  show.run(at(9, 59, 55), at(10, 0, 0));
  EXPECT_FALSE(show.app.cutRequested);  // the take follows 0.1 s after the start
  show.frame(at(10, 0, 0), 0.1, 600);
  EXPECT_TRUE(show.app.cutRequested);
  EXPECT_EQ(show.app.previewIndex, 1);
  ASSERT_EQ(show.log().size(), 1u);
  EXPECT_EQ(show.log()[0]["status"], "played");
  EXPECT_EQ(show.log()[0]["note"], "");
  EXPECT_EQ(show.log()[0]["blockId"], "b1");
  EXPECT_EQ(show.log()[0]["date"], "2025-06-03");
  EXPECT_EQ(show.savedLog().size(), 1u);  // saved at once
  // Every later frame, a stalled one of 59 s among them, leaves it alone.
  show.app.programIndex = 1;
  show.run(at(10, 0, 1), at(10, 1, 0));
  show.frame(at(10, 1, 59), 59);
  EXPECT_EQ(show.log().size(), 1u);
}

TEST(ScheduleRuntime, TheIdentPlaysFirstWhenItHasAClip) {
  // "default" leads to the schedule's identId, here "sting", which has a clip to play. "none",
  // "gone", which matches no list, and "empty", a list without clips, go straight to the cut.
  struct Case {
    const char* ident;
    bool identFirst;
  } cases[] = {{"default", true}, {"none", false}, {"gone", false}, {"empty", false}};
  for (const Case& c : cases) {
    Show show(json::array());
    show.settings.document["schedule"]["identId"] = "sting";
    json b = runtimeProgramme("b1", "News", 600, input(show.cam));
    b["ident"] = c.ident;
    show.settings.document["schedule"]["blocks"] = json::array({b});
    show.app.setup = {{"breaks",
                       {{"list",
                         {{{"id", "sting"}, {"name", "Sting"}, {"kind", "ident"}, {"clips", {{{"path", "/s.mp4"}}}}},
                          {{"id", "empty"}, {"name", "Empty"}, {"clips", json::array()}}}}}}};
    show.frame(at(9, 59, 59));
    show.frame(at(10, 0, 0));
    show.frame(at(10, 0, 0), 0.2, 300);
    EXPECT_EQ(show.playout.identRequest.breakId, c.identFirst ? "sting" : "") << c.ident;
    // The ident request carries the input to show afterwards, which is why no cut is requested
    // alongside it.
    EXPECT_EQ(show.playout.identRequest.returnTo, c.identFirst ? show.cam : "") << c.ident;
    EXPECT_EQ(show.app.cutRequested, !c.identFirst) << c.ident;
    EXPECT_EQ(show.log().size(), 1u);
  }
}

TEST(ScheduleRuntime, AProgrammeWithoutItsSourceIsMissedWithTheReason) {
  struct Case {
    json source;
    const char* reason;
  } cases[] = {{input("in-gone"), "its input was removed"},
               {json{{"type", "playlist"}, {"id", "p-gone"}}, "its playlist was deleted"},
               {json{{"type", "file"}, {"path", "/nowhere/clip.mp4"}}, "its video file is missing"},
               {json{{"type", "other"}, {"id", "x"}}, "it has no source"}};
  for (const Case& c : cases) {
    Show show(json::array({runtimeProgramme("b1", "News", 600, c.source)}));
    show.frame(at(9, 59, 59));
    show.frame(at(10, 0, 0));
    // One reason serves both the notice and the log's note, so the operator and the record agree.
    EXPECT_EQ(show.lastNotice(), std::string("\"News\" did not start: ") + c.reason + ".");
    EXPECT_EQ(show.app.notices.back().title, "Scheduler");
    ASSERT_EQ(show.log().size(), 1u);
    EXPECT_EQ(show.log()[0]["status"], "missed");
    EXPECT_EQ(show.log()[0]["note"], c.reason);
    // Still only Bars and Cam: a start that fails must not leave a new input behind, not even for
    // a missing file.
    EXPECT_EQ(show.app.inputs.size(), 2u);
  }
}

TEST(ScheduleRuntime, AManualProgrammeOnlyAnnouncesItselfAndPlayNowStartsAtOnce) {
  Show show(json::array({runtimeProgramme("talk", "Talk", 600, json{{"type", "manual"}})}));
  show.frame(at(9, 59, 59));
  show.frame(at(10, 0, 0));
  EXPECT_EQ(show.lastNotice(), "10:00 \xe2\x80\x94 \"Talk\" (live / manual) is on now.");
  EXPECT_EQ(show.log()[0]["note"], "live / manual");
  EXPECT_FALSE(show.app.cutRequested);
  // Play now works on a switched-off schedule too, and the operator needs no notice.
  Show off(json::array({runtimeProgramme("talk", "Talk", 600, json{{"type", "manual"}}),
                        runtimeProgramme("cam", "Cam show", 700, input("x"))}),
           false);
  // The block is built before Cam has an id, so the real one is written in here.
  off.settings.document["schedule"]["blocks"][1]["source"]["id"] = off.cam;
  off.frame(at(8, 0, 0));
  // The request is taken up by the next frame whatever the time, here two hours before the
  // programme's own start, and is emptied once handled.
  off.runtime.playRequest = "talk";
  off.frame(at(8, 0, 1));
  EXPECT_TRUE(off.app.notices.empty());
  EXPECT_EQ(off.log().size(), 1u);
  off.runtime.playRequest = "cam";
  off.frame(at(8, 0, 2));
  // The wall clock stands still while the interface clock moves 0.2 seconds, which is enough for
  // the delayed take.
  off.frame(at(8, 0, 2), 0.2);
  EXPECT_TRUE(off.app.cutRequested);
  EXPECT_TRUE(off.runtime.playRequest.empty());
}

TEST(ScheduleRuntime, AStartDuringAnAdvertBreakWaitsForItsEnd) {
  Show show(json::array());
  show.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("b1", "News", 600, input(show.cam))});
  show.frame(at(9, 59, 59));
  // A value here means a break is running, and null means it is over.
  show.playout.pendingBreak = json{{"br", {{"id", "ads"}}}};
  show.frame(at(10, 0, 0));
  // The start is held in deferredBlock and stays out of the log until it really happens, after the
  // break ends at 10:00:31.
  EXPECT_TRUE(show.runtime.deferredBlock.is_object());
  EXPECT_TRUE(show.log().is_null());
  show.run(at(10, 0, 1), at(10, 0, 30));
  EXPECT_TRUE(show.log().is_null());
  show.playout.pendingBreak = nullptr;
  show.frame(at(10, 0, 31));
  show.frame(at(10, 0, 31), 0.2);
  EXPECT_TRUE(show.app.cutRequested);
  EXPECT_EQ(show.log().size(), 1u);
  EXPECT_TRUE(show.runtime.deferredBlock.is_null());
}

TEST(ScheduleRuntime, APauseJoinsTheVideoOnNowAndSeeksWhereTheProgrammeIs) {
  // The join at 10:07 is 420 seconds into the programme. A length known in time gives a seek to
  // 420; one told 0.6 seconds later gives 420.6, since the programme has moved on. With a clip of
  // 424 seconds only 4 would be left, so no seek is made, and a length that never comes gives none
  // either.
  struct Case {
    double lengthAtDue;  // 0: not told yet when the seek is due
    double lengthLater;
    double seekTo;  // -1: none
  } cases[] = {{1000, 1000, 420}, {0, 1000, 420.6}, {424, 424, -1}, {0, 0, -1}};
  for (const Case& c : cases) {
    Show show(json::array());
    const std::string clip = (show.dir.path / "Film.mp4").string();
    std::ofstream(clip) << "x";
    show.settings.document["schedule"]["blocks"] = json::array({
        runtimeProgramme("f", "Film", 600, json{{"type", "file"}, {"path", clip}, {"name", "Feature"}})});
    show.settings.document["schedule"]["blocks"][0]["end"] = 720;
    show.frame(at(9, 0, 0));
    show.frame(at(10, 7, 0), 61);  // the PC slept
    ASSERT_EQ(show.app.inputs.size(), 3u);
    Input& film = show.app.inputs[2];
    EXPECT_EQ(film.name, "Feature");
    EXPECT_FALSE(film.loop);
    EXPECT_EQ(show.log().size(), 1u);
    film.duration = c.lengthAtDue;
    show.app.inputRequests.clear();  // the rewind of the start
    show.frame(at(10, 7, 1), 1.2);
    if (c.lengthAtDue <= 0) {
      EXPECT_TRUE(show.app.inputRequests.empty());
      show.app.inputs[2].duration = c.lengthLater;
      show.frame(at(10, 7, 2), 0.6);
      if (c.lengthLater <= 0) show.frame(at(10, 7, 30), 25);
    }
    const bool sought = !show.app.inputRequests.empty();
    EXPECT_EQ(sought, c.seekTo >= 0) << c.lengthAtDue;
    if (sought) {
      EXPECT_EQ(show.app.inputRequests[0].kind, "seek");
      EXPECT_NEAR(show.app.inputRequests[0].value, c.seekTo, 0.01);
    }
    // A negative time means no seek is pending. Done, skipped or given up, it has to end this way,
    // or a later frame could still make the video jump.
    EXPECT_EQ(show.runtime.pendingSeek.at < 0, true);
  }
}

TEST(ScheduleRuntime, TheWallClockGoingBackNeverStartsAProgrammeTwice) {
  Show show(json::array());
  show.settings.document["schedule"]["blocks"] = {runtimeProgramme("b1", "News", 600, input(show.cam)),
                                                  runtimeProgramme("b2", "Later", 615, input(show.cam))};
  show.run(at(9, 59, 50), at(10, 0, 10));
  EXPECT_EQ(show.log().size(), 1u);
  show.app.programIndex = 1;  // the take went through
  show.frame(at(9, 0, 0));  // an hour back
  show.run(at(9, 0, 1), at(9, 1, 0));
  show.frame(at(9, 59, 58), 1);  // then the minute of the start again
  // The clock passes 10:00:00 a second time, but 10:00:10 had been reached before, so News is not
  // due again.
  show.run(at(9, 59, 59), at(10, 0, 30));
  EXPECT_EQ(show.log().size(), 1u);
  // Past the furthest second seen, the week goes on as before.
  show.run(at(10, 14, 58), at(10, 15, 1));
  ASSERT_EQ(show.log().size(), 2u);
  EXPECT_EQ(show.log()[1]["blockId"], "b2");
  // An hour forward joins the programme on now instead of starting what was passed over.
  show.app.programIndex = 0;
  // This is 11:20, after both programmes have ended at 10:30 and 10:45, so the join finds nothing
  // to start or log.
  show.frame(at(10, 20, 0) + 3600);
  EXPECT_EQ(show.log().size(), 2u);
}

TEST(ScheduleRuntime, APlaylistWhoseInputWasDeletedIsAddedAgain) {
  Show show(json::array({runtimeProgramme("b1", "Loop", 600, json{{"type", "playlist"}, {"id", "pl1"}})}));
  show.app.setup = {{"playlists", {{{"id", "pl1"}, {"name", "Morning loop"}}}}};
  show.frame(at(9, 59, 59));
  show.frame(at(10, 0, 0));
  ASSERT_EQ(show.app.inputs.size(), 3u);
  EXPECT_EQ(show.app.inputs[2].name, "Morning loop");
  ASSERT_EQ(show.playout.commands.size(), 1u);
  // The first start, which adds the input, sends only a stop.
  EXPECT_EQ(show.playout.commands[0].second, "stop");
  EXPECT_EQ(show.log()[0]["status"], "played");
  // A second start finds the input it added.
  show.app.programIndex = 2;
  show.app.inputs[2].playing = false;
  show.runtime.playRequest = "b1";
  show.frame(at(10, 0, 1));
  EXPECT_EQ(show.app.inputs.size(), 3u);
  EXPECT_EQ(show.playout.commands.back().second, "play");
}

TEST(ScheduleRuntime, ProgrammesWithoutASourceAreNamedOnceAfterEightSeconds) {
  for (bool enabled : {true, false}) {
    // The blocks lie on Friday so that none is due during these Tuesday frames. Two share a title,
    // which the notice gives once, and the manual one needs no source.
    Show show(json::array({runtimeProgramme("1", "Gone one", 600, input("x1"), 5), runtimeProgramme("2", "Gone one", 700, input("x2"), 5),
                           runtimeProgramme("3", "No list", 800, json{{"type", "playlist"}, {"id", "p"}}, 5),
                           runtimeProgramme("4", "Fine", 900, json{{"type", "manual"}}, 5)}),
              enabled);
    show.now = 0;
    show.frame(at(9, 0, 0), 7.9);
    EXPECT_TRUE(show.app.notices.empty());
    // The interface clock goes from 7.9 to 8.1 seconds and so passes the check; the frame 5
    // seconds later must not add a second notice.
    show.frame(at(9, 0, 1), 0.2);
    show.frame(at(9, 0, 2), 5);
    if (!enabled) {
      EXPECT_TRUE(show.app.notices.empty());
      continue;
    }
    ASSERT_EQ(show.app.notices.size(), 1u);
    EXPECT_EQ(show.app.notices[0].id, "schedule-sources");
    EXPECT_EQ(show.app.notices[0].button, "Open the Scheduler");
    // The list of titles with its line end is 18 characters long; the text after it is not
    // compared.
    EXPECT_EQ(show.app.notices[0].body.substr(0, 18), "Gone one, No list\n");
  }
}

TEST(ScheduleRuntime, MalformedSchedulesStartNothingAndNeverThrow) {
  // In turn: blocks with no object around them, a bare string, enabled given as text, wrongly
  // typed fields beside a number and a null, and blocks given as a string.
  for (const json& schedule : {json::array({runtimeProgramme("b1", "News", 600, input("x"))}), json("on"),
                               json{{"enabled", "true"}, {"blocks", {runtimeProgramme("b1", "News", 600, input("x"))}}},
                               json{{"enabled", true}, {"blocks", {{{"day", "2"}, {"start", "600"}, {"title", 7}}, 5, nullptr}}},
                               json{{"enabled", true}, {"blocks", "x"}}}) {
    Show show(json::array());
    // Replaced after construction, so the malformed value is what the first frame meets.
    show.settings.document["schedule"] = schedule;
    EXPECT_NO_THROW({
      show.frame(at(9, 59, 59));
      show.frame(at(10, 0, 0));
      show.frame(at(10, 0, 1), 10);
    });
    EXPECT_FALSE(show.app.cutRequested) << schedule.dump();
  }
}

// With no inputs at all, Program's index already points where the programme's video is added: the join
// still starts it, logs it and keeps it.
TEST(ScheduleRuntime, AJoinIntoAnEmptyShowStartsTheProgramme) {
  Show show(json::array());
  const std::string clip = (show.dir.path / "Film.mp4").string();
  std::ofstream(clip) << "x";
  show.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("f", "Film", 600, json{{"type", "file"}, {"path", clip}})});
  show.app.inputs.clear();
  // At 0 the first frame belongs to start-up, which joins the film on since 10:00 instead of
  // waiting for a start.
  show.now = 0;
  show.frame(at(10, 1, 0));
  ASSERT_EQ(show.app.inputs.size(), 1u);
  ASSERT_EQ(show.log().size(), 1u);
  EXPECT_EQ(show.log()[0]["status"], "played");
  show.frame(at(10, 1, 9), 9);  // the join 8 s in finds it on Program
  EXPECT_EQ(show.log().size(), 1u);
}

TEST(ScheduleRuntime, ProgrammesStartingInOneSecondStartInTheWeeksOrder) {
  Show show(json::array());
  // The 10:01 programme is listed first, so the list's order alone would give the wrong log. A and
  // B share minute 600 and keep the order they are listed in.
  show.settings.document["schedule"]["blocks"] = {runtimeProgramme("late", "Late", 601, json{{"type", "manual"}}),
                                                  runtimeProgramme("a", "A", 600, json{{"type", "manual"}}),
                                                  runtimeProgramme("b", "B", 600, json{{"type", "manual"}})};
  show.frame(at(9, 59, 59));
  show.frame(at(10, 0, 0));  // one step, two starts: in the week's order
  ASSERT_EQ(show.log().size(), 2u);
  show.frame(at(10, 0, 59), 59);
  show.frame(at(10, 1, 0));
  ASSERT_EQ(show.log().size(), 3u);
  EXPECT_EQ(show.log()[0]["blockId"], "a");
  EXPECT_EQ(show.log()[1]["blockId"], "b");
  EXPECT_EQ(show.log()[2]["blockId"], "late");
}

// Up to 60 s between two frames, what started in between is started; from 61 s it is a pause, and the
// programme on now is joined instead (which leaves alone the input already on Program).
TEST(ScheduleRuntime, AStallOf61SecondsIsAPauseAnd60IsNot) {
  for (const auto& [gap, started] : {std::pair{60, true}, std::pair{61, false}}) {
    Show show(json::array());
    show.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("b1", "News", 600, input(show.cam))});
    // With Cam on Program already a join logs nothing, so an entry can come only from a real
    // start. Both gaps, to 10:00:30 and 10:00:31, pass 10:00:00.
    show.app.programIndex = 1;
    show.frame(at(9, 59, 30));
    show.frame(at(9, 59, 30) + gap, gap);
    EXPECT_EQ(show.log().is_array() && show.log().size() == 1u, started) << gap;
  }
}

// The programme start-up put on Program, or found there, is named for the triggers, which do not run
// during start-up; a programme that starts later is not.
TEST(ScheduleRuntime, TheStartUpJoinNamesItsProgramme) {
  for (const bool restored : {false, true}) {
    Show show(json::array());
    show.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("b1", "News", 600, input(show.cam))});
    // Covers the case where Cam is already on Program when start-up looks; otherwise the join has
    // to put it there.
    if (restored) show.app.programIndex = 1;
    show.now = 0;
    show.frame(at(10, 5, 0));
    show.frame(at(10, 5, 9), 9);
    EXPECT_EQ(show.playout.startUpProgramme.input, show.cam) << restored;
    EXPECT_EQ(show.playout.startUpProgramme.title, "News") << restored;
  }
  Show later(json::array());
  later.settings.document["schedule"]["blocks"] = json::array({runtimeProgramme("b1", "News", 600, input(later.cam))});
  later.now = 0;
  later.frame(at(9, 59, 50));
  // Start-up is over here, one second before News begins, so the start that follows is an ordinary
  // one: logged, but not named for the triggers.
  later.frame(at(9, 59, 59), 9);
  later.frame(at(10, 0, 0));
  ASSERT_EQ(later.log().size(), 1u);
  EXPECT_EQ(later.playout.startUpProgramme.input, "");
}
