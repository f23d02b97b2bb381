// What a graphic on air that does not change costs the engine, beside nothing on air, in one run.
//
// The switcher's tick as the engine runs it with a recording on: a 1920x1080 Program and Preview from two
// NV12 sources that each bring a new picture every tick, Program composed into NV12 for the encoders,
// the monitor ring drawn at its own pace (Program and Preview at 1280x720, at most every 27.3 ms), the
// clock a fake one moved by one 30 fps period a tick. The graphics overlay is on and holds, taken once
// from a shared texture as the renderer hands it over and repeated after:
//   nothing   a page with nothing on it (every byte 0)
//   lower     a still lower third: a plate with a soft edge and text over a fifth of the picture, a logo
//   title     a full-screen title: a translucent backdrop over the whole picture and a block of text
// Each round runs the three one after the other (a warm-up, then the measured ticks), and rounds repeat,
// so load that moves during the run moves every case alike. The engine's cost is its processor time per
// tick (every worker of the device) at 30 ticks a second, in per cent of one core; the median of the
// rounds is printed with the spread, and each graphic's cost over nothing.
//
//   tavonel-bench-still-graphics [ticks] [rounds] [case]    (defaults 120 and 5; a case's first word, as
//                                                           "lower", runs that one alone, for a profiler)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench_cpu.h"
#include "compositor/compositor.h"
#include "core/sections.h"
#include "raster/gpu_lock.h"
#include "switcher/composer.h"
#include "sys/texture.h"

namespace {

using namespace engine;
constexpr uint32_t kW = 1920, kH = 1080;
constexpr auto kPeriod = std::chrono::nanoseconds(33'333'333);

// Premultiplied RGBA, as the renderer's pages are.
void put(std::vector<uint8_t>& px, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = &px[(size_t(y) * kW + x) * 4];
  p[0] = uint8_t(r * a / 255), p[1] = uint8_t(g * a / 255), p[2] = uint8_t(b * a / 255), p[3] = a;
}

// Glyph-like strokes: short bars of a few pixels with gaps, the texture text gives a blend.
bool ink(uint32_t x, uint32_t y) { return (x / 3 + y / 5) % 4 == 0 && (x / 11) % 5 != 4; }

std::vector<uint8_t> lower_third() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4, 0);
  for (uint32_t y = 800; y < 980; ++y)
    for (uint32_t x = 110; x < 1510; ++x) {
      // The plate's edges fade over 24 pixels.
      const uint32_t edge = std::min({x - 110, 1509 - x, y - 800, 979 - y});
      const uint8_t a = uint8_t(std::min<uint32_t>(230, edge * 230 / 24));
      put(px, x, y, 16, 40, 120, a);
      if (y >= 830 && y < 950 && x >= 160 && x < 1300 && ink(x, y)) put(px, x, y, 250, 250, 250, 255);
    }
  for (uint32_t y = 60; y < 190; ++y)  // a logo in the corner
    for (uint32_t x = 1690; x < 1860; ++x) put(px, x, y, 20, 184, 166, uint8_t(230 * ((x + y) % 7 != 0)));
  return px;
}

std::vector<uint8_t> full_title() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4, 0);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      put(px, x, y, 10, 10, 30, uint8_t(120 + (y * 60) / kH));
      if (y >= 300 && y < 780 && x >= 200 && x < 1720 && ink(x, y)) put(px, x, y, 255, 240, 200, 255);
    }
  return px;
}

struct Case {
  const char* name;
  std::vector<uint8_t> pixels;
  std::vector<double> pct;  // per round
  double encode_s = 0, ticks = 0;  // processor time of Program's NV12 frames, and the ticks measured
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  auto slot = std::make_shared<compositor::CompositorSlot>();
  auto outcome = compositor::compositor_thread(kW, kH, slot, stderr);
  if (outcome.error) {
    std::printf("no compositor: %s\n", outcome.error->c_str());
    return 1;
  }
  auto device = slot->compositor->backend().device;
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
  sys::FakeClock clock;
  auto previews = std::make_shared<PreviewsHolder>();
  auto section = create_previews_section("tvn-bench-still-" + std::to_string(getpid()), 480, 270);
  if (section) previews->section = *section;
  auto [tx, rx] = sys::makeChannel<Event>();
  switcher::ComposerEnv env;
  env.compositor = slot;
  env.sources = table;
  env.previews = previews;
  env.shared = std::make_shared<SwitcherShared>();
  env.settings = std::make_shared<sources::SourceSettings>();
  env.events = tx;
  env.width = kW, env.height = kH;
  env.monitor_period_ms = 66;
  env.clock = &clock;
  auto shared = env.shared;
  shared->monitor_textures_wanted = true;  // the main program's window takes the monitor ring
  switcher::Composer composer(std::move(env));

  std::vector<Case> cases;
  cases.push_back({"nothing on air", std::vector<uint8_t>(size_t(kW) * kH * 4, 0), {}});
  cases.push_back({"still lower third", lower_third(), {}});
  cases.push_back({"full-screen title", full_title(), {}});
  if (!only.empty())
    cases.erase(std::remove_if(cases.begin(), cases.end(), [&](const Case& c) { return std::string(c.name).find(only) != 0 && std::string(c.name).find(" " + only) == std::string::npos; }),
                cases.end());
  if (cases.empty()) {
    std::printf("no case \"%s\": nothing, lower or title\n", only.c_str());
    return 2;
  }

  std::vector<uint8_t> nv12;
  switcher::Tick t;
  t.state.program = "a";
  t.state.preview = "b";
  t.state.overlay = true;
  t.period = kPeriod;
  double encode_s = 0;
  auto one_tick = [&] {
    for (auto& p : pics) {
      std::lock_guard lk(p->mu);
      ++p->count;
    }
    clock.advance(kPeriod);
    ++t.k;
    t.deadline = t.woke = clock.now();
    composer.tick(t);
    {
      const double e0 = bench::cpuSeconds();
      std::lock_guard lk(slot->mu);
      ENGINE_GPU_GUARD();
      slot->compositor->render_nv12_frame(composer.program_parts(), nv12, false);
      encode_s += bench::cpuSeconds() - e0;
    }
    // The main program shows each announced monitor picture and gives it back by the next tick.
    while (rx.tryRecv()) {
    }
    std::lock_guard lk(slot->mu);
    ENGINE_GPU_GUARD();
    for (uint64_t i = 0; i < compositor::MonitorRing::kCount; ++i) slot->compositor->release_monitor(i);
  };
  for (int round = 0; round < rounds; ++round)
    for (Case& c : cases) {
      raster::TextureDesc d;
      d.width = kW, d.height = kH, d.format = raster::Format::RGBA8, d.shared = true;
      auto tex = device->create_texture(d);
      if (!tex) {
        std::printf("shared texture: %s\n", tex.error.c_str());
        return 1;
      }
      std::memcpy((*tex)->data, c.pixels.data(), c.pixels.size());
      const uint64_t id = (*tex)->shared->id();
      if (!sys::holdSharedHandle(id)) return 1;
      {
        std::lock_guard lk(shared->overlay_mu);
        shared->overlay_handles.push_back(id);
      }
      for (int i = 0; i < 15; ++i) one_tick();  // the picture taken, the caches and the pool warm
      const double c0 = bench::cpuSeconds();
      encode_s = 0;
      for (int i = 0; i < ticks; ++i) one_tick();
      const double per_tick = (bench::cpuSeconds() - c0) / ticks;
      c.pct.push_back(per_tick * 30 * 100);
      c.encode_s += encode_s, c.ticks += ticks;
    }
  std::printf("engine tick at 1080p30 (two new 1080p pictures a tick, Program to NV12, monitors), %d ticks x %d rounds, "
              "load %.1f, %u workers:\n",
              ticks, rounds, bench::loadAverage(), unsigned(device->pool().threads()));
  const double none = median(cases[0].pct);
  const bool beside = std::string(cases[0].name) == "nothing on air";
  for (const Case& c : cases) {
    const double m = median(c.pct);
    const auto [lo, hi] = std::minmax_element(c.pct.begin(), c.pct.end());
    std::printf("  %-18s %6.1f %% of a core (rounds %.1f to %.1f)", c.name, m, *lo, *hi);
    if (beside && &c != &cases[0]) std::printf(", %+.1f %% over nothing on air", m - none);
    std::printf("; of it Program's NV12 frames %.1f %%", c.encode_s / c.ticks * 30 * 100);
    std::printf("\n");
  }
  return 0;
}
