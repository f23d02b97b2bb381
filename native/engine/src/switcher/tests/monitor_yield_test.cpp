// Program's monitor gives way to Program's own pictures: drawn on every drawing tick while the ticks keep
// their time, left out on pressed ticks (late, or after a tick whose work took most of its period) and on
// ticks whose outputs left no room before the next deadline, but for a few pictures a second, and not
// drawn for a main program that has not taken up the pictures it holds; through the real software
// compositor and the monitor ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "compositor/compositor.h"
#include "core/sections.h"
#include "raster/gpu_lock.h"
#include "switcher/composer.h"

namespace engine::switcher {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kW = 64, kH = 36;
constexpr sys::Nanos kPeriod{33'333'333};

struct MonitorRig {
  sys::FakeClock clock;
  std::shared_ptr<compositor::CompositorSlot> slot = std::make_shared<compositor::CompositorSlot>();
  std::shared_ptr<SourceTable> table = std::make_shared<SourceTable>();
  std::shared_ptr<SwitcherShared> shared = std::make_shared<SwitcherShared>();
  sys::Receiver<Event> rx;
  std::unique_ptr<Composer> composer;
  uint64_t k = 0;
  std::vector<uint64_t> held;

  // False when there is no compositor or previews section on this machine.
  bool start() {
    if (compositor::compositor_thread(kW, kH, slot, stderr).error) return false;
    SourceEntry& e = table->entries["a"];
    e.layer = 1;
    e.source.picture = std::make_shared<sources::SourcePicture>();
    e.source.off_air = std::make_shared<std::atomic<bool>>(false);
    e.source.picture->width = kW, e.source.picture->height = kH;
    e.source.picture->bytes.assign(size_t(kW) * kH * 3 / 2, 90);
    auto previews = std::make_shared<PreviewsHolder>();
    auto section = create_previews_section("tvn-test-monitor-yield-" + std::to_string(getpid()), 32, 18);
    if (!section) return false;
    previews->section = *section;
    auto [tx, r] = sys::makeChannel<Event>();
    rx = std::move(r);
    ComposerEnv env;
    env.compositor = slot;
    env.sources = table;
    env.previews = previews;
    env.shared = shared;
    env.settings = std::make_shared<sources::SourceSettings>();
    env.events = tx;
    env.width = kW, env.height = kH;
    env.monitor_period_ms = 66;
    env.clock = &clock;
    shared->monitor_textures_wanted = true;
    composer = std::make_unique<Composer>(std::move(env));
    return true;
  }
  // One tick with a new picture, whose outputs took `spent` before its monitors; the Program monitor
  // pictures it announced, each given back at once as the main program does, or (give_back false) held
  // as by a window that draws no frames meanwhile.
  int tick(bool late, sys::Nanos last_work, bool give_back = true, sys::Nanos spent = sys::Nanos(0)) {
    if (give_back) {
      std::lock_guard lk(slot->mu);
      ENGINE_GPU_GUARD();
      for (uint64_t i : held) slot->compositor->release_monitor(i);
      held.clear();
    }
    {
      auto& p = *table->entries["a"].source.picture;
      std::lock_guard lk(p.mu);
      ++p.count;
    }
    clock.advance(kPeriod);
    Tick t;
    t.k = ++k;
    t.deadline = t.woke = clock.now();
    t.late = late;
    t.period = kPeriod;
    t.last_work = last_work;
    t.state.program = "a";
    composer->tick(t);
    clock.advance(spent);
    composer->monitors(t);
    int program = 0;
    while (auto ev = rx.tryRecv()) {
      if (ev->line.rfind("{\"event\":\"monitor_frame\"", 0) != 0) continue;
      auto j = nlohmann::json::parse(ev->line);
      program += j["which"] == "program";
      if (!give_back) {
        held.push_back(j["index"].get<uint64_t>());
        continue;
      }
      std::lock_guard lk(slot->mu);
      ENGINE_GPU_GUARD();
      slot->compositor->release_monitor(j["index"].get<uint64_t>());
    }
    return program;
  }
};

TEST(MonitorYield, ProgramsMonitorGivesWayOnPressedTicks) {
  MonitorRig rig;
  if (!rig.start()) GTEST_SKIP() << "no software compositor or previews section";
  // The ring is made at the first monitor period; a picture drawn on a tick is announced on the next.
  for (int i = 0; i < 4; ++i) rig.tick(false, 5ms);
  struct Case {
    const char* name;
    bool late;
    sys::Nanos last_work;
    bool give_back;
    sys::Nanos spent;
    int least, most;  // Program monitor pictures in 30 ticks
  };
  const Case cases[] = {
      {"on time", false, 5ms, true, 0ms, 28, 31},
      {"late", true, 5ms, true, 0ms, 4, 6},  // one at least every 200 ms
      {"the last tick's work took most of it", false, 30ms, true, 0ms, 4, 6},
      {"on time again", false, 5ms, true, 0ms, 28, 31},
      // A window that takes up no picture for a second is drawn for no more than it may hold.
      {"none given back", false, 5ms, false, 0ms, 2, 3},
      {"given back again", false, 5ms, true, 0ms, 28, 31},
      // 30 ticks of 64 ms: only the one owed every 200 ms.
      {"the outputs left no room", false, 5ms, true, 31ms, 6, 9},
      {"room again", false, 5ms, true, 0ms, 28, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pictures = 0;
    for (int i = 0; i < 30; ++i) pictures += rig.tick(c.late, c.last_work, c.give_back, c.spent);
    EXPECT_GE(pictures, c.least);
    EXPECT_LE(pictures, c.most);
  }
}

}  // namespace
}  // namespace engine::switcher
