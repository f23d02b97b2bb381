// The timing rules of sources decoded inside the engine: the per-rate bounds, the media time across
// jumps and loop restarts, and the alignment of due instants to the program clock's ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "sources/decode_pacing.h"

namespace {

using engine::sources::align_beside_mixer;
using engine::sources::align_to_program;
using engine::sources::align_with_sound;
using engine::sources::MediaClock;
using engine::sources::PacingLimits;
using engine::sources::ProgramClockView;

TEST(DecodePacing, BoundsFollowTheFrameRate) {
  struct Row {
    double stated;
    int max_ahead, ahead;
    double late_drop, shortest, backward, forward;
  };
  const Row rows[] = {
      {0.04, 38, 10, 0.08, 0.04, -0.1, 2},
      {1.0 / 60, 90, 24, 0.08, 0.02, -0.05, 2},
      {0, 45, 12, 0.08, 1.0 / 30, -2.5 / 30, 2},    // no stated rate: 1/30 s
      {2.0, 45, 12, 0.08, 1.0 / 30, -2.5 / 30, 2},  // a period of 1 s or more is no rate
      {0.5, 8, 2, 1.0, 0.5, -1.25, 15},           // slow: the lower bounds hold
      {0.0011, 180, 180, 0.08, 0.02, -0.05, 2},   // fast: the upper bound holds
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stated);
    auto l = PacingLimits::of(r.stated);
    EXPECT_EQ(l.max_read_ahead, r.max_ahead);
    EXPECT_EQ(l.read_ahead, r.ahead);
    EXPECT_NEAR(l.late_drop, r.late_drop, 1e-9);
    EXPECT_NEAR(l.shortest, r.shortest, 1e-9);
    EXPECT_NEAR(l.backward_jump, r.backward, 1e-9);
    EXPECT_NEAR(l.forward_jump, r.forward, 1e-9);
  }
  EXPECT_EQ(engine::sources::ceil_count(std::nan("")), 0);
  EXPECT_EQ(engine::sources::ceil_count(1e300), INT32_MAX);
}

TEST(DecodePacing, MediaTimeRunsOnAcrossJumpsAndRestarts) {
  auto l = PacingLimits::of(0.04);
  MediaClock c;
  EXPECT_DOUBLE_EQ(c.place(5.0, true, false, false, l), 0.0);  // the first picture is media time 0
  EXPECT_NEAR(c.place(5.04, true, false, false, l), 0.04, 1e-9);
  EXPECT_NEAR(c.place(0, false, false, false, l), 0.08, 1e-9);  // no time: one period on
  // A loop restart: the next pass's first picture follows one period after the last.
  EXPECT_NEAR(c.place(0.0, true, true, false, l), 0.12, 1e-9);
  EXPECT_NEAR(c.place(0.04, true, false, false, l), 0.16, 1e-9);
  // A jump back beyond 2.5 periods re-anchors; a small step back never moves media time backwards.
  EXPECT_NEAR(c.place(-3.0, true, false, false, l), 0.20, 1e-9);
  EXPECT_NEAR(c.place(-3.05, true, false, false, l), 0.20, 1e-9);
  // A jump forward of 10 s: waited for in formats without discontinuities, re-anchored in those with.
  MediaClock plain = c, ts = c;
  EXPECT_NEAR(plain.place(7.0, true, false, false, l), 10.2, 1e-9);
  EXPECT_NEAR(ts.place(7.0, true, false, true, l), 0.24, 1e-9);
}

TEST(DecodePacing, DueInstantsLandHalfAFrameBeforeTheNextTick) {
  const uint64_t origin = 1'000'000'000'000ull;
  ProgramClockView ntsc{30000, 1001, origin + 1};
  // 100 ms after the origin: the tick at or after it is the third (100.1 ms); half a frame before it.
  EXPECT_EQ(align_to_program(origin + 100'000'000, ntsc) - origin, 83'416'666u);
  ProgramClockView p30{30, 1, origin + 1};
  EXPECT_EQ(align_to_program(origin + 1, p30) - origin, 16'666'666u);
  EXPECT_EQ(align_to_program(origin + 10'000, p30), origin + 16'666'666u);
  // Before the clock starts, or for instants before its origin, nothing moves.
  EXPECT_EQ(align_to_program(origin + 100, ProgramClockView{}), origin + 100);
  EXPECT_EQ(align_to_program(origin - 5, p30), origin - 5);
  // A month into a 24/7 run the products still fit: 30000/1001 after 2.6e6 s.
  const uint64_t month = 2'600'000'000'000'000ull;
  uint64_t due = align_to_program(origin + month, ntsc);
  EXPECT_GE(due + 16'683'334, origin + month);
  EXPECT_LE(due, origin + month + 16'683'334);
}

// A file's sound keeps the lag its first picture had behind its due instant; pictures whose due instants
// then move against the ticks (a looping file's passes, rounded time stamps) stay on the tick nearest
// their sound, within half a frame of it, whatever the first picture's phase. Taken to the first tick at
// or after the due instant, a picture a third of a millisecond past a tick showed a whole frame late.
TEST(DecodePacing, AFilesPicturesStayOnTheTickNearestTheirSound) {
  const uint64_t origin = 1'000'000'000'000ull;
  for (const ProgramClockView& clock : {ProgramClockView{30, 1, origin + 1}, ProgramClockView{30000, 1001, origin + 1}}) {
    const int64_t half = static_cast<int64_t>(clock.fps_den * 500'000'000 / clock.fps_num);
    // The 300th tick, and the instant half a frame before it at which its picture is handed over.
    const uint64_t before = align_to_program(origin + 299 * clock.fps_den * 1'000'000'000 / clock.fps_num + 1, clock);
    const uint64_t tick = before + static_cast<uint64_t>(half);
    for (const int64_t lag : {int64_t{0}, int64_t{200'000}, half, 2 * half - 1}) {
      SCOPED_TRACE(testing::Message() << clock.fps_num << "/" << clock.fps_den << ", sound " << lag << " ns after due");
      // The first picture, due `lag` before that tick: shown at it, as before.
      const uint64_t first = tick - static_cast<uint64_t>(lag);
      EXPECT_EQ(align_with_sound(first, lag, clock), before);
      // A third of a millisecond later (the next loop of a millisecond-stamped file) it stays on its tick.
      EXPECT_EQ(align_with_sound(first + 333'333, lag, clock), before);
      // Wherever its due instant moves, its picture is shown within half a frame of its sound.
      for (int64_t moved = -4 * half; moved <= 4 * half; moved += 100'000) {
        const uint64_t due = first + static_cast<uint64_t>(moved);
        const int64_t shown = static_cast<int64_t>(align_with_sound(due, lag, clock)) + half;
        const int64_t heard = static_cast<int64_t>(due) + lag;
        ASSERT_LE(std::llabs(heard - shown), half + 2) << "moved " << moved;
      }
    }
  }
  // Without the program clock nothing moves; before its origin, as the due instant alone would.
  EXPECT_EQ(align_with_sound(origin + 100, 5'000'000, ProgramClockView{}), origin + 100);
  EXPECT_EQ(align_with_sound(origin - 20'000'000, 1'000'000, ProgramClockView{30, 1, origin + 1}), origin - 20'000'000);
}

// A soundless live input (a camera whose microphone the mixer captures) shows each picture within half a
// frame of the sound captured with it, whatever the phase of the camera's frame clock against the ticks,
// and never before the picture came. Shown at the first tick after it came, it trailed its sound by
// anything up to the mixer's whole hold, by a phase that differs from run to run.
TEST(DecodePacing, ASoundlessLivePictureSitsBesideTheMixersCapture) {
  using engine::sources::kMixerCaptureLagNs;
  const uint64_t origin = 1'000'000'000'000ull;
  for (const ProgramClockView& clock : {ProgramClockView{30, 1, origin + 1}, ProgramClockView{30000, 1001, origin + 1},
                                        ProgramClockView{60, 1, origin + 1}}) {
    const int64_t frame = static_cast<int64_t>(clock.fps_den * 1'000'000'000 / clock.fps_num);
    const int64_t half = frame / 2;
    const uint64_t tick = origin + 300 * clock.fps_den * 1'000'000'000 / clock.fps_num;
    int64_t least = INT64_MAX, most = INT64_MIN;
    for (int64_t phase = 0; phase < frame; phase += 250'000) {
      SCOPED_TRACE(testing::Message() << clock.fps_num << "/" << clock.fps_den << ", came " << phase << " ns after a tick");
      const uint64_t came = tick + static_cast<uint64_t>(phase);
      const uint64_t handed = align_beside_mixer(came, clock);
      ASSERT_GE(handed, came);
      const int64_t shown = static_cast<int64_t>(handed) + half;
      const int64_t heard = static_cast<int64_t>(came) + kMixerCaptureLagNs;
      ASSERT_LE(std::llabs(heard - shown), half + 2);
      least = std::min(least, heard - shown);
      most = std::max(most, heard - shown);
    }
    // The phases together span one frame around the sound, not one frame behind it.
    EXPECT_LT(least, 0);
    EXPECT_GT(most, 0);
  }
  // Without the program clock a picture is shown as it comes.
  EXPECT_EQ(align_beside_mixer(origin + 100, ProgramClockView{}), origin + 100);
}

TEST(DecodePacing, GiveWayIsOnlyEverRaised) {
  engine::sources::give_way_until_ns.store(0);
  engine::sources::raise_give_way(500);
  engine::sources::raise_give_way(200);
  EXPECT_EQ(engine::sources::give_way_until_ns.load(), 500u);
  engine::sources::raise_give_way(900);
  EXPECT_EQ(engine::sources::give_way_until_ns.load(), 900u);
}

}  // namespace

// A live input's clock follows the later of its picture and its sound: what comes in the first half second
// counts as coming at its end, late sound after it moves the clock later at once, a window in which
// everything came well ahead moves it back a step, and what would need more than 1.5 s is left late.
TEST(DecodePacing, ALiveClockWaitsForTheLaterOfPictureAndSound) {
  using engine::sources::LiveClock;
  constexpr int64_t ms = 1000000;
  LiveClock c;
  EXPECT_FALSE(c.started());
  // The first picture (media 0) at 1000 ms, to be in hand 20 ms ahead: not before 1520 ms.
  EXPECT_TRUE(c.note(0, 1000 * ms, 20 * ms));
  EXPECT_EQ(c.due(0), 1520 * ms);
  EXPECT_FALSE(c.ready(1499 * ms));
  EXPECT_TRUE(c.ready(1500 * ms));
  // Sound of media 0.01 s that came at 1300 ms, wanted 60 ms ahead, counts as come at 1500 ms.
  EXPECT_TRUE(c.note(0.01, 1300 * ms, 60 * ms));
  EXPECT_EQ(c.due(0.01), 1560 * ms);
  // After it, pictures in time leave it be; sound of media 0.2 s at 1800 ms moves every moment later.
  EXPECT_FALSE(c.note(0.3, 1700 * ms, 20 * ms));
  EXPECT_TRUE(c.note(0.2, 1800 * ms, 60 * ms));
  EXPECT_EQ(c.due(0.2), 1860 * ms);
  // More than 1.5 s late is let be late.
  EXPECT_FALSE(c.note(0.3, 4000 * ms, 20 * ms));
  EXPECT_EQ(c.due(0.2), 1860 * ms);
  // Windows that end with everything 200 ms ahead: back by 40 ms at a time, down to 10 ms to spare.
  LiveClock w;
  w.note(0, 0, 0);
  const int64_t start = w.due(0);
  for (int k = 1; k <= 100; ++k) w.note(k, (500 + k * 1000 - 200) * ms, 0);
  EXPECT_EQ(w.due(0), start - 190 * ms);
}
