// Program, Preview, takes and T-bar moves on the shared switcher record, and the other switcher
// commands' changes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <variant>

#include "switcher/state.h"

namespace engine::switcher {
namespace {

using namespace std::chrono_literals;
using K = TransitionKind;

// A fixed instant that the tests pass in as the present, so lengths are tested by adding to it and
// no test has to sleep. It lies 1000 s after the clock's zero, which leaves room for moves that
// began a few seconds earlier.
const sys::Instant kNow = sys::Instant{} + 1000s;

using Cmd = std::variant<SwitcherSet, Take, Tbar>;

// Sends one table command to its function. A set takes no time because it starts no move, while a
// take and a T-bar position need the instant from which a move is counted.
void apply(SwitcherMain& m, const Cmd& c, sys::Instant now) {
  if (auto* s = std::get_if<SwitcherSet>(&c)) apply_set(m, *s);
  else if (auto* t = std::get_if<Take>(&c)) apply_take(m, *t, now);
  else apply_tbar(m, std::get<Tbar>(c), now);
}

// A move held by the T-bar at p. Its start lies 5 s back and its length is 1 ms, so by time alone
// it would be long over; the position in tbar_p is what keeps it standing. A row that expects 5s
// in started_before_now therefore proves that the held move was not touched.
Transition held(std::string to, float p, K kind = K::fade) {
  Transition t;
  t.to = std::move(to);
  t.tbar_p = p;
  t.started = kNow - 5s;
  t.ms = 1;
  t.kind = kind;
  return t;
}

// A move that runs by the clock, begun 100 ms before kNow. A row where the move must survive
// expects that 100 ms, and a row where a new move replaces it expects a start at kNow, so the two
// can't be mistaken for each other.
Transition timedMove(std::string to, uint64_t ms, K kind = K::wipe_left) {
  Transition t;
  t.to = std::move(to);
  t.started = kNow - 100ms;
  t.ms = ms;
  t.kind = kind;
  return t;
}

using Opt = std::optional<std::string>;

// The state expected after the command. The defaults describe no move, so rows that end in a cut
// give just Program and Preview. The members from `to` on are compared only when moving is true,
// and cut_ms only when a stinger is expected too.
struct Want {
  Opt program, preview;
  bool moving = false;
  std::string to;
  std::optional<float> tbar_p;
  uint64_t ms = 0;
  K kind = K::cut;
  std::optional<std::string> stinger;
  uint64_t cut_ms = 0;
  sys::Nanos started_before_now{0};
};

// One row: the state before, a single command given at kNow, and the state after. The name appears
// in the trace of a failed check.
struct Case {
  const char* name;
  Opt program, preview;
  std::optional<Transition> move;
  Cmd cmd;
  Want want;
};

// The rules as a table, each row on a record of its own. The least obvious is a take of the
// T-bar's own target: the move keeps its kind and its start is put back by the part already done.
// At 0.4 with a take of 1000 ms, 0.4 x 1000 = 400 ms, so the row expects a start 400 ms before
// kNow. With another target nothing is carried over, and the new move starts at kNow with the
// take's kind.
TEST(SwitcherRules, ProgramPreviewTakesAndTbarMoves) {
  const Case cases[] = {
      {"cut swaps Program and Preview", "A", "B", {}, Take{"B", K::cut, 0, {}, 0}, {"B", "A"}},
      {"transition kind with ms 0 is a cut", "A", "B", {}, Take{"B", K::fade, 0, {}, 0}, {"B", "A"}},
      {"cut with a length is still a cut, never a fade", "A", "B", {}, Take{"B", K::cut, 500, {}, 0}, {"B", "A"}},
      {"cut to a third source drops Preview", "A", "B", {}, Take{"C", K::cut, 0, {}, 0}, {"C", "A"}},
      {"cut with nothing on Program keeps Preview", {}, "B", {}, Take{"C", K::cut, 0, {}, 0}, {"C", "B"}},
      {"cut ends a move under way", "A", "B", timedMove("B", 1000), Take{"C", K::cut, 0, {}, 0}, {"C", "A"}},
      {"timed take starts a move", "A", "B", {}, Take{"B", K::wipe_right, 800, {}, 0},
       {"A", "B", true, "B", {}, 800, K::wipe_right}},
      {"timed take replaces a move under way", "A", "B", timedMove("B", 1000), Take{"C", K::zoom, 500, {}, 0},
       {"A", "B", true, "C", {}, 500, K::zoom}},
      {"timed take with nothing on Program goes straight there", {}, "B", {}, Take{"B", K::fade, 1000, {}, 0},
       {"B", "B"}},
      {"stinger take", "A", "B", {}, Take{"B", K::fade, 2000, "st", 700},
       {"A", "B", true, "B", {}, 2000, K::cut, "st", 700}},
      {"stinger cut point held to the length", "A", "B", {}, Take{"B", K::wipe_up, 1000, "st", 5000},
       {"A", "B", true, "B", {}, 1000, K::cut, "st", 1000}},
      {"stinger with ms 0 is a plain cut", "A", "B", {}, Take{"B", K::fade, 0, "st", 100}, {"B", "A"}},
      {"stinger with nothing on Program is dropped", {}, {}, {}, Take{"B", K::fade, 1000, "st", 100}, {"B", {}}},
      {"stinger take with kind cut is still a stinger move", "A", {}, {}, Take{"B", K::cut, 1000, "st", 10},
       {"A", {}, true, "B", {}, 1000, K::cut, "st", 10}},
      {"take of the T-bar's target finishes from where it stands", "A", "B", held("B", 0.4f, K::wipe_down),
       Take{"B", K::fade, 1000, {}, 0}, {"A", "B", true, "B", {}, 1000, K::wipe_down, {}, 0, 400ms}},
      {"take of another target replaces the held move", "A", "B", held("B", 0.4f),
       Take{"C", K::push_left, 1000, {}, 0}, {"A", "B", true, "C", {}, 1000, K::push_left}},
      {"cut of the T-bar's target ends the held move", "A", "B", held("B", 0.4f), Take{"B", K::cut, 0, {}, 0},
       {"B", "A"}},
      {"T-bar holds a move", "A", "B", {}, Tbar{"B", K::wipe_left, 0.25f},
       {"A", "B", true, "B", 0.25f, 1, K::wipe_left}},
      {"T-bar with kind cut holds a fade", "A", "B", {}, Tbar{"B", K::cut, 0.5f}, {"A", "B", true, "B", 0.5f, 1, K::fade}},
      {"later T-bar replaces the held move", "A", "B", held("B", 0.2f), Tbar{"C", K::dip, 0.6f},
       {"A", "B", true, "C", 0.6f, 1, K::dip}},
      {"T-bar at exactly 1 completes like a cut", "A", "B", held("B", 0.9f), Tbar{"B", K::fade, 1.0f}, {"B", "A"}},
      {"T-bar past 1 completes", "A", "B", {}, Tbar{"B", K::fade, 1.5f}, {"B", "A"}},
      {"T-bar at exactly 0 abandons the move", "A", "B", held("B", 0.4f), Tbar{"B", K::fade, 0.0f}, {"A", "B"}},
      {"T-bar below 0 abandons a timed move", "A", "B", timedMove("B", 1000), Tbar{"B", K::fade, -0.2f}, {"A", "B"}},
      {"T-bar with nothing on Program holds nothing", {}, "B", {}, Tbar{"B", K::fade, 0.5f}, {{}, "B"}},
      {"T-bar at 1 with nothing on Program puts the target there", {}, "B", {}, Tbar{"B", K::fade, 1.0f}, {"B", "B"}},
      {"set program cuts and drops the move", "A", "B", timedMove("B", 1000), SwitcherSet{"C", {}, {}}, {"C", "B"}},
      {"set program empty leaves none and drops the move", "A", "B", held("B", 0.3f), SwitcherSet{"", {}, {}},
       {{}, "B"}},
      {"set preview leaves the move alone", "A", "B", timedMove("B", 1000), SwitcherSet{{}, "C", {}},
       {"A", "C", true, "B", {}, 1000, K::wipe_left, {}, 0, 100ms}},
      {"set preview empty leaves none", "A", "B", {}, SwitcherSet{{}, "", {}}, {"A", {}}},
      {"set with nothing changes nothing", "A", "B", held("B", 0.3f), SwitcherSet{},
       {"A", "B", true, "B", 0.3f, 1, K::fade, {}, 0, 5s}},
  };
  // A new SwitcherMain for each row keeps one row's result out of the next, so rows can be added
  // or moved freely.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwitcherMain m;
    m.program = c.program;
    m.preview = c.preview;
    m.transition = c.move;
    apply(m, c.cmd, kNow);
    EXPECT_EQ(m.program, c.want.program);
    EXPECT_EQ(m.preview, c.want.preview);
    // Must be an ASSERT: after a mismatch the lines below would read a move that isn't there. It
    // also ends the whole test, so the rows after a failing one are not run.
    ASSERT_EQ(m.transition.has_value(), c.want.moving);
    if (!m.transition) continue;
    const Transition& t = *m.transition;
    EXPECT_EQ(t.to, c.want.to);
    EXPECT_EQ(t.tbar_p, c.want.tbar_p);
    EXPECT_EQ(t.ms, c.want.ms);
    EXPECT_EQ(t.kind, c.want.kind);
    EXPECT_EQ(t.stinger.has_value(), c.want.stinger.has_value());
    // Both are tested because the EXPECT above lets the row go on after a mismatch, and reading an
    // empty optional would be undefined.
    if (t.stinger && c.want.stinger) {
      EXPECT_EQ(t.stinger->source, *c.want.stinger);
      EXPECT_EQ(t.stinger->cut_ms, c.want.cut_ms);
    }
    auto back = kNow - t.started;
    // The start may be 1 ms off, since a position such as 0.4f has no exact float value and the
    // time computed from it needn't be exactly 400 ms.
    EXPECT_LE(std::chrono::abs(back - c.want.started_before_now), 1ms);
  }
}

// The overlay switch has three inputs: on, off and not given. The set in the middle names just a
// Program source, and the switch must stay on through it; a missing value read as false would turn
// the graphics off at each change of source.
TEST(SwitcherRules, OverlaySwitchFollowsOnlyAGivenValue) {
  SwitcherMain m;
  apply_set(m, SwitcherSet{{}, {}, true});
  EXPECT_TRUE(m.overlay);
  apply_set(m, SwitcherSet{"A", {}, {}});
  EXPECT_TRUE(m.overlay);
  apply_set(m, SwitcherSet{{}, {}, false});
  EXPECT_FALSE(m.overlay);
}

// Runs several moves one after another on the same record, so each part starts from the Program
// and Preview the part before it left.
TEST(SwitcherRules, TimedMovesEndAfterTheirLengthAndHeldOnesNever) {
  SwitcherMain m;
  m.program = "A";
  m.preview = "X";
  apply_take(m, Take{"B", K::fade, 1000, {}, 0}, kNow);
  // The end is inclusive: a move of 1000 ms is still running at 999 ms and is due at exactly 1000
  // ms. complete_due returns whether it ended a move, and until then Program stays the old source.
  EXPECT_FALSE(complete_due(m, kNow + 999ms));
  EXPECT_EQ(m.program, "A");
  EXPECT_TRUE(complete_due(m, kNow + 1000ms));
  EXPECT_EQ(m.program, "B");
  // The old Program source goes to Preview even though Preview held X, which was not the take's
  // target. A timed move thus ends in the same state as a cut.
  EXPECT_EQ(m.preview, "A");
  EXPECT_FALSE(m.transition);

  // A stinger move ends the same way, and its stinger goes with it.
  apply_take(m, Take{"C", K::fade, 500, "st", 200}, kNow);
  // Asked at 600 ms for a move of 500 ms: a tick that comes late must still end it.
  EXPECT_TRUE(complete_due(m, kNow + 600ms));
  EXPECT_EQ(m.program, "C");
  EXPECT_FALSE(m.transition);

  apply_tbar(m, Tbar{"D", K::fade, 0.5f}, kNow);
  // An hour is far beyond the 1 ms length a held move carries, so this fails if complete_due looks
  // at the length without first checking tbar_p.
  EXPECT_FALSE(complete_due(m, kNow + 3600s));
  EXPECT_EQ(m.program, "C");
  ASSERT_TRUE(m.transition);

  // The T-bar at 0.4, then a take of its target with 1000 ms: 600 ms left, with the T-bar's kind.
  apply_tbar(m, Tbar{"D", K::barn_door, 0.4f}, kNow);
  apply_take(m, Take{"D", K::fade, 1000, {}, 0}, kNow);
  EXPECT_EQ(m.transition->kind, K::barn_door);
  // The start is put back 400 ms, so the end falls at kNow + 600 ms. The checks stand 10 ms to
  // either side of it to leave room for float rounding in the position.
  EXPECT_FALSE(complete_due(m, kNow + 590ms));
  EXPECT_TRUE(complete_due(m, kNow + 610ms));
  EXPECT_EQ(m.program, "D");
  EXPECT_EQ(m.preview, "C");
}

// Both takes come at the same instant, with no complete_due between them, as when two commands
// arrive within one tick. B must not reach Program on the way to C.
TEST(SwitcherRules, TwoTakesBetweenTicksLeaveOnlyTheSecond) {
  SwitcherMain m;
  m.program = "A";
  apply_take(m, Take{"B", K::fade, 1000, {}, 0}, kNow);
  apply_take(m, Take{"C", K::wipe_left, 300, {}, 0}, kNow);
  ASSERT_TRUE(m.transition);
  EXPECT_EQ(m.transition->to, "C");
  EXPECT_EQ(m.transition->kind, K::wipe_left);
  // Due after the second take's 300 ms. Had the first take's 1000 ms been kept, the move would
  // still be running here.
  EXPECT_TRUE(complete_due(m, kNow + 300ms));
  EXPECT_EQ(m.program, "C");
}

// Half of UINT64_MAX milliseconds is about 9.2e18 ms, far more than a signed 64-bit count of
// nanoseconds can hold. An unbounded subtraction from the start could wrap round and put it in the
// future, or make the move due at once. The test asks for a start no later than now and a move
// still running a day later.
TEST(SwitcherRules, HugeTakeLengthFromTheTbarStaysOnTheClock) {
  SwitcherMain m;
  m.program = "A";
  apply_tbar(m, Tbar{"B", K::fade, 0.5f}, kNow);
  apply_take(m, Take{"B", K::fade, UINT64_MAX, {}, 0}, kNow);
  ASSERT_TRUE(m.transition);
  EXPECT_LE(m.transition->started, kNow);
  EXPECT_FALSE(complete_due(m, kNow + 24h));
}

// Slots are numbered from 200 in order of first use. An id keeps its slot for as long as its
// composite exists, and a freed slot is handed out again before a new number is used: b gives up
// 201, d gets it, and e then continues with 203.
TEST(SwitcherRules, CompositeSlotsAreKeptAndReused) {
  SwitcherShared s;
  CompPart part;
  part.src = "cam";
  // Sets the same single part with no background each time, so whether a call adds or updates
  // depends on the id alone.
  auto keep = [&](const char* id) { apply_composite(s, CompositeSet{id, std::vector<CompPart>{part}, {}}); };
  keep("a");
  keep("b");
  keep("c");
  EXPECT_EQ(s.composites.at("a").slot, 200u);
  EXPECT_EQ(s.composites.at("b").slot, 201u);
  EXPECT_EQ(s.composites.at("c").slot, 202u);
  keep("b");  // an update keeps the slot
  EXPECT_EQ(s.composites.at("b").slot, 201u);
  apply_composite(s, CompositeSet{"b", std::vector<CompPart>{}, {}});  // empty parts, no bg: removed
  EXPECT_FALSE(s.composites.count("b"));
  // The freed slot is also noted in released_slots. The entry stays when d takes 201 again, which
  // is why the last check of this test finds 201 ahead of 200.
  EXPECT_EQ(s.released_slots, std::vector<uint64_t>{201});
  keep("d");
  EXPECT_EQ(s.composites.at("d").slot, 201u);

  apply_composite(s, CompositeSet{"e", std::vector<CompPart>{}, std::array<float, 4>{0, 0, 0, 1}});
  ASSERT_TRUE(s.composites.count("e"));  // background only
  EXPECT_EQ(s.composites.at("e").bg, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(s.composites.at("e").slot, 203u);
  // A composite set without a background gets four zeros, so it is clear rather than black; e
  // above has the same colour with an alpha of 1.
  EXPECT_EQ(s.composites.at("a").bg, (std::array<float, 4>{0, 0, 0, 0}));

  apply_composite(s, CompositeSet{"a", {}, std::array<float, 4>{1, 1, 1, 1}});  // no parts: removed
  apply_composite(s, CompositeSet{"nothing", {}, {}});                          // unknown id: no change
  // Removing a adds 200, and the unknown id adds nothing: a slot is listed only for a composite
  // that existed.
  EXPECT_EQ(s.released_slots, (std::vector<uint64_t>{201, 200}));
}

// The queue holds two handles, and a push returns those it had to drop so that the caller can deal
// with them. Pushing 13 onto 11 and 12 returns 11. Zero is queued like other values and pushes out
// 12, which leaves 13 and 0 with two drops counted.
TEST(SwitcherRules, OverlayQueueKeepsTheTwoNewestAndCountsDrops) {
  SwitcherShared s;
  EXPECT_TRUE(push_overlay_handle(s, 11).empty());
  EXPECT_TRUE(push_overlay_handle(s, 12).empty());
  EXPECT_EQ(push_overlay_handle(s, 13), std::vector<uint64_t>{11});
  EXPECT_EQ(push_overlay_handle(s, 0), std::vector<uint64_t>{12});
  EXPECT_EQ(s.overlay_handles, (std::deque<uint64_t>{13, 0}));
  EXPECT_EQ(s.dropped_overlays.load(), 2u);
}

TEST(SwitcherRules, FeedTexturesAndLanes) {
  SwitcherShared s;
  using H = std::vector<uint64_t>;
  // Lanes are counted from 0, so 8 is one past the last. The handle comes straight back to the
  // caller, as a replaced one does.
  EXPECT_EQ(put_feed_texture(s, 8, 55, 0), H{55});  // no such lane: closed at once
  EXPECT_EQ(put_feed_texture(s, 3, 5, 0), H{});
  EXPECT_EQ(put_feed_texture(s, 3, 6, 0), H{5});  // the waiting one is replaced
  // Asserted before front() is called, which is undefined on an empty queue.
  ASSERT_EQ(s.feed_textures[3].size(), 1u);
  EXPECT_EQ(s.feed_textures[3].front().handle, 6u);

  apply_feed_lane(s, FeedLane{"y", 2});
  apply_feed_lane(s, FeedLane{"x", 2});  // the lane moves to x
  EXPECT_EQ(s.feed_lanes, (std::unordered_map<std::string, size_t>{{"x", 2}}));
  // Binding marks the lane as changed. Lane 1 is not named by any command here, and its flag is
  // checked to be still false at the end.
  EXPECT_TRUE(s.lane_changed[2]);
  apply_feed_lane(s, FeedLane{"x", 5});  // one lane per id
  EXPECT_EQ(s.feed_lanes, (std::unordered_map<std::string, size_t>{{"x", 5}}));
  apply_feed_lane(s, FeedLane{"z", 9});  // no such lane: only unbinds
  // A binding without a lane removes the id. Until this line x is still bound to lane 5, since the
  // refused binding of z concerns z alone.
  apply_feed_lane(s, FeedLane{"x", {}});
  EXPECT_TRUE(s.feed_lanes.empty());
  EXPECT_FALSE(s.lane_changed[1]);
}

// A page's pictures wait for the tick nearest the moment the sound that came with them is heard, whatever
// their phase against the ticks; a graphics lane's go to the next tick as they came.
TEST(SwitcherRules, AHeardLanesPicturesWaitForTheTickNearestTheirSound) {
  // A start far from zero, so the times have the size of real nanosecond counts.
  constexpr uint64_t kOrigin = 1000000000000ull;
  for (const auto& [num, den] : {std::pair<uint64_t, uint64_t>{30, 1}, {30000, 1001}, {60, 1}}) {
    const sources::ProgramClockView clock{num, den, kOrigin + 1};
    const double period = 1e9 * static_cast<double>(den) / static_cast<double>(num);
    // Each tick is computed from the origin and rounded once. At 30000/1001 the period is
    // 33366666.67 ns, and adding a rounded period again and again would drift away from the true
    // grid.
    auto tickAt = [&](uint64_t k) { return kOrigin + static_cast<uint64_t>(std::llround(period * static_cast<double>(k))); };
    // Moves the arrival through one period in 40 steps from tick 100. At 30 ticks a second phase
    // 10 is a quarter of 33.3 ms, about 8.3 ms after the tick.
    for (int phase = 0; phase < 40; ++phase) {
      SwitcherShared s;
      // The third member makes this a lane whose sound is heard. The graphics lane leaves it out,
      // and both get a picture at the same instant, so any difference in when they are shown comes
      // from that flag.
      apply_feed_lane(s, FeedLane{"page", 4, true});
      apply_feed_lane(s, FeedLane{"gfxlay:g1", 0});
      const uint64_t came = tickAt(100) + static_cast<uint64_t>(period * phase / 40.0);
      EXPECT_TRUE(put_feed_texture(s, 4, 41, came).empty());
      EXPECT_TRUE(put_feed_texture(s, 0, 51, came).empty());
      std::optional<uint64_t> shownAt, graphicAt;
      // Stops at the tick that shows the page's picture. The graphics lane is still asked in that
      // same round, so it passes if it is shown no later than the page.
      for (uint64_t k = 100; k < 110 && !shownAt; ++k) {
        if (tickAt(k) < came) continue;  // a tick before the picture came never saw it
        if (take_due_feed(s, 4, tickAt(k), clock).shown) shownAt = tickAt(k);
        if (!graphicAt && take_due_feed(s, 0, tickAt(k), clock).shown) graphicAt = tickAt(k);
      }
      ASSERT_TRUE(shownAt && graphicAt) << num << "/" << den << " phase " << phase;
      const double heard = static_cast<double>(came) + static_cast<double>(kPageSoundLagNs);
      // The nearest tick on an even grid is at most half a period away, about 16.7 ms at 30 a
      // second. The extra nanosecond allows for the rounding of ticks.
      EXPECT_LE(std::abs(static_cast<double>(*shownAt) - heard), period / 2 + 1) << num << "/" << den << " phase " << phase;
      EXPECT_GE(*graphicAt, came);
      // Without waiting for sound, the next tick is less than one period after the arrival.
      EXPECT_LT(static_cast<double>(*graphicAt - came), period + 1);
    }
  }
  // Of several due at once the newest is shown and the others go back; the queue keeps its newest few.
  SwitcherShared s;
  apply_feed_lane(s, FeedLane{"page", 3, true});
  const sources::ProgramClockView clock{30, 1, kOrigin + 1};
  // Fills the queue to its limit, which must not yet push anything out. The next put goes over it
  // and returns handle 1, the oldest.
  for (uint64_t h = 1; h <= kHeardFeedQueueMax; ++h) EXPECT_TRUE(put_feed_texture(s, 3, h, kOrigin + h * 1000).empty());
  EXPECT_EQ(put_feed_texture(s, 3, 9, kOrigin + 9000), std::vector<uint64_t>{1});
  const DueFeed due = take_due_feed(s, 3, kOrigin + 1000000000, clock);
  EXPECT_EQ(due.shown, std::optional<uint64_t>{9});
  // After that put the queue is full again. One picture is shown, so the limit less one comes back
  // as passed, and nothing stays behind for a later tick.
  EXPECT_EQ(due.passed.size(), kHeardFeedQueueMax - 1);
  EXPECT_TRUE(s.feed_textures[3].empty());
}

// Checks the stored switches themselves, without asking for a rectangle at some time. The fixed
// and the animated form exclude each other, so setting one must clear the other.
TEST(SwitcherRules, Squeezebacks) {
  SwitcherShared s;
  using A = std::array<float, 4>;
  apply_squeeze(s, Squeeze{A{0.1f, 0.1f, 0.5f, 0.5f}, {}, 0, 0, 0});
  EXPECT_TRUE(s.squeeze_rect.on);
  apply_squeeze(s, Squeeze{{}, A{0.5f, 0.5f, 0.4f, 0.4f}, 1000.0, 0, 0});
  EXPECT_TRUE(s.squeeze_anim.on);
  // The command gave a length of 0, which is stored as 1 ms.
  EXPECT_EQ(s.squeeze_anim.ms, 1.0);
  EXPECT_FALSE(s.squeeze_rect.on);
  // A width of 0.005 is too narrow, and the refusal also ends the animation that was on. The next
  // command is refused for its start, which is not a finite time.
  apply_squeeze(s, Squeeze{{}, A{0.5f, 0.5f, 0.005f, 0.4f}, 1000.0, 0, 500});
  EXPECT_FALSE(s.squeeze_anim.on);
  apply_squeeze(s, Squeeze{{}, A{0.5f, 0.5f, 0.4f, 0.4f}, std::numeric_limits<double>::infinity(), 0, 500});
  EXPECT_FALSE(s.squeeze_anim.on);
  // A fixed rectangle only 0.02 high is still accepted.
  apply_squeeze(s, Squeeze{A{0, 0, 0.5f, 0.02f}, {}, 0, 0, 0});
  EXPECT_TRUE(s.squeeze_rect.on);
  apply_squeeze(s, Squeeze{});  // neither: every squeezeback ends
  EXPECT_FALSE(s.squeeze_rect.on);
  EXPECT_FALSE(s.squeeze_anim.on);
}

}  // namespace
}  // namespace engine::switcher
