// The clip player's frame step and its reactions to the engine's reports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/clip_player.h"

using tavonel::Input;

namespace {

// Records what the clip functions ask of the player and starts nothing. `calls` keeps opens and
// halts in one order, while `opened` has an entry per open only, so the two indexes differ once a
// halt has come between.
struct FakePlayer final : tavonel::player::PlayerIO {
  bool picture = false;
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> opened;  // the argument vector of every open
  void open(const Input& in, const std::vector<std::string>& args) override {
    calls.push_back("open " + in.sourceId);
    opened.push_back(args);
  }
  void halt(const Input& in) override { calls.push_back("halt " + in.sourceId); }
  // One flag answers for every input; a test sets it to choose when the first picture arrives.
  bool hasPicture(const Input&) override { return picture; }
};

Input clip() {
  Input in;
  in.kind = "file";
  in.sourceId = "s1";
  // A halt is pending at 10.6 on the same clock as the `now` passed to the functions; -1 means
  // none is pending. Tests that need no pending halt must reset it.
  in.haltAt = 10.6;
  return in;
}

}  // namespace

// A paused clip is opened to show its picture and halted later, so the halt waits for both its
// time and a picture. Without a picture it is given up about 30 seconds after it was due: 10.6 +
// 30 = 40.6, so the tick at 40.5 does nothing and the one at 40.7 halts.
TEST(ClipPlayer, APausedClipIsHaltedOnceItShowsOrAfterTheWaitLimit) {
  FakePlayer io;
  Input in = clip();
  tavonel::tickClip(in, 10.5, io);  // not yet time
  io.picture = false;
  tavonel::tickClip(in, 11, io);    // time, but nothing shown yet
  EXPECT_TRUE(io.calls.empty());
  io.picture = true;
  tavonel::tickClip(in, 11.1, io);
  // The halt has already been sent and haltAt is -1, so this tick must not send a second one.
  tavonel::tickClip(in, 11.2, io);
  EXPECT_EQ(io.calls, std::vector<std::string>{"halt s1"});
  EXPECT_EQ(in.haltAt, -1);

  FakePlayer dark;
  Input never = clip();
  tavonel::tickClip(never, 40.5, dark);
  EXPECT_TRUE(dark.calls.empty());
  tavonel::tickClip(never, 40.7, dark);
  EXPECT_EQ(dark.calls, std::vector<std::string>{"halt s1"});
}

TEST(ClipPlayer, EndsLengthsAndFailures) {
  FakePlayer io;
  Input in = clip();
  in.haltAt = -1;
  in.loop = false;
  in.playing = true;
  in.playClock = 100;
  tavonel::setSourceLength(in, 3);
  tavonel::setSourceLength(in, 8);  // each opening reports the length again; a known one replaces the last
  tavonel::setSourceLength(in, 0);  // an unknown one keeps it
  EXPECT_EQ(in.duration, 8);
  in.trimOut = 5;
  // The clip started at 0 when the clock was 100, so it is at 4 here, before Mark Out at 5. At
  // 105.1 it is past the mark and comes to rest at exactly 5, not at 5.1 and not at the file's
  // length of 8.
  tavonel::tickClip(in, 104, io);
  EXPECT_TRUE(in.playing);
  tavonel::tickClip(in, 105.1, io);
  EXPECT_FALSE(in.playing);
  EXPECT_TRUE(in.restartFromStart);
  EXPECT_EQ(in.playFrom, 5);
  EXPECT_EQ(io.calls, std::vector<std::string>{"halt s1"});

  // The end of the file ends a looping clip too: it rests at its end and the next play starts over.
  Input looped = clip();
  ASSERT_TRUE(looped.loop);
  looped.playing = true;
  looped.playFrom = 4;
  looped.playClock = 0.5;
  tavonel::setSourceLength(looped, 12);
  // The clock alone would put the clip at 4.5 (4 plus half a second), but the report of the end
  // counts more: the position becomes the full length, 12, and the clock takes the time of the
  // report.
  tavonel::onSourceEvent(looped, "source ended", 1);
  EXPECT_FALSE(looped.playing);
  EXPECT_TRUE(looped.restartFromStart);
  EXPECT_EQ(looped.playFrom, 12);
  EXPECT_EQ(looped.playClock, 1);
  EXPECT_TRUE(looped.statusText.empty());
  FakePlayer again;
  // restartFromStart makes this play begin at 0; otherwise it would open at 12, where nothing is
  // left to show.
  tavonel::playClip(looped, 2, again);
  ASSERT_EQ(again.calls, std::vector<std::string>{"open s1"});
  EXPECT_EQ(looped.playFrom, 0);
  EXPECT_TRUE(looped.playing);
  // An ordinary close is no failure and leaves the status empty, while the failure text reported
  // next is shown behind "Could not open: ".
  tavonel::onSourceEvent(looped, "closed", 1);
  EXPECT_TRUE(looped.statusText.empty());
  tavonel::onSourceEvent(looped, "could not start FFmpeg: No such file or directory (os error 2)", 1);
  EXPECT_EQ(looped.statusText, "Could not open: could not start FFmpeg: No such file or directory (os error 2)");
  EXPECT_EQ(looped.haltAt, -1);
}

namespace {

using Args = std::vector<std::string>;

// A 60 s clip on /m/a.mp4, paused at its start, looping, source open.
Input sixty() {
  Input in = clip();
  in.haltAt = -1;
  in.mediaPath = "/m/a.mp4";
  in.duration = 60;
  return in;
}

// Builds the arguments expected of an open on the clip of sixty(). The tail is the same for each
// open, so a case names only the head: pacing, looping, start position and slowing.
Args argsFrom(std::initializer_list<std::string> head) {
  Args a(head);
  a.insert(a.end(), {"-hwaccel", "auto", "-protocol_whitelist", "file", "-i", "file:/m/a.mp4"});
  return a;
}

}  // namespace

// The position is playFrom plus the elapsed time times the speed, then wrapped or held at the end.
// It counts from Mark In, not from the start of the file.
TEST(ClipPlayer, PositionFollowsTheClockSpeedLoopAndMarks) {
  struct Case {
    const char* what;
    bool playing, loop;
    double speed, duration, trimIn, trimOut, playFrom, elapsed, expected;
  };
  // In the first case 75 wraps at 60 to 15. In the trimmed case 15 + 10 = 25 is held at 20, the
  // distance between the marks 10 and 30; it is not wrapped, because starting over is the tick's
  // work.
  const Case cases[] = {
      {"looping 60 s clip, 75 s later", true, true, 1, 60, 0, 0, 0, 75, 15},
      {"half speed", true, true, 0.5, 60, 0, 0, 0, 10, 5},
      {"speeds below 0.05 count as 0.05", true, true, 0.02, 60, 0, 0, 0, 10, 0.5},
      {"speeds above 1 count as 1", true, true, 4, 60, 0, 0, 0, 10, 10},
      {"paused, length unknown: never wrapped", false, true, 1, 0, 0, 0, 75, 100, 75},
      {"playing, length unknown", true, true, 1, 0, 0, 0, 70, 10, 80},
      {"not looping: held at the end", true, false, 1, 60, 0, 0, 50, 30, 60},
      {"trimmed and looping: held at Mark Out until the step starts over", true, true, 1, 60, 10, 30, 15, 10, 20},
      {"Mark Out beyond the file: the file's end counts", true, false, 1, 40, 0, 90, 0, 100, 40},
  };
  for (const Case& c : cases) {
    Input in = sixty();
    in.playing = c.playing;
    in.loop = c.loop;
    in.speed = c.speed;
    in.duration = c.duration;
    in.trimIn = c.trimIn;
    in.trimOut = c.trimOut;
    in.playFrom = c.playFrom;
    // The clock is set for paused cases too, which shows that elapsed time is not added then: 75
    // stays 75 after 100 seconds.
    in.playClock = 100;
    EXPECT_NEAR(tavonel::clipPosition(in, 100 + c.elapsed), c.expected, 1e-9) << c.what;
  }
}

// Each case prepares a clip, runs one transport action and compares the opens, the calls and the
// state left behind. An action that must show a new picture while paused opens the clip and sets a
// halt for 0.6 seconds later.
TEST(ClipPlayer, TransportStepsOpenAtTheRightPositionOrHalt) {
  using Step = std::function<void(Input&, FakePlayer&)>;
  struct Case {
    const char* what;
    Step setup, act;
    std::vector<Args> opened;
    std::vector<std::string> calls;
    bool playing;
    double playFrom, haltAt;
  };
  const double now = 200;
  // The ends differ by action: a seek to 100 in the 60 second clip lands at 59.95, 0.05 before the
  // end, while a skip stops at 59.5.
  const Case cases[] = {
      {"play from the start", [](Input&, FakePlayer&) {},
       [&](Input& in, FakePlayer& io) { tavonel::playClip(in, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1"})}, {"open s1"}, true, 0, -1},
      {"play where it was paused, with the Mark In and slowed",
       [](Input& in, FakePlayer&) {
         // The file position is Mark In plus the clip position, 5 + 12.5 = 17.5, and half speed
         // stretches the timestamps by 1 / 0.5 = 2. "-stream_loop" is absent although the clip
         // loops, as a trimmed clip is started over by the tick.
         in.playFrom = 12.5;
         in.trimIn = 5;
         in.speed = 0.5;
         // A halt left from an earlier seek has to be dropped by the play, or the next tick would
         // stop the clip just started.
         in.haltAt = 150;
       },
       [&](Input& in, FakePlayer& io) { tavonel::togglePlay(in, now, io); },
       {argsFrom({"-re", "-ss", "17.5", "-itsscale", "2"})}, {"open s1"}, true, 12.5, -1},
      {"an ended clip plays from the start",
       [](Input& in, FakePlayer&) {
         in.playFrom = 60;
         in.restartFromStart = true;
       },
       [&](Input& in, FakePlayer& io) { tavonel::playClip(in, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1"})}, {"open s1"}, true, 0, -1},
      {"pause keeps the position and halts",
       [&](Input& in, FakePlayer&) {
         in.playing = true;
         // Seven seconds have passed since the clip started at 0, so the pause must store 7 as the
         // position to resume from.
         in.playClock = now - 7;
       },
       [&](Input& in, FakePlayer& io) { tavonel::togglePlay(in, now, io); }, {}, {"halt s1"}, false, 7, -1},
      {"seek while paused shows the picture, then halts",
       [](Input&, FakePlayer&) {},
       [&](Input& in, FakePlayer& io) { tavonel::seekClip(in, 100, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1", "-ss", "59.95"})}, {"open s1"}, false, 59.95, now + 0.6},
      {"skip forward near the end stops half a second before it",
       [&](Input& in, FakePlayer&) {
         // 55 + 10 = 65 lies past the end and becomes 59.5; the clip goes on playing, so no halt
         // is set.
         in.playing = true;
         in.playFrom = 55;
         in.playClock = now;
       },
       [&](Input& in, FakePlayer& io) { tavonel::skipClip(in, 10, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1", "-ss", "59.5"})}, {"open s1"}, true, 59.5, -1},
      {"skip back below the start lands on it",
       [](Input& in, FakePlayer&) { in.playFrom = 4; },
       [&](Input& in, FakePlayer& io) { tavonel::skipClip(in, -10, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1"})}, {"open s1"}, false, 0, now + 0.6},
      {"skip on a clip of unknown length does nothing", [](Input& in, FakePlayer&) { in.duration = 0; },
       [&](Input& in, FakePlayer& io) { tavonel::skipClip(in, 10, now, io); }, {}, {}, false, 0, -1},
      {"rewind stops a playing clip at its first picture",
       [&](Input& in, FakePlayer&) {
         in.playing = true;
         in.playClock = now - 20;
       },
       [&](Input& in, FakePlayer& io) { tavonel::rewindClip(in, now, io); },
       {argsFrom({"-re", "-stream_loop", "-1"})}, {"open s1"}, false, 0, now + 0.6},
      {"loop off while playing reopens without looping",
       [&](Input& in, FakePlayer&) {
         // Looping is an argument of the running ffmpeg, so the change only takes effect by
         // opening the clip again, here at the 30 seconds already played.
         in.playing = true;
         in.playClock = now - 30;
       },
       [&](Input& in, FakePlayer& io) { tavonel::toggleLoop(in, now, io); },
       {argsFrom({"-re", "-ss", "30"})}, {"open s1"}, true, 30, -1},
      {"a missing file ignores the transport", [](Input& in, FakePlayer&) { in.mediaMissing = true; },
       [&](Input& in, FakePlayer& io) {
         // None of the three may reach the player or change the state while the media is missing.
         tavonel::playClip(in, now, io);
         tavonel::seekClip(in, 3, now, io);
         tavonel::rewindClip(in, now, io);
       },
       {}, {}, false, 0, -1},
  };
  for (const Case& c : cases) {
    FakePlayer io;
    Input in = sixty();
    c.setup(in, io);
    c.act(in, io);
    EXPECT_EQ(io.opened, c.opened) << c.what;
    EXPECT_EQ(io.calls, c.calls) << c.what;
    EXPECT_EQ(in.playing, c.playing) << c.what;
    EXPECT_NEAR(in.playFrom, c.playFrom, 1e-9) << c.what;
    EXPECT_NEAR(in.haltAt, c.haltAt, 1e-9) << c.what;
  }
}

// A mark is held to the file, rounded to tenths and then accepted or refused; the returned text is
// empty on success. A mark value of 0 means there is none.
TEST(ClipPlayer, MarksAreRoundedRefusedAndKeepThePicture) {
  struct Case {
    const char* what;
    double trimIn, trimOut;
    const char* command;
    double position;
    std::string message;
    double newIn, newOut;
  };
  // 59.97 rounds to 60.0, the file's end, so Mark Out is dropped. Marks 0.4 seconds apart, as 29.6
  // and 30 are, are refused. 1e9 is held to 60 and refused as Mark In, since nothing would remain
  // after it.
  const Case cases[] = {
      {"Mark In rounds to tenths", 0, 0, "in", 9.96, "", 10, 0},
      {"Mark In at the very start is none", 12, 0, "in", 0.04, "", 0, 0},
      {"Mark Out at the very end is none", 0, 30, "out", 59.97, "", 0, 0},
      {"Mark Out rounds halves away from zero", 0, 0, "out", 42.25, "", 0, 42.3},
      {"Mark In too near Mark Out", 0, 30, "in", 29.6, "Mark In must be before Mark Out.", 0, 30},
      {"Mark Out too near Mark In", 20, 0, "out", 20.4, "Mark Out must be after Mark In.", 20, 0},
      {"positions past the file are held to it", 0, 0, "in", 1e9, "Mark In must be before Mark Out.", 0, 0},
      {"clear", 5, 30, "clear", -1, "", 0, 0},
  };
  for (const Case& c : cases) {
    FakePlayer io;
    Input in = sixty();
    in.trimIn = c.trimIn;
    in.trimOut = c.trimOut;
    EXPECT_EQ(tavonel::setClipMark(in, c.command, c.position, 10, io), c.message) << c.what;
    EXPECT_NEAR(in.trimIn, c.newIn, 1e-9) << c.what;
    EXPECT_NEAR(in.trimOut, c.newOut, 1e-9) << c.what;
    if (c.message.empty()) {  // a refused mark writes nothing
      // The settings hold a mark only while there is one: a mark of 0 is an absent member, not a
      // stored zero.
      EXPECT_EQ(in.settings.contains("trimIn"), c.newIn > 0) << c.what;
      EXPECT_EQ(in.settings.contains("trimOut"), c.newOut > 0) << c.what;
    } else {
      // sixty() leaves the settings null, so a null here proves that a refused mark did not even
      // create the object.
      EXPECT_TRUE(in.settings.is_null()) << c.what;
    }
    EXPECT_TRUE(io.calls.empty()) << c.what;  // a paused clip is not reopened
  }

  FakePlayer io;
  Input picture = sixty();
  picture.kind = "image";
  Input unknown = sixty();
  unknown.duration = 0;
  // A still picture has no timeline and a clip of unknown length has no end to check a mark
  // against, so both get the same refusal.
  for (Input* in : {&picture, &unknown})
    EXPECT_EQ(tavonel::setClipMark(*in, "in", 3, 0, io), "Mark In / Out works on video files.");

  // The same moment of the file stays on screen, counted from the new Mark In.
  Input in = sixty();
  in.playFrom = 30;
  // The file moment is 30. With Mark In at 20 the position becomes 30 - 20 = 10, so the picture
  // does not jump.
  EXPECT_EQ(tavonel::setClipMark(in, "in", 20, 0, io), "");
  EXPECT_DOUBLE_EQ(in.playFrom, 10);
  EXPECT_EQ(in.settings["trimIn"], 20);
  // Marks 20 and 25 leave a span of 5. The position 10 now lies beyond it, so it returns to 0,
  // which is Mark In.
  EXPECT_EQ(tavonel::setClipMark(in, "out", 25, 0, io), "");
  EXPECT_DOUBLE_EQ(in.playFrom, 0);
  EXPECT_DOUBLE_EQ(in.span, 5);
  // A negative position marks where the clip is now.
  EXPECT_EQ(tavonel::setClipMark(in, "clear", -1, 0, io), "");
  // The marks were cleared just before, so position 33 is also second 33 of the file, and that is
  // where Mark In must land.
  in.playFrom = 33;
  EXPECT_EQ(tavonel::setClipMark(in, "in", -1, 0, io), "");
  EXPECT_DOUBLE_EQ(in.trimIn, 33);
  EXPECT_TRUE(io.calls.empty());

  // A playing clip that becomes trimmed loses ffmpeg's looping: it is opened again where it is.
  FakePlayer live;
  Input playing = sixty();
  playing.playing = true;
  playing.playClock = 0;
  // The clip has played 20 seconds and loses "-stream_loop" on being trimmed, since ffmpeg would
  // repeat the whole file and not the marked part.
  EXPECT_EQ(tavonel::setClipMark(playing, "out", 50, 20, live), "");
  EXPECT_EQ(live.opened, (std::vector<Args>{argsFrom({"-re", "-ss", "20"})}));
  EXPECT_EQ(tavonel::setClipMark(playing, "in", 5, 21, live), "");  // still trimmed: plays on
  EXPECT_EQ(live.opened.size(), 1u);
}

// Runs the same trimmed clip with and without looping. Marks 10 and 20 give a span of 10, so a
// play started at 100 reaches Mark Out at 110; the tick at 109.9 must only update the shown
// position.
TEST(ClipPlayer, MarkOutEndsOrStartsOverATrimmedClip) {
  for (bool loop : {false, true}) {
    FakePlayer io;
    Input in = sixty();
    in.loop = loop;
    in.trimIn = 10;
    in.trimOut = 20;
    tavonel::playClip(in, 100, io);
    tavonel::tickClip(in, 109.9, io);
    EXPECT_EQ(io.calls.size(), 1u);
    EXPECT_NEAR(in.shownPosition, 9.9, 1e-9);
    EXPECT_DOUBLE_EQ(in.span, 10);
    tavonel::tickClip(in, 110, io);
    if (loop) {
      EXPECT_EQ(io.calls, (std::vector<std::string>{"open s1", "open s1"}));
      EXPECT_EQ(io.opened.back(), argsFrom({"-re", "-ss", "10"}));  // Mark In again
      EXPECT_TRUE(in.playing);
      continue;
    }
    EXPECT_EQ(io.calls, (std::vector<std::string>{"open s1", "halt s1"}));
    EXPECT_FALSE(in.playing);
    EXPECT_TRUE(in.restartFromStart);
    // The resting position 10 is counted from Mark In, so it stands for second 20 of the file.
    EXPECT_DOUBLE_EQ(in.playFrom, 10);
    tavonel::playClip(in, 120, io);
    EXPECT_EQ(io.opened.back(), argsFrom({"-re", "-ss", "10"}));  // the next play starts at Mark In
  }
}

// The two sets passed to each call are the sources on Program and those shown only through
// graphics; then come the time and the transition length. The state must be the same object in all
// calls, because a pause is decided by comparing with the calls before.
TEST(ClipPlayer, ClipsPlayAndPauseAsTheyComeOnAndGoOffAir) {
  FakePlayer io;
  tavonel::ClipAutoState st;
  std::vector<Input> inputs{sixty(), sixty(), sixty()};
  inputs[1].sourceId = "s2";
  inputs[2].sourceId = "s3";
  inputs[1].settings = {{"autoRestart", true}};
  inputs[2].settings = {{"autoPlay", false}};

  // The first frame: what is on air starts; no restart yet.
  inputs[1].playFrom = 12;
  // The clip with "autoRestart" opens at 12 and not at 0: on the first call nothing has come back
  // on air yet.
  tavonel::autoPlayPause(st, inputs, {"s1", "s2", "s3"}, {}, 0, 0.6, io);
  EXPECT_TRUE(inputs[0].playing);
  EXPECT_TRUE(inputs[1].playing);
  EXPECT_FALSE(inputs[2].playing);
  EXPECT_EQ(io.opened[1], argsFrom({"-re", "-stream_loop", "-1", "-ss", "12"}));

  // Off Program with a 0.6 s transition: s1 pauses 0.6 s later; s2 comes back in time and never pauses.
  tavonel::autoPlayPause(st, inputs, {"s3"}, {}, 10, 0.6, io);
  tavonel::autoPlayPause(st, inputs, {"s3", "s2"}, {}, 10.3, 0.6, io);
  tavonel::autoPlayPause(st, inputs, {"s3", "s2"}, {}, 10.59, 0.6, io);
  EXPECT_TRUE(inputs[0].playing);
  tavonel::autoPlayPause(st, inputs, {"s3", "s2"}, {}, 10.6, 0.6, io);
  EXPECT_FALSE(inputs[0].playing);
  EXPECT_TRUE(inputs[1].playing);
  // s1 started from 0 at time 0 and was paused at 10.6, so its stored position equals the clock.
  EXPECT_NEAR(inputs[0].playFrom, 10.6, 1e-9);

  // Shown through a graphic only: it pauses 0.7 s after it leaves, whatever the transition.
  tavonel::autoPlayPause(st, inputs, {"s3"}, {"s2"}, 20, 0.6, io);
  tavonel::autoPlayPause(st, inputs, {"s3"}, {}, 21, 2.0, io);
  tavonel::autoPlayPause(st, inputs, {"s3"}, {}, 21.69, 2.0, io);
  EXPECT_TRUE(inputs[1].playing);
  tavonel::autoPlayPause(st, inputs, {"s3"}, {}, 21.7, 2.0, io);
  EXPECT_FALSE(inputs[1].playing);

  // Back on air: "autoRestart" starts it over from 0.
  io.opened.clear();
  tavonel::autoPlayPause(st, inputs, {"s2"}, {}, 30, 0.6, io);
  EXPECT_TRUE(inputs[1].playing);
  EXPECT_EQ(io.opened, (std::vector<Args>{argsFrom({"-re", "-stream_loop", "-1"})}));
  EXPECT_FALSE(inputs[2].playing);  // "autoPlay" off: left alone
}

namespace {

// A show with three clips and a graphic in slot 1 holding the given items.
tavonel::AppState showWith(const nlohmann::json& layers, const nlohmann::json& graphic = nlohmann::json::object()) {
  tavonel::AppState app;
  for (const char* id : {"a", "b", "c"}) {
    Input in = sixty();
    in.id = std::string("in-") + id;
    in.sourceId = std::string("s") + id;
    in.hasSource = true;
    app.inputs.push_back(in);
  }
  nlohmann::json g = {{"id", "g1"}, {"name", "Show"}, {"type", "workspace"}, {"slot", 1}, {"layers", layers}};
  // An empty {} in a case is a null value and not an object; update() would throw on it, so it is
  // skipped. Members given here replace those of the basic graphic.
  if (graphic.is_object()) g.update(graphic);
  app.setup = {{"graphics", nlohmann::json::array({g})}};
  app.rebuildGraphics();
  app.setGraphicOn(0, true);
  return app;
}

}  // namespace

// Items name inputs by id, while the result names sources, so "in-b" must come back as "sb". In
// the virtual set an empty text, a number and an unknown id are passed over without losing the
// valid box beside them.
TEST(ClipPlayer, TheInputsOnAirGraphicsShowAreTheClipDriversOverlays) {
  using nlohmann::json;
  const struct {
    const char* what;
    json layers, graphic;
    bool onAir;
    std::set<std::string> want;
  } cases[] = {
      {"a picture-in-picture", json::array({{{"id", "p"}, {"type", "pip"}, {"inputId", "in-b"}}}), {}, true, {"sb"}},
      {"off air", json::array({{{"id", "p"}, {"type", "pip"}, {"inputId", "in-b"}}}), {}, false, {}},
      {"a hidden item", json::array({{{"id", "p"}, {"type", "pip"}, {"inputId", "in-b"}, {"hidden", true}}}), {}, true, {}},
      {"an input overlay", json::array(), {{"overlayOf", "in-c"}}, true, {"sc"}},
      {"a virtual set's boxes", json::array({{{"id", "v"}, {"type", "vset"}, {"sources", {"in-a", "", 7, "in-gone"}}}}), {},
       true, {"sa"}},
      {"items that show no input", json::array({{{"id", "t"}, {"type", "text"}, {"inputId", "in-a"}}}), {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavonel::AppState app = showWith(c.layers, c.graphic);
    if (!c.onAir) app.setGraphicOn(0, false);
    EXPECT_EQ(tavonel::graphicInputSources(app), c.want);
  }

  // The clip a graphic shows plays while the graphic is on air and pauses once it is taken off.
  tavonel::AppState app = showWith(json::array({{{"id", "p"}, {"type", "pip"}, {"inputId", "in-b"}}}));
  FakePlayer io;
  tavonel::ClipAutoState st;
  // The Program set is empty, so the graphic alone is what starts this clip.
  tavonel::autoPlayPause(st, app.inputs, {}, tavonel::graphicInputSources(app), 0, 0.6, io);
  EXPECT_TRUE(app.inputs[1].playing);
  EXPECT_FALSE(app.inputs[0].playing);
  app.setGraphicOn(0, false);
  // Taking the clip off needs two calls: this one notes at 5 that it has left, and the next, at 6,
  // is past the 0.7 second wait and pauses it.
  tavonel::autoPlayPause(st, app.inputs, {}, tavonel::graphicInputSources(app), 5, 0.6, io);
  tavonel::autoPlayPause(st, app.inputs, {}, tavonel::graphicInputSources(app), 6, 0.6, io);
  EXPECT_FALSE(app.inputs[1].playing);
}
