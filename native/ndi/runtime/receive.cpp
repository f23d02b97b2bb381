// The runtime's receivers: a thread each that connects to the announced sender (looking it up again by
// name when the connection drops), opens with the token, and queues the pictures and sound blocks it is
// sent, reading pictures out of the sender's shared ring where they come that way; PTZ goes back over
// the same connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ndi/runtime/wire.h"

using namespace tvndi;

namespace {

// ---- receiving ----------------------------------------------------------------------------------

struct Item {
  // Holds pixels or sound according to `type`, the other pointer staying null; an error item has
  // neither, so freeItem() can free both pointers whatever the type.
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

// `items`, `fd` and `ptz` are shared between run()'s thread and the callers' threads and are
// touched under `lock` while that thread lives. The settings above them are written before the
// thread starts and only read afterwards.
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

// Takes over the item's heap data: from here it is freed by the trimming below, by the capture
// call, by the caller who captured it, or on destroy.
void Receiver::push(Item it) {
  std::lock_guard lk(lock);
  items.push_back(it);
  const int32_t kind = it.type;
  if (kind == kNdiFrameVideo || kind == kNdiFrameAudio) {
    const size_t cap = kind == kNdiFrameVideo ? kMaxQueuedVideo : kMaxQueuedAudio;
    size_t count = 0;
    for (const Item& i : items) count += i.type == kind;
    // Trims from the front, so the oldest items of the kind just added go first and the other kind
    // keeps its places. Error items are neither counted nor dropped.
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

// The outer loop makes one connection per pass, the inner one reads messages until the connection
// fails or `stop` is set. The mapping and the socket are given up between passes.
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
      // Waits 300 ms in steps of 100, so a destroy that comes meanwhile is noticed at the next
      // step.
      for (int i = 0; i < 3 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    uint32_t hello[3] = {kHello, static_cast<uint32_t>(colour), static_cast<uint32_t>(bandwidth)};
    // Exactly kTokenChars bytes are written below, whatever length the announcement gave, because
    // the sender counts a fixed-size hello.
    token.resize(kTokenChars, '\0');
    uint32_t welcome[2] = {0, 0};
    if (!writeAll(s, hello, sizeof hello) || !writeAll(s, token.data(), kTokenChars) ||
        !readAll(s, welcome, sizeof welcome, stop, 3000) || welcome[0] != kWelcome) {
      close(s);
      continue;
    }
    // From now on the given address is passed over and senders are looked up by name alone.
    everConnected = true;
    {
      // Both change under one lock, so a PTZ call never pairs a new socket with the previous
      // connection's flag.
      std::lock_guard lk(lock);
      fd = s;
      ptz = welcome[1] != 0;
    }
    while (!stop.load()) {
      uint32_t head[2];
      // The length is checked before readBody() uses it; a larger one ends the connection, as the
      // next message could no longer be found.
      if (!readAll(s, head, sizeof head, stop) || head[1] > kMaxPayload) break;
      if (!readBody(s, head[1], buffer, stop)) break;
      // A view into `buffer`, which the next message reuses, so whatever is queued must be copied
      // out first.
      const std::string_view body(buffer.data(), head[1]);
      Item it;
      if (head[0] == kMsgVideo && body.size() >= 20) {
        uint32_t w[5];
        std::memcpy(w, body.data(), 20);
        const int32_t width = static_cast<int32_t>(w[0]), height = static_cast<int32_t>(w[1]);
        const uint32_t fourcc = w[2];
        const size_t bpp = fourcc == kNdiFourccUyvy ? 2 : 4;
        // The whole body has been read already, so skipping a bad picture leaves the stream at the
        // next message head.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) continue;
        const size_t bytes = static_cast<size_t>(width) * height * bpp;
        // A 1920 x 1080 UYVY picture needs 1920 * 1080 * 2 = 4147200 bytes after the 20 of its
        // header; a shorter body would make the copy read past its end.
        if (body.size() - 20 < bytes) continue;
        it.type = kNdiFrameVideo;
        it.video = {width, height, fourcc, static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]), 0.f,
                    kNdiProgressive, TVNDI_SYNTHESIZE_TIMECODE, nullptr, static_cast<int32_t>(width * bpp), nullptr, 0};
        // The conversion doubles the row, so allocation, fourcc and stride all change: 1920 pixels
        // go from 3840 to 7680 bytes.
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
        // A false return costs only this picture; the connection goes on.
        if (readShared(body, it)) push(it);
      } else if (head[0] == kMsgAudio && body.size() >= 12) {
        uint32_t w[3];
        std::memcpy(w, body.data(), 12);
        const int32_t rate = static_cast<int32_t>(w[0]), ch = static_cast<int32_t>(w[1]),
                      n = static_cast<int32_t>(w[2]);
        if (rate <= 0 || ch <= 0 || n <= 0 || ch > 64) continue;
        // Planar floats, one channel after another: 2 channels of 1024 samples take 8192 bytes,
        // with a channel stride of 4096.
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
      // The descriptor is withdrawn before it is closed; otherwise sendPtz() could write to an
      // unrelated file that had been given the same number.
      std::lock_guard lk(lock);
      fd = -1;
      ptz = false;
    }
    close(s);
    if (map) munmap(map, mapBytes);
    map = nullptr;
    mapName.clear();
    // Tells the caller that an established connection dropped. Failed attempts never get this far,
    // and a destroy queues nothing.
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
  // "/tavonel-ndi-4242-0" passes; a name with another prefix or a second slash is never opened.
  if (name.rfind("/tavonel-ndi-", 0) != 0 || name.find('/', 1) != std::string::npos) return false;
  const size_t bpp = fourcc == kNdiFourccUyvy ? 2 : 4;
  const size_t bytes = static_cast<size_t>(width) * height * bpp;
  // The slot may be larger than the picture, since the sender rounds up to 64: 4142880 bytes take
  // a slot of 4142912.
  if (slotSize < bytes) return false;
  // The mapping is kept from picture to picture. The sender numbers each new ring, so a change of
  // size shows as a new name.
  if (name != mapName) {
    if (map) munmap(map, mapBytes);
    map = nullptr;
    mapName.clear();
    int f = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (f < 0) return false;
    struct stat st {};
    // Only a ring of this user, as large as the message says.
    const size_t want = kRingSlots * (kSlotHead + slotSize);
    // Touching mapped pages beyond the object's end would raise SIGBUS, hence the size check
    // before mapping.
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
  // Checked for a kept mapping too, because this message's slot size need not be the one it was
  // mapped with.
  if (slotSize % 64 != 0 || (slot + 1) * (kSlotHead + slotSize) > mapBytes) return false;
  const uint8_t* base = map + slot * (kSlotHead + slotSize);
  const uint32_t* word = reinterpret_cast<const uint32_t*>(base);
  // The sender adds 2 per picture and is odd while writing: from 6 it stores 7, copies, then
  // stores 8. A message announcing 8 is good only while the word still reads 8.
  if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != seq) return false;  // already written over
  it.type = kNdiFrameVideo;
  it.video = {width, height, fourcc, static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]), 0.f, kNdiProgressive,
              TVNDI_SYNTHESIZE_TIMECODE, static_cast<uint8_t*>(std::malloc(bytes)), static_cast<int32_t>(width * bpp),
              nullptr, 0};
  if (!it.video.data) return false;
  std::memcpy(it.video.data, base + kSlotHead, bytes);
  // Keeps the copy's reads ahead of the second look at the sequence; without it, a picture
  // overwritten during the copy could pass.
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (__atomic_load_n(word, __ATOMIC_RELAXED) != seq) {
    std::free(it.video.data);
    it.video.data = nullptr;
    return false;
  }
  return true;
}

[[maybe_unused]] bool Receiver::sendPtz(uint32_t op, float a, float b, int32_t preset) {
  // Held through the write, so run() cannot close the socket midway and two commands cannot mix;
  // push() and capture wait meanwhile.
  std::lock_guard lk(lock);
  if (fd < 0 || !ptz) return false;
  std::string msg;
  // The payload is 16 bytes: operation, two floats as their bits, and the preset.
  putWords(msg, {kMsgPtz, 16, op, bitsOf(a), bitsOf(b), static_cast<uint32_t>(preset)});
  return writeAll(fd, msg.data(), msg.size());
}

}  // namespace

#ifndef TVNDI_WITHOUT_RECV_V3
TVNDI_EXPORT void* NDIlib_recv_create_v3(const NdiRecvSettings* s) {
  if (!s || !s->source.name || !s->source.name[0]) return nullptr;
  auto* r = new Receiver;
  r->name = s->source.name;
  r->url = s->source.url ? s->source.url : "";
  r->colour = s->colourFormat;
  r->bandwidth = s->bandwidth;
  // Started last, because run() reads the fields above without the lock. The call returns before
  // any connection is made.
  r->thread = std::thread([r] { r->run(); });
  return r;
}
#endif

TVNDI_EXPORT void NDIlib_recv_destroy(void* p) {
  auto* r = static_cast<Receiver*>(p);
  if (!r) return;
  r->stop = true;
  // After the join nothing else queues items, so they are freed without the lock.
  if (r->thread.joinable()) r->thread.join();
  for (Item& it : r->items) freeItem(it);
  delete r;
}

// Hands out the oldest item of a wanted kind, and its data with it: the caller frees that with the
// matching free call. With a timeout of 0, items already queued are still returned.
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
      // A caller passing only `audio` thus loses the pictures queued ahead of the sound.
      freeItem(it);  // a kind the caller did not ask for
    }
    // The deadline is fixed once, so wake-ups do not lengthen the wait, and an item arriving right
    // at the timeout is still taken.
    if (r->wake.wait_until(lk, until) == std::cv_status::timeout && r->items.empty()) return kNdiFrameNone;
  }
}

// The receiver is not used, so a frame may be freed after its receiver is destroyed. The pointer
// is left in the frame, so free it once.
TVNDI_EXPORT void NDIlib_recv_free_video_v2(void*, const NdiVideoFrame* v) {
  if (v) std::free(v->data);
}
TVNDI_EXPORT void NDIlib_recv_free_audio_v2(void*, const NdiAudioFrame* a) {
  if (a) std::free(a->data);
}

#ifndef TVNDI_WITHOUT_PTZ
// False until a sender's welcome has arrived, and again after a drop.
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
// The speed travels in the first float and the preset in the last word, where the sender's
// operation 4 reads them.
TVNDI_EXPORT bool NDIlib_recv_ptz_recall_preset(void* p, int32_t preset, float speed) {
  return p && static_cast<Receiver*>(p)->sendPtz(4, speed, 0, preset);
}
#endif
