#pragma once
// The DeckLink playout section: Program's pictures and sound on their way to a card's output.
//
//   header (128 bytes) | three picture slots | stereo sound ring | extra sound ring (8 channels)
//
// The main program creates it and writes the sound (PlayoutWriter); the engine fills the picture slots;
// the playout run or the card helper reads (PlayoutReader). Nobody takes a lock: a picture slot is valid
// only while its sequence is 2n and unchanged across the copy, sound only up to the published count.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/feed_sections.h"
#include "sys/result.h"
#include "sys/section.h"

namespace tavonel::platform::dl {

inline constexpr uint64_t kPlayoutSectionBytes = 107'479'360;
inline constexpr uint32_t kPlayoutVersion = 2;
inline constexpr uint32_t kSoundRingFrames = 65'536;
inline constexpr uint64_t kStereoRing = 106'168'640;
inline constexpr uint64_t kExtraRing = 106'430'784;

// Header words.
inline constexpr uint64_t kHeadMagic = 0, kHeadVersion = 4, kHeadLatest = protocol::kDeckLinkLatestFrame,
                          kHeadWriterTick = protocol::kDeckLinkWriterTick, kHeadWidth = 16, kHeadHeight = 20,
                          kHeadLive = protocol::kDeckLinkLive, kHeadReaderBeat = 28, kHeadSoundCount = 32,
                          kHeadSoundRate = 36, kHeadSoundWanted = 40, kHeadExtraChannels = 44,
                          kHeadSoundChannels = 48, kHeadWantedFormat = protocol::kDeckLinkPixelMode,
                          kHeadSoundTick = 56;  // the shared tick when the sound count was last published

static_assert(kStereoRing == 128 + 3 * protocol::kDeckLinkSlotBytes);
static_assert(kExtraRing == kStereoRing + kSoundRingFrames * 2 * 2);
static_assert(kPlayoutSectionBytes == kExtraRing + kSoundRingFrames * 8 * 2);

// Milliseconds of the shared 32-bit tick (the engine stamps the same clock).
uint32_t tickNow();

// The writing side counts as present while live is 1 and its stamp lies within -999 ... 1999 ms of now.
bool writerPresent(uint32_t live, uint32_t writerTick, uint32_t now);
// The reader counts as present while its beat is set and lies within -999 ... 1499 ms of now.
bool readerPresent(uint32_t readerBeat, uint32_t now);

// The reader's side: created when absent, else opened (owner and size checked). Closing clears readerBeat.
class PlayoutReader {
 public:
  static sys::Result<std::unique_ptr<PlayoutReader>> open(const std::string& name);
  ~PlayoutReader();

  sys::Section& section() { return *section_; }
  uint32_t load(uint64_t at) const { return section_->load32(at); }
  void store(uint64_t at, uint32_t v) { section_->store32(at, v); }
  // "TVDL" with another version: the reader must not play.
  bool wrongVersion() const;
  bool writerPresent(uint32_t now) const;
  void beat(uint32_t now) { store(kHeadReaderBeat, now | 1u); }

  // Copies frame `number` into `out` when its slot holds it whole at width x height; `format` gets the
  // slot's pixel format. A slot rewritten during the copy is void.
  bool takeSlot(uint32_t number, int width, int height, std::vector<uint8_t>* out, uint32_t* format) const;
  // The due stamp of frame `number` while its slot holds it whole; 0 when it does not, or is unstamped.
  uint32_t slotDue(uint32_t number) const;

  const int16_t* stereoRing() const { return reinterpret_cast<const int16_t*>(section_->data() + kStereoRing); }
  const int16_t* extraRing() const { return reinterpret_cast<const int16_t*>(section_->data() + kExtraRing); }

 private:
  explicit PlayoutReader(std::shared_ptr<sys::Section> s) : section_(std::move(s)) {}
  std::shared_ptr<sys::Section> section_;
};

// The main program's side: makes the section (or joins one a reader made), stamps the heartbeat and
// writes Program's sound. Only one writer at a time: a second one is refused, not interleaved.
class PlayoutWriter {
 public:
  static sys::Result<std::unique_ptr<PlayoutWriter>> open(const std::string& name);
  ~PlayoutWriter();  // live = 0

  sys::Section& section() { return *section_; }
  // Stamps writerTick and live when more than 250 ms have passed since the last stamp.
  void heartbeat(uint32_t now);
  bool readerPresent(uint32_t now) const;
  // Interleaved float frames of `channels` (2 or 10: left, right, then 8 more); the 8 more go to the
  // extra ring only when `extra` is asked and present.
  void writeSound(const float* frames, int count, int channels, bool extra);
  uint32_t soundCounter() const { return counter_; }

 private:
  PlayoutWriter() = default;
  std::shared_ptr<sys::Section> section_;
  int lockFd_ = -1;
  uint32_t counter_ = 0;
  uint32_t lastStamp_ = 0;
  bool stamped_ = false;
  bool extraOn_ = false;
};

// A float sample as the rings hold it.
int16_t soundSample(float x);

// The text a second writer is refused with.
inline constexpr const char* kPlayoutInUse = "another program is already writing the DeckLink playout section";

}  // namespace tavonel::platform::dl
