// How fast tavonel-gfx turns one 1080p view with an animated lower third into shared textures, beside the
// browser's own screencast of the same page, both measured on the same cores: for each number of cores
// asked, several rounds of the two one after the other (which goes first alternates, so load that moves
// during the run falls on both), each round's figures, then the medians and the spreads of the rounds.
//
//   tavonel-bench-gfx [--seconds N] [--cores LIST] [--rounds N] [--resting | --still]
//
// --cores: how many of the cores this run was given to hold everything to, one figure or a list ("1,2",
// the default); --rounds: rounds per number of cores (3); --seconds: measured seconds of each side (10).
// --resting: the preview view draws the same moving lower third but is told it is not shown, so it rests
// at one picture a second; what that costs the cores shows beside the program view's rate.
// --still: the lower third stands still once drawn, in every view and in the browser's own run: what the
// renderer and its browser cost then, beside what the browser alone costs for the same still page.
//
// The page stamps every picture it draws with the wall clock (low 24 bits of the milliseconds as the
// colour of an 8 x 8 block at the top left), so each texture tells how old its picture is when it can be
// read: the frame-to-texture latency. The browser's own run reads the same stamp from each PNG as it
// arrives, so the part of that latency spent before a picture reaches us shows beside it.
//
// The renderer takes the view rate (30) and no more, so where the browser alone makes more its figure is
// the view rate: "of the browser's" compares ours with the smaller of the two.
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu.h"
#include "browser_session.h"
#include "gfx/browser.h"
#include "gfx/devtools.h"
#include "sys/base64.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/texture.h"

using namespace std::chrono;
using nlohmann::json;

namespace {

const char* kPage = R"(<!doctype html><html><head><style>
html,body{margin:0;background:transparent;overflow:hidden}
#lt{position:absolute;left:96px;bottom:96px;width:760px;padding:20px 32px;background:rgba(12,15,20,.86);
border-left:12px solid #14b8a6;color:#fff;font:700 48px sans-serif;animation:slide 2s ease-in-out infinite alternate}
#lt small{display:block;font:500 30px sans-serif;opacity:.85}
@keyframes slide{from{transform:translateX(-40px);opacity:.6}to{transform:translateX(40px);opacity:1}}
#stamp{position:absolute;left:0;top:0;width:8px;height:8px}
</style></head><body><div id="lt">Ada Lovelace<small>Analyst of the engine</small></div><canvas id="stamp" width="8" height="8"></canvas>
<script>
const busy = new URLSearchParams(location.search).get('view');
const moving = ['program'/*MOVING*/];
const c = document.getElementById('stamp').getContext('2d');
function draw(){ const t = Date.now() & 0xffffff;
  c.fillStyle = 'rgb(' + ((t>>16)&255) + ',' + ((t>>8)&255) + ',' + (t&255) + ')'; c.fillRect(0,0,8,8);
  requestAnimationFrame(draw); }
if (busy === null || moving.includes(busy)) draw(); else document.getElementById('lt').style.animation = 'none';
console.log('tavonel:ready');
</script></body></html>)";

int64_t wallStamp() {
  return std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() & 0xffffff;
}
int64_t ageOf(int64_t stamp) { return (wallStamp() - stamp + 0x1000000) % 0x1000000; }

// The stamp of a PNG frame from its first five rows only (the rest is never unpacked), so the browser's
// own run learns how old its pictures are at arrival for next to nothing; -1 when it cannot be read.
int64_t pngStamp(const std::string& png) {
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!p) return -1;
  png_infop info = png_create_info_struct(p);
  struct Reader {
    const std::string* png;
    size_t at;
  } r{&png, 0};
  volatile int64_t stamp = -1;
  std::vector<uint8_t> row;
  if (setjmp(png_jmpbuf(p)) == 0) {
    png_set_read_fn(p, &r, [](png_structp p, png_bytep out, size_t n) {
      auto* r = static_cast<Reader*>(png_get_io_ptr(p));
      if (r->at + n > r->png->size()) png_error(p, "short");
      std::memcpy(out, r->png->data() + r->at, n);
      r->at += n;
    });
    png_read_info(p, info);
    png_set_expand(p);
    png_set_strip_16(p);
    png_read_update_info(p, info);
    row.resize(png_get_rowbytes(p, info));
    size_t channels = png_get_channels(p, info);
    for (int y = 0; y < 5; ++y) png_read_row(p, row.data(), nullptr);
    const uint8_t* px = row.data() + 4 * channels;
    if (channels >= 3) stamp = (int64_t(px[0]) << 16) | (int64_t(px[1]) << 8) | px[2];
  }
  png_destroy_read_struct(&p, &info, nullptr);
  return stamp;
}

struct Peer {
  double rate = -1;
  double cpu = 0;  // cores the browser's processes used
  std::vector<double> latency;  // frame to arrival, ms
  std::vector<double> intervals;  // between arrivals, ms
};

// The browser alone: its screencast of the page, every frame acknowledged and thrown away after its stamp
// is read; the CPU seconds of the browser's processes over the measured time.
Peer browserScreencast(const std::string& pageFile, const std::string& profile, double seconds) {
  Peer peer;
  bench::BenchBrowser browser(profile);
  if (!browser.error.empty()) {
    std::fprintf(stderr, "browser: %s\n", browser.error.c_str());
    return peer;
  }
  gfx::DevTools& dev = browser.dev();
  auto await = [&](int id) {
    for (auto end = steady_clock::now() + std::chrono::seconds(30); steady_clock::now() < end;) {
      for (auto& m : browser.take())
        if (m.value("id", 0) == id) return m;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return json();
  };
  json t = await(dev.send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}));
  std::string target = t["result"].value("targetId", "");
  json a = await(dev.send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}));
  std::string s = a["result"].value("sessionId", "");
  dev.send("Page.enable", json::object(), s);
  dev.send("Emulation.setDeviceMetricsOverride", {{"width", 1920}, {"height", 1080}, {"deviceScaleFactor", 1}, {"mobile", false}}, s);
  dev.send("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}}, s);
  await(dev.send("Page.navigate", {{"url", "file://" + pageFile}}, s));
  std::this_thread::sleep_for(milliseconds(500));
  dev.send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}, {"maxWidth", 1920}, {"maxHeight", 1080}}, s);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up
  size_t frames = 0;
  steady_clock::time_point last{};
  const std::vector<int> pids = bench::processesUsing(profile, browser.pid());
  const double cpuStart = bench::processesCpuSeconds(pids);
  auto start = steady_clock::now();
  auto end = start + duration_cast<steady_clock::duration>(duration<double>(seconds));
  while (steady_clock::now() < end) {
    for (auto& m : browser.take())
      if (m.value("method", "") == "Page.screencastFrame") {
        dev.send("Page.screencastFrameAck", {{"sessionId", m["params"].value("sessionId", 0)}}, s);
        if (steady_clock::now() >= start) {
          ++frames;
          int64_t stamp = pngStamp(sys::base64DecodeToString(m["params"].value("data", "")));
          if (stamp >= 0) peer.latency.push_back(double(ageOf(stamp)));
          const auto at = steady_clock::now();
          if (last != steady_clock::time_point{}) peer.intervals.push_back(duration<double, std::milli>(at - last).count());
          last = at;
        }
      }
    std::this_thread::sleep_for(milliseconds(2));
  }
  const double wall = duration<double>(steady_clock::now() - start).count();
  peer.rate = frames / wall;
  peer.cpu = (bench::processesCpuSeconds(pids) - cpuStart) / wall;
  return peer;
}


struct Ours {
  double rate = -1;
  double cpu = 0, ownCpu = 0;  // cores: the renderer and its browser, the renderer alone
  double resting = 0;          // pictures a second of the resting preview view
  std::vector<double> latency;  // frame to texture, ms
  std::vector<double> intervals;  // between textures, ms
};

// The renderer at the show's size and rate on the page, talking over its pipes; empty when it cannot start.
std::unique_ptr<sys::Child> startRenderer(const std::string& page, const std::string& profile) {
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  auto child = sys::spawn({sys::exeFolder() + "/tavonel-gfx", "--page=" + page, "--width=1920", "--height=1080",
                           "--fps=30", "--cache=" + profile},
                          o);
  if (!child) {
    std::fprintf(stderr, "tavonel-gfx: %s\n", child.error.c_str());
    return nullptr;
  }
  return std::move(*child);
}

// The renderer with all its views on the page, the program view's pictures opened as a receiver would.
Ours rendererRun(const std::string& page, const std::string& profile, double seconds, bool resting) {
  Ours ours;
  auto child = startRenderer(page, profile);
  if (!child) return ours;
  sys::LineReader in(child->stdoutFd());
  std::string line;
  auto ready = steady_clock::now() + std::chrono::seconds(120);
  int readyViews = 0;
  while (readyViews < 9 && steady_clock::now() < ready && in.next(line) == sys::LineReader::Status::Line) {
    auto j = json::parse(line, nullptr, false);
    if (j.value("event", "") == "ready") ++readyViews;
    if (j.value("event", "") == "frame") sys::returnSharedHandle(std::strtoull(j.value("handle", "0").c_str(), nullptr, 10));
  }
  if (resting) {
    std::string rest = "{\"cmd\":\"visible\",\"view\":\"preview\",\"on\":false}\n";
    (void)sys::writeAll(child->stdinFd(), rest.data(), rest.size());
  }
  size_t frames = 0, restingFrames = 0;
  steady_clock::time_point last{};
  auto warm = steady_clock::now() + std::chrono::seconds(2);
  steady_clock::time_point start{}, end{};
  double cpuStart = 0, ownCpuStart = 0;
  std::vector<int> pids;
  while (in.next(line) == sys::LineReader::Status::Line) {
    auto now = steady_clock::now();
    auto j = json::parse(line, nullptr, false);
    if (j.value("event", "") != "frame") continue;
    uint64_t id = std::strtoull(j.value("handle", "0").c_str(), nullptr, 10);
    if (j.value("view", "") != "program" || now < warm) {
      if (start != steady_clock::time_point{} && j.value("view", "") == "preview") ++restingFrames;
      sys::returnSharedHandle(id);
      continue;
    }
    if (start == steady_clock::time_point{}) {
      start = now;
      end = start + duration_cast<steady_clock::duration>(duration<double>(seconds));
      pids = bench::processesUsing(profile, child->pid());
      cpuStart = bench::processesCpuSeconds(pids);
      ownCpuStart = bench::processesCpuSeconds({pids.front()});
    }
    auto t = sys::openSharedTexture(id);
    if (t) {
      const uint8_t* p = (*t)->data() + ((*t)->info().rowPitch * 4 + 4 * 4);
      int64_t stamp = (int64_t(p[0]) << 16) | (int64_t(p[1]) << 8) | p[2];
      ours.latency.push_back(double(ageOf(stamp)));
      if (frames > 0) ours.intervals.push_back(duration<double, std::milli>(now - last).count());
      last = now;
      ++frames;
    }
    if (now >= end) break;
  }
  const double wall = duration<double>(steady_clock::now() - start).count();
  if (start != steady_clock::time_point{} && wall > 0) {
    ours.rate = frames / wall;
    ours.cpu = (bench::processesCpuSeconds(pids) - cpuStart) / wall;
    ours.ownCpu = (bench::processesCpuSeconds({pids.front()}) - ownCpuStart) / wall;
    ours.resting = restingFrames / wall;
  }
  std::string q = "{\"cmd\":\"quit\"}\n";
  (void)sys::writeAll(child->stdinFd(), q.data(), q.size());
  if (!child->waitFor(std::chrono::seconds(10))) child->kill();
  return ours;
}

// The renderer with the still page in every view: once the program view's first picture has come, and two
// seconds more, the cores its processes take over the measured time; every picture is given back.
Ours stillRun(const std::string& page, const std::string& profile, double seconds) {
  Ours ours;
  auto child = startRenderer(page, profile);
  if (!child) return ours;
  std::mutex mu;
  std::condition_variable cv;
  int ready = 0;
  size_t programFrames = 0;
  std::thread reader([&] {
    sys::LineReader in(child->stdoutFd());
    std::string line;
    while (in.next(line) == sys::LineReader::Status::Line) {
      auto j = json::parse(line, nullptr, false);
      const std::string ev = j.value("event", "");
      if (ev == "frame") sys::returnSharedHandle(std::strtoull(j.value("handle", "0").c_str(), nullptr, 10));
      std::lock_guard lk(mu);
      if (ev == "ready") ++ready;
      if (ev == "frame" && j.value("view", "") == "program") ++programFrames;
      cv.notify_all();
    }
  });
  bool up = false;
  {
    std::unique_lock lk(mu);
    up = cv.wait_for(lk, std::chrono::seconds(120), [&] { return ready >= 9 && programFrames > 0; });
  }
  if (up) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::vector<int> pids = bench::processesUsing(profile, child->pid());
    const double cpuStart = bench::processesCpuSeconds(pids), ownStart = bench::processesCpuSeconds({pids.front()});
    size_t framesStart;
    {
      std::lock_guard lk(mu);
      framesStart = programFrames;
    }
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(duration<double>(seconds));
    const double wall = duration<double>(steady_clock::now() - start).count();
    ours.cpu = (bench::processesCpuSeconds(pids) - cpuStart) / wall;
    ours.ownCpu = (bench::processesCpuSeconds({pids.front()}) - ownStart) / wall;
    std::lock_guard lk(mu);
    ours.rate = double(programFrames - framesStart) / wall;
  }
  std::string q = "{\"cmd\":\"quit\"}\n";
  (void)sys::writeAll(child->stdinFd(), q.data(), q.size());
  if (!child->waitFor(std::chrono::seconds(10))) child->kill();
  reader.join();
  return ours;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(p * double(v.size() - 1))];
}
double median(const std::vector<double>& v) { return percentile(v, 0.5); }

constexpr double kViewRate = 30;

// Every thread of this process to these cores: children are started from a spawning thread of their own,
// whose cores they take.
void holdTo(const cpu_set_t& set) {
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (int tid = std::atoi(e->d_name); tid > 0) sched_setaffinity(tid, sizeof set, &set);
    closedir(d);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<int> coreCounts = {1, 2};
  int rounds = 3;
  bool resting = false, still = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--resting") {
      resting = true;
    } else if (a == "--still") {
      still = true;
    } else if (i + 1 >= argc) {
      break;
    } else if (a == "--seconds") {
      seconds = std::atof(argv[++i]);
    } else if (a == "--rounds") {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cores") {
      coreCounts.clear();
      for (const char* p = argv[++i]; *p;) {
        char* e = nullptr;
        long n = std::strtol(p, &e, 10);
        if (e == p) break;
        if (n > 0) coreCounts.push_back(int(n));
        p = *e == ',' ? e + 1 : e;
      }
    }
  }
  if (access(gfx::browserProgram().c_str(), X_OK) != 0) {
    std::printf("no browser at %s: nothing to measure\n", gfx::browserProgram().c_str());
    return 0;
  }
  // Everything a measurement starts shares the same cores: the first ones of those this run was given, so
  // a run placed on other cores (taskset) stays off the cores someone else is measuring on.
  cpu_set_t given;
  CPU_ZERO(&given);
  if (sched_getaffinity(0, sizeof given, &given) != 0) CPU_SET(0, &given);

  std::string tmpl = (std::filesystem::temp_directory_path() / "tvn-bench-gfx-XXXXXX").string();
  std::string dir = mkdtemp(tmpl.data());
  std::string page = dir + "/bench-page.html";
  std::string pageText = kPage;
  if (resting) pageText.replace(pageText.find("/*MOVING*/"), 10, ",'preview'");
  if (still) {
    const std::string moves = "if (busy === null || moving.includes(busy)) draw(); else ";
    pageText.replace(pageText.find(moves), moves.size(), "");
  }
  std::ofstream(page) << pageText;

  std::printf("one 1920x1080 view with an animated lower third, view rate %.0f, %d round%s of %.0f s a side\n", kViewRate,
              rounds, rounds == 1 ? "" : "s", seconds);
  int run = 0;
  for (int wanted : coreCounts) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
    for (int c = 0; c < CPU_SETSIZE && cores < wanted; ++c)
      if (CPU_ISSET(c, &given)) CPU_SET(c, &set), ++cores;
    holdTo(set);
    std::printf("\non %d core%s%s:\n", cores, cores == 1 ? "" : "s",
                cores < wanted ? " (fewer than asked: this run was given no more)" : "");
    std::vector<double> ratios, latencyGaps, oursRates, peerRates;
    for (int r = 0; r < rounds; ++r) {
      const double loadAtStart = bench::loadAverage();
      Peer peer;
      Ours ours;
      const std::string profiles = dir + "/round-" + std::to_string(++run);
      if (still) {
        peer = browserScreencast(page, profiles + "-browser", seconds);
        ours = stillRun(page, profiles + "-gfx", seconds);
        std::error_code ec;
        std::filesystem::remove_all(profiles + "-browser", ec);
        std::filesystem::remove_all(profiles + "-gfx", ec);
        std::printf("  round %d (load %.1f to %.1f)\n", r + 1, loadAtStart, bench::loadAverage());
        std::printf("    tavonel-gfx, still   CPU %.3f cores (renderer %.3f + browser %.3f), %.1f pictures/s\n", ours.cpu,
                    ours.ownCpu, ours.cpu - ours.ownCpu, ours.rate);
        std::printf("    browser's screencast CPU %.3f cores, %.1f pictures/s\n", peer.cpu, peer.rate);
        continue;
      }
      // Alternate which side goes first, so a load that rises or falls during the run falls on both.
      if (r % 2 == 0) {
        peer = browserScreencast(page, profiles + "-browser", seconds);
        ours = rendererRun(page, profiles + "-gfx", seconds, resting);
      } else {
        ours = rendererRun(page, profiles + "-gfx", seconds, resting);
        peer = browserScreencast(page, profiles + "-browser", seconds);
      }
      std::error_code ec;
      std::filesystem::remove_all(profiles + "-browser", ec);
      std::filesystem::remove_all(profiles + "-gfx", ec);
      const double bound = std::min(peer.rate, kViewRate);
      const double ratio = bound > 0 ? 100 * ours.rate / bound : 0;
      const double gap = median(ours.latency) - median(peer.latency);
      std::printf("  round %d (load %.1f to %.1f)\n", r + 1, loadAtStart, bench::loadAverage());
      std::printf("    tavonel-gfx          %5.1f frames/s, %3.0f%% of the browser's, CPU %.2f cores (renderer %.2f + browser %.2f)\n",
                  ours.rate, ratio, ours.cpu, ours.ownCpu, ours.cpu - ours.ownCpu);
      if (resting) std::printf("    resting preview view %5.1f frames/s (moving, not shown)\n", ours.resting);
      std::printf("    browser's screencast %5.1f frames/s, CPU %.2f cores (PNG frames acknowledged at once, only their stamp rows decoded)\n",
                  peer.rate, peer.cpu);
      std::printf("    frame-to-texture     median %3.0f ms, 95th percentile %3.0f ms, worst %3.0f ms (%zu frames)\n",
                  median(ours.latency), percentile(ours.latency, 0.95),
                  ours.latency.empty() ? 0.0 : *std::max_element(ours.latency.begin(), ours.latency.end()),
                  ours.latency.size());
      std::printf("    browser frame-to-PNG median %3.0f ms, 95th percentile %3.0f ms: ours %+.0f ms\n", median(peer.latency),
                  percentile(peer.latency, 0.95), gap);
      // How evenly the pictures come: a rate that gives way evenly keeps its 95th percentile near its median.
      std::printf("    between pictures     ours median %3.0f ms, 95th percentile %3.0f ms; the browser's %3.0f ms, %3.0f ms\n",
                  median(ours.intervals), percentile(ours.intervals, 0.95), median(peer.intervals),
                  percentile(peer.intervals, 0.95));
      ratios.push_back(ratio);
      latencyGaps.push_back(gap);
      oursRates.push_back(ours.rate);
      peerRates.push_back(peer.rate);
    }
    if (still) continue;
    auto spread = [](const std::vector<double>& v) {
      char b[64];
      std::snprintf(b, sizeof b, "%.0f to %.0f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
      return std::string(b);
    };
    auto spread1 = [](const std::vector<double>& v) {
      char b[64];
      std::snprintf(b, sizeof b, "%.1f to %.1f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
      return std::string(b);
    };
    std::printf("  %d core%s, median of %d: tavonel-gfx %.1f frames/s (%s), browser %.1f (%s); %.0f%% of the browser's (%s); "
                "latency %+.0f ms over the browser's (%s)\n",
                cores, cores == 1 ? "" : "s", rounds, median(oursRates), spread1(oursRates).c_str(), median(peerRates),
                spread1(peerRates).c_str(), median(ratios), spread(ratios).c_str(), median(latencyGaps),
                spread(latencyGaps).c_str());
    // Every picture the renderer hands out is one the browser made, so the browser's own rate on the same
    // cores bounds ours: below the view rate, the view rate cannot be held here whatever the renderer does.
    if (median(peerRates) < kViewRate)
      std::printf("  the browser alone makes %.1f frames/s here, below the view rate: the view rate cannot be held on "
                  "%d core%s\n",
                  median(peerRates), cores, cores == 1 ? "" : "s");
  }
  holdTo(given);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
