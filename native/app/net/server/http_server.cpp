#include "app/net/server/http_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <thread>

#include "app/shell/helpers.h"
#include "app/shell/text.h"
#include "app/net/server/local_certificate.h"
#include "app/net/server/tls.h"

namespace tavonel {

namespace web {

Response makeResponse(int32_t status, std::string contentType, std::string body) {
  Response r;
  r.status = status;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}

}  // namespace web

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeadLimit = 65536;
constexpr size_t kReceivePiece = 8192;
constexpr uint64_t kBodyLimit = 200000;
constexpr size_t kSendPiece = 1048576;
constexpr auto kReceiveTimeout = std::chrono::seconds(10);
// An answer, like a request, has a bound: a peer that stops reading cannot hold a thread.
constexpr auto kSendTimeout = std::chrono::seconds(10);
constexpr auto kAnswerDeadline = std::chrono::seconds(30);
// A whole request must arrive within this, so a peer dripping one byte at a time cannot hold a
// connection thread for hours.
constexpr auto kRequestDeadline = std::chrono::seconds(30);
constexpr auto kSignInDeadline = std::chrono::seconds(HttpServer::kSignInDeadlineSeconds);
// Addresses whose last sign-in thread is remembered, so the queue can put the least lately served first.
constexpr size_t kSignInMemory = 4096;

// SO_RCVTIMEO or SO_SNDTIMEO, at least a millisecond (zero would mean no limit at all).
void setSocketTimeout(int fd, int option, Clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 1000) us = 1000;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}
void setReceiveTimeout(int fd, Clock::duration d) { setSocketTimeout(fd, SO_RCVTIMEO, d); }
void setSendTimeout(int fd, Clock::duration d) { setSocketTimeout(fd, SO_SNDTIMEO, d); }

// Writes everything unless a send stalls past the socket's send time-out or the deadline passes.
bool sendAll(int fd, const char* data, size_t length, Clock::time_point deadline = Clock::time_point::max()) {
  size_t sent = 0;
  while (sent < length) {
    if (deadline != Clock::time_point::max()) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      setSendTimeout(fd, std::min<Clock::duration>(left, kSendTimeout));
    }
    size_t piece = std::min(kSendPiece, length - sent);
    ssize_t n = ::send(fd, data + sent, piece, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void closeHard(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// strtoull as the parser of the request's Content-Length reads it: leading white space, a sign, digits
// up to the first other byte; a minus wraps around.
uint64_t contentLength(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t v = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    v = v * 10 + d;
  }
  if (overflow) v = UINT64_MAX;
  if (negative) v = 0 - v;
  return v;
}

std::string stripLineBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

}  // namespace

struct HttpServer::Impl {
  int listenSocket = -1;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  std::atomic<int32_t> port{0};
  web::Handler handler;
  mutable std::mutex lock;
  std::vector<int> listeners;
  std::set<int> connections;  // sockets of the connection threads, so stop can cut their reads short
  std::atomic<int32_t> listenerTotal{0};
  std::string statusText;
  std::atomic<int32_t> activeConnections{0};
  // Connection threads per peer address; its own lock, so accepting never waits behind a broadcast.
  // Held connections per peer address and the threads in use; their own lock, so accepting never
  // waits behind a broadcast.
  std::mutex peersLock;
  std::map<std::string, int32_t> peerConnections;
  struct Waiting {
    int fd;
    std::string address;
    Clock::time_point accepted;
  };
  std::deque<Waiting> waiting;           // held connections without a thread yet, oldest first
  std::deque<Waiting> signInWaiting;     // devices waiting for a sign-in thread
  int32_t openInUse = 0, keptInUse = 0, signInInUse = 0;  // threads of the three kinds
  // Per address: its connections that are on a sign-in thread or waiting for one, and when it was
  // last given a sign-in thread.
  std::map<std::string, int32_t> signInHeld;
  std::map<std::string, Clock::time_point> signInServed;
  std::atomic<bool> openFull{false};
  std::function<bool(const std::string&)> signedIn;
  std::unique_ptr<ServerCredentials> credentials;

  // What a new connection gets: a thread open to all, one kept for clients that signed in, one kept
  // for a device signing in, a place in one of the two queues, or nothing (it is closed).
  enum class Slot { none, open, kept, signIn, queued };
  // `evicted` receives a waiting device the new one took the place of (-1: none), closed by the caller.
  Slot admitPeer(int fd, const std::string& address, bool signedInPeer, Clock::time_point accepted, int& evicted);
  void releasePeer(const std::string& address);
  void noteSignInServed(const std::string& address, Clock::time_point now);  // under peersLock
  // After a connection of a thread open to all (or kept for signing in): the next waiting one for it,
  // or none (the thread ends).
  std::optional<Waiting> nextWaiting();
  std::optional<Waiting> nextSignInWaiting();

  void acceptLoop(std::shared_ptr<Impl> self);
  // A thread's connections: the one it was started for, then, for an open or sign-in thread, those waiting.
  static void serveThread(std::shared_ptr<Impl> self, Waiting first, Slot slot);
  static void serveConnection(Impl& s, int fd, const std::string& address, Clock::time_point deadline,
                              Clock::duration answerTime);
};

const char* reasonPhrase(int32_t status) {
  switch (status) {
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "OK";
  }
}

std::string responseText(const web::Response& r, const std::string& method) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) + "\r\nContent-Type: " +
                    stripLineBreaks(r.contentType) + "\r\nContent-Length: " + std::to_string(r.body.size()) +
                    "\r\nCache-Control: no-store\r\n" + (r.noSniff ? "X-Content-Type-Options: nosniff\r\n" : "") +
                    "Connection: close\r\n";
  for (const auto& [name, value] : r.headers) out += stripLineBreaks(name) + ": " + stripLineBreaks(value) + "\r\n";
  out += "\r\n";
  if (method != "HEAD") out += r.body;
  return out;
}

bool loopbackFromEnvironment(const char* value) {
  if (value == nullptr) return false;
  size_t n = std::strlen(value);
  return n >= 1 && n <= 7 && value[0] == '1';
}

HttpServer::HttpServer() : impl_(std::make_shared<Impl>()) {
  // OpenSSL writes with write(), not send(MSG_NOSIGNAL): a peer that left must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setCertificate(std::shared_ptr<const CertificateContext> certificate) {
  certificate_ = std::move(certificate);
}

void HttpServer::setLoopbackOnly(bool loopbackOnly) { loopbackOnly_ = loopbackOnly; }

void HttpServer::setSignedIn(std::function<bool(const std::string&)> signedIn) { signedIn_ = std::move(signedIn); }

bool HttpServer::startServer(int32_t port, web::Handler handler) {
  stop();
  // Every connection and event stream is a descriptor: allow as many as the system lets this user have.
  static const bool raised = [] {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      setrlimit(RLIMIT_NOFILE, &r);
    }
    return true;
  }();
  (void)raised;
  impl_ = std::make_shared<Impl>();
  Impl& s = *impl_;
  s.handler = std::move(handler);
  s.signedIn = signedIn_;
  if (certificate_) {
    s.credentials = makeServerCredentials(*certificate_);
    if (!s.credentials->valid) {
      s.statusText = s.credentials->error;
      return false;
    }
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    s.statusText = "the network is not available";
    return false;
  }
  bool loopback = loopbackOnly_ || loopbackFromEnvironment(std::getenv("TAVONEL_WR_LOOPBACK"));
  // Linux refuses a second listener on the port without SO_REUSEPORT, so this keeps the port ours
  // while letting a restart bind again over connections still in TIME_WAIT.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    int err = errno;
    if (err == EADDRINUSE || err == EACCES)
      s.statusText = "port " + std::to_string(port) + " is already in use";
    else
      s.statusText = "could not listen (error " + std::to_string(err) + ")";
    ::close(fd);
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  s.port = ntohs(addr.sin_port);
  s.listenSocket = fd;
  s.acceptThread = std::thread(&Impl::acceptLoop, impl_.get(), impl_);
  return true;
}

void HttpServer::Impl::acceptLoop(std::shared_ptr<Impl> self) {
  while (!stopping) {
    pollfd p{listenSocket, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r <= 0 || stopping) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the connection threads a moment to finish instead of spinning.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::string address(text);
    // The owner is asked only when it matters, and never under the server's own lock.
    const bool known = openFull.load() && signedIn && signedIn(address);
    const auto accepted = Clock::now();
    int evicted = -1;
    const Slot slot = admitPeer(fd, address, known, accepted, evicted);
    if (evicted >= 0) closeHard(evicted);
    if (slot == Slot::none) {
      ::close(fd);
      continue;
    }
    if (slot == Slot::queued) continue;
    activeConnections++;
    try {
      std::thread(&Impl::serveThread, self, Waiting{fd, address, accepted}, slot).detach();
    } catch (...) {
      activeConnections--;
      releasePeer(address);
      std::lock_guard<std::mutex> g(peersLock);
      if (slot == Slot::signIn && --signInHeld[address] <= 0) signInHeld.erase(address);
      (slot == Slot::open ? openInUse : slot == Slot::kept ? keptInUse : signInInUse)--;
      openFull = openInUse >= kMaxConnectionThreads - kKeptForSignedIn - kKeptForSignIn;
      ::close(fd);
    }
  }
}

HttpServer::Impl::Slot HttpServer::Impl::admitPeer(int fd, const std::string& address, bool signedInPeer,
                                                  Clock::time_point accepted, int& evicted) {
  std::lock_guard<std::mutex> g(peersLock);
  constexpr int32_t openThreads = kMaxConnectionThreads - kKeptForSignedIn - kKeptForSignIn;
  const auto it = peerConnections.find(address);
  const int32_t ofPeer = it == peerConnections.end() ? 0 : it->second;
  if (ofPeer >= kMaxConnectionsPerPeer) return Slot::none;
  const auto sit = signInHeld.find(address);
  const int32_t signingIn = sit == signInHeld.end() ? 0 : sit->second;
  const int32_t held = openInUse + keptInUse + static_cast<int32_t>(waiting.size());
  Slot slot = Slot::none;
  if (openInUse < openThreads && held < kMaxConnections) {
    slot = Slot::open;
    ++openInUse;
  } else if (signedInPeer && keptInUse < kKeptForSignedIn) {
    slot = Slot::kept;
    ++keptInUse;
  } else if (!signedInPeer && ofPeer == signingIn && signingIn < kSignInPerPeer) {
    // A device with nothing else here: the sign-in share, at once or in its queue.
    if (signInInUse < kKeptForSignIn) {
      slot = Slot::signIn;
      ++signInInUse;
      noteSignInServed(address, accepted);
    } else {
      if (static_cast<int32_t>(signInWaiting.size()) >= kSignInWaiting) {
        // The place goes to whoever was served least lately; the one served most lately leaves.
        auto lately = [&](const Waiting& w) {
          const auto f = signInServed.find(w.address);
          return f == signInServed.end() ? Clock::time_point::min() : f->second;
        };
        // Among equals the one that has waited longest: a device of ours would have been taken by now.
        auto latest = signInWaiting.begin();
        for (auto w = signInWaiting.begin(); w != signInWaiting.end(); ++w)
          if (lately(*w) > lately(*latest)) latest = w;
        const auto mine = signInServed.find(address);
        if (mine != signInServed.end() && mine->second >= lately(*latest)) return Slot::none;
        evicted = latest->fd;
        if (auto e = peerConnections.find(latest->address); e != peerConnections.end() && --e->second <= 0)
          peerConnections.erase(e);
        if (auto e = signInHeld.find(latest->address); e != signInHeld.end() && --e->second <= 0) signInHeld.erase(e);
        signInWaiting.erase(latest);
      }
      slot = Slot::queued;
      signInWaiting.push_back({fd, address, accepted});
    }
    ++signInHeld[address];
  } else if (held < kMaxConnections) {
    slot = Slot::queued;
    waiting.push_back({fd, address, accepted});
  }
  openFull = openInUse >= openThreads;
  if (slot != Slot::none) ++peerConnections[address];
  return slot;
}

void HttpServer::Impl::noteSignInServed(const std::string& address, Clock::time_point now) {
  noteSeenKeepingNewest(signInServed, address, now, kSignInMemory);
}

void HttpServer::Impl::releasePeer(const std::string& address) {
  std::lock_guard<std::mutex> g(peersLock);
  auto it = peerConnections.find(address);
  if (it != peerConnections.end() && --it->second <= 0) peerConnections.erase(it);
}

std::optional<HttpServer::Impl::Waiting> HttpServer::Impl::nextWaiting() {
  std::lock_guard<std::mutex> g(peersLock);
  if (waiting.empty() || stopping) {
    --openInUse;
    openFull = openInUse >= kMaxConnectionThreads - kKeptForSignedIn - kKeptForSignIn;
    return std::nullopt;
  }
  Waiting next = std::move(waiting.front());
  waiting.pop_front();
  return next;
}

std::optional<HttpServer::Impl::Waiting> HttpServer::Impl::nextSignInWaiting() {
  std::lock_guard<std::mutex> g(peersLock);
  if (signInWaiting.empty() || stopping) {
    --signInInUse;
    return std::nullopt;
  }
  auto lately = [&](const Waiting& w) {
    const auto f = signInServed.find(w.address);
    return f == signInServed.end() ? Clock::time_point::min() : f->second;
  };
  // Among equals the newest: what has waited longest is the likeliest to be a flood's.
  auto pick = signInWaiting.begin();
  for (auto w = signInWaiting.begin(); w != signInWaiting.end(); ++w)
    if (lately(*w) <= lately(*pick)) pick = w;
  Waiting next = std::move(*pick);
  signInWaiting.erase(pick);
  noteSignInServed(next.address, Clock::now());
  return next;
}

void HttpServer::Impl::serveThread(std::shared_ptr<Impl> self, Waiting first, Slot slot) {
  Impl& s = *self;
  std::optional<Waiting> next = std::move(first);
  while (next) {
    if (slot == Slot::signIn) {
      // Short bounds from the moment it has the thread, so slow peers cannot keep the share.
      const auto deadline = std::min(next->accepted + kRequestDeadline, Clock::now() + kSignInDeadline);
      serveConnection(s, next->fd, next->address, deadline, kSignInDeadline);
      std::lock_guard<std::mutex> g(s.peersLock);
      if (auto it = s.signInHeld.find(next->address); it != s.signInHeld.end() && --it->second <= 0)
        s.signInHeld.erase(it);
    } else {
      serveConnection(s, next->fd, next->address, next->accepted + kRequestDeadline, kAnswerDeadline);
    }
    if (slot == Slot::kept) break;
    next = slot == Slot::open ? s.nextWaiting() : s.nextSignInWaiting();
  }
  if (slot == Slot::kept) {
    std::lock_guard<std::mutex> g(s.peersLock);
    --s.keptInUse;
  }
  s.activeConnections--;
}

void HttpServer::Impl::serveConnection(Impl& s, int fd, const std::string& address, Clock::time_point deadline,
                                       Clock::duration answerTime) {
  auto armReceive = [&]() -> bool {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    setReceiveTimeout(fd, std::min<Clock::duration>(left, kReceiveTimeout));
    return true;
  };
  armReceive();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.connections.insert(fd);
  }
  std::unique_ptr<TlsSession> tls;
  bool registered = true;
  auto finish = [&](bool closeSocket) {
    if (registered) {
      std::lock_guard<std::mutex> g(s.lock);
      s.connections.erase(fd);
    }
    if (closeSocket) closeHard(fd);
    tls.reset();
    s.releasePeer(address);
  };
  if (s.credentials) {
    tls = std::make_unique<TlsSession>(fd, s.credentials.get(), deadline);
    if (!tls->handshake() && !tls->plainHttp()) return finish(true);
  }
  auto receive = [&](char* buffer, size_t capacity) -> ssize_t {
    if (!armReceive()) return -1;
    if (tls) return tls->read(buffer, static_cast<int32_t>(capacity));
    return ::recv(fd, buffer, capacity, 0);
  };

  std::string buffer;
  size_t headEnd = std::string::npos;
  char piece[kReceivePiece];
  while (buffer.size() < kHeadLimit) {
    ssize_t n = receive(piece, sizeof piece);
    if (n <= 0) break;
    buffer.append(piece, static_cast<size_t>(n));
    if (buffer.size() >= 4) {
      headEnd = buffer.find("\r\n\r\n");
      if (headEnd != std::string::npos) break;
    }
  }
  // One read can bring a whole oversized head at once: the limit counts the head, not the reads.
  if (headEnd == std::string::npos || headEnd + 4 > kHeadLimit) return finish(true);
  const bool redirectOnly = tls && tls->plainHttp();

  web::Request request;
  std::string head = buffer.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  size_t b1 = requestLine.find(' ');
  if (b1 == std::string::npos) {
    request.method = requestLine;
    request.path = "/";
  } else {
    request.method = requestLine.substr(0, b1);
    size_t b2 = requestLine.find(' ', b1 + 1);
    request.path = requestLine.substr(b1 + 1, b2 == std::string::npos ? std::string::npos : b2 - b1 - 1);
  }
  if (lineEnd != std::string::npos) {
    size_t pos = lineEnd + 2;
    while (pos <= head.size()) {
      size_t next = head.find("\r\n", pos);
      std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        size_t start = value.find_first_not_of(" \t");
        request.headers[lowerAscii(line.substr(0, colon))] = start == std::string::npos ? "" : value.substr(start);
      }
      if (next == std::string::npos) break;
      pos = next + 2;
    }
  }
  uint64_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end())
    length = std::min<uint64_t>(contentLength(it->second), kBodyLimit);
  request.body = buffer.substr(headEnd + 4);
  while (!redirectOnly && request.body.size() < length) {
    ssize_t n = receive(piece, sizeof piece);
    if (n <= 0) break;
    request.body.append(piece, static_cast<size_t>(n));
  }
  if (request.body.size() > length) request.body.resize(length);
  request.remoteAddress = address;

  // A server being stopped calls no handler any more: its owner may be going away.
  if (s.stopping) return finish(true);
  web::Response answer;
  if (redirectOnly) {
    auto host = request.headers.find("host");
    answer = web::makeResponse(301, "text/plain", "https");
    answer.headers.push_back(
        {"Location", "https://" + (host == request.headers.end() ? std::string("localhost") : host->second) +
                         request.path});
  } else if (!s.handler) {
    answer = web::makeResponse(503, "text/plain", "not ready");
  } else {
    // A handler that throws must not end the program from a connection thread.
    try {
      answer = s.handler(request);
    } catch (...) {
      answer = web::makeResponse(500, "text/plain", "internal error");
    }
  }
  if (answer.eventStream && !tls) {
    std::string block =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Connection: keep-alive\r\nX-Accel-Buffering: no\r\n\r\nretry: 3000\n\n" +
        answer.body;
    setSendTimeout(fd, std::chrono::seconds(2));
    // Events are small and must leave at once, not wait for the peer's acknowledgement of the last one.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool kept = false;
    if (sendAll(fd, block.data(), block.size(), Clock::now() + std::chrono::seconds(2))) {
      std::lock_guard<std::mutex> g(s.lock);
      if (!s.stopping) {
        s.listeners.push_back(fd);
        s.listenerTotal = static_cast<int32_t>(s.listeners.size());
        s.connections.erase(fd);  // in the same step, so a broadcast that drops it cannot race a new owner
        registered = false;
        kept = true;
        setSendTimeout(fd, std::chrono::seconds(2));  // for every broadcast to come
      }
    }
    return finish(!kept);
  }
  std::string text = responseText(answer, request.method);
  if (tls) {
    if (tls->write(text.data(), text.size())) tls->shutdownTls();
  } else {
    sendAll(fd, text.data(), text.size(), Clock::now() + answerTime);
  }
  finish(true);
}

void HttpServer::stop() {
  if (!impl_ || impl_->listenSocket < 0) return;
  Impl& s = *impl_;
  s.stopping = true;
  if (s.acceptThread.joinable()) s.acceptThread.join();
  ::close(s.listenSocket);
  s.listenSocket = -1;
  {
    std::lock_guard<std::mutex> g(s.lock);
    for (int fd : s.listeners) closeHard(fd);
    s.listeners.clear();
    s.listenerTotal = 0;
    // Connection threads waiting for a slow peer return at once instead of after their time-out.
    for (int fd : s.connections) ::shutdown(fd, SHUT_RDWR);
  }
  {
    std::lock_guard<std::mutex> g(s.peersLock);
    for (auto* queue : {&s.waiting, &s.signInWaiting}) {
      for (const Impl::Waiting& w : *queue) {
        closeHard(w.fd);
        auto it = s.peerConnections.find(w.address);
        if (it != s.peerConnections.end() && --it->second <= 0) s.peerConnections.erase(it);
      }
      queue->clear();
    }
    s.signInHeld.clear();
  }
  for (int i = 0; i < 100 && s.activeConnections > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool HttpServer::running() const { return impl_ && impl_->listenSocket >= 0; }

int32_t HttpServer::port() const { return impl_ ? impl_->port.load() : 0; }

std::string HttpServer::status() const { return impl_ ? impl_->statusText : std::string(); }

int32_t HttpServer::broadcast(const std::string& text) {
  if (!impl_) return 0;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> g(s.lock);
  for (size_t i = 0; i < s.listeners.size();) {
    if (sendAll(s.listeners[i], text.data(), text.size())) {
      ++i;
    } else {
      ::close(s.listeners[i]);
      s.listeners.erase(s.listeners.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  s.listenerTotal = static_cast<int32_t>(s.listeners.size());
  return s.listenerTotal;
}

// Read without the lock, so the frame loop never waits behind a broadcast to a slow listener.
int32_t HttpServer::listenerCount() const { return impl_ ? impl_->listenerTotal.load() : 0; }

int32_t HttpServer::activeConnections() const { return impl_ ? impl_->activeConnections.load() : 0; }

std::vector<std::string> lanUrls(int32_t port) {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::strncmp(text, "169.254.", 8) == 0) continue;
    out.push_back("http://" + std::string(text) + ":" + std::to_string(port));
  }
  freeifaddrs(list);
  return out;
}

std::string computerName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace platform
}  // namespace tavonel
