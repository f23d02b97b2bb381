// The runtime's senders: a listening socket on 127.0.0.1 and an announcement file each, a thread a
// receiver that proved it holds the token, every picture and sound block queued to each receiver in the
// layout and bandwidth it asked for, and the shared ring that carries pictures to receivers of this user.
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
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ndi/runtime/wire.h"

using namespace tvndi;

namespace {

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

}  // namespace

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
