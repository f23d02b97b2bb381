// Feeds what an RTMP server sends to our RTMP writer over a real connection on 127.0.0.1: the server
// here does the plain handshake, then sends the input as its chunk stream (window and chunk-size
// messages, pings, and the AMF answers to connect, createStream and publish), then ends its side.
// The writer opens, and when the server let it publish, sends a few FLV tags and finishes. Beyond the
// sanitizers it checks that a failure always says why, and that no sentence holds the stream key.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/streaming/rtmp_publish.h"

namespace {

constexpr const char* kKey = "KEYsecret0123456789";
constexpr size_t kHandshake = 1536;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "rtmp_answers_fuzz: %s\n", what);
  std::abort();
}

bool readExact(int fd, size_t n) {
  char buf[4096];
  while (n > 0) {
    const ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
    if (got <= 0) return false;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool sendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

struct Server {
  int fd = -1, port = 0;
  std::mutex lock;
  std::string input;

  Server() {
    std::signal(SIGPIPE, SIG_IGN);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string bytes;
      {
        std::lock_guard<std::mutex> g(lock);
        bytes = input;
      }
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // S0, S1 and S2 right after C0 and C1; then the input as the server's chunk stream.
      if (readExact(c, 1 + kHandshake) && sendAll(c, "\x03" + std::string(2 * kHandshake, '\0')) && sendAll(c, bytes)) {
        ::shutdown(c, SHUT_WR);
        char drain[4096];
        while (::recv(c, drain, sizeof drain, 0) > 0) {
        }
      }
      ::close(c);
    }
  }
};

Server& server() {
  static Server* s = new Server();
  return *s;
}

// An FLV file header and one small video tag with its tag size.
std::string smallFlv() {
  std::string f("FLV\x01\x01\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  const std::string body("\x17\x00\x00\x00\x00\x01\x02\x03", 8);
  f += std::string("\x09\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00", 11) + body;
  f += std::string("\x00\x00\x00\x13", 4);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Server& s = server();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.input.assign(reinterpret_cast<const char*>(data), size);
  }
  tavonel::streaming::RtmpPublisher p([] { return false; });
  const bool opened = p.open("rtmp://127.0.0.1:" + std::to_string(s.port) + "/live", kKey);
  if (opened) {
    const std::string flv = smallFlv();
    if (p.write(reinterpret_cast<const uint8_t*>(flv.data()), flv.size()) && p.flush()) p.finish();
  }
  if (!opened) check(!p.error().empty(), "a failed open says why");
  check(p.error().find(kKey) == std::string::npos, "no sentence holds the stream key");
  p.close();
  return 0;
}
