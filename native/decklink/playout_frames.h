#pragma once
// What goes into each card frame of a playout: the picture taken from the playout section (one frame
// behind the writer, repeated or black when it has nothing new) converted to the card's pixel format, and
// the block of sound that belongs to the frame, read from the sound ring with a slow drift correction; a
// reader that runs dry waits in silence until its whole lead behind the writer is back.
#include <atomic>
#include <cstdint>
#include <vector>

#include "decklink/playout_section.h"

namespace tavonel::platform::dl {

// RGBA rows (width x 4 bytes each) into the card's format: BGRA (alpha from the source with keyOn, else
// 255) or UYVY in 16.16 fixed point, BT.709 with hd and BT.601 without. A last odd pixel is not written.
void convertRgba(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra, bool hd,
                 bool keyOn);
// The UYVY rows of convertRgba one pixel pair at a time, which its vector form gives byte for byte.
void convertRgbaUyvyPlain(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool hd);
// The same, on four threads for pictures of 1200 lines or more.
void convertRgbaParallel(const uint8_t* src, uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra,
                         bool hd, bool keyOn);
// Black as the card shows it: UYVY 80 10 80 10 per pixel pair; BGRA 0, 0, 0 with alpha 0 under a key.
void fillBlack(uint8_t* dst, int dstRowBytes, int width, int rows, bool outBgra, bool keyOn);

class PlayoutPicture {
 public:
  // `holdMs` (0: slots taken in turn) is how old a stamped picture must be to be shown.
  PlayoutPicture(int width, int height, bool outBgra, bool hd, bool keyOn, int holdMs = 0, int frameMs = 0)
      : width_(width), height_(height), outBgra_(outBgra), hd_(hd), keyOn_(keyOn), holdMs_(holdMs), frameMs_(frameMs) {}

  // Fills one card frame of rowBytes-apart rows at the tick `now`. With a hold, a writer that stamps its
  // slots has its newest picture shown once it is `holdMs` old: the picture then keeps one steady
  // distance from the sound however late the writer's ticks run, a tick too late for its frame being
  // repeated over and then skipped, as a card keeps time. Otherwise slots are taken one after the other,
  // a frame behind the writer.
  void fill(const PlayoutReader& section, uint32_t now, uint8_t* dst, int rowBytes);

  uint32_t lastTaken() const { return lastTaken_; }
  // What the sound is held back by: a stamped picture is shown anything from the hold to a frame more
  // after its tick was due, by the phase of the card's frames against the writer's ticks (a new one each
  // time the card starts), so the sound keeps to the middle of that (a third of a frame past the hold as
  // measured against Program's recording), within about half a frame of every phase.
  int soundHoldMs() const { return holdMs_ <= 0 ? 0 : holdMs_ + frameMs_ / 3; }
  bool haveFrame() const { return haveFrame_; }
  std::atomic<int64_t> repeated{0}, skipped{0};

 private:
  bool take(const PlayoutReader& section, uint32_t number);
  // The frame to show at `now` by the writer's due stamps, or 0 where they do not tell.
  uint32_t byDue(const PlayoutReader& section, uint32_t latest, uint32_t now) const;
  int width_, height_;
  bool outBgra_, hd_, keyOn_;
  std::vector<uint8_t> current_, spare_;
  uint32_t currentFormat_ = 0;
  int holdMs_, frameMs_;
  uint32_t lastTaken_ = 0;
  bool haveFrame_ = false;
};

// How far behind the writer the sound is read, besides one block: what covers the writer's bursts.
inline constexpr int kSoundLeadMs = 30;

class PlayoutSound {
 public:
  PlayoutSound(int channels, int64_t frameDuration, int64_t timeScale)
      : channels_(channels), frameDuration_(frameDuration), timeScale_(timeScale) {}

  // Sound frames of video frame `index` (blocks of 800 and 801 at 59.94 Hz that never drift).
  int64_t blockStart(int64_t index) const;
  int64_t blockFrames(int64_t index) const;
  // Builds the block of video frame `index` into block() (blockFrames x channels samples) at the tick
  // `now`, `extraLeadMs` further behind the writer than the lead; false when there is none. A writer
  // that stamps its counts is followed where it is now, not where its last burst left it, so the lead
  // does not depend on where the reader's frames fall between the writer's bursts.
  bool build(const PlayoutReader& section, int64_t index, uint32_t now = 0, int extraLeadMs = 0);
  const std::vector<int16_t>& block() const { return block_; }
  uint32_t readPos() const { return readPos_; }

 private:
  int channels_;
  int64_t frameDuration_, timeScale_;
  uint32_t readPos_ = 0;
  double phase_ = 0;
  // The writer's guessed place, in frames past readPos_, and the tick of that guess.
  double ahead_ = 0;
  uint32_t aheadAt_ = 0;
  bool aheadKnown_ = false;
  bool primed_ = false;
  bool starved_ = false;  // a block ran out of sound: silence until the whole lead is back
  std::vector<int16_t> block_;
};

}  // namespace tavonel::platform::dl
