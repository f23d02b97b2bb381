// What streaming to three destinations costs beside one. The encoder is ffmpeg encoding a 1920x1080,
// 30 fps test picture and a tone once, its tee output writing every destination, as the engine's stream
// output does; each destination is a local RTMP receiver (ffmpeg -listen) reached through its relay.
// Run 1: one destination. Run 2: three. Run 3 (the peer): ffmpeg's tee writing the three receivers
// straight, without relays. The relays run in this process, so the fan-out's cost is this process's
// CPU; the receivers count in no run. Prints each run's encode and relay CPU seconds and what the two
// extra destinations add, as a share of one encode.
//
//   bench_fanout [seconds]
#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/streaming/fanout.h"
#include "app/services/streaming/stream_args.h"
#include "sys/process.h"
#include "sys/tests/free_port.h"

using nlohmann::json;
using namespace tavonel::streaming;

namespace {
using systest::freePort;

// True once something listens on the local TCP port.
bool listening(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(f, line))
    if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
  return false;
}

std::unique_ptr<sys::Child> spawn(const std::vector<std::string>& argv) {
  sys::SpawnOptions o;
  o.err = sys::Stdio::Null;
  auto r = sys::spawn(argv, o);
  if (!r) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), r.error.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// CPU ticks of our children by kind ("encoder" or "other"), the highest seen per process.
struct ChildCpu {
  std::map<int, std::pair<std::string, long>> seen;
  // Our children only, as each of our threads lists them: cheap enough not to weigh on this process,
  // whose own CPU counts as the relays'.
  void sample() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* t = ::readdir(tasks)) {
      if (t->d_name[0] == '.') continue;
      std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
      int pid = 0;
      while (children >> pid) read(pid);
    }
    ::closedir(tasks);
  }
  void read(int pid) {
    auto& s = seen[pid];
    if (s.first.empty()) {
      std::ifstream cl("/proc/" + std::to_string(pid) + "/cmdline");
      std::string cmd((std::istreambuf_iterator<char>(cl)), std::istreambuf_iterator<char>());
      s.first = cmd.find("lavfi") != std::string::npos ? "encoder" : "other";
    }
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field && f.size() < 13) f.push_back(field);
    if (f.size() < 13) return;
    s.second = std::max(s.second, std::atol(f[11].c_str()) + std::atol(f[12].c_str()));
  }
  double seconds(const std::string& kind) const {
    long t = 0;
    for (const auto& [pid, s] : seen)
      if (s.first == kind) t += s.second;
    return static_cast<double>(t) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
};

double selfCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct RunResult {
  double encode = 0, relays = 0;  // relays: this process, where they run
};

RunResult runOnce(int destinations, bool relayed, int seconds) {
  std::vector<std::unique_ptr<sys::Child>> receivers;
  json list = json::array();
  std::vector<int> ports;
  for (int i = 0; i < destinations; ++i) {
    ports.push_back(freePort());
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(ports.back()) + "/live/k" + std::to_string(i);
    receivers.push_back(spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-listen", "1", "-f", "flv", "-i", url,
                               "-map", "0", "-c", "copy", "-f", "null", "-"}));
    list.push_back({{"name", "D" + std::to_string(i)}, {"server", url}});
  }
  for (int port : ports)
    for (int i = 0; i < 400 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StreamFanout fanout;
  std::string error;
  if (relayed && !fanout.start(list, "ffmpeg", error)) {
    std::fprintf(stderr, "relays did not start: %s\n", error.c_str());
    std::exit(1);
  }
  const auto args = buildStreamOutputArgs({{"video", {{"bitrate", 6000}}}}, list, 30, 1, "");
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                "testsrc2=s=1920x1080:r=30", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                                "-t", std::to_string(seconds), "-map", "0:v", "-map", "1:a", "-pix_fmt", "yuv420p"};
  argv.insert(argv.end(), args.encode.begin(), args.encode.end());
  argv.insert(argv.end(), args.output.begin(), args.output.end());
  const double self0 = selfCpu();
  ChildCpu cpu;
  auto encoder = spawn(argv);
  while (!encoder->waitFor(std::chrono::milliseconds(100))) cpu.sample();
  // The relays finish what they were given, then stop; their last figures are read before they end.
  for (int i = 0; i < 10; ++i) {
    cpu.sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double self = selfCpu() - self0;
  fanout.stop();
  for (auto& r : receivers) {
    if (!r->waitFor(std::chrono::seconds(3))) r->kill();
    r->wait();
  }
  RunResult out;
  out.encode = cpu.seconds("encoder");
  out.relays = self;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  std::printf("streaming fan-out, 1920x1080 30 fps at 6000 kbit/s, %d s per run\n", seconds);
  const RunResult one = runOnce(1, true, seconds);
  std::printf("  1 destination  (relayed): encode %.2f s CPU, relays %.2f s CPU\n", one.encode, one.relays);
  const RunResult three = runOnce(3, true, seconds);
  std::printf("  3 destinations (relayed): encode %.2f s CPU, relays %.2f s CPU\n", three.encode, three.relays);
  const RunResult peer = runOnce(3, false, seconds);
  std::printf("  3 destinations (ffmpeg tee straight, no relays): encode %.2f s CPU\n", peer.encode);
  // The encodes of different runs differ by the machine's load more than by anything the relays do,
  // so the fan-out's cost is read from the relays themselves: what two more of them take.
  const double added = three.relays - one.relays;
  std::printf("fan-out: 3 destinations' relays take %.2f s CPU more than 1 = %.1f %% of one encode (target under 5 %%); "
              "ffmpeg straight to 3 costs %.1f %% of one encode over our 1-destination encode\n",
              added, 100.0 * added / one.encode, 100.0 * (peer.encode - one.encode) / one.encode);
  return 0;
}
