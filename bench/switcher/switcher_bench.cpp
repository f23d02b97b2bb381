// The switcher's tick, timed.
//
// 1. Composing: a 1920x1080 Program whose two 1920x1080 NV12 sources each bring a new picture every
//    tick (Program and Preview), with the previews cells "@program" and "@preview" (480x270) drawn every
//    tick, on the engine's software device. Reports the mean and worst tick, and the cost of a Program
//    shot read back as RGBA. Then the same with Program's source shown 2 s late (a picture delay): what
//    holding every new picture and drawing the one of 60 ticks ago adds to a tick.
// 2. Clock: the switcher thread at 60 frames a second for a few seconds on the real clock; how late the
//    ticks woke after their deadlines (mean, 99th percentile, worst) and how many were late by more
//    than half a period.
//
//   tavonel-bench-switcher [ticks] [clock-seconds]    (defaults 200 and 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "compositor/compositor.h"
#include "core/sections.h"
#include "switcher/composer.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void bench_composing(int ticks, uint32_t late_ms) {
  auto slot = std::make_shared<compositor::CompositorSlot>();
  auto outcome = compositor::compositor_thread(kW, kH, slot, stderr);
  if (outcome.error) {
    std::printf("no compositor: %s\n", outcome.error->c_str());
    return;
  }
  auto table = std::make_shared<SourceTable>();
  std::vector<std::shared_ptr<sources::SourcePicture>> pics;
  for (int i = 0; i < 2; ++i) {
    SourceEntry& e = table->entries[i == 0 ? "a" : "b"];
    e.layer = 1 + i;
    e.source.picture = std::make_shared<sources::SourcePicture>();
    e.source.off_air = std::make_shared<std::atomic<bool>>(false);
    auto& p = *e.source.picture;
    p.width = kW, p.height = kH;
    p.bytes.resize(size_t(kW) * kH * 3 / 2);
    for (size_t k = 0; k < p.bytes.size(); ++k) p.bytes[k] = static_cast<uint8_t>(16 + (k * 7 + i * 50) % 220);
    pics.push_back(e.source.picture);
  }
  auto previews = std::make_shared<PreviewsHolder>();
  auto section = create_previews_section("tvn-bench-sw-" + std::to_string(getpid()), 480, 270);
  if (section) previews->section = *section;
  auto [tx, rx] = sys::makeChannel<Event>();
  switcher::ComposerEnv env;
  env.compositor = slot;
  env.sources = table;
  env.previews = previews;
  env.shared = std::make_shared<SwitcherShared>();
  env.settings = std::make_shared<sources::SourceSettings>();
  env.events = tx;
  env.width = kW;
  env.height = kH;
  env.monitor_period_ms = 0;  // previews cells every tick
  if (late_ms) {
    protocol::SourceFx fx;
    fx.id = "a";
    fx.delay_ms = late_ms;
    sources::set_effects(*env.settings, fx);
  }
  switcher::Composer composer(std::move(env));

  std::vector<double> costs;
  switcher::Tick t;
  t.state.program = "a";
  t.state.preview = "b";
  for (int i = 0; i < ticks; ++i) {
    for (auto& p : pics) {
      std::lock_guard lk(p->mu);
      ++p->count;
    }
    t.k = i + 1;
    t.deadline = t.woke = Clock::now();
    auto a = Clock::now();
    composer.tick(t);
    costs.push_back(ms(Clock::now() - a));
    while (rx.tryRecv()) {
    }
  }
  std::sort(costs.begin(), costs.end());
  double sum = 0;
  for (double c : costs) sum += c;
  std::printf("tick, two new 1080p pictures and both previews cells%s: mean %.2f ms, median %.2f ms, worst %.2f ms (%d ticks)\n",
              late_ms ? ", Program 2 s late" : "", sum / costs.size(), costs[costs.size() / 2], costs.back(), ticks);
  if (late_ms) return;

  std::vector<uint8_t> out;
  double best = 1e9;
  for (int i = 0; i < 10; ++i) {
    auto a = Clock::now();
    auto err = composer.read_program(t, out);
    best = std::min(best, ms(Clock::now() - a));
    if (err) {
      std::printf("program shot failed: %s\n", err->c_str());
      return;
    }
  }
  std::printf("program shot read-back, 1920x1080 RGBA: best %.2f ms\n", best);
}

void bench_clock(int seconds) {
  auto [tx, rx] = sys::makeChannel<Event>();
  std::mutex mu;
  std::vector<double> late_ms;
  switcher::SwitcherArgs a;
  a.events = tx;
  a.shared = std::make_shared<SwitcherShared>();
  a.fps_num = 60;
  a.fps_den = 1;
  a.on_tick = [&](const switcher::Tick& t) {
    std::lock_guard lk(mu);
    late_ms.push_back(ms(t.woke - t.deadline));
    return switcher::TickReport{};
  };
  auto thread = switcher::start_switcher(std::move(a));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  thread->signal();
  thread->join(sys::realClock().now() + std::chrono::seconds(5));
  std::lock_guard lk(mu);
  if (late_ms.empty()) return;
  auto sorted = late_ms;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  size_t over_half = 0;
  for (double l : sorted) {
    sum += l;
    if (l > 1000.0 / 120) ++over_half;
  }
  std::printf("clock at 60/1 for %d s: %zu ticks, wake-up after deadline mean %.3f ms, p99 %.3f ms, worst %.3f ms, late %zu\n",
              seconds, sorted.size(), sum / sorted.size(), sorted[sorted.size() * 99 / 100], sorted.back(), over_half);
}

}  // namespace

int main(int argc, char** argv) {
  int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  bench_composing(ticks, 0);
  bench_composing(ticks, 2000);
  bench_clock(seconds);
  return 0;
}
