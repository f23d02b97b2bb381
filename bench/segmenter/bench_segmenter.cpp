// The background blur's person masks: how long a segmentation frame takes from being posted to the
// renderer until its mask is back in the main program (whose next step writes it to the engine), and what
// the renderer's processes spend on it per input, beside the same model run in a bare page of the same
// browser, all in one run on the same cores.
//
//   tavonel-bench-segmenter [--frames N] [--seconds S] [--inputs K]
//
// The frame is the astronaut photograph the tests use (deps/photos of the build folder) when it is
// there, else a drawn figure on a plain background. The renderer's run paces each input as the main
// program does: the next frame 66 ms after the last mask came back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu.h"
#include "browser_session.h"
#include "gfx/browser.h"
#include "gfx/devtools.h"
#include "gfx/picture.h"
#include "sys/base64.h"
#include "sys/lines.h"
#include "sys/process.h"

using namespace std::chrono;
using nlohmann::json;

namespace {

// The bare page's script repeats these two numbers as its own w and h, and the heading main prints
// spells them out, so a new size has to be set in all three places.
constexpr int kW = 256, kH = 144;

// A file that cannot be opened comes back as an empty string. The bare run relies on that to
// answer 404 for a name the pages folder lacks.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> frameRgba(const std::string& photo) {
  // Filling with 255 also sets the alpha: both loops below write only the three colour bytes of a
  // pixel, so each stays opaque.
  std::vector<uint8_t> out(size_t(kW) * kH * 4, 255);
  const std::string png = readFile(photo);
  uint32_t w = 0, h = 0;
  std::string err;
  // Twice 256 x 144 is the least that taking every second pixel can read from. A larger picture
  // gives only its top left 512 x 288.
  if (gfx::pngSize(png, w, h) && w >= 512 && h >= 288) {
    std::vector<uint8_t> full(size_t(w) * h * 4);
    if (gfx::decodePng(png, full.data(), w, h, w * 4, err)) {
      // Plain sampling without averaging: pixel (10, 5) of the frame is pixel (20, 10) of the
      // photograph.
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int k = 0; k < 3; ++k) out[(size_t(y) * kW + x) * 4 + k] = full[(size_t(2 * y) * w + 2 * x) * 4 + k];
      return out;
    }
  }
  // A head and shoulders in dark grey on a light wall.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The head is an ellipse around (128, 45), 24 wide and 30 high from its centre. The
      // shoulders widen by a pixel a side per row from row 81: at row 100 they cover x from 89 to
      // 167.
      const double hx = (x - 128) / 24.0, hy = (y - 45) / 30.0;
      const bool person = hx * hx + hy * hy < 1 || (y > 80 && std::abs(x - 128) < 20 + (y - 80));
      for (int k = 0; k < 3; ++k) out[(size_t(y) * kW + x) * 4 + k] = person ? 60 : 210;
    }
  return out;
}

// Takes its own copy because it sorts. The value is an element of the list, never a mean of two:
// with 30 values, p 0.5 gives index 15, the 16th smallest. The min keeps p = 1 inside the list,
// and an empty list gives -1.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size())))];
}

// A figure of -1 was not measured. A non-empty error makes print show the message in place of the
// numbers.
struct Figures {
  std::vector<double> ms;      // one per mask
  double cpuPerInput = -1;     // processor share of one input, percent of one core
  double masksPerSecond = -1;  // per input
  std::string error;
};

// tavonel-gfx, as the main program drives it.
Figures rendererRun(const std::string& pages, const std::string& profile, const std::vector<uint8_t>& frame,
                    int frames, double seconds, int inputs) {
  // Two threads share the work: this one writes commands to the child's stdin, and the reader
  // counts the masks that come out of its stdout. Frames first go one at a time for the round
  // trip, then several inputs run at once for the processor share.
  Figures fig;
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  auto child = sys::spawn({sys::exeFolder() + "/tavonel-gfx", "--page", pages + "/gfx-host.html", "--width", "1280",
                           "--height", "720", "--cache", profile},
                          o);
  if (!child) {
    fig.error = child.error;
    return fig;
  }
  // Guards answered and error, which the reader writes while this thread polls them.
  std::mutex mu;
  // Masks received per key since the start. Nothing resets it, so a waiter must compare with a
  // count taken before its own post.
  std::map<std::string, int> answered;
  std::string error;
  // It holds references to locals of this function, so every path after this point has to reach
  // the join below.
  std::thread reader([&] {
    sys::LineReader r((*child)->stdoutFd());
    std::string line;
    while (r.next(line) == sys::LineReader::Status::Line) {
      // Parsing without exceptions turns a broken line into a value that is no object, and the
      // next test skips it along with other events.
      json j = json::parse(line, nullptr, false);
      if (!j.is_object() || j.value("event", "") != "bgmask" || !j["data"].is_object()) continue;
      std::lock_guard lk(mu);
      if (j["data"].contains("error")) error = j["data"].value("error", "?");
      ++answered[j["data"].value("key", "")];
    }
  });
  // Encoded once, outside the timed part. Building the JSON line in post does fall within each
  // measured round trip.
  const std::string data = sys::base64Encode(frame.data(), frame.size());
  auto post = [&](const std::string& key) {
    json c = {{"cmd", "post"}, {"view", "program"},
              {"msg", {{"type", "bg-seg"}, {"key", key}, {"w", kW}, {"h", kH}, {"data", data}}}};
    std::string l = c.dump() + "\n";
    (void)sys::writeAll((*child)->stdinFd(), l.data(), l.size());
  };
  // Takes mu itself, so it must not be called with mu held. A key with no answer yet counts as 0.
  auto count = [&](const std::string& key) {
    std::lock_guard lk(mu);
    return answered[key];
  };
  // Polls every half millisecond, which is about how much later than its arrival a mask may be
  // noticed. The lock is free during the sleep so that the reader can get in.
  auto waitFor = [&](const std::string& key, int n, milliseconds limit) {
    for (auto end = steady_clock::now() + limit; steady_clock::now() < end;) {
      if (count(key) >= n) return true;
      {
        std::lock_guard lk(mu);
        if (!error.empty()) return false;
      }
      std::this_thread::sleep_for(microseconds(500));
    }
    return false;
  };

  // The first frame loads the segmenter: not counted.
  post("warm");
  // A failure here sets the error and goes on to the shutdown below instead of returning, since
  // the child and the reader are already running.
  if (!waitFor("warm", 1, std::chrono::seconds(180))) {
    std::lock_guard lk(mu);
    fig.error = error.empty() ? "no mask came within 3 minutes" : error;
  } else {
    for (int i = 0; i < frames; ++i) {
      // Read before posting: with 4 masks counted so far, the wait is for the 5th.
      const int before = count("one");
      auto t0 = steady_clock::now();
      post("one");
      if (!waitFor("one", before + 1, std::chrono::seconds(30))) break;
      fig.ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    }
    // K inputs at the main program's pacing for a while: the renderer's processor time per input.
    struct Input {
      // The count for this input's key at which its outstanding frame has been answered.
      int want = 0;
      bool waiting = false;
      // The clock's zero, so each input posts on the first pass of the loop.
      steady_clock::time_point next{};
    };
    std::vector<Input> ins(static_cast<size_t>(inputs));
    const int pid = (*child)->pid();
    const auto pids = bench::processesUsing(profile, pid);
    // Subtracted at the end, which leaves the model's loading and the one-at-a-time frames out of
    // the share.
    const double cpu0 = bench::processesCpuSeconds(pids);
    const auto start = steady_clock::now();
    const auto end = start + duration_cast<steady_clock::duration>(duration<double>(seconds));
    int masks = 0;
    while (steady_clock::now() < end) {
      for (size_t k = 0; k < ins.size(); ++k) {
        Input& in = ins[k];
        const std::string key = "in" + std::to_string(k);
        const auto now = steady_clock::now();
        // An input has at most one frame under way, and its 66 ms run from when the mask is
        // noticed. If a mask takes 20 ms, the cycle is about 86 ms, or between 11 and 12 masks a
        // second.
        if (in.waiting && count(key) >= in.want) {
          in.waiting = false;
          in.next = now + milliseconds(66);
          ++masks;
        }
        if (!in.waiting && now >= in.next) {
          // Set before the post: a mask that arrived in between would otherwise be counted into
          // the target, and the input would wait for one more that never comes.
          in.want = count(key) + 1;
          in.waiting = true;
          post(key);
        }
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    // The measured time, not the requested seconds, because the last pass can run past the end.
    const double wall = duration<double>(steady_clock::now() - start).count();
    // Processes are listed afresh, so one started during the run is counted too. For example, 3 s
    // of processor time in 10 s with 2 inputs is 15 % of a core each.
    fig.cpuPerInput = 100 * (bench::processesCpuSeconds(bench::processesUsing(profile, pid)) - cpu0) / wall / inputs;
    fig.masksPerSecond = masks / wall / inputs;
  }
  (*child)->closeStdin();
  // The reader leaves its loop when the child's output ends, so the child has to be gone, by
  // itself or killed, before the join.
  if (!(*child)->waitFor(std::chrono::seconds(15))) (*child)->kill();
  reader.join();
  return fig;
}

// runBare sends the frame once untimed, so that loading and first-use work stay out of the times,
// then awaits each send before the next. Its result leaves through the console as "bare " and a
// JSON object, the form bareRun searches for.
const char* kBarePage = R"(<!doctype html><html><body><script src="selfie_segmentation.js"></script><script>
window.runBare = async function (b64, n) {
  const w = 256, h = 144, bytes = atob(b64), px = new Uint8ClampedArray(bytes.length);
  for (let i = 0; i < bytes.length; i++) px[i] = bytes.charCodeAt(i);
  const c = document.createElement('canvas'); c.width = w; c.height = h;
  c.getContext('2d').putImageData(new ImageData(px, w, h), 0, 0);
  const s = new SelfieSegmentation({locateFile: f => f});
  s.setOptions({modelSelection: 1, selfieMode: false, useCpuInference: true});
  let got = 0; s.onResults(() => { got++; });
  await s.initialize();
  await s.send({image: c});
  const times = [];
  for (let i = 0; i < n; i++) { const t = performance.now(); await s.send({image: c}); times.push(performance.now() - t); }
  console.log('bare ' + JSON.stringify({times: times, got: got}));
};
</script></body></html>)";

// The same package in a page of its own in the same browser, served from the same files, with nothing of
// the renderer around it: each send timed in the page.
Figures bareRun(const std::string& pages, const std::string& profile, const std::vector<uint8_t>& frame, int frames) {
  Figures fig;
  bench::BenchBrowser browser(profile);
  if (!browser.error.empty()) {
    fig.error = browser.error;
    return fig;
  }
  gfx::DevTools& dev = browser.dev();
  // Empty until the page is attached. The pump refers to this variable, so its later answers carry
  // the page's session.
  std::string session;
  // The .invalid domain is reserved and never resolves, so the page's files can come only from the
  // intercepted requests.
  const std::string origin = "https://bare.invalid/";
  // Receives the browser's messages and answers the page's file requests while waiting for
  // something else. Every wait must go through it, or a page that needs a file would hang. Gives
  // the message that satisfied done, or null after the limit.
  auto pump = [&](const std::function<bool(const json&)>& done, milliseconds limit) {
    for (auto end = steady_clock::now() + limit; steady_clock::now() < end;) {
      for (auto& m : browser.take()) {
        if (m.value("method", "") == "Fetch.requestPaused") {
          const json& p = m["params"];
          std::string url = p["request"].value("url", "");
          std::string name = url.rfind(origin, 0) == 0 ? url.substr(origin.size()) : "";
          // A name with a slash gets an empty body, so only files directly in the pages folder are
          // served.
          std::string body = name == "bare.html" ? kBarePage : name.find('/') == std::string::npos && !name.empty()
                                                                    ? readFile(pages + "/" + name) : "";
          // Browsers compile WebAssembly while it streams in only if it is served as
          // application/wasm.
          std::string type = name.ends_with(".wasm") ? "application/wasm" : name.ends_with(".js") ? "text/javascript"
                             : name.ends_with(".html") ? "text/html" : "application/octet-stream";
          // The request stays paused until this reply. An empty body means 404, except for the one
          // .data file, which is answered 200 even when empty.
          dev.send("Fetch.fulfillRequest",
                   {{"requestId", p.value("requestId", "")}, {"responseCode", body.empty() && name != "selfie_segmentation_solution_simd_wasm_bin.data" ? 404 : 200},
                    {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", type}}})},
                    {"body", sys::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size())}},
                   session);
        }
        if (done(m)) return m;
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    return json();
  };
  auto reply = [&](int id) { return pump([id](const json& m) { return m.value("id", 0) == id; }, std::chrono::seconds(30)); };
  json t = reply(dev.send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}));
  json a = reply(dev.send("Target.attachToTarget", {{"targetId", t["result"].value("targetId", "")}, {"flatten", true}}));
  session = a["result"].value("sessionId", "");
  reply(dev.send("Runtime.enable", json::object(), session));
  // Must be in force before the navigation, or the request for the page itself would go to the
  // network and fail.
  reply(dev.send("Fetch.enable", {{"patterns", json::array({{{"urlPattern", origin + "*"}}})}}, session));
  dev.send("Page.enable", json::object(), session);
  dev.send("Page.navigate", {{"url", origin + "bare.html"}}, session);
  // By the load event both scripts have run, so runBare exists.
  pump([](const json& m) { return m.value("method", "") == "Page.loadEventFired"; }, std::chrono::seconds(60));
  const int pid = browser.pid();
  const auto pids = bench::processesUsing(profile, pid);
  const double cpu0 = bench::processesCpuSeconds(pids);
  const auto start = steady_clock::now();
  // The reply is not awaited: the pump below has to serve the model's files while runBare loads
  // them. The processor share therefore includes that loading and the untimed first send, whereas
  // the times do not.
  dev.send("Runtime.evaluate",
           {{"expression", "runBare('" + sys::base64Encode(frame.data(), frame.size()) + "', " + std::to_string(frames) + ")"}},
           session);
  json done = pump([](const json& m) {
    if (m.value("method", "") != "Runtime.consoleAPICalled") return false;
    auto args = m["params"].value("args", json::array());
    return !args.empty() && args[0].value("value", "").rfind("bare ", 0) == 0;
  }, std::chrono::seconds(300));
  const double wall = duration<double>(steady_clock::now() - start).count();
  if (done.is_null()) {
    fig.error = "the bare page gave no figures";
  } else {
    // Cuts the five characters of "bare " off before parsing.
    json r = json::parse(done["params"]["args"][0].value("value", "").substr(5), nullptr, false);
    for (auto& v : r.value("times", json::array())) fig.ms.push_back(v.get<double>());
    double sum = 0;
    for (double v : fig.ms) sum += v;
    fig.cpuPerInput = 100 * (bench::processesCpuSeconds(bench::processesUsing(profile, pid)) - cpu0) / wall;
    // From the timed sends alone: 30 sends taking 600 ms together make 50 masks a second.
    fig.masksPerSecond = sum > 0 ? 1000.0 * double(fig.ms.size()) / sum : -1;
  }
  return fig;
}

void print(const char* what, const Figures& f) {
  if (!f.error.empty()) {
    std::printf("%-34s not measured: %s\n", what, f.error.c_str());
    return;
  }
  std::printf("%-34s %4zu masks  median %7.1f ms  p90 %7.1f ms  %5.1f masks/s  cpu %6.1f %% of a core\n", what, f.ms.size(),
              percentile(f.ms, 0.5), percentile(f.ms, 0.9), f.masksPerSecond, f.cpuPerInput);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, inputs = 2;
  double seconds = 10;
  // Options are read in pairs: an unknown name is skipped with its value, and a lone last argument
  // is ignored. A value that is no number reads as 0 and is raised to 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--seconds") seconds = std::max(1.0, std::atof(argv[i + 1]));
    else if (a == "--inputs") inputs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string pages = sys::exeFolder() + "/assets/gfx";
  if (!std::filesystem::exists(pages + "/selfie_segmentation.js")) {
    std::fprintf(stderr, "the person segmenter is not beside the renderer's pages (%s); the build could not fetch it\n", pages.c_str());
    return 1;
  }
  const std::string photo = sys::exeFolder() + "/../deps/photos/astronaut.png";
  const std::vector<uint8_t> frame = frameRgba(photo);
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/tvn-bench-seg-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string tmp = tmpl;
  std::printf("person segmenter, 256 x 144 frames of %s; load %.1f\n",
              std::filesystem::exists(photo) ? "the astronaut photograph" : "a drawn figure", bench::loadAverage());
  // One run after the other, so that they do not compete for the cores, each with its own profile
  // folder.
  const Figures program = rendererRun(pages, tmp + "/gfx", frame, frames, seconds, inputs);
  const Figures bare = bareRun(pages, tmp + "/bare", frame, frames);
  print("renderer: posted -> mask back", program);
  std::printf("%-34s (the processor share is per input, %d inputs paced as the program paces them)\n", "", inputs);
  print("bare page: the model back to back", bare);
  if (program.error.empty() && bare.error.empty() && !bare.ms.empty())
    std::printf("the renderer's round trip is %.1f ms over the model's own time (medians)\n",
                percentile(program.ms, 0.5) - percentile(bare.ms, 0.5));
  // With an error code, a folder that cannot be removed does not throw and the exit status still
  // tells of the measurements.
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return program.error.empty() && bare.error.empty() ? 0 : 1;
}
