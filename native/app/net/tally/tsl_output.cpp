/*
 * Keeps tally boxes up to date from a thread of its own. update stores a new state under the lock
 * and wakes the worker; run copies that state, releases the lock, closes connections that are no
 * longer wanted and calls sendAll on a change or after 2 s. sendAll builds the packets per box and
 * sends them by UDP or over a TCP connection that tslConnect opens on demand. Both paths share the
 * address cache and the problem reports, which return to the caller as lines through takeLog.
 */
#include "app/net/tally/tsl_output.h"
#include "sys/clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tavonel::platform {

namespace {

// An entry outlives its socket: -1 means not connected, and retryAt, in seconds of the real clock,
// still holds back the next attempt.
struct TslConnection {
  int socket = -1;
  double retryAt = 0;
};

struct TslAddress {
  sockaddr_in address{};
  double resolvedAt = 0;
};

}  // namespace

// Serves only for comparison with the previous update. A field that affects the packets or their
// target must appear here, or a change to it would not reach the worker.
std::string tslSignature(const std::vector<TslDestination>& destinations, const std::vector<TallyEntry>& entries) {
  std::string s;
  for (const auto& d : destinations)
    s += d.id + "|" + d.host + "|" + std::to_string(d.port) + d.protocol + d.transport + std::to_string(d.offset) +
         "|" + std::to_string(d.screen) + ";";
  s += "#";
  for (const auto& e : entries)
    s += std::to_string(e.number) + (e.onProgram ? "P" : "") + (e.onPreview ? "V" : "") + e.label + ";";
  return s;
}

// The lock guards destinations, entries, signature, changed and logLines, which both threads use.
// The sockets and the maps belong to the worker alone and are used without it.
struct TslOutput::Impl {
  std::mutex lock;
  std::condition_variable wake;
  std::vector<TslDestination> destinations;
  std::vector<TallyEntry> entries;
  std::string signature;
  bool changed = false;
  std::atomic<bool> stopping{false};
  std::vector<std::string> logLines;
  std::thread worker;
  int udpSocket = -1;
  std::map<std::string, TslConnection> connections;
  std::map<std::string, TslAddress> addresses;
  std::map<std::string, std::string> lastProblem;

  void run();
  void sendAll(const std::vector<TslDestination>& boxes, const std::vector<TallyEntry>& states);
  int tslConnect(const TslDestination& d);
  bool resolveTslAddress(const TslDestination& d, sockaddr_in& out);
  void reportTslProblem(const std::string& key, const std::string& message);
  // Takes the lock itself, so it must not be called with the lock held. When 64 lines are waiting,
  // further ones are dropped until takeLog empties the queue.
  void queueLog(std::string line) {
    std::lock_guard<std::mutex> g(lock);
    if (logLines.size() < 64) logLines.push_back(std::move(line));
  }
};

namespace {
std::string boxKey(const TslDestination& d) { return d.host + ":" + std::to_string(d.port); }
// The id is part of this key but not of boxKey: two boxes with the same host and port get separate
// connections, yet share one cached address and one last problem.
std::string connectionKey(const TslDestination& d) { return d.id + "|" + d.host + "|" + std::to_string(d.port); }
}  // namespace

TslOutput::TslOutput() : impl_(std::make_shared<Impl>()) {
  // The thread holds its own reference, so the state lives at least as long as run does.
  auto self = impl_;
  impl_->worker = std::thread([self] { self->run(); });
}

TslOutput::~TslOutput() {
  impl_->stopping = true;
  impl_->wake.notify_all();
  // May wait for a lookup, a connection attempt or a send in progress, because the worker looks at
  // stopping only between passes.
  if (impl_->worker.joinable()) impl_->worker.join();
}

void TslOutput::update(const std::vector<TslDestination>& destinations, const std::vector<TallyEntry>& entries) {
  std::string sig = tslSignature(destinations, entries);
  std::lock_guard<std::mutex> g(impl_->lock);
  // Makes frequent calls cheap: an unchanged state neither copies anything nor wakes the worker.
  if (sig == impl_->signature) return;
  impl_->signature = std::move(sig);
  impl_->destinations = destinations;
  impl_->entries = entries;
  impl_->changed = true;
  impl_->wake.notify_all();
}

std::vector<std::string> TslOutput::takeLog() {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::vector<std::string> out;
  out.swap(impl_->logLines);
  return out;
}

void TslOutput::Impl::run() {
  double lastPass = 0;
  while (true) {
    std::vector<TslDestination> boxes;
    std::vector<TallyEntry> states;
    bool wasChanged = false;
    {
      std::unique_lock<std::mutex> g(lock);
      // The 200 ms limit is what lets an unchanged state reach the 2 s check below; a repeat
      // therefore starts up to about 200 ms late.
      wake.wait_for(g, std::chrono::milliseconds(200), [&] { return changed || stopping.load(); });
      if (stopping) break;
      wasChanged = changed;
      // Cleared under the same lock that covers the copies, so an update arriving during the pass
      // sets it again and gets a pass of its own.
      changed = false;
      boxes = destinations;
      states = entries;
    }
    // Runs before the check for an empty list, so removing the last box closes its connection too.
    for (auto it = connections.begin(); it != connections.end();) {
      bool wanted = false;
      for (const auto& d : boxes)
        if (d.transport == "tcp" && connectionKey(d) == it->first) wanted = true;
      if (wanted) {
        ++it;
        continue;
      }
      if (it->second.socket >= 0) ::close(it->second.socket);
      it = connections.erase(it);
    }
    if (boxes.empty()) continue;
    double now = sys::realClock().nowMs() / 1000;
    if (wasChanged || now - lastPass >= 2.0) {
      lastPass = now;
      sendAll(boxes, states);
    }
  }
  for (auto& [key, c] : connections)
    if (c.socket >= 0) {
      ::close(c.socket);
      c.socket = -1;
    }
  if (udpSocket >= 0) ::close(udpSocket);
}

void TslOutput::Impl::sendAll(const std::vector<TslDestination>& boxes, const std::vector<TallyEntry>& states) {
  for (const auto& d : boxes) {
    std::vector<TslPacket> packets = buildTslPackets(d, states);
    // A box without addressable entries is left alone; no connection is opened for it.
    if (packets.empty()) continue;
    if (d.transport == "udp") {
      if (udpSocket < 0) udpSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
      if (udpSocket < 0) continue;
      sockaddr_in to{};
      if (!resolveTslAddress(d, to)) continue;
      for (const auto& p : packets) {
        if (::sendto(udpSocket, p.data(), p.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
          reportTslProblem(boxKey(d), "could not send (error " + std::to_string(errno) + ")");
      }
    } else {
      int fd = tslConnect(d);
      if (fd < 0) continue;
      for (const auto& p : packets) {
        size_t sent = 0;
        bool failed = false;
        // send may accept only part of a packet, so the rest is offered again from where it
        // stopped.
        while (sent < p.size()) {
          ssize_t n = ::send(fd, p.data() + sent, p.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) {
            failed = true;
            break;
          }
          sent += static_cast<size_t>(n);
        }
        if (failed) {
          ::close(fd);
          // Part of a frame may already be out, so the connection cannot be continued. The entry
          // stays with its retryAt, and a later pass connects afresh and sends the whole state.
          connections[connectionKey(d)].socket = -1;
          break;
        }
      }
    }
  }
}

int TslOutput::Impl::tslConnect(const TslDestination& d) {
  TslConnection& c = connections[connectionKey(d)];
  if (c.socket >= 0) return c.socket;
  double now = sys::realClock().nowMs() / 1000;
  if (c.retryAt > now) return -1;
  // Set before the attempt, so a failed lookup is held back as well. The time is checked only on a
  // pass: with an unchanged state and passes about 2 s apart, the next try comes on the second
  // pass, after roughly 4 s.
  c.retryAt = now + 3.0;
  sockaddr_in to{};
  if (!resolveTslAddress(d, to)) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  // Non-blocking only while connecting, so that poll can limit the wait to 2 s.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  bool ok = r == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 2000) == 1 && (p.revents & POLLOUT)) {
      int err = 0;
      socklen_t len = sizeof err;
      // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      ok = err == 0;
    }
  }
  if (!ok) {
    ::close(fd);
    reportTslProblem(boxKey(d), "no answer (TCP)");
    return -1;
  }
  // Back to blocking mode, or a full send buffer would make send fail at once instead of waiting
  // for the time limit set below.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A box that stops reading must not hold the worker for long.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  c.socket = fd;
  // Forgetting the last problem lets the same message be logged again if the box fails later.
  lastProblem.erase(boxKey(d));
  queueLog("TSL tally connected to " + d.host + ":" + std::to_string(d.port));
  return fd;
}

bool TslOutput::Impl::resolveTslAddress(const TslDestination& d, sockaddr_in& out) {
  const std::string key = boxKey(d);
  double now = sys::realClock().nowMs() / 1000;
  auto it = addresses.find(key);
  // An address is reused for 30 s, so most repeats need no lookup. A failed lookup stores nothing,
  // and the next call asks again.
  if (it != addresses.end() && now - it->second.resolvedAt < 30.0) {
    out = it->second.address;
    return true;
  }
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the result fit the sockaddr_in copied below.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  std::string service = std::to_string(d.port);
  if (getaddrinfo(d.host.c_str(), service.c_str(), &hints, &result) != 0 || result == nullptr) {
    if (result) freeaddrinfo(result);
    reportTslProblem(key, "the address could not be found");
    return false;
  }
  TslAddress a;
  std::memcpy(&a.address, result->ai_addr, std::min<size_t>(sizeof a.address, result->ai_addrlen));
  a.resolvedAt = now;
  addresses[key] = a;
  freeaddrinfo(result);
  out = a.address;
  return true;
}

void TslOutput::Impl::reportTslProblem(const std::string& key, const std::string& message) {
  auto it = lastProblem.find(key);
  // Only the latest message per box is remembered, so a different problem is logged, and the first
  // one again if it returns after that.
  if (it != lastProblem.end() && it->second == message) return;
  lastProblem[key] = message;
  queueLog("TSL tally to " + key + ": " + message);
}

}  // namespace tavonel::platform
