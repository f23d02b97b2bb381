// How fast tavonel-gfx turns one 1080p view with an animated lower third into shared textures, beside the
// browser's own screencast rate for the same page, both measured in this run on the same cores.
//
//   tavonel-bench-gfx [--seconds N] [--cores N] [--resting]
//
// --resting: the preview view draws the same moving lower third but is told it is not shown, so it rests
// at one picture a second; what that costs the cores shows beside the program view's rate.
//
// The page stamps every picture it draws with the wall clock (low 24 bits of the milliseconds as the
// colour of an 8 x 8 block at the top left), so each texture tells how old its picture is when it can be
// read: the frame-to-texture latency. The browser's own run reads the same stamp from each PNG as it
// arrives, so the part of that latency spent before a picture reaches us shows beside it.
#include <png.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        }
      }
    std::this_thread::sleep_for(milliseconds(2));
  }
  const double wall = duration<double>(steady_clock::now() - start).count();
  peer.rate = frames / wall;
  peer.cpu = (bench::processesCpuSeconds(pids) - cpuStart) / wall;
  return peer;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  int cores = 2;
  bool resting = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--resting") resting = true;
    else if (i + 1 >= argc) break;
    else if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[++i]);
    else if (std::string(argv[i]) == "--cores") cores = std::atoi(argv[++i]);
  }
  if (access(gfx::browserProgram().c_str(), X_OK) != 0) {
    std::printf("no browser at %s: nothing to measure\n", gfx::browserProgram().c_str());
    return 0;
  }
  // Everything this run starts shares the same cores: the first ones of those this run was given, so a
  // run placed on other cores (taskset) stays off the cores someone else is measuring on.
  cpu_set_t given, set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof given, &given) == 0) {
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
      if (CPU_ISSET(c, &given)) CPU_SET(c, &set), ++taken;
    sched_setaffinity(0, sizeof set, &set);
    cores = taken;  // a run given fewer cores than asked says how many it had
  }

  std::string tmpl = (std::filesystem::temp_directory_path() / "tvn-bench-gfx-XXXXXX").string();
  std::string dir = mkdtemp(tmpl.data());
  std::string page = dir + "/bench-page.html";
  std::string pageText = kPage;
  if (resting) pageText.replace(pageText.find("/*MOVING*/"), 10, ",'preview'");
  std::ofstream(page) << pageText;

  const double loadAtStart = bench::loadAverage();
  Peer chromium = browserScreencast(page, dir + "/browser-profile", seconds);

  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  std::string profile = dir + "/gfx-profile";
  auto child = sys::spawn({sys::exeFolder() + "/tavonel-gfx", "--page=" + page, "--width=1920", "--height=1080", "--fps=30",
                           "--cache=" + profile},
                          o);
  if (!child) {
    std::fprintf(stderr, "tavonel-gfx: %s\n", child.error.c_str());
    return 1;
  }
  sys::LineReader in((*child)->stdoutFd());
  std::string line;
  auto ready = steady_clock::now() + std::chrono::seconds(60);
  int readyViews = 0;
  while (readyViews < 9 && steady_clock::now() < ready && in.next(line) == sys::LineReader::Status::Line) {
    auto j = json::parse(line, nullptr, false);
    if (j.value("event", "") == "ready") ++readyViews;
    if (j.value("event", "") == "frame") sys::returnSharedHandle(std::strtoull(j.value("handle", "0").c_str(), nullptr, 10));
  }
  if (resting) {
    std::string rest = "{\"cmd\":\"visible\",\"view\":\"preview\",\"on\":false}\n";
    (void)sys::writeAll((*child)->stdinFd(), rest.data(), rest.size());
  }
  std::vector<double> latency;
  size_t frames = 0, restingFrames = 0;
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
      pids = bench::processesUsing(profile, (*child)->pid());
      cpuStart = bench::processesCpuSeconds(pids);
      ownCpuStart = bench::processesCpuSeconds({pids.front()});
    }
    auto t = sys::openSharedTexture(id);
    if (t) {
      const uint8_t* p = (*t)->data() + ((*t)->info().rowPitch * 4 + 4 * 4);
      int64_t stamp = (int64_t(p[0]) << 16) | (int64_t(p[1]) << 8) | p[2];
      latency.push_back(double(ageOf(stamp)));
      ++frames;
    }
    if (now >= end) break;
  }
  double wallSeconds = duration<double>(steady_clock::now() - start).count();
  double cpu = bench::processesCpuSeconds(pids) - cpuStart;
  double ownCpu = pids.empty() ? 0 : bench::processesCpuSeconds({pids.front()}) - ownCpuStart;
  std::string q = "{\"cmd\":\"quit\"}\n";
  (void)sys::writeAll((*child)->stdinFd(), q.data(), q.size());
  (*child)->waitFor(std::chrono::seconds(10));
  std::filesystem::remove_all(dir);

  std::sort(latency.begin(), latency.end());
  std::sort(chromium.latency.begin(), chromium.latency.end());
  auto pctOf = [](const std::vector<double>& v, double p) { return v.empty() ? 0.0 : v[size_t(p * (v.size() - 1))]; };
  auto pct = [&](double p) { return pctOf(latency, p); };
  std::printf("one 1920x1080 view with an animated lower third, %.0f s, on %d core%s (load %.1f at the start, %.1f at the end)\n",
              seconds, cores, cores == 1 ? "" : "s", loadAtStart, bench::loadAverage());
  const double rate = frames / wallSeconds;
  std::printf("  tavonel-gfx            %6.1f frames/s into shared textures (view rate 30), CPU %.2f cores (renderer %.2f + browser %.2f)\n",
              rate, cpu / wallSeconds, ownCpu / wallSeconds, (cpu - ownCpu) / wallSeconds);
  if (resting)
    std::printf("  resting preview view   %6.1f frames/s (moving, not shown)\n", restingFrames / wallSeconds);
  std::printf("  frame-to-texture       median %.0f ms, 95th percentile %.0f ms, worst %.0f ms (%zu frames)\n", pct(0.5),
              pct(0.95), latency.empty() ? 0.0 : latency.back(), latency.size());
  std::printf("  browser's screencast   %6.1f frames/s (PNG frames acknowledged, only their stamp rows decoded), CPU %.2f cores\n",
              chromium.rate, chromium.cpu);
  std::printf("  browser frame-to-PNG   median %.0f ms, 95th percentile %.0f ms (its own frames as they arrive)\n",
              pctOf(chromium.latency, 0.5), pctOf(chromium.latency, 0.95));
  // Every picture the renderer hands out is one the browser made, so the browser's own rate on the same
  // cores bounds ours: below the view rate, the view rate cannot be held here whatever the renderer does.
  if (chromium.rate >= 0 && chromium.rate < 30)
    std::printf("  the browser alone makes %.1f frames/s on %d core%s, below the view rate of 30: the view rate cannot be held "
                "on these cores; tavonel-gfx takes %.0f%% of the browser's own rate\n",
                chromium.rate, cores, cores == 1 ? "" : "s", chromium.rate > 0 ? 100 * rate / chromium.rate : 0.0);
  return 0;
}
