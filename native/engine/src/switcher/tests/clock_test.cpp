// The program clock: its grid, its rate rules, its lateness and its one-second statistics, on a fake
// clock; and the real clock's pacing within a tolerant bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <thread>

#include "switcher/switcher_thread.h"

namespace engine::switcher {
namespace {

using namespace std::chrono_literals;

TEST(ProgramClock, RateRules) {
  struct {
    uint32_t num, den, mon;
    uint32_t want_num, want_den, want_period_ms;
  } cases[] = {
      {30000, 1001, 15, 30000, 1001, 66}, {25, 0, 0, 25, 1, 1000}, {0, 1, 60, 1, 1, 33}, {60, 1, 30, 60, 1, 33},
      {60, 1, 1, 60, 1, 1000},
  };
  for (auto& c : cases) {
    auto r = normalise_rate(c.num, c.den, c.mon);
    EXPECT_EQ(r.fps_num, c.want_num);
    EXPECT_EQ(r.fps_den, c.want_den);
    EXPECT_EQ(monitor_period_ms(r), c.want_period_ms) << c.mon;
  }
  EXPECT_EQ(half_period(normalise_rate(30000, 1001, 1)), sys::Nanos(16683333));
  EXPECT_EQ(half_period(normalise_rate(1, 3, 1)), 1500ms);
  // Offsets are floored per tick, never accumulated; huge ones stay within the clock's range.
  EXPECT_EQ(tick_offset_ns(1, 30000, 1001), 33366666);
  EXPECT_EQ(tick_offset_ns(2, 30000, 1001), 66733333);
  EXPECT_EQ(tick_offset_ns(30000, 30000, 1001), 1001000000000);
  EXPECT_EQ(tick_offset_ns(UINT64_MAX, 1, UINT32_MAX), int64_t(1) << 62);
}

struct Recorder {
  std::vector<Tick> ticks;
  std::vector<std::string> events;
};

// The thread's arguments at num/den: its events to `events`, its shared record `shared`, on `clock`.
SwitcherArgs args_at(uint32_t num, uint32_t den, const EventSender& events, std::shared_ptr<SwitcherShared> shared,
                     sys::Clock& clock = sys::realClock()) {
  SwitcherArgs a;
  a.events = events;
  a.shared = std::move(shared);
  a.fps_num = num;
  a.fps_den = den;
  a.clock = &clock;
  return a;
}

// Runs the thread body on `clock` until `ticks` ticks have run (the last one raises the stop flag).
Recorder run_fake(sys::Clock& clock, uint32_t num, uint32_t den, uint64_t ticks,
                  std::function<void(const Tick&)> during = {}) {
  Recorder rec;
  auto [tx, rx] = sys::makeChannel<Event>();
  SwitcherArgs a = args_at(num, den, tx, std::make_shared<SwitcherShared>(), clock);
  tx.reset();
  auto shared = a.shared;
  a.on_tick = [&](const Tick& t) {
    rec.ticks.push_back(t);
    if (during) during(t);
    if (rec.ticks.size() >= ticks) shared->stop.store(1);
    return TickReport{};
  };
  run_switcher(std::move(a));
  while (auto ev = rx.tryRecv()) rec.events.push_back(ev->line);
  return rec;
}

TEST(ProgramClock, ThirtyThousandTicksAtNtscRateDoNotDrift) {
  sys::FakeClock clock;
  const sys::Instant t0 = clock.now();
  auto rec = run_fake(clock, 30000, 1001, 30000);
  ASSERT_EQ(rec.ticks.size(), 30000u);
  for (uint64_t i = 0; i < rec.ticks.size(); ++i) {
    const Tick& t = rec.ticks[i];
    ASSERT_EQ(t.k, i + 1);
    unsigned __int128 want = static_cast<unsigned __int128>(t.k) * 1001u * 1000000000u / 30000u;
    ASSERT_EQ(t.deadline - t0, sys::Nanos(static_cast<int64_t>(want))) << t.k;
    ASSERT_EQ(t.woke, t.deadline);
    ASSERT_FALSE(t.late);
  }
  EXPECT_EQ(rec.ticks.back().deadline - t0, 1001s);
  // One statistics event a second, at the top of ticks 31, 61, ...: the one due at the top of
  // tick 30,001 never comes.
  EXPECT_EQ(rec.events.size(), 999u);
  EXPECT_EQ(rec.events.front().rfind("{\"event\":\"switcher_stats\",\"frames\":30,\"late\":0,", 0), 0u)
      << rec.events.front();
}

TEST(ProgramClock, ZeroRatesTickOncePerSecond) {
  for (auto [num, den] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 0}, {0, 0}}) {
    sys::FakeClock clock;
    const sys::Instant t0 = clock.now();
    auto rec = run_fake(clock, num, den, 3);
    ASSERT_EQ(rec.ticks.size(), 3u);
    EXPECT_EQ(rec.ticks[2].deadline - t0, 3s);
  }
}

TEST(ProgramClock, AStallLeavesOutTheTicksItMissedAndTheClockGoesOnOnItsGrid) {
  // One tick works far past its period: the ticks whose deadlines passed more than half a period before
  // it ended are left out and counted late, and the clock goes on on its grid, never running the missed
  // ticks back to back.
  struct Case {
    uint32_t num, den;
    uint64_t stalled;    // the tick that works long
    sys::Nanos stall;    // how long it works
    uint64_t resumes;    // the tick that runs next
    sys::Nanos resumes_at;
    bool resumes_late;
  } cases[] = {
      // At 10 a second tick 5 (due at 500 ms) works until 820 ms: tick 8, due at 800 ms, runs at once.
      {10, 1, 5, 320ms, 8, 820ms, false},
      // 30000/1001 and a 3 s stall of tick 3 (due at 100.1 ms): 3.1001 s on, ticks up to 92 are more than
      // half a period past; tick 93, due 16.7 ms later, is waited for.
      {30000, 1001, 3, 3s, 93, sys::Nanos(3103100000), false},
      // Ending 10 ms past a deadline at 25 a second (within half a period): that tick runs at once.
      {25, 1, 2, 130ms, 5, 210ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.num << "/" << c.den << ", tick " << c.stalled << " works " << c.stall.count() << " ns");
    sys::FakeClock clock;
    const sys::Instant t0 = clock.now();
    const uint64_t after = 40;  // ticks run after the stalled one
    auto rec = run_fake(clock, c.num, c.den, c.stalled + after, [&](const Tick& t) {
      if (t.k == c.stalled) clock.advance(c.stall);
    });
    ASSERT_EQ(rec.ticks.size(), c.stalled + after);
    const Tick& next = rec.ticks[c.stalled];
    EXPECT_EQ(next.k, c.resumes);
    EXPECT_EQ(next.woke - t0, c.resumes_at);
    EXPECT_EQ(next.late, c.resumes_late);
    for (uint64_t i = c.stalled + 1; i < rec.ticks.size(); ++i) {
      // Back on the grid: each tick in turn, at its own deadline, none late.
      EXPECT_EQ(rec.ticks[i].k, rec.ticks[i - 1].k + 1);
      EXPECT_EQ(rec.ticks[i].woke, rec.ticks[i].deadline);
      EXPECT_FALSE(rec.ticks[i].late);
    }
    // The statistics count every tick left out as late, and only those, in the second the stall ended.
    uint64_t frames = 0, late = 0;
    for (const std::string& e : rec.events) {
      auto j = nlohmann::json::parse(e);
      frames += j["frames"].get<uint64_t>(), late += j["late"].get<uint64_t>();
    }
    // Every tick that ran is counted once, except those of the last second, which is never sent.
    EXPECT_LE(frames, rec.ticks.size());
    EXPECT_GE(frames + c.num / c.den + 1, rec.ticks.size());
    EXPECT_EQ(late, c.resumes - c.stalled - 1);
  }
}

TEST(ProgramClock, TicksTakeOverTheSharedRecordAndEndDueMoves) {
  sys::FakeClock clock;
  auto [tx, rx] = sys::makeChannel<Event>();
  auto shared = std::make_shared<SwitcherShared>();
  {
    std::lock_guard lk(shared->main_mu);
    shared->main.program = "A";
    shared->main.preview = "B";
  }
  std::vector<Tick> ticks;
  SwitcherArgs a = args_at(25, 1, tx, shared, clock);
  a.on_tick = [&](const Tick& t) {
    ticks.push_back(t);
    std::lock_guard lk(shared->main_mu);
    // A command between ticks 2 and 3 starts a 100 ms move; it ends on the first tick 100 ms after.
    if (t.k == 2) shared->main.transition = Transition{"B", {}, {}, t.woke, 100, TransitionKind::fade};
    if (t.k == 10) shared->stop.store(1);
    return TickReport{};
  };
  run_switcher(std::move(a));
  ASSERT_EQ(ticks.size(), 10u);
  EXPECT_FALSE(ticks[1].state.transition);
  EXPECT_TRUE(ticks[2].state.transition);  // tick 3, 40 ms in
  EXPECT_TRUE(ticks[3].state.transition);  // tick 4, 80 ms in
  EXPECT_EQ(ticks[3].state.program, "A");
  EXPECT_FALSE(ticks[4].state.transition);  // tick 5, 120 ms in
  EXPECT_EQ(ticks[4].state.program, "B");
  EXPECT_EQ(ticks[4].state.preview, "A");
}

TEST(ProgramClock, StopBeforeTheFirstTickOrWithoutACompositorRunsNone) {
  for (bool compositor : {true, false}) {
    sys::FakeClock clock;
    auto [tx, rx] = sys::makeChannel<Event>();
    SwitcherArgs a = args_at(30, 1, tx, std::make_shared<SwitcherShared>(), clock);
    int ticks = 0;
    auto shared = a.shared;
    a.wait_compositor = [&] {
      if (compositor) shared->stop.store(1);
      return compositor;
    };
    a.on_tick = [&](const Tick&) {
      ++ticks;
      return TickReport{};
    };
    run_switcher(std::move(a));
    EXPECT_EQ(ticks, 0);
  }
}

TEST(ProgramClock, ProgramShotWithoutACompositorAnswersWithTheError) {
  sys::FakeClock clock;
  auto [tx, rx] = sys::makeChannel<Event>();
  auto shared = std::make_shared<SwitcherShared>();
  shared->shot_path = "/tmp/first-never-written";
  shared->shot_path = "/tmp/second";  // a newer request replaces the unserved one
  SwitcherArgs a = args_at(30, 1, tx, shared, clock);
  tx.reset();
  a.width = 64;
  a.height = 32;
  a.on_tick = [&](const Tick& t) {
    if (t.k == 3) shared->stop.store(1);
    return TickReport{};
  };
  run_switcher(std::move(a));
  std::vector<std::string> events;
  while (auto ev = rx.tryRecv()) events.push_back(ev->line);
  EXPECT_EQ(events, std::vector<std::string>{
                        R"({"event":"program_shot","path":"/tmp/second","width":64,"height":32,"error":"no GPU compositor"})"});
}

// Starts the thread, lets it run for `run` of real time, then asks it to stop: how long it took to end
// after the asking, or nullopt when it had not ended five seconds on.
std::optional<sys::Nanos> run_then_stop(SwitcherArgs a, sys::Nanos run) {
  auto thread = start_switcher(std::move(a));
  std::this_thread::sleep_for(run);
  const auto asked = sys::realClock().now();
  thread->signal();
  if (!thread->join(asked + 5s)) return std::nullopt;
  return sys::realClock().now() - asked;
}

TEST(ProgramClock, RealClockKeepsToTheGridAndStopsPromptly) {
  auto [tx, rx] = sys::makeChannel<Event>();
  auto shared = std::make_shared<SwitcherShared>();
  std::mutex mu;
  std::vector<Tick> ticks;
  SwitcherArgs a = args_at(60, 1, tx, shared);
  a.on_tick = [&](const Tick& t) {
    std::lock_guard lk(mu);
    ticks.push_back(t);
    return TickReport{};
  };
  const auto took = run_then_stop(std::move(a), 1500ms);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, 1s);
  std::lock_guard lk(mu);
  ASSERT_GT(ticks.size(), 20u);
  // Each tick wakes at or after its deadline, and the grid is kept: tick k is due k/60 s after t0.
  auto t0 = ticks[0].deadline - sys::Nanos(tick_offset_ns(1, 60, 1));
  for (auto& t : ticks) {
    EXPECT_GE(t.woke, t.deadline);
    EXPECT_EQ(t.deadline - t0, sys::Nanos(tick_offset_ns(t.k, 60, 1)));
  }
  // On a loaded machine some ticks may wake late, but the thread catches up: the last tick's number
  // matches the time it ran at within a few periods.
  auto& last = ticks.back();
  auto behind = last.woke - last.deadline;
  EXPECT_LT(behind, 500ms);
  auto p = program_clock();
  EXPECT_EQ(p.fps_num, 60u);
  EXPECT_NE(p.t0_ns, 0u);
}

TEST(ProgramClock, StopCutsALongWaitShort) {
  auto [tx, rx] = sys::makeChannel<Event>();
  SwitcherArgs a = args_at(1, 10, tx, std::make_shared<SwitcherShared>());  // one tick every ten seconds
  const auto took = run_then_stop(std::move(a), 100ms);
  ASSERT_TRUE(took);
  EXPECT_LT(*took, 500ms);
}

}  // namespace
}  // namespace engine::switcher
