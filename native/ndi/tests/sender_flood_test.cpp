// The test sender in its own process under a flood of connections from another process (this one) that
// do not know its token: it lets each one go at once or after a short wait, never gives one a thread,
// keeps serving its receiver, takes a new receiver in the middle of the flood, and leaves no socket
// behind once the flood has gone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ndi/runtime_entries.h"
#include "sys/lines.h"
#include "sys/process.h"
#include "sys/tests/temp_folder.h"
#include "sys/tests/wait_for.h"

namespace {

// A receiver on its own thread counting the pictures that reach it.
struct Watcher {
  void* recv = nullptr;
  std::atomic<int> frames{0};
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit Watcher(const std::string& source) {
    NdiRecvSettings s{{source.c_str(), nullptr}, 0, 100, false, "flood test"};
    recv = NDIlib_recv_create_v3(&s);
    thread = std::thread([this] {
      while (!stop) {
        NdiVideoFrame v{};
        NdiAudioFrame a{};
        const int32_t got = NDIlib_recv_capture_v2(recv, &v, &a, nullptr, 100);
        if (got == kNdiFrameVideo) {
          ++frames;
          NDIlib_recv_free_video_v2(recv, &v);
        } else if (got == kNdiFrameAudio) {
          NDIlib_recv_free_audio_v2(recv, &a);
        }
      }
    });
  }
  ~Watcher() {
    stop = true;
    thread.join();
    NDIlib_recv_destroy(recv);
  }
};

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// True once the peer has closed every one of the connections (an end or a reset), within `seconds`.
bool closedByPeer(const std::vector<int>& fds, double seconds) {
  std::vector<bool> closed(fds.size(), false);
  return systest::waitFor(
      [&] {
        bool all = true;
        for (size_t i = 0; i < fds.size(); ++i) {
          if (closed[i]) continue;
          pollfd p{fds[i], POLLIN, 0};
          char b[64];
          closed[i] = poll(&p, 1, 0) > 0 && recv(fds[i], b, sizeof b, MSG_DONTWAIT) <= 0;
          all = all && closed[i];
        }
        return all;
      },
      seconds, std::chrono::milliseconds(2));
}

int threadsOf(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// Sockets on the sender's port that its peer has closed and it has not.
int closeWaitOn(int pid, int port) {
  int n = 0;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream f("/proc/" + std::to_string(pid) + table);
    std::string line;
    std::getline(f, line);  // the heading
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state;
      in >> slot >> local >> remote >> state;
      const size_t colon = local.rfind(':');
      if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port && state == "08") ++n;
    }
  }
  return n;
}

}  // namespace

TEST(NdiSenderFlood, ConnectionsWithoutTheTokenCostNoThreadAndLeaveNoSocketBehind) {
  systest::TempFolder dir("tv-ndi-flood");
  ::setenv("TAVONEL_NDI_STANDIN_DIR", dir.path.c_str(), 1);
  ::setenv("TAVONEL_NDI_STANDIN_MACHINE", "FLOODTEST", 1);
  ASSERT_TRUE(NDIlib_initialize());
  sys::SpawnOptions o{.in = sys::Stdio::Pipe, .out = sys::Stdio::Pipe};
  auto sender = sys::spawn({sys::exeFolder() + "/tavonel-ndi-sender", "--name", "Flood", "--size", "64x36",
                            "--audio-rate", "0", "--seconds", "300"},
                           o);
  ASSERT_TRUE(sender) << sender.error;
  sys::LineReader out((*sender)->stdoutFd());
  std::string line;
  ASSERT_EQ(out.next(line), sys::LineReader::Status::Line);
  ASSERT_EQ(line, "ready Flood");
  int port = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    std::ifstream f(e.path());
    std::string name, url;
    std::getline(f, name);
    std::getline(f, url);
    if (name == "FLOODTEST (Flood)") port = std::atoi(url.c_str() + url.rfind(':') + 1);
  }
  ASSERT_GT(port, 0);
  const int pid = (*sender)->pid();

  Watcher first("FLOODTEST (Flood)");
  ASSERT_TRUE(systest::waitFor([&] { return first.frames > 0; })) << "the receiver is served before the flood";
  const int threadsBefore = threadsOf(pid);

  // 1,000 connections, a hundred at a time: half open with the wrong token, half say nothing.
  std::string wrong(12 + 32, 'x');
  const uint32_t hello[3] = {0x484e5654, 0, 100};
  std::memcpy(wrong.data(), hello, sizeof hello);
  int mostThreads = 0;
  const int framesInFlood = first.frames;
  std::unique_ptr<Watcher> second;
  for (int round = 0; round < 10; ++round) {
    std::vector<int> refused, silent;
    for (int i = 0; i < 100; ++i) {
      const int fd = connectTo(port);
      ASSERT_GE(fd, 0) << "connection " << round * 100 + i;
      if (i % 2 == 0) {
        ASSERT_EQ(send(fd, wrong.data(), wrong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wrong.size()));
        refused.push_back(fd);
      } else {
        silent.push_back(fd);
      }
    }
    ASSERT_TRUE(closedByPeer(refused, 10)) << "a wrong token is let go at once, round " << round;
    mostThreads = std::max(mostThreads, threadsOf(pid));
    // In the middle of the flood, with silent connections waiting, a new receiver gets in.
    if (round == 5) {
      second = std::make_unique<Watcher>("FLOODTEST (Flood)");
      EXPECT_TRUE(systest::waitFor([&] { return second->frames > 0; })) << "a receiver joining in the flood";
      EXPECT_TRUE(systest::waitFor([&] { return first.frames > framesInFlood; })) << "the first one served in the flood";
    }
    for (int fd : refused) close(fd);
    for (int fd : silent) close(fd);
  }
  EXPECT_LE(mostThreads, threadsBefore + 1) << "the flood gets no threads (one more for the second receiver)";
  const int served = first.frames;
  EXPECT_TRUE(systest::waitFor([&] { return first.frames > served; })) << "the first receiver is still served";
  EXPECT_TRUE(systest::waitFor([&] { return closeWaitOn(pid, port) == 0; }, 10))
      << closeWaitOn(pid, port) << " sockets the flood closed are still open in the sender";
  second.reset();
  (*sender)->closeStdin();
  (*sender)->kill();
}
