#include "decklink/playout_section.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sys/clock.h"

namespace tavonel::platform::dl {

uint32_t tickNow() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys::realClock().now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

// Differences are taken in 32-bit tick arithmetic so the wrap of the tick is harmless.
static bool within(uint32_t stamp, uint32_t now, int32_t ahead, int32_t behind) {
  int32_t d = static_cast<int32_t>(now - stamp);
  return d >= ahead && d <= behind;
}

bool writerPresent(uint32_t live, uint32_t writerTick, uint32_t now) {
  return live == 1 && writerTick != 0 && within(writerTick, now, -999, 1999);
}

bool readerPresent(uint32_t readerBeat, uint32_t now) { return readerBeat != 0 && within(readerBeat, now, -999, 1499); }

static sys::Result<std::shared_ptr<sys::Section>> createOrOpen(const std::string& name) {
  auto made = sys::createSection(name, kPlayoutSectionBytes);
  if (!made && made.error == sys::kSectionNameInUse) made = sys::openSection(name, kPlayoutSectionBytes, true);
  return made;
}

sys::Result<std::unique_ptr<PlayoutReader>> PlayoutReader::open(const std::string& name) {
  using R = sys::Result<std::unique_ptr<PlayoutReader>>;
  auto s = createOrOpen(name);
  if (!s) return R::fail(s.error);
  return R::ok(std::unique_ptr<PlayoutReader>(new PlayoutReader(*s)));
}

PlayoutReader::~PlayoutReader() {
  if (!section_) return;
  store(kHeadReaderBeat, 0);
  // A reader that made the section leaves its name to a writer still at work: the engine and the next
  // run find the section by it. The writer removes it when it closes.
  if (writerPresent(tickNow())) section_->ownName(false);
}

bool PlayoutReader::wrongVersion() const {
  return std::memcmp(section_->data(), protocol::kDeckLinkMagic, 4) == 0 && load(kHeadVersion) != kPlayoutVersion;
}

bool PlayoutReader::writerPresent(uint32_t now) const {
  return dl::writerPresent(load(kHeadLive), load(kHeadWriterTick), now);
}

bool PlayoutReader::takeSlot(uint32_t number, int width, int height, std::vector<uint8_t>* out,
                             uint32_t* format) const {
  if (number == 0 || width <= 0 || height <= 0 || width > int(protocol::kDeckLinkMaxWidth) ||
      height > int(protocol::kDeckLinkMaxHeight))
    return false;
  const uint64_t at = protocol::decklink_slot_offset(number % protocol::kDeckLinkVideoSlots);
  const uint32_t want = 2 * number;  // modulo 2^32, as the writer stamps it
  if (load(at) != want) return false;
  if (load(at + protocol::kDeckLinkSlotWidth) != uint32_t(width) ||
      load(at + protocol::kDeckLinkSlotHeight) != uint32_t(height))
    return false;
  const uint32_t f = load(at + protocol::kDeckLinkSlotMode);
  if (f > 2) return false;
  const size_t bytes = size_t(width) * size_t(height) * (f == 0 ? 4 : 2);
  out->resize(bytes);
  std::memcpy(out->data(), section_->data() + at + protocol::kDeckLinkSlotPicture, bytes);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (load(at) != want) return false;
  *format = f;
  return true;
}

uint32_t PlayoutReader::slotDue(uint32_t number) const {
  if (number == 0) return 0;
  const uint64_t at = protocol::decklink_slot_offset(number % protocol::kDeckLinkVideoSlots);
  if (load(at) != 2 * number) return 0;
  const uint32_t due = load(at + protocol::kDeckLinkSlotDue);
  std::atomic_thread_fence(std::memory_order_acquire);
  return load(at) == 2 * number ? due : 0;
}

sys::Result<std::unique_ptr<PlayoutWriter>> PlayoutWriter::open(const std::string& name) {
  using R = sys::Result<std::unique_ptr<PlayoutWriter>>;
  auto s = createOrOpen(name);
  if (!s) return R::fail(s.error);
  // The writer's claim is an advisory lock on the object itself: it goes with the process, so a crashed
  // program never blocks the next one, and two programs never both feed sound into one section.
  std::string posix = sys::posixSectionName(name);
  int fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return R::fail(std::string("the DeckLink playout section cannot be claimed: ") + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return R::fail(kPlayoutInUse);
  }
  std::unique_ptr<PlayoutWriter> w(new PlayoutWriter());
  // The writer answers for the name, also of a section a reader made first.
  (*s)->ownName(true);
  w->section_ = *s;
  w->lockFd_ = fd;
  sys::Section& sec = *w->section_;
  w->counter_ = sec.load32(kHeadSoundCount);
  sec.store32(kHeadVersion, kPlayoutVersion);
  uint32_t magic;
  std::memcpy(&magic, protocol::kDeckLinkMagic, 4);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  sec.store32(kHeadMagic, magic);
  return R::ok(std::move(w));
}

PlayoutWriter::~PlayoutWriter() {
  if (section_) section_->store32(kHeadLive, 0);
  section_.reset();
  if (lockFd_ >= 0) ::close(lockFd_);
}

void PlayoutWriter::heartbeat(uint32_t now) {
  if (stamped_ && static_cast<uint32_t>(now - lastStamp_) <= 250) return;
  section_->store32(kHeadWriterTick, now == 0 ? 1 : now);
  section_->store32(kHeadLive, 1);
  lastStamp_ = now;
  stamped_ = true;
}

bool PlayoutWriter::readerPresent(uint32_t now) const { return dl::readerPresent(section_->load32(kHeadReaderBeat), now); }

int16_t soundSample(float x) {
  if (!(x > -1.0f)) return x != x ? 0 : -32768;
  if (x >= 1.0f) return 32767;
  return static_cast<int16_t>(std::lround(double(x) * 32767.0));
}

void PlayoutWriter::writeSound(const float* frames, int count, int channels, bool extra) {
  if (count <= 0 || channels < 2) return;
  sys::Section& sec = *section_;
  int16_t* stereo = reinterpret_cast<int16_t*>(sec.data() + kStereoRing);
  int16_t* more = reinterpret_cast<int16_t*>(sec.data() + kExtraRing);
  const bool withExtra = extra && channels >= 10;
  for (int i = 0; i < count; ++i) {
    const float* f = frames + size_t(i) * size_t(channels);
    const uint32_t at = (counter_ + uint32_t(i)) % kSoundRingFrames;
    if (withExtra)
      for (int c = 0; c < 8; ++c) more[size_t(at) * 8 + c] = soundSample(f[2 + c]);
    stereo[size_t(at) * 2] = soundSample(f[0]);
    stereo[size_t(at) * 2 + 1] = soundSample(f[1]);
  }
  if (withExtra != extraOn_) {
    sec.store32(kHeadExtraChannels, withExtra ? 8 : 0);
    extraOn_ = withExtra;
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  counter_ += uint32_t(count);
  sec.store32(kHeadSoundRate, 48000);
  // The tick before the count: a reader that reads count, tick, count and sees one count has a tick no
  // earlier than the count's, so its guess of where the writer is now never runs ahead.
  sec.store32(kHeadSoundTick, tickNow() | 1u);
  sec.store32(kHeadSoundCount, counter_);
}

}  // namespace tavonel::platform::dl
