// The "gpu" event of the real tavonel-engine, and its failure paths through the environment switches.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "sys/lines.h"
#include "sys/process.h"

namespace {

using namespace std::chrono;

// If the engine can't be started, out stays empty and err holds the spawn error, so printing err
// explains either kind of failure.
struct EngineRun {
  std::vector<std::string> out;  // standard output lines up to the "gpu" event
  std::string err;               // standard error after the engine ended
};

// Starts the engine, reads its lines until "gpu" (or 20 s), asks it to quit and collects standard error.
EngineRun runEngine(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env) {
  // The process id keeps the shared memory name apart between test processes, the random number
  // between runs within one.
  std::vector<std::string> argv{sys::exeFolder() + "/tavonel-engine", "--shm",
                                "tv-gpu-test-" + std::to_string(getpid()) + "-" + std::to_string(rand())};
  argv.insert(argv.end(), args.begin(), args.end());
  sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe, .err = sys::Stdio::Pipe, .env = std::move(env)};
  // Switches set in the surrounding shell must not reach the engine. A switch that the case itself
  // sets is taken off this list again, so no name is both set and unset.
  o.unsetEnv = {"TAVONEL_SOFTGPU_FAIL", "TAVONEL_ENGINE_COMPOSITOR"};
  for (auto& [k, v] : o.env) std::erase(o.unsetEnv, k);
  auto c = sys::spawn(argv, o);
  EngineRun r;
  if (!c) {
    r.err = c.error;
    return r;
  }
  auto& child = *c;
  std::string buf;
  auto deadline = steady_clock::now() + seconds(20);
  bool seen = false;
  while (!seen && steady_clock::now() < deadline) {
    pollfd p{child->stdoutFd(), POLLIN, 0};
    // Waiting in slices of 200 ms lets the loop look at the deadline even when the engine prints
    // nothing; a timeout just goes round again.
    if (poll(&p, 1, 200) <= 0) continue;
    char tmp[4096];
    ssize_t n = read(child->stdoutFd(), tmp, sizeof tmp);
    // End of output means the engine has closed its side before reporting, so the loop stops
    // without waiting for the deadline.
    if (n <= 0) break;
    buf.append(tmp, static_cast<size_t>(n));
    size_t nl;
    // A read may end in the middle of a line, so the unfinished rest stays in buf for the next
    // one. Whole lines that came in the same read after the event are kept too.
    while ((nl = buf.find('\n')) != std::string::npos) {
      r.out.push_back(buf.substr(0, nl));
      buf.erase(0, nl + 1);
      if (r.out.back().rfind("{\"event\":\"gpu\"", 0) == 0) seen = true;
    }
  }
  child->closeStdin();  // end of input: the engine leaves
  child->waitFor(seconds(20));
  char tmp[4096];
  ssize_t n;
  while ((n = read(child->stderrFd(), tmp, sizeof tmp)) > 0) r.err.append(tmp, static_cast<size_t>(n));
  return r;
}

// Gives an empty string when the event never came; that fails the callers' comparisons, since each
// expects some text at the start.
std::string gpuLine(const EngineRun& r) {
  for (const auto& l : r.out)
    if (l.rfind("{\"event\":\"gpu\"", 0) == 0) return l;
  return "";
}

TEST(EngineGpu, ReportsTheAdapterAfterReady) {
  EngineRun r = runEngine({"--width", "64", "--height", "36"}, {});
  // Has to stop the test here, as front() on an empty vector is undefined.
  ASSERT_FALSE(r.out.empty()) << r.err;
  EXPECT_EQ(r.out.front().rfind("{\"event\":\"ready\"", 0), 0u) << r.out.front();
  EXPECT_EQ(gpuLine(r), "{\"event\":\"gpu\",\"adapter\":\"Tavonel software rasteriser (D3D11)\",\"error\":null}") << r.err;
  EXPECT_EQ(r.err.find("compositor unavailable"), std::string::npos) << r.err;
}

// EGL finds no driver at all: the way a machine without the GPU libraries fails.
const std::pair<std::string, std::string> kNoEgl{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"};

// An adapter name or EGL message that depends on the machine is checked only by the text around
// it. Where the whole event is known it stands in eventStart and eventEnd is empty, which matches
// any ending. The odd size case expects an error and no adapter, since neither compositor accepts
// a width of 65.
TEST(EngineGpu, FailurePathsAndTheGpuCompositorReachTheEvent) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string stderrLine;  // empty: no line expected
    std::string eventStart;  // the "gpu" event starts so
    std::string eventEnd;    // and ends so
  } cases[] = {
      {"no device: the GPU compositor takes over",
       {"--width", "64", "--height", "36"},
       {{"TAVONEL_SOFTGPU_FAIL", "device"}},
       "engine: compositor device unavailable (No such device (os error 19)); using xapi\n",
       "{\"event\":\"gpu\",\"adapter\":\"",
       " (OpenGL ES)\",\"error\":null}"},
      {"no device and no EGL",
       {"--width", "64", "--height", "36"},
       {{"TAVONEL_SOFTGPU_FAIL", "device"}, kNoEgl},
       "engine: compositor device unavailable (No such device (os error 19)); using xapi\n",
       "{\"event\":\"gpu\",\"adapter\":null,\"error\":\"EGL: ",
       "\"}"},
      {"odd size",
       {"--width", "65", "--height", "36"},
       {},
       "engine: compositor device unavailable (output size must be even for NV12); using xapi\n",
       "{\"event\":\"gpu\",\"adapter\":null,\"error\":\"output size must be even for NV12\"}",
       ""},
      {"GPU compositor asked for",
       {"--width", "64", "--height", "36"},
       {{"TAVONEL_ENGINE_COMPOSITOR", "xapi"}},
       "",
       "{\"event\":\"gpu\",\"adapter\":\"",
       " (OpenGL ES)\",\"error\":null}"},
      {"GPU compositor asked for without EGL: the software compositor stays",
       {"--width", "64", "--height", "36"},
       {{"TAVONEL_ENGINE_COMPOSITOR", "xapi"}, kNoEgl},
       "engine: xapi compositor unavailable (EGL: ",
       "{\"event\":\"gpu\",\"adapter\":\"Tavonel software rasteriser (D3D11)\",\"error\":null}",
       ""},
  };
  for (const auto& k : cases) {
    EngineRun r = runEngine(k.args, k.env);
    std::string ev = gpuLine(r);
    EXPECT_EQ(ev.rfind(k.eventStart, 0), 0u) << k.name << "\n" << ev << "\n" << r.err;
    // The length is compared first because the subtraction is unsigned: with an empty event it
    // would wrap to a huge position and compare() would throw.
    EXPECT_TRUE(ev.size() >= k.eventEnd.size() && ev.compare(ev.size() - k.eventEnd.size(), k.eventEnd.size(), k.eventEnd) == 0)
        << k.name << "\n" << ev;
    if (k.stderrLine.empty()) EXPECT_EQ(r.err.find("compositor unavailable"), std::string::npos) << k.name << r.err;
    else EXPECT_NE(r.err.find(k.stderrLine), std::string::npos) << k.name << "\n" << r.err;
  }
}

TEST(EngineGpu, SelfTestWritesTheTestFrame) {
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's frame.
  auto path = "/tmp/tv-gpu-selftest-" + std::to_string(getpid()) + ".nv12";
  sys::SpawnOptions o{.out = sys::Stdio::Pipe};
  auto c = sys::spawn({sys::exeFolder() + "/tavonel-engine", "--selftest-gpu", path}, o);
  ASSERT_TRUE(c) << c.error;
  std::string out;
  char tmp[4096];
  ssize_t n;
  while ((n = read((*c)->stdoutFd(), tmp, sizeof tmp)) > 0) out.append(tmp, static_cast<size_t>(n));
  // Output is read to its end before this wait, so the child can't stall on a full pipe while the
  // test waits for it to exit.
  ASSERT_TRUE((*c)->waitFor(seconds(120)));
  EXPECT_EQ((*c)->exitCode(), std::optional<int>(0)) << out;
  EXPECT_EQ(out.rfind("adapter: ", 0), 0u) << out;
  // Counts newlines, so the last of the four lines must be terminated as well.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  std::fseek(f, 0, SEEK_END);
  // The position after seeking to the end is the file's size in bytes; a partly written frame
  // fails here.
  EXPECT_EQ(std::ftell(f), 1382400);
  std::fclose(f);
  std::remove(path.c_str());
}

}  // namespace
