// The web remote's server under load, beside curl on the same route. Starts the stand-in switcher
// (tavonel-web-probe: the real bridge, server and pictures on a 60 Hz frame loop) and measures:
//   1. GET /api/v1/state: requests per second from 8 clients, one connection per request (the server
//      closes each), with errors; curl's own time per request on the same route as the peer figure;
//   2. the event-stream fan-out: 50 listeners, a cut in the main window every 100 ms, the time until all
//      50 have the new state;
//   3. a slow flood: 2,200 connections from 35 other addresses that drip a byte every 2 s, beside the
//      client of phase 1 (signed in with the PIN): the time of each of its requests, those not
//      answered, and the stand-in switcher's thread count at its highest;
//   4. the frame loop: frames run and frames late (a frame that missed its 16.6 ms slot) over the run.
//   tavonel-bench-web [seconds per phase, default 5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/net/server/tests/web_test_kit.h"
#include "sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool request(int port, const std::string& text, std::string& out) {
  out.clear();
  int fd = connectTo(port);
  if (fd < 0) return false;
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    ::close(fd);
    return false;
  }
  char buf[16384];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out.rfind("HTTP/1.1 200 OK", 0) == 0;
}

struct ProbeLines {
  sys::Child* child;
  std::string partial;
  std::vector<std::string> lines;
  void pump(int timeoutMs) {
    pollfd p{child->stdoutFd(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buf[4096];
    ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
    if (n <= 0) return;
    partial.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = partial.find('\n')) != std::string::npos) {
      lines.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
  }
  std::string find(const std::string& prefix, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
      pump(50);
    }
    return {};
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  sys::SpawnOptions o;
  o.in = sys::Stdio::Pipe;
  o.out = sys::Stdio::Pipe;
  o.env.push_back({"TAVONEL_WR_LOOPBACK", "1"});
  auto spawned = sys::spawn({sys::exeFolder() + "/tavonel-web-probe", "--pin", "123456", "--inputs", "8"}, o);
  if (!spawned) {
    std::printf("the stand-in switcher could not start: %s\n", spawned.error.c_str());
    return 1;
  }
  auto child = std::move(*spawned);
  ProbeLines probe{child.get()};
  std::string portText = probe.find("port=", 20000);
  if (portText.empty()) {
    std::printf("the stand-in switcher did not serve\n");
    return 1;
  }
  const int port = std::stoi(portText);
  // The frame loop's figures for one phase: frames, frames that missed their slot, worst frame work.
  size_t statsSeen = 0;
  auto phaseStats = [&]() -> std::string {
    std::string line = "stats\n";
    (void)!::write(child->stdinFd(), line.data(), line.size());
    auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      size_t n = 0;
      for (const auto& l : probe.lines)
        if (l.rfind("stats ", 0) == 0 && ++n > statsSeen) {
          ++statsSeen;
          return l.substr(6);
        }
      probe.pump(50);
    }
    return "(no answer)";
  };
  phaseStats();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("frame loop with nothing served (the machine's own noise): %s\n", phaseStats().c_str());

  const std::string ask =
      "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer 123456\r\n\r\n";

  // 1. The state route.
  std::atomic<long> done{0}, errors{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  auto t0 = Clock::now();
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      std::string out;
      while (!stop) (request(port, ask, out) ? done : errors)++;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& c : clients) c.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("GET /api/v1/state, 8 clients, a connection per request: %.0f requests/s, %ld errors (%ld answered in %.1f s)\n",
              static_cast<double>(done) / elapsed, errors.load(), done.load(), elapsed);
  std::printf("  frame loop meanwhile: %s\n", phaseStats().c_str());

  // Our own client, one request at a time, beside curl doing the same requests.
  const int sequential = 200;
  t0 = Clock::now();
  std::string out;
  for (int i = 0; i < sequential; ++i) request(port, ask, out);
  double ours = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / sequential;
  std::vector<std::string> curlArgs{"curl", "-s", "-w", "%{time_total}\\n", "-H", "Authorization: Bearer 123456"};
  for (int i = 0; i < sequential; ++i) {
    curlArgs.insert(curlArgs.end(), {"-o", "/dev/null"});
    curlArgs.push_back("http://127.0.0.1:" + std::to_string(port) + "/api/v1/state");
  }
  sys::SpawnOptions co;
  co.out = sys::Stdio::Pipe;
  co.err = sys::Stdio::Null;
  auto curl = sys::spawn(curlArgs, co);
  if (curl) {
    std::string times;
    char buf[4096];
    ssize_t n;
    while ((n = ::read((*curl)->stdoutFd(), buf, sizeof buf)) > 0) times.append(buf, static_cast<size_t>(n));
    (*curl)->wait();
    std::vector<double> ms;
    size_t pos = 0;
    while (pos < times.size()) {
      size_t nl = times.find('\n', pos);
      if (nl == std::string::npos) break;
      ms.push_back(std::atof(times.substr(pos, nl - pos).c_str()) * 1000.0);
      pos = nl + 1;
    }
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("one request at a time: %.3f ms per request with our client; peer: curl %.3f ms per request "
                "(its time_total, %zu requests)\n",
                ours, ms.empty() ? 0.0 : sum / static_cast<double>(ms.size()), ms.size());
  } else {
    std::printf("one request at a time: %.3f ms per request with our client; peer: curl is not installed\n", ours);
  }

  // 2. Fan-out to 50 event streams.
  std::vector<int> listeners;
  const std::string events = "GET /api/events HTTP/1.1\r\nAuthorization: Bearer 123456\r\n\r\n";
  for (int i = 0; i < 50; ++i) {
    int fd = connectTo(port);
    ::send(fd, events.data(), events.size(), MSG_NOSIGNAL);
    listeners.push_back(fd);
  }
  std::vector<std::string> seen(listeners.size());
  auto drain = [&](const std::string& marker, int timeoutMs) -> double {
    auto start = Clock::now();
    auto end = start + std::chrono::milliseconds(timeoutMs);
    std::vector<bool> have(listeners.size(), false);
    size_t count = 0;
    while (count < listeners.size() && Clock::now() < end) {
      std::vector<pollfd> ps;
      for (int fd : listeners) ps.push_back({fd, POLLIN, 0});
      if (::poll(ps.data(), ps.size(), 50) <= 0) continue;
      for (size_t i = 0; i < ps.size(); ++i) {
        if (!(ps[i].revents & POLLIN)) continue;
        char buf[65536];
        ssize_t n = ::recv(listeners[i], buf, sizeof buf, 0);
        if (n <= 0) continue;
        seen[i].append(buf, static_cast<size_t>(n));
        if (!have[i] && seen[i].find(marker) != std::string::npos) {
          have[i] = true;
          ++count;
          seen[i].clear();
        }
      }
    }
    return count == listeners.size() ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
  };
  drain("\"type\":\"state\"}", 10000);
  std::vector<double> fanout;
  int lost = 0;
  const int cuts = static_cast<int>(seconds * 10);
  std::string program = "in1";
  for (int i = 0; i < cuts; ++i) {
    program = program == "in1" ? "in2" : "in1";
    std::string line = "cut\n";
    auto sent = Clock::now();
    (void)!::write(child->stdinFd(), line.data(), line.size());
    double ms = drain("\"programUid\":\"" + program + "\"", 3000);
    if (ms < 0) {
      ++lost;
    } else {
      fanout.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    // A pause that does not lock onto the frame loop's rhythm.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + (i * 7) % 17));
  }
  std::printf("event stream fan-out to 50 listeners, %d cuts: all 50 had the new state after median %.1f ms, p95 %.1f ms, "
              "worst %.1f ms (from the cut request, a frame of up to 16.6 ms included); %d cuts not seen by all\n",
              cuts, percentile(fanout, 0.5), percentile(fanout, 0.95), percentile(fanout, 1.0), lost);
  std::printf("  frame loop meanwhile (pictures on, 50 listeners): %s\n", phaseStats().c_str());
  for (int fd : listeners) ::close(fd);

  // 3. A slow flood from many addresses beside the signed-in client.
  {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      setrlimit(RLIMIT_NOFILE, &r);
    }
    const auto threadsOfProbe = [&] {
      FILE* f = std::fopen(("/proc/" + std::to_string(child->pid()) + "/status").c_str(), "r");
      int n = -1;
      char line[256];
      while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Threads:", 8) == 0) n = std::atoi(line + 8);
      if (f) std::fclose(f);
      return n;
    };
    const int threadsBefore = threadsOfProbe();
    std::vector<int> flood;
    for (int i = 0; i < 2200; ++i) {
      const int fd = webtest::connectFrom("127.0.0." + std::to_string(2 + i % 35), port);
      if (fd < 0) continue;
      ::send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL | MSG_DONTWAIT);
      flood.push_back(fd);
    }
    std::atomic<bool> floodDone{false};
    std::atomic<int> highest{0};
    std::thread drip([&] {
      while (!floodDone) {
        for (int fd : flood) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        highest = std::max(highest.load(), threadsOfProbe());
        for (int i = 0; i < 20 && !floodDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood takes what it can
    std::vector<double> ms;
    int unanswered = 0;
    const auto floodEnd = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < floodEnd) {
      const auto sent = Clock::now();
      if (request(port, ask, out)) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      else ++unanswered;
      highest = std::max(highest.load(), threadsOfProbe());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int newcomer = webtest::connectFrom("127.0.0.40", port);
    char first = 0;
    const bool strangerServed = newcomer >= 0 && ::send(newcomer, ask.data(), ask.size(), MSG_NOSIGNAL) > 0 &&
                                ::recv(newcomer, &first, 1, 0) > 0;
    if (newcomer >= 0) ::close(newcomer);
    floodDone = true;
    drip.join();
    for (int fd : flood) ::close(fd);
    std::printf("slow flood, %zu connections from 35 addresses beside the signed-in client: %zu of its requests answered "
                "(median %.1f ms, worst %.1f ms), %d not answered; a new address %s; threads of the stand-in switcher "
                "%d before, %d at the highest (bound: %d connection threads)\n",
                flood.size(), ms.size(), percentile(ms, 0.5), percentile(ms, 1.0), unanswered,
                strangerServed ? "was served" : "was turned away", threadsBefore, highest.load(), 256);
    std::printf("  frame loop meanwhile: %s\n", phaseStats().c_str());
  }

  // 4. What the frame loop went through.
  std::string quit = "quit\n";
  (void)!::write(child->stdinFd(), quit.data(), quit.size());
  std::string frames = probe.find("frames=", 20000);
  std::printf("frame loop over the whole run: frames=%s\n", frames.c_str());
  child->waitFor(std::chrono::milliseconds(5000));
  return 0;
}
