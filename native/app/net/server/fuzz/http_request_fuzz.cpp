// Feeds raw bytes to the web server as one peer's connection on 127.0.0.1: the request head and body
// reader runs exactly as for a phone on the network. Beyond the sanitizers it checks, against a
// reading of its own, that a head ending within the limit reaches the handler once with its method,
// target, lower-cased header names and the body the (last) Content-Length asks for, capped at 200,000
// bytes, and that every answer is a whole HTTP/1.1 answer.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/net/server/http_server.h"

namespace {

using namespace tavonel;

std::mutex seenLock;
std::optional<web::Request> seen;
int calls = 0;

platform::HttpServer& server() {
  static platform::HttpServer* s = [] {
    std::signal(SIGPIPE, SIG_IGN);
    auto* srv = new platform::HttpServer();
    srv->setLoopbackOnly(true);
    // libFuzzer's time-out alarm must not land in the server's threads (they inherit this mask): a
    // receive it interrupts would end the request early, which no peer on the network can cause.
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    const bool ok = srv->startServer(0, [](const web::Request& r) {
      std::lock_guard<std::mutex> g(seenLock);
      seen = r;
      ++calls;
      return web::makeResponse(200, "text/plain", "seen");
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!ok) std::abort();
    return srv;
  }();
  return *s;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The whole answer, read until the server closes (at most 20 s, far beyond its own time-outs).
std::string receiveAll(int fd) {
  std::string out;
  char piece[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 20000);
    if (ready < 0 && errno == EINTR) continue;  // the fuzzer's own alarm
    if (ready <= 0) {
      // The server kept a finished connection open: say what the connection looks like.
      tcp_info info{};
      socklen_t len = sizeof info;
      const int got = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len);
      std::fprintf(stderr, "no answer after 20 s: %zu bytes so far, fd %d, TCP state %d (%s), %d connection threads\n",
                   out.size(), fd, got == 0 ? int(info.tcpi_state) : -1, got == 0 ? "" : std::strerror(errno),
                   server().activeConnections());
      std::abort();
    }
    const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(piece, static_cast<size_t>(n));
  }
}

int threadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The body length the head asks for, as a peer reading RFC-style would: the last Content-Length line,
// leading blanks, an optional sign, digits; a minus wraps, an overflow is "too much".
uint64_t askedLength(std::string_view head) {
  uint64_t asked = 0;
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    const size_t next = head.find("\r\n", pos);
    const std::string_view line = head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    const size_t colon = line.find(':');
    if (colon == 14) {
      std::string name;
      for (char c : line.substr(0, colon)) name.push_back(lower(c));
      if (name == "content-length") {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && std::strchr(" \t\n\r\f\v", v.front()) && v.front() != '\0') v.remove_prefix(1);
        bool negative = false;
        if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
          negative = v.front() == '-';
          v.remove_prefix(1);
        }
        unsigned __int128 n = 0;
        bool big = false;
        for (char c : v) {
          if (c < '0' || c > '9') break;
          n = n * 10 + static_cast<unsigned>(c - '0');
          if (n > UINT64_MAX) big = true, n = UINT64_MAX;
        }
        uint64_t value = big ? UINT64_MAX : static_cast<uint64_t>(n);
        asked = negative ? 0 - value : value;
      }
    }
    pos = next;
  }
  return asked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  platform::HttpServer& s = server();
  {
    std::lock_guard<std::mutex> g(seenLock);
    seen.reset();
    calls = 0;
  }
  const int threads = threadCount();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(s.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Cut short by the fuzzer's alarm, the connection still completes: wait until it can be written.
    if (errno != EINTR) std::abort();
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, 20000) < 0 && errno == EINTR) {
    }
  }
  // The server may answer and close before it has read everything; what it then refuses is its own.
  const bool sent = sendAll(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  const std::string answer = receiveAll(fd);
  ::close(fd);
  // The connection's thread has ended, not only left the count, before the next input: each input's
  // memory is then its own, and the leak check never meets a thread half gone.
  for (int waited = 0; s.activeConnections() > 0 || threadCount() > threads; ++waited) {
    if (waited > 20000) std::abort();  // a connection thread outlived its closed connection by 20 s
    ::usleep(1000);
  }

  const size_t headEnd = bytes.find("\r\n\r\n");
  const bool whole = headEnd != std::string_view::npos && headEnd + 4 <= 65536;
  std::lock_guard<std::mutex> g(seenLock);
  if (calls > 1) std::abort();
  if (!whole) {
    if (calls != 0 || !answer.empty()) std::abort();
    return 0;
  }
  if (calls != 1) std::abort();
  const web::Request& r = *seen;
  const std::string_view head = bytes.substr(0, headEnd);
  const uint64_t want = std::min<uint64_t>(askedLength(head), 200000);
  const std::string_view sentBody = bytes.substr(headEnd + 4);
  // Bytes beyond the body stay unread, and the close that follows may reset the connection before
  // the answer is read here: the answer is checked when everything sent was read.
  if (sent && sentBody.size() <= want) {
    if (answer.compare(0, 17, "HTTP/1.1 200 OK\r\n") != 0) std::abort();
    const bool bodyless = r.method == "HEAD";
    if (answer.size() < 4 || answer.compare(answer.size() - 4, 4, bodyless ? "\r\n\r\n" : "seen") != 0) std::abort();
  }
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const size_t b1 = line.find(' ');
  if (b1 == std::string_view::npos) {
    if (r.method != line || r.path != "/") std::abort();
  } else {
    const size_t b2 = line.find(' ', b1 + 1);
    if (r.method != line.substr(0, b1) ||
        r.path != line.substr(b1 + 1, b2 == std::string_view::npos ? std::string_view::npos : b2 - b1 - 1))
      std::abort();
  }
  for (const auto& [name, value] : r.headers) {
    for (char c : name)
      if (c != lower(c)) std::abort();
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t')) std::abort();
  }
  if (r.body != sentBody.substr(0, static_cast<size_t>(std::min<uint64_t>(want, sentBody.size())))) std::abort();
  if (r.remoteAddress != "127.0.0.1") std::abort();
  return 0;
}
