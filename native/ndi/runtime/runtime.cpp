// The project's own network video runtime: the entry points the program looks up (ndi/ndi_abi.h),
// carrying sources, pictures and sound between processes of this computer over TCP on 127.0.0.1.
//
// A sender listens on an ephemeral port and announces itself with a small file in the announcement
// folder (TAVONEL_NDI_STANDIN_DIR, else /tmp/tavonel-ndi-<uid>, mode 0700); a finder lists the files
// whose process still runs. A receiver connects to the announced address (looked up again by name when
// the connection drops), says which layout and bandwidth it wants, and is sent every picture and sound
// block from then on. A receiver that asks for the lowest bandwidth is sent the proxy: the picture
// halved (2 x 2 averages) while it is wider than 960 pixels and its width still halves to whole pairs. PTZ commands travel back over the same connection; a sender made by the test
// sender takes them with `tvndi_send_take_ptz`.
//
// Who may watch: the announcement carries a random token of the sender's, and a receiver must open
// with it, so only a process that can read the announcement folder is sent anything. The folder is
// used only when it is a directory of this user that nobody else may enter (a folder another user
// made, or one open to others, would let them read the tokens or put a source of their own in place
// of ours); otherwise the runtime does not initialise, finds nothing and sends nothing.
//
// Wire: the receiver opens with {'TVNH', colour format, bandwidth} and the sender's 32-character token;
// the sender answers {'TVNW', PTZ flag}, or closes the connection on a wrong token; then messages
// {type, payload bytes} + payload, little-endian 32-bit words throughout.
//   1 picture  {width, height, fourcc, rateN, rateD} + packed rows
//   3 picture in the sender's shared ring {width, height, fourcc, rateN, rateD, slot, sequence, slot
//              bytes} + the ring's name: the rows stay in shared memory (a 0600 object of this user),
//              so a picture is copied once on each side instead of through the socket
//   2 sound    {rate, channels, samples} + planar floats
//   10 PTZ     {operation, a, b, preset} (receiver to sender)
// Built also without the v3 receive create (TVNDI_WITHOUT_RECV_V3) and without PTZ (TVNDI_WITHOUT_PTZ),
// for the loader's tests.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ndi/ndi_abi.h"

#define TVNDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kHello = 0x484e5654;    // "TVNH"
constexpr uint32_t kWelcome = 0x574e5654;  // "TVNW"
constexpr uint32_t kMsgVideo = 1, kMsgAudio = 2, kMsgSharedVideo = 3, kMsgPtz = 10;
constexpr uint32_t kRingSlots = 6;
constexpr size_t kSlotHead = 64;  // the slot's sequence word, then the pixels
constexpr uint32_t kMaxPayload = 64u << 20;  // a 7680 x 4320 BGRA picture is 132 MB: refused, never read
constexpr size_t kMaxQueuedVideo = 4, kMaxQueuedAudio = 400;

constexpr size_t kTokenChars = 32;
constexpr size_t kHelloBytes = 12 + kTokenChars;
// A sender serves at most this many receivers, a thread each. Connections that have not yet said who
// they are wait without a thread, at most kMaxUnproven of them for at most kHelloWaitMs: a receiver
// opens with its hello at once, so a flood of connections that say nothing or the wrong token costs
// the sender no thread and no socket beyond a moment.
constexpr size_t kMaxReceivers = 64, kMaxUnproven = 64;
constexpr int kHelloWaitMs = 3000;

// The announcement folder, made 0700 when missing; empty (with one line on standard error per
// folder) when it is not a directory of this user closed to everyone else.
std::string announceFolder() {
  const char* dir = std::getenv("TAVONEL_NDI_STANDIN_DIR");
  std::string d = dir && dir[0] ? dir : "/tmp/tavonel-ndi-" + std::to_string(geteuid());
  mkdir(d.c_str(), 0700);
  struct stat st {};
  if (lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0) return d;
  static std::mutex told;
  static std::string toldOf;
  std::lock_guard lk(told);
  if (toldOf != d) {
    toldOf = d;
    std::fprintf(stderr, "tavonel-ndi: %s is not a folder of this user closed to others; network video is not available\n",
                 d.c_str());
  }
  return {};
}

// A sender's token: 32 hexadecimal digits from the system's random source.
std::string makeToken() {
  unsigned char bytes[kTokenChars / 2] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool got = fd >= 0 && read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) close(fd);
  if (!got) return {};
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

bool sameToken(const char* given, const std::string& token) {
  if (token.size() != kTokenChars) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < kTokenChars; ++i) diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i]);
  return diff == 0;
}

std::string machineName() {
  if (const char* m = std::getenv("TAVONEL_NDI_STANDIN_MACHINE"); m && m[0]) return m;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string s = host;
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return s;
}

uint64_t fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes, looking at `stop` every 100 ms; false at the end of the stream or a stop.
bool readAll(int fd, void* data, size_t n, const std::atomic<bool>& stop, int idleLimitMs = -1) {
  char* p = static_cast<char*>(data);
  int idle = 0;
  while (n > 0) {
    if (stop.load()) return false;
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      idle += 100;
      if (idleLimitMs >= 0 && idle >= idleLimitMs) return false;
      continue;
    }
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    idle = 0;
  }
  return true;
}

// Reads a message body of n bytes into the front of `buf`, which grows (doubling from 64 KiB) only as
// the bytes come and is kept from message to message: a head announcing far more than its sender sends
// costs what was sent, and a stream of pictures costs no allocation once the first have come.
bool readBody(int fd, size_t n, std::vector<char>& buf, const std::atomic<bool>& stop) {
  size_t have = 0;
  while (have < n) {
    const size_t room = std::min(n, std::max(buf.size(), have + std::max<size_t>(have, 64u << 10)));
    if (buf.size() < room) buf.resize(room);
    const size_t step = room - have;
    if (!readAll(fd, buf.data() + have, step, stop)) return false;
    have = room;
  }
  return true;
}

void putWords(std::string& out, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) out.append(reinterpret_cast<const char*>(&w), 4);
}

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// BT.709 limited range, as the program's engine writes UYVY.
void uyvyToBgra(const uint8_t* src, int w, int h, uint8_t* dst) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * w * 2;
    uint8_t* d = dst + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; x += 2) {
      const int u = s[0] - 128, v = x + 1 < w ? s[2] - 128 : 0;
      for (int k = 0; k < 2 && x + k < w; ++k) {
        const int yy = (s[1 + 2 * k] - 16) * 298;  // k is 1 only when x + 1 < w
        d[0] = clamp8((yy + 541 * u + 128) >> 8);
        d[1] = clamp8((yy - 55 * u - 136 * v + 128) >> 8);
        d[2] = clamp8((yy + 459 * v + 128) >> 8);
        d[3] = 255;
        d += 4;
      }
      s += 4;
    }
  }
}

constexpr int32_t kProxyMaxWidth = 960;

// One halving of a picture into packed rows: each result pixel is the average of a 2 x 2 block; in
// UYVY a result pair takes its chroma from the four chroma samples of its 4 x 2 block.
void halvePicture(const uint8_t* src, int w, int h, size_t stride, bool uyvy, std::vector<uint8_t>& out) {
  const int hw = w / 2, hh = h / 2;
  const size_t bpp = uyvy ? 2 : 4;
  out.resize(static_cast<size_t>(hw) * hh * bpp);
  for (int y = 0; y < hh; ++y) {
    const uint8_t* r0 = src + stride * (2 * static_cast<size_t>(y));
    const uint8_t* r1 = r0 + stride;
    uint8_t* d = out.data() + static_cast<size_t>(y) * hw * bpp;
    if (uyvy) {
      for (int x = 0; x < hw; x += 2) {  // two result pixels from two source pairs of each row
        const uint8_t* a = r0 + 4 * static_cast<size_t>(x);
        const uint8_t* b = r1 + 4 * static_cast<size_t>(x);
        d[0] = static_cast<uint8_t>((a[0] + a[4] + b[0] + b[4] + 2) / 4);
        d[1] = static_cast<uint8_t>((a[1] + a[3] + b[1] + b[3] + 2) / 4);
        d[2] = static_cast<uint8_t>((a[2] + a[6] + b[2] + b[6] + 2) / 4);
        d[3] = static_cast<uint8_t>((a[5] + a[7] + b[5] + b[7] + 2) / 4);
        d += 4;
      }
    } else {
      for (int x = 0; x < hw; ++x) {
        const uint8_t* a = r0 + 8 * static_cast<size_t>(x);
        const uint8_t* b = r1 + 8 * static_cast<size_t>(x);
        for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>((a[k] + a[4 + k] + b[k] + b[4 + k] + 2) / 4);
        d += 4;
      }
    }
  }
}

// The proxy's pixels, or false when the picture is already small enough (it is then sent as it is).
bool proxyPicture(const uint8_t* src, int& w, int& h, size_t stride, bool uyvy, std::vector<uint8_t>& out) {
  std::vector<uint8_t> step;
  bool halved = false;
  while (w > kProxyMaxWidth && h >= 2 && w % (uyvy ? 4 : 2) == 0) {
    halvePicture(halved ? out.data() : src, w, h, halved ? static_cast<size_t>(w) * (uyvy ? 2 : 4) : stride, uyvy, step);
    out.swap(step);
    w /= 2;
    h /= 2;
    halved = true;
  }
  return halved;
}

// ---- announcements -------------------------------------------------------------------------------

struct Announced {
  std::string name, url, token;
};

std::vector<Announced> readAnnouncements() {
  std::vector<Announced> out;
  const std::string dir = announceFolder();
  if (dir.empty()) return out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".src") != 0) continue;
    const size_t dash = file.rfind('-');
    if (dash == std::string::npos) continue;
    const long pid = std::strtol(file.c_str() + dash + 1, nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      unlink((dir + "/" + file).c_str());
      continue;
    }
    int fd = open((dir + "/" + file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) continue;
    std::string text(buf, static_cast<size_t>(n));
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) continue;
    // name, address and token, a line each
    const size_t nl2 = text.find('\n', nl + 1);
    Announced a{text.substr(0, nl), text.substr(nl + 1, nl2 == std::string::npos ? std::string::npos : nl2 - nl - 1),
                nl2 == std::string::npos ? std::string() : text.substr(nl2 + 1)};
    while (!a.url.empty() && (a.url.back() == '\n' || a.url.back() == '\r')) a.url.pop_back();
    while (!a.token.empty() && (a.token.back() == '\n' || a.token.back() == '\r')) a.token.pop_back();
    out.push_back(std::move(a));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Announced& a, const Announced& b) { return a.name < b.name; });
  return out;
}

int connectTo(const std::string& url) {
  const size_t colon = url.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(url.c_str() + colon + 1)));
  if (inet_pton(AF_INET, url.substr(0, colon).c_str(), &addr.sin_addr) != 1) return -1;
  if (addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return -1;  // this runtime never leaves the computer
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// ---- sending ------------------------------------------------------------------------------------

struct Conn {
  int fd = -1;
  int32_t colour = kNdiColourUyvyBgra;
  int32_t bandwidth = kNdiBandwidthHighest;
  std::atomic<bool> ready{false}, alive{true};
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::shared_ptr<const std::string>> queue;
  std::deque<bool> isVideo;
  std::thread thread;
};

struct Sender {
  std::string name, announcement, token;
  int listenFd = -1;
  bool clockVideo = true;
  std::atomic<bool> stop{false};
  std::thread acceptor;
  std::mutex lock;
  std::vector<std::shared_ptr<Conn>> conns;
  std::deque<std::string> ptzLog;
  Clock::time_point nextVideo{};
  // The shared ring of the newest pictures (made again when the picture's size changes).
  std::string ringName;
  uint8_t* ring = nullptr;
  size_t slotBytes = 0;
  uint32_t ringNext = 0;
  void dropRing();
  bool makeRing(size_t pictureBytes);

  // The acceptor's loop: new connections, their hellos, and ended receivers let go of.
  void acceptLoop();
  void reapEnded();
  void serve(std::shared_ptr<Conn> c);
  // A picture for every kind of receiver: the full one (null: none this time) and the proxy for those
  // that asked for the lowest bandwidth (null: they take the full one), each with its BGRX copy for
  // receivers of that layout when the picture is UYVY.
  struct Pictures {
    std::shared_ptr<const std::string> full, fullBgra, proxy, proxyBgra;
  };
  void broadcast(const std::shared_ptr<const std::string>& uyvyOrAny, const std::shared_ptr<const std::string>& bgra,
                 bool video);
  void broadcastPicture(const Pictures& p);
  void push(Conn& c, const std::shared_ptr<const std::string>& msg, bool video);
};

// A connection that has not yet sent its whole hello.
struct Unproven {
  int fd;
  Clock::time_point until;
  size_t got = 0;
  char hello[kHelloBytes];
};

void Sender::reapEnded() {
  std::lock_guard lk(lock);
  for (auto it = conns.begin(); it != conns.end();) {
    if ((*it)->alive.load()) {
      ++it;
      continue;
    }
    if ((*it)->thread.joinable()) (*it)->thread.join();  // it has left its loop: the join is at once
    close((*it)->fd);
    it = conns.erase(it);
  }
}

void Sender::acceptLoop() {
  std::deque<Unproven> unproven;
  std::vector<pollfd> fds;
  while (!stop.load()) {
    fds.assign(1, pollfd{listenFd, POLLIN, 0});
    for (const Unproven& u : unproven) fds.push_back({u.fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), 100);
    reapEnded();
    if (ready < 0 && errno != EINTR) break;
    const auto now = Clock::now();
    // Hellos first, in the order the connections came; a connection is let go of the moment it is
    // known not to be a receiver of ours.
    // fds[j] is the poll entry of unproven[i]: both keep the order of arrival.
    for (size_t i = 0, j = 1; i < unproven.size(); ++j) {
      Unproven& u = unproven[i];
      bool drop = false, proven = false;
      if (j < fds.size() && fds[j].revents != 0) {
        const ssize_t n = recv(u.fd, u.hello + u.got, kHelloBytes - u.got, MSG_DONTWAIT);
        if (n > 0) u.got += static_cast<size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) drop = true;
        if (u.got >= 4) {
          uint32_t magic;
          std::memcpy(&magic, u.hello, 4);
          drop = drop || magic != kHello;
        }
        if (!drop && u.got == kHelloBytes) {
          drop = !sameToken(u.hello + 12, token);
          proven = !drop;
        }
      }
      drop = drop || (!proven && now >= u.until);
      if (proven) {
        uint32_t words[3];
        std::memcpy(words, u.hello, 12);
        auto conn = std::make_shared<Conn>();
        conn->fd = u.fd;
        conn->colour = static_cast<int32_t>(words[1]);
        conn->bandwidth = static_cast<int32_t>(words[2]);
        std::lock_guard lk(lock);
        if (conns.size() < kMaxReceivers) {
          int one = 1;
          setsockopt(u.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          conn->thread = std::thread([this, conn] { serve(conn); });
          conns.push_back(conn);
        } else {
          close(u.fd);
        }
      } else if (drop) {
        close(u.fd);
      }
      if (proven || drop) unproven.erase(unproven.begin() + static_cast<long>(i));
      else ++i;
    }
    if (fds[0].revents == 0) continue;
    // Everything the backlog holds, so a flood never waits behind itself.
    for (int k = 0; k < 256; ++k) {
      const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      if (unproven.size() >= kMaxUnproven) {
        // The longest silent one goes: a receiver of ours would have spoken by now.
        close(unproven.front().fd);
        unproven.pop_front();
      }
      unproven.push_back({c, Clock::now() + std::chrono::milliseconds(kHelloWaitMs)});
    }
  }
  for (const Unproven& u : unproven) close(u.fd);
}

void Sender::serve(std::shared_ptr<Conn> c) {
#ifdef TVNDI_WITHOUT_PTZ
  const uint32_t ptz = 0;
#else
  const uint32_t ptz = std::getenv("TAVONEL_NDI_STANDIN_PTZ") ? 1 : 0;
#endif
  uint32_t welcome[2] = {kWelcome, ptz};
  if (!writeAll(c->fd, welcome, sizeof welcome)) {
    c->alive = false;
    return;
  }
  c->ready = true;
  while (!stop.load()) {
    pollfd pfd{c->fd, POLLIN, 0};
    int r = poll(&pfd, 1, 0);
    if (r > 0) {
      uint32_t head[2];
      if (!readAll(c->fd, head, sizeof head, stop) || head[1] > 4096) break;
      std::string body(head[1], '\0');
      if (!readAll(c->fd, body.data(), body.size(), stop)) break;
      if (head[0] == kMsgPtz && body.size() >= 16) {
        uint32_t w[4];
        std::memcpy(w, body.data(), 16);
        char line[128];
        // +0.0f: a stop's "-0" prints as "0.000", as a camera would read it.
        const float a = floatOf(w[1]) + 0.0f, b = floatOf(w[2]) + 0.0f;
        switch (w[0]) {
          case 1: std::snprintf(line, sizeof line, "pan_tilt %.3f %.3f", a, b); break;
          case 2: std::snprintf(line, sizeof line, "zoom %.3f", a); break;
          case 3: std::snprintf(line, sizeof line, "store %d", static_cast<int32_t>(w[3])); break;
          default: std::snprintf(line, sizeof line, "recall %d %.3f", static_cast<int32_t>(w[3]), a); break;
        }
        std::lock_guard lk(lock);
        if (ptzLog.size() < 1000) ptzLog.push_back(line);
      }
      continue;
    }
    std::shared_ptr<const std::string> next;
    {
      std::unique_lock lk(c->lock);
      c->wake.wait_for(lk, std::chrono::milliseconds(20), [&] { return !c->queue.empty() || stop.load(); });
      if (c->queue.empty()) continue;
      next = c->queue.front();
      c->queue.pop_front();
      c->isVideo.pop_front();
    }
    if (!writeAll(c->fd, next->data(), next->size())) break;
  }
  c->alive = false;
}

void Sender::dropRing() {
  if (ring) munmap(ring, kRingSlots * (kSlotHead + slotBytes));
  if (!ringName.empty()) shm_unlink(ringName.c_str());
  ring = nullptr;
  ringName.clear();
  slotBytes = 0;
}

// Rings of senders that ended without destroying their source (a crash) are removed by the next one.
void sweepStaleRings() {
  DIR* d = opendir("/dev/shm");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.rfind("tavonel-ndi-", 0) != 0) continue;
    const long pid = std::strtol(n.c_str() + 12, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) shm_unlink(("/" + n).c_str());
  }
  closedir(d);
}

bool Sender::makeRing(size_t pictureBytes) {
  // Whole cache lines, so every slot's sequence word is aligned.
  const size_t bytes = (pictureBytes + 63) / 64 * 64;
  if (ring && slotBytes == bytes) return true;
  dropRing();
  static std::atomic<uint32_t> serial{0};
  const std::string name = "/tavonel-ndi-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
  int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const size_t total = kRingSlots * (kSlotHead + bytes);
  void* m = ftruncate(fd, static_cast<off_t>(total)) == 0 ? mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                          : MAP_FAILED;
  close(fd);
  if (m == MAP_FAILED) {
    shm_unlink(name.c_str());
    return false;
  }
  ring = static_cast<uint8_t*>(m);
  ringName = name;
  slotBytes = bytes;
  return true;
}

void Sender::push(Conn& c, const std::shared_ptr<const std::string>& msg, bool video) {
  std::lock_guard ck(c.lock);
  c.queue.push_back(msg);
  c.isVideo.push_back(video);
  // A slow receiver loses the oldest pictures (or sound), never holds the sender back.
  const size_t cap = video ? kMaxQueuedVideo : kMaxQueuedAudio;
  size_t count = std::count(c.isVideo.begin(), c.isVideo.end(), video);
  for (size_t i = 0; count > cap && i < c.queue.size();) {
    if (c.isVideo[i] == video) {
      c.queue.erase(c.queue.begin() + static_cast<long>(i));
      c.isVideo.erase(c.isVideo.begin() + static_cast<long>(i));
      --count;
    } else {
      ++i;
    }
  }
  c.wake.notify_one();
}

void Sender::broadcast(const std::shared_ptr<const std::string>& msg, const std::shared_ptr<const std::string>& bgra,
                       bool video) {
  if (video) return broadcastPicture({msg, bgra, nullptr, nullptr});
  std::lock_guard lk(lock);
  for (auto& c : conns)
    if (c->ready.load() && c->alive.load()) push(*c, msg, false);
}

void Sender::broadcastPicture(const Pictures& p) {
  std::lock_guard lk(lock);
  for (auto& c : conns) {
    if (!c->ready.load() || !c->alive.load() || c->bandwidth == kNdiBandwidthAudioOnly) continue;
    const bool proxy = c->bandwidth == kNdiBandwidthLowest && p.proxy;
    const auto& msg = proxy ? p.proxy : p.full;
    const auto& bgra = proxy ? p.proxyBgra : p.fullBgra;
    // A receiver that came in after the picture was made waits for the next one.
    if (!msg) continue;
    push(*c, bgra && c->colour == kNdiColourBgrxBgra ? bgra : msg, true);
  }
}

// ---- receiving ----------------------------------------------------------------------------------

struct Item {
  int32_t type = kNdiFrameNone;
  NdiVideoFrame video{};
  NdiAudioFrame audio{};
};

void freeItem(Item& it) {
  std::free(it.video.data);
  std::free(it.audio.data);
  it.video.data = nullptr;
  it.audio.data = nullptr;
}

struct Receiver {
  std::string name, url;
  int32_t colour = kNdiColourUyvyBgra, bandwidth = kNdiBandwidthHighest;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Item> items;
  int fd = -1;  // under `lock`, for the PTZ writes
  bool ptz = false;
  // The sender's shared ring, mapped read-only (receiver thread only).
  std::string mapName;
  uint8_t* map = nullptr;
  size_t mapBytes = 0;
  bool readShared(std::string_view body, Item& it);

  void run();
  void push(Item it);
  bool sendPtz(uint32_t op, float a, float b, int32_t preset);
};

void Receiver::push(Item it) {
  std::lock_guard lk(lock);
  items.push_back(it);
  const int32_t kind = it.type;
  if (kind == kNdiFrameVideo || kind == kNdiFrameAudio) {
    const size_t cap = kind == kNdiFrameVideo ? kMaxQueuedVideo : kMaxQueuedAudio;
    size_t count = 0;
    for (const Item& i : items) count += i.type == kind;
    for (auto i = items.begin(); count > cap && i != items.end();) {
      if (i->type == kind) {
        freeItem(*i);
        i = items.erase(i);
        --count;
      } else {
        ++i;
      }
    }
  }
  wake.notify_all();
}

[[maybe_unused]] void Receiver::run() {
  bool everConnected = false;
  std::vector<char> buffer;  // the messages' bodies, read one at a time
  while (!stop.load()) {
    // The announced address first; after a drop, the sender may have come back on another port. The
    // announcement gives the token the sender asks for.
    int s = -1;
    std::string token;
    const std::vector<Announced> announced = readAnnouncements();
    if (!everConnected && !url.empty())
      for (const Announced& a : announced)
        if (a.url == url && a.name == name && (s = connectTo(a.url)) >= 0) {
          token = a.token;
          break;
        }
    if (s < 0)
      for (const Announced& a : announced)
        if (a.name == name && (s = connectTo(a.url)) >= 0) {
          token = a.token;
          break;
        }
    if (s < 0) {
      for (int i = 0; i < 3 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    uint32_t hello[3] = {kHello, static_cast<uint32_t>(colour), static_cast<uint32_t>(bandwidth)};
    token.resize(kTokenChars, '\0');
    uint32_t welcome[2] = {0, 0};
    if (!writeAll(s, hello, sizeof hello) || !writeAll(s, token.data(), kTokenChars) ||
        !readAll(s, welcome, sizeof welcome, stop, 3000) || welcome[0] != kWelcome) {
      close(s);
      continue;
    }
    everConnected = true;
    {
      std::lock_guard lk(lock);
      fd = s;
      ptz = welcome[1] != 0;
    }
    while (!stop.load()) {
      uint32_t head[2];
      if (!readAll(s, head, sizeof head, stop) || head[1] > kMaxPayload) break;
      if (!readBody(s, head[1], buffer, stop)) break;
      const std::string_view body(buffer.data(), head[1]);
      Item it;
      if (head[0] == kMsgVideo && body.size() >= 20) {
        uint32_t w[5];
        std::memcpy(w, body.data(), 20);
        const int32_t width = static_cast<int32_t>(w[0]), height = static_cast<int32_t>(w[1]);
        const uint32_t fourcc = w[2];
        const size_t bpp = fourcc == kNdiFourccUyvy ? 2 : 4;
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) continue;
        const size_t bytes = static_cast<size_t>(width) * height * bpp;
        if (body.size() - 20 < bytes) continue;
        it.type = kNdiFrameVideo;
        it.video = {width, height, fourcc, static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]), 0.f,
                    kNdiProgressive, TVNDI_SYNTHESIZE_TIMECODE, nullptr, static_cast<int32_t>(width * bpp), nullptr, 0};
        if (fourcc == kNdiFourccUyvy && colour == kNdiColourBgrxBgra) {
          it.video.data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
          if (!it.video.data) continue;
          uyvyToBgra(reinterpret_cast<const uint8_t*>(body.data() + 20), width, height, it.video.data);
          it.video.fourcc = kNdiFourccBgrx;
          it.video.lineStride = width * 4;
        } else {
          it.video.data = static_cast<uint8_t*>(std::malloc(bytes));
          if (!it.video.data) continue;
          std::memcpy(it.video.data, body.data() + 20, bytes);
        }
        push(it);
      } else if (head[0] == kMsgSharedVideo) {
        if (readShared(body, it)) push(it);
      } else if (head[0] == kMsgAudio && body.size() >= 12) {
        uint32_t w[3];
        std::memcpy(w, body.data(), 12);
        const int32_t rate = static_cast<int32_t>(w[0]), ch = static_cast<int32_t>(w[1]),
                      n = static_cast<int32_t>(w[2]);
        if (rate <= 0 || ch <= 0 || n <= 0 || ch > 64) continue;
        const size_t bytes = static_cast<size_t>(ch) * n * 4;
        if (body.size() - 12 < bytes) continue;
        it.type = kNdiFrameAudio;
        it.audio = {rate, ch, n, TVNDI_SYNTHESIZE_TIMECODE, static_cast<float*>(std::malloc(bytes)), n * 4, nullptr, 0};
        if (!it.audio.data) continue;
        std::memcpy(it.audio.data, body.data() + 12, bytes);
        push(it);
      }
    }
    {
      std::lock_guard lk(lock);
      fd = -1;
      ptz = false;
    }
    close(s);
    if (map) munmap(map, mapBytes);
    map = nullptr;
    mapName.clear();
    if (!stop.load()) {
      Item err;
      err.type = kNdiFrameError;
      push(err);
    }
  }
}

bool Receiver::readShared(std::string_view body, Item& it) {
  if (body.size() < 32 || body.size() > 32 + 200) return false;
  uint32_t w[8];
  std::memcpy(w, body.data(), 32);
  const std::string name(body.substr(32));
  const int32_t width = static_cast<int32_t>(w[0]), height = static_cast<int32_t>(w[1]);
  const uint32_t fourcc = w[2], slot = w[5], seq = w[6], slotSize = w[7];
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || slot >= kRingSlots) return false;
  if (name.rfind("/tavonel-ndi-", 0) != 0 || name.find('/', 1) != std::string::npos) return false;
  const size_t bpp = fourcc == kNdiFourccUyvy ? 2 : 4;
  const size_t bytes = static_cast<size_t>(width) * height * bpp;
  if (slotSize < bytes) return false;
  if (name != mapName) {
    if (map) munmap(map, mapBytes);
    map = nullptr;
    mapName.clear();
    int f = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (f < 0) return false;
    struct stat st {};
    // Only a ring of this user, as large as the message says.
    const size_t want = kRingSlots * (kSlotHead + slotSize);
    if (fstat(f, &st) != 0 || st.st_uid != getuid() || static_cast<size_t>(st.st_size) < want) {
      close(f);
      return false;
    }
    void* m = mmap(nullptr, want, PROT_READ, MAP_SHARED, f, 0);
    close(f);
    if (m == MAP_FAILED) return false;
    map = static_cast<uint8_t*>(m);
    mapBytes = want;
    mapName = name;
  }
  if (slotSize % 64 != 0 || (slot + 1) * (kSlotHead + slotSize) > mapBytes) return false;
  const uint8_t* base = map + slot * (kSlotHead + slotSize);
  const uint32_t* word = reinterpret_cast<const uint32_t*>(base);
  if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != seq) return false;  // already written over
  it.type = kNdiFrameVideo;
  it.video = {width, height, fourcc, static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]), 0.f, kNdiProgressive,
              TVNDI_SYNTHESIZE_TIMECODE, static_cast<uint8_t*>(std::malloc(bytes)), static_cast<int32_t>(width * bpp),
              nullptr, 0};
  if (!it.video.data) return false;
  std::memcpy(it.video.data, base + kSlotHead, bytes);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (__atomic_load_n(word, __ATOMIC_RELAXED) != seq) {
    std::free(it.video.data);
    it.video.data = nullptr;
    return false;
  }
  return true;
}

[[maybe_unused]] bool Receiver::sendPtz(uint32_t op, float a, float b, int32_t preset) {
  std::lock_guard lk(lock);
  if (fd < 0 || !ptz) return false;
  std::string msg;
  putWords(msg, {kMsgPtz, 16, op, bitsOf(a), bitsOf(b), static_cast<uint32_t>(preset)});
  return writeAll(fd, msg.data(), msg.size());
}

struct Finder {
  std::mutex lock;
  std::vector<Announced> current;
  std::vector<NdiSourceDesc> descs;
  std::vector<std::string> lastSeen;
};

std::vector<std::string> namesOf(const std::vector<Announced>& list) {
  std::vector<std::string> n;
  for (const Announced& a : list) n.push_back(a.name + "\n" + a.url);
  return n;
}

}  // namespace

TVNDI_EXPORT bool NDIlib_initialize(void) {
  signal(SIGPIPE, SIG_IGN);
  return !announceFolder().empty();
}

TVNDI_EXPORT void* NDIlib_find_create_v2(const NdiFindSettings*) { return new Finder; }

TVNDI_EXPORT bool NDIlib_find_wait_for_sources(void* p, uint32_t timeoutMs) {
  auto* f = static_cast<Finder*>(p);
  if (!f) return false;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::string> seen;
  {
    std::lock_guard lk(f->lock);
    seen = f->lastSeen;
  }
  do {
    if (namesOf(readAnnouncements()) != seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < until);
  return false;
}

TVNDI_EXPORT const NdiSourceDesc* NDIlib_find_get_current_sources(void* p, uint32_t* count) {
  auto* f = static_cast<Finder*>(p);
  if (!f) {
    if (count) *count = 0;
    return nullptr;
  }
  std::lock_guard lk(f->lock);
  f->current = readAnnouncements();
  f->lastSeen = namesOf(f->current);
  f->descs.clear();
  for (const Announced& a : f->current) f->descs.push_back({a.name.c_str(), a.url.c_str()});
  if (count) *count = static_cast<uint32_t>(f->descs.size());
  return f->descs.empty() ? nullptr : f->descs.data();
}

TVNDI_EXPORT void NDIlib_find_destroy(void* p) { delete static_cast<Finder*>(p); }

#ifndef TVNDI_WITHOUT_RECV_V3
TVNDI_EXPORT void* NDIlib_recv_create_v3(const NdiRecvSettings* s) {
  if (!s || !s->source.name || !s->source.name[0]) return nullptr;
  auto* r = new Receiver;
  r->name = s->source.name;
  r->url = s->source.url ? s->source.url : "";
  r->colour = s->colourFormat;
  r->bandwidth = s->bandwidth;
  r->thread = std::thread([r] { r->run(); });
  return r;
}
#endif

TVNDI_EXPORT void NDIlib_recv_destroy(void* p) {
  auto* r = static_cast<Receiver*>(p);
  if (!r) return;
  r->stop = true;
  if (r->thread.joinable()) r->thread.join();
  for (Item& it : r->items) freeItem(it);
  delete r;
}

TVNDI_EXPORT int32_t NDIlib_recv_capture_v2(void* p, NdiVideoFrame* video, NdiAudioFrame* audio, NdiMetadataFrame*,
                                            uint32_t timeoutMs) {
  auto* r = static_cast<Receiver*>(p);
  if (!r) return kNdiFrameNone;
  std::unique_lock lk(r->lock);
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (!r->items.empty()) {
      Item it = r->items.front();
      r->items.pop_front();
      if (it.type == kNdiFrameVideo && video) {
        *video = it.video;
        return kNdiFrameVideo;
      }
      if (it.type == kNdiFrameAudio && audio) {
        *audio = it.audio;
        return kNdiFrameAudio;
      }
      if (it.type == kNdiFrameError) return kNdiFrameError;
      freeItem(it);  // a kind the caller did not ask for
    }
    if (r->wake.wait_until(lk, until) == std::cv_status::timeout && r->items.empty()) return kNdiFrameNone;
  }
}

TVNDI_EXPORT void NDIlib_recv_free_video_v2(void*, const NdiVideoFrame* v) {
  if (v) std::free(v->data);
}
TVNDI_EXPORT void NDIlib_recv_free_audio_v2(void*, const NdiAudioFrame* a) {
  if (a) std::free(a->data);
}

#ifndef TVNDI_WITHOUT_PTZ
TVNDI_EXPORT bool NDIlib_recv_ptz_is_supported(void* p) {
  auto* r = static_cast<Receiver*>(p);
  if (!r) return false;
  std::lock_guard lk(r->lock);
  return r->fd >= 0 && r->ptz;
}
TVNDI_EXPORT bool NDIlib_recv_ptz_pan_tilt_speed(void* p, float pan, float tilt) {
  return p && static_cast<Receiver*>(p)->sendPtz(1, pan, tilt, 0);
}
TVNDI_EXPORT bool NDIlib_recv_ptz_zoom_speed(void* p, float speed) {
  return p && static_cast<Receiver*>(p)->sendPtz(2, speed, 0, 0);
}
TVNDI_EXPORT bool NDIlib_recv_ptz_store_preset(void* p, int32_t preset) {
  return p && static_cast<Receiver*>(p)->sendPtz(3, 0, 0, preset);
}
TVNDI_EXPORT bool NDIlib_recv_ptz_recall_preset(void* p, int32_t preset, float speed) {
  return p && static_cast<Receiver*>(p)->sendPtz(4, speed, 0, preset);
}
#endif

TVNDI_EXPORT void* NDIlib_send_create(const NdiSendSettings* s) {
  if (!s) return nullptr;
  std::string stream = s->name && s->name[0] ? s->name : "Unnamed";
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1024) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return nullptr;
  }
  const std::string dir = announceFolder();
  const std::string token = makeToken();
  if (dir.empty() || token.empty()) {
    close(fd);
    return nullptr;
  }
  static std::once_flag swept;
  std::call_once(swept, sweepStaleRings);
  auto* snd = new Sender;
  snd->token = token;
  snd->name = machineName() + " (" + stream + ")";
  snd->listenFd = fd;
  snd->clockVideo = s->clockVideo;
  const std::string url = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv(snd->name)));
  snd->announcement = dir + "/" + hash + "-" + std::to_string(getpid()) + ".src";
  const std::string tmp = snd->announcement + ".tmp";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  const std::string text = snd->name + "\n" + url + "\n" + token + "\n";
  const bool written = out >= 0 && write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (out >= 0) close(out);
  if (!written || rename(tmp.c_str(), snd->announcement.c_str()) != 0) {
    unlink(tmp.c_str());
    close(fd);
    delete snd;
    return nullptr;
  }
  // The listening socket never blocks the acceptor: a connection gone before it is taken is no stall.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  snd->acceptor = std::thread([snd] { snd->acceptLoop(); });
  return snd;
}

TVNDI_EXPORT void NDIlib_send_destroy(void* p) {
  auto* s = static_cast<Sender*>(p);
  if (!s) return;
  unlink(s->announcement.c_str());
  s->stop = true;
  if (s->acceptor.joinable()) s->acceptor.join();
  for (auto& c : s->conns) {
    c->wake.notify_all();
    if (c->thread.joinable()) c->thread.join();
    close(c->fd);
  }
  close(s->listenFd);
  s->dropRing();
  delete s;
}

namespace {

// A picture message with its rows packed (stride 0: they already are).
std::shared_ptr<std::string> videoMessage(const uint8_t* data, int32_t w, int32_t h, uint32_t fourcc, int32_t rateN,
                                          int32_t rateD, size_t stride = 0) {
  const size_t row = static_cast<size_t>(w) * (fourcc == kNdiFourccUyvy ? 2 : 4);
  if (stride == 0) stride = row;
  auto msg = std::make_shared<std::string>();
  const size_t bytes = row * h;
  msg->reserve(28 + bytes);
  putWords(*msg, {kMsgVideo, static_cast<uint32_t>(20 + bytes), static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                  fourcc, static_cast<uint32_t>(rateN), static_cast<uint32_t>(rateD)});
  for (int32_t y = 0; y < h; ++y) msg->append(reinterpret_cast<const char*>(data) + y * stride, row);
  return msg;
}

// The BGRX message of packed UYVY rows, for receivers that asked for that layout.
std::shared_ptr<std::string> bgraMessage(const uint8_t* uyvy, int32_t w, int32_t h, int32_t rateN, int32_t rateD) {
  auto bgra = std::make_shared<std::string>();
  const size_t b = static_cast<size_t>(w) * h * 4;
  putWords(*bgra, {kMsgVideo, static_cast<uint32_t>(20 + b), static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                   static_cast<uint32_t>(kNdiFourccBgrx), static_cast<uint32_t>(rateN), static_cast<uint32_t>(rateD)});
  bgra->resize(28 + b);
  uyvyToBgra(uyvy, w, h, reinterpret_cast<uint8_t*>(bgra->data() + 28));
  return bgra;
}

// A picture's bytes into the shared ring, stored past the caches: the ring is read by another process,
// and stores that first read in each line they write cost as much again as the copy. Such stores keep
// no order with the stores around them: a store fence (ringFence()) goes between them and each store
// of the slot's sequence.
void copyToRing(uint8_t* d, const uint8_t* s, size_t n) {
#if defined(__SSE2__)
  size_t i = std::min(n, (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16);
  std::memcpy(d, s, i);
  for (; i + 64 <= n; i += 64)
    for (size_t k = 0; k < 64; k += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k)));
  std::memcpy(d + i, s + i, n - i);
#else
  std::memcpy(d, s, n);
#endif
}

void ringFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

TVNDI_EXPORT void NDIlib_send_send_video_v2(void* p, const NdiVideoFrame* v) {
  auto* s = static_cast<Sender*>(p);
  if (!s || !v || !v->data || v->width <= 0 || v->height <= 0 || v->width > 16384 || v->height > 16384) return;
  const bool uyvy = v->fourcc == kNdiFourccUyvy;
  const size_t row = static_cast<size_t>(v->width) * (uyvy ? 2 : 4);
  const size_t stride = v->lineStride > 0 ? static_cast<size_t>(v->lineStride) : row;
  if (stride < row) return;
  const int32_t rateN = v->rateN > 0 ? v->rateN : 30000, rateD = v->rateD > 0 ? v->rateD : 1001;
  bool anyBgra = false, anyVideo = false, anyLow = false, lowBgra = false;
  {
    std::lock_guard lk(s->lock);
    for (auto& c : s->conns) {
      if (!c->ready.load() || !c->alive.load() || c->bandwidth == kNdiBandwidthAudioOnly) continue;
      const bool bgraWanted = c->colour == kNdiColourBgrxBgra;
      if (c->bandwidth == kNdiBandwidthLowest) {
        anyLow = true;
        lowBgra = lowBgra || bgraWanted;
      } else {
        anyVideo = true;
        anyBgra = anyBgra || bgraWanted;
      }
    }
  }
  // The lowest-bandwidth receivers' copy; a picture too small to halve goes to them whole.
  Sender::Pictures pictures;
  if (anyLow) {
    int32_t pw = v->width, ph = v->height;
    std::vector<uint8_t> small;
    if (proxyPicture(v->data, pw, ph, stride, uyvy, small)) {
      pictures.proxy = videoMessage(small.data(), pw, ph, v->fourcc, rateN, rateD);
      if (uyvy && lowBgra) pictures.proxyBgra = bgraMessage(small.data(), pw, ph, rateN, rateD);
    } else {
      anyVideo = true;
      anyBgra = anyBgra || lowBgra;
    }
  }
  if (anyVideo && !(uyvy && anyBgra) && s->makeRing(row * v->height)) {
    // Into the next slot of the shared ring, its sequence odd while it is written.
    const uint32_t slot = s->ringNext++ % kRingSlots;
    uint8_t* base = s->ring + slot * (kSlotHead + s->slotBytes);
    uint32_t* word = reinterpret_cast<uint32_t*>(base);
    const uint32_t seq = __atomic_load_n(word, __ATOMIC_RELAXED) + 2;
    __atomic_store_n(word, seq - 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    ringFence();
    if (stride == row) copyToRing(base + kSlotHead, v->data, row * v->height);
    else
      for (int32_t y = 0; y < v->height; ++y) copyToRing(base + kSlotHead + row * y, v->data + y * stride, row);
    ringFence();
    __atomic_store_n(word, seq, __ATOMIC_RELEASE);
    auto msg = std::make_shared<std::string>();
    putWords(*msg, {kMsgSharedVideo, static_cast<uint32_t>(32 + s->ringName.size()), static_cast<uint32_t>(v->width),
                    static_cast<uint32_t>(v->height), v->fourcc, static_cast<uint32_t>(rateN),
                    static_cast<uint32_t>(rateD), slot, seq, static_cast<uint32_t>(s->slotBytes)});
    msg->append(s->ringName);
    pictures.full = msg;
  } else if (anyVideo) {
    pictures.full = videoMessage(v->data, v->width, v->height, v->fourcc, rateN, rateD, stride);
    if (uyvy && anyBgra)
      pictures.fullBgra = bgraMessage(reinterpret_cast<const uint8_t*>(pictures.full->data() + 28), v->width, v->height,
                                      rateN, rateD);
  }
  if (pictures.full || pictures.proxy) s->broadcastPicture(pictures);
  if (s->clockVideo) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(rateD) / static_cast<double>(rateN)));
    const auto now = Clock::now();
    if (s->nextVideo == Clock::time_point() || now > s->nextVideo + period) s->nextVideo = now;
    std::this_thread::sleep_until(s->nextVideo);
    s->nextVideo += period;
  }
}

TVNDI_EXPORT void NDIlib_send_send_audio_v2(void* p, const NdiAudioFrame* a) {
  auto* s = static_cast<Sender*>(p);
  if (!s || !a || !a->data || a->sampleRate <= 0 || a->channels <= 0 || a->channels > 64 || a->samples <= 0) return;
  const size_t plane = static_cast<size_t>(a->samples) * 4;
  const size_t stride = a->channelStride > 0 ? static_cast<size_t>(a->channelStride) : plane;
  if (stride < plane) return;
  auto msg = std::make_shared<std::string>();
  const size_t bytes = plane * a->channels;
  putWords(*msg, {kMsgAudio, static_cast<uint32_t>(12 + bytes), static_cast<uint32_t>(a->sampleRate),
                  static_cast<uint32_t>(a->channels), static_cast<uint32_t>(a->samples)});
  for (int32_t c = 0; c < a->channels; ++c)
    msg->append(reinterpret_cast<const char*>(a->data) + c * stride, plane);
  s->broadcast(msg, nullptr, false);
}

TVNDI_EXPORT int32_t NDIlib_send_get_no_connections(void* p, uint32_t timeoutMs) {
  auto* s = static_cast<Sender*>(p);
  if (!s) return 0;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int32_t n = 0;
    {
      std::lock_guard lk(s->lock);
      for (auto& c : s->conns) n += c->ready.load() && c->alive.load();
    }
    if (n > 0 || Clock::now() >= until) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The test sender's window on what reached it: one PTZ command as a line, oldest first; 0 when none.
TVNDI_EXPORT int32_t tvndi_send_take_ptz(void* p, char* out, int32_t capacity) {
  auto* s = static_cast<Sender*>(p);
  if (!s || !out || capacity <= 0) return 0;
  std::lock_guard lk(s->lock);
  if (s->ptzLog.empty()) return 0;
  const std::string line = s->ptzLog.front();
  s->ptzLog.pop_front();
  const int32_t n = static_cast<int32_t>(std::min<size_t>(line.size(), static_cast<size_t>(capacity - 1)));
  std::memcpy(out, line.data(), static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}
