// Engine CPU for the pictures the interface shows, beside ffmpeg doing the same scaling.
//
// The engine side runs in this process on the engine's software device, in real time for a few seconds:
//   previews  the previews thread with 8 sources of 1920x1080 NV12 pictures, each a new picture every
//             tick, at 15 pictures a second into 480x270 cells (memory path, then the thumbnail grid)
//   monitors  Program and Preview (a 1920x1080 source each) drawn into the shared monitor ring at
//             1280x720, 30 times a second, each texture given back at once
// Reported as CPU time per second of wall time (100% = one core), with the Program composition the
// switcher does anyway left out: its tick puts every source's new picture into the source's layer, so
// the previews find it there (the first figure is without a switcher, where the previews put it there). The peer is one ffmpeg run scaling 8 1920x1080 NV12 streams to 480x270
// RGBA at 15 frames a second and 2 to 1280x720 RGBA at 30, measured as its CPU time per second of
// pictures (generated flat pictures, so decoding costs nothing on either side).
//
// Each round measures ours and then ffmpeg's, so load that comes and goes weighs on both; the rounds'
// medians and spreads follow, with the load average at each round's start (pin it with taskset).
//
//   tavonel-bench-pictures [seconds [rounds]]    (default 5 seconds, 3 rounds)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu.h"
#include "compositor/compositor.h"
#include "core/sections.h"
#include "previews/previews.h"
#include "raster/gpu_lock.h"
#include "sys/process.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;
constexpr uint32_t kW = 1920, kH = 1080;
constexpr int kSources = 8;
// Left out of each figure: making the grid or the ring and the first touch of their memory.
constexpr auto kWarmUp = std::chrono::milliseconds(500);

struct Bench {
  std::shared_ptr<compositor::CompositorSlot> slot = std::make_shared<compositor::CompositorSlot>();
  std::shared_ptr<SourceTable> table = std::make_shared<SourceTable>();

  bool setup() {
    auto outcome = compositor::compositor_thread(kW, kH, slot, stderr);
    if (outcome.error) {
      std::printf("no compositor: %s\n", outcome.error->c_str());
      return false;
    }
    for (int i = 0; i < kSources; ++i) {
      SourceEntry& e = table->entries["s" + std::to_string(i)];
      e.layer = 1 + i;
      e.slot = i;
      e.source.picture = std::make_shared<sources::SourcePicture>();
      auto& p = *e.source.picture;
      p.width = kW, p.height = kH;
      p.bytes.resize(size_t(kW) * kH * 3 / 2);
      for (size_t k = 0; k < p.bytes.size(); ++k) p.bytes[k] = static_cast<uint8_t>(16 + (k * 7 + i * 50) % 220);
      p.count = 1;
    }
    return true;
  }

  // Every source brings a new picture `rate` times a second while `run` is up. With `switcher`, each
  // picture counts as put into its layer by the switcher's tick (whose cost is Program composition's).
  std::thread feeder(std::atomic<bool>& run, int rate, bool switcher) {
    return std::thread([this, &run, rate, switcher] {
      auto next = Clock::now();
      while (run.load()) {
        {
          std::lock_guard lk(table->mu);
          for (auto& [id, e] : table->entries) {
            std::lock_guard pk(e.source.picture->mu);
            ++e.source.picture->count;
            if (switcher) e.last_layer_picture = e.source.picture->count;
          }
        }
        next += std::chrono::milliseconds(1000 / rate);
        std::this_thread::sleep_until(next);
      }
    });
  }

  // CPU share of one core of the previews thread over `seconds`, on the memory path or the grid.
  double previews(double seconds, bool grid, bool switcher) {
    auto section = create_previews_section("tvn-bench-pv-" + std::to_string(getpid()) + (grid ? "g" : "m") + (switcher ? "s" : ""), 480, 270);
    if (!section) {
      std::printf("no previews section: %s\n", section.error.c_str());
      return -1;
    }
    auto shared = std::make_shared<PreviewsShared>();
    shared->thumb_textures_wanted.store(grid);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = sys::makeChannel<Event>();
    std::atomic<bool> feeding{true};
    // The grid's textures are given back as soon as they are announced, as the main program does.
    std::thread releaser([&, rx = std::move(rx)]() mutable {
      while (auto ev = rx.recv()) {
        auto at = ev->line.find("\"thumb_frame\",\"index\":");
        if (at == std::string::npos) continue;
        uint64_t index = ev->line[at + 22] - '0';
        std::lock_guard lk(slot->mu);
        ENGINE_GPU_GUARD();
        slot->compositor->release_thumb(index);
      }
    });
    std::thread feed = feeder(feeding, 15, switcher);
    std::thread thread([&, tx = std::move(tx)]() mutable {
      previews::run({.events = std::move(tx), .section = *section, .sources = table, .compositor = slot,
                     .stop = stop, .fps = 15, .shared = shared});
    });
    std::this_thread::sleep_for(kWarmUp);
    double c0 = bench::cpuSeconds();
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = bench::cpuSeconds() - c0;
    double wall = std::chrono::duration<double>(Clock::now() - w0).count();
    stop->store(true);
    thread.join();
    feeding.store(false);
    feed.join();
    releaser.join();
    return cpu / wall;
  }

  // CPU share of one core of Program and Preview monitors at 30 a second over `seconds`.
  double monitors(double seconds) {
    std::vector<uint64_t> handles;
    {
      std::lock_guard lk(slot->mu);
      ENGINE_GPU_GUARD();
      auto& c = *slot->compositor;
      if (auto e = c.make_ring(handles)) {
        std::printf("no monitor ring: %s\n", e->c_str());
        return -1;
      }
      // Program's and Preview's sources in their layers, as the switcher's tick leaves them.
      for (int i = 0; i < 2; ++i) {
        auto& p = *table->entries["s" + std::to_string(i)].source.picture;
        compositor::LayerPicture lp{p.bytes.data(), p.bytes.size(), nullptr, p.width, p.height, false};
        c.set_layer_video(1 + i, lp);
      }
    }
    compositor::DrawPart program, preview;
    program.slot = 1, preview.slot = 2;
    auto start = Clock::now(), next = start, w0 = start + kWarmUp;
    double c0 = -1;
    while (Clock::now() - w0 < std::chrono::duration<double>(seconds)) {
      if (c0 < 0 && Clock::now() >= w0) c0 = bench::cpuSeconds(), w0 = Clock::now();
      std::lock_guard lk(slot->mu);
      ENGINE_GPU_GUARD();
      auto& c = *slot->compositor;
      for (const auto* part : {&program, &preview}) {
        if (auto i = c.render_to_monitor_slot({*part})) {
          c.insert_fence();
          c.release_monitor(*i);
        }
      }
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
    }
    double cpu = bench::cpuSeconds() - c0;
    return cpu / std::chrono::duration<double>(Clock::now() - w0).count();
  }
};

// ffmpeg's CPU seconds per second of pictures for the same scaling, or a negative number.
double ffmpeg_peer(double seconds) {
  std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) return -1;
  std::string graph = "color=c=gray:s=1920x1080:r=15,format=nv12,split=8";
  for (int i = 0; i < 8; ++i) graph += "[p" + std::to_string(i) + "]";
  graph += ";color=c=gray:s=1920x1080:r=30,format=nv12,split=2[m0][m1]";
  std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1",
                                "-filter_complex"};
  for (int i = 0; i < 8; ++i)
    graph += ";[p" + std::to_string(i) + "]scale=480:270:flags=bilinear,format=rgba[o" + std::to_string(i) + "]";
  for (int i = 0; i < 2; ++i)
    graph += ";[m" + std::to_string(i) + "]scale=1280:720:flags=bilinear,format=rgba[n" + std::to_string(i) + "]";
  argv.push_back(graph);
  for (int i = 0; i < 8; ++i) argv.insert(argv.end(), {"-map", "[o" + std::to_string(i) + "]", "-t", std::to_string(seconds), "-f", "null", "-"});
  for (int i = 0; i < 2; ++i) argv.insert(argv.end(), {"-map", "[n" + std::to_string(i) + "]", "-t", std::to_string(seconds), "-f", "null", "-"});
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  auto child = sys::spawn(argv, {});
  if (!child) return -1;
  (*child)->waitFor(std::chrono::seconds(600));
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
  return cpu / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  if (seconds <= 0) seconds = 5;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rounds <= 0) rounds = 3;
  Bench b;
  if (!b.setup()) return 1;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int allowed = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : -1;
  std::printf("pictures for the interface, %d sources of 1920x1080 (CPU per second of pictures, 100%% = one core), "
              "%d rounds of %.0f s on %d cores, ours then ffmpeg's in each\n",
              kSources, rounds, seconds, allowed);
  std::printf("  round  load  previews alone  memory  grid  monitors  total (grid+monitors)  ffmpeg  total/ffmpeg\n");
  std::vector<double> totals, peers, ratios;
  for (int r = 0; r < rounds; ++r) {
    const double load = bench::loadAverage();
    const double alone = b.previews(seconds, false, false);
    const double memory = b.previews(seconds, false, true);
    const double grid = b.previews(seconds, true, true);
    const double monitors = b.monitors(seconds);
    const double peer = ffmpeg_peer(seconds);
    const double total = grid + monitors;
    totals.push_back(total * 100);
    if (peer > 0) peers.push_back(peer * 100), ratios.push_back(total / peer);
    std::printf("  %5d %5.1f  %13.1f%% %6.1f%% %4.1f%% %8.1f%% %20.1f%%", r + 1, load, alone * 100, memory * 100,
                grid * 100, monitors * 100, total * 100);
    if (peer > 0) std::printf(" %6.1f%% %12.2f\n", peer * 100, total / peer);
    else std::printf("  ffmpeg not installed\n");
  }
  const bench::Spread t = bench::spread(totals);
  std::printf("engine total (grid + monitors): median %.1f%% (%.1f to %.1f), target under 15%%: %s\n", t.median, t.low,
              t.high, t.median < 15 ? "met" : "MISSED");
  if (!peers.empty()) {
    const bench::Spread f = bench::spread(peers), q = bench::spread(ratios);
    std::printf("ffmpeg scaling the same pictures (one thread): median %.1f%% (%.1f to %.1f); ours over ffmpeg's in "
                "the same round: median %.2f (%.2f to %.2f)\n",
                f.median, f.low, f.high, q.median, q.low, q.high);
  }
  return 0;
}
