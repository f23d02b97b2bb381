#pragma once
// What the stand-in servers of the tests and the fuzz harnesses share: a listening TCP socket on 127.0.0.1 at a port the
// system picks, and whole reads and writes on a connected socket.
//
//   listenOnLoopback (port, backlog)   the socket, its port in `port`; ends the process when there is none
//   readAndDrop (fd, n)                reads n bytes (dropped); false at an end or error first
//   sendEverything (fd, bytes)         false when the peer stops taking them
//   InputServer (session)              on a thread of its own for the whole run: each connection it
//                                      accepts is handed to `session` with the input set last, then closed
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace systest {

inline int listenOnLoopback(int& port, int backlog = 16) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  port = ntohs(a.sin_port);
  return fd;
}

inline bool readAndDrop(int fd, size_t n) {
  char buf[4096];
  while (n > 0) {
    const ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
    if (got <= 0) return false;
    n -= static_cast<size_t>(got);
  }
  return true;
}

inline bool sendEverything(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

class InputServer {
 public:
  using Session = std::function<void(int fd, const std::string& input)>;
  // Reads and writes of a session give up after `waitSeconds` without progress.
  explicit InputServer(Session session, int waitSeconds = 5) : session_(std::move(session)), wait_(waitSeconds) {
    std::signal(SIGPIPE, SIG_IGN);
    fd_ = listenOnLoopback(port_);
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }
  void setInput(std::string input) {
    std::lock_guard<std::mutex> g(lock_);
    input_ = std::move(input);
  }
  // Until every connection accepted so far has been served (at most 10 s: a client that left a
  // connection open without a word is the session's time-out to end).
  void waitIdle() {
    std::unique_lock<std::mutex> g(lock_);
    idle_.wait_for(g, std::chrono::seconds(10), [this] { return served_ == accepted_; });
  }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string input;
      {
        std::lock_guard<std::mutex> g(lock_);
        ++accepted_;
        input = input_;
      }
      timeval tv{wait_, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      session_(c, input);
      ::close(c);
      std::lock_guard<std::mutex> g(lock_);
      ++served_;
      idle_.notify_all();
    }
  }

  Session session_;
  int wait_;
  int fd_ = -1, port_ = 0;
  std::mutex lock_;
  std::condition_variable idle_;
  uint64_t accepted_ = 0, served_ = 0;
  std::string input_;
};

}  // namespace systest
