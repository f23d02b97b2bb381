#pragma once
// Engine sources: one input (file, stream, capture pipe, generator, still, sound-only file) read under
// an id, and the shared records through which it hands pictures and sound to the rest of the engine.
//
//   open_source(params, events) -> Source   picks the kind of reader and starts it
//   Reader                                   what every kind of source offers the engine
//   Source::halt / Source::drop             stop reading (keep the last picture) / close
//   FrameQueue::advance                     the consumers' per-frame take of due pictures
//   SourceSound::frame_at / instant_of      the sound clock the audio output keeps in step with
//
// The kinds, one file each: the decoder inside the engine (sources/engine_decoder.h), asked first for
// inputs with pictures and no alpha, and the ffmpeg child (sources/ffmpeg_child.h), which reads the rest
// and whatever the decoder cannot open.
//
// Pictures are NV12 (BT.709 limited range) or RGBA in system memory, or, from the decoder inside the
// engine, an NV12 or P010 texture of the engine's device. Sound is interleaved stereo 32-bit float at
// 48000 frames a second.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/events.h"
#include "raster/device.h"
#include "sys/clock.h"
#include "sys/result.h"
#include "sys/section.h"

namespace engine::sources {

// The hold on a buffer of a picture's bytes that a layer drawing from them where they lie takes
// (compositor::LayerPicture::keep): their maker fills them again only once its own is the only hold
// left. Bytes whose owner goes while they are still held are parked in the lease, so they live until the
// last hold goes.
struct BytesLease {
  std::vector<uint8_t> parked;
};
using LeasePtr = std::shared_ptr<BytesLease>;

// Moves `bytes` into their lease when someone else still holds it.
void park(std::vector<uint8_t>& bytes, const LeasePtr& lease);

struct SourcePicture {
  SourcePicture() = default;
  SourcePicture(const SourcePicture&) = delete;
  ~SourcePicture() { park(bytes, lease); }
  std::mutex mu;
  std::vector<uint8_t> bytes;  // NV12 (luma, then interleaved chroma) or RGBA when `rgba`
  // Set where the maker of `bytes` may have them drawn from where they lie (BytesLease).
  LeasePtr lease;
  uint64_t count = 0;          // pictures that went through: shown, skipped or dropped
  raster::TexturePtr texture;  // the latest picture as a texture (NV12 or P010), else null: see ready_texture
  // The copy of the decoder's own picture into `texture`, while it is not made yet: the first to read the
  // texture's bytes makes it, so a picture nobody takes is never copied.
  std::function<void(raster::Texture&)> fill;
  uint32_t width = 0, height = 0;
  bool rgba = false;
};

// The latest picture's texture with its bytes in, or null. Call with the picture's `mu` and the GPU lock
// held. Whoever keeps the texture past the lock keeps its bytes as they are: the decoder writes a texture
// again only once nobody else holds it.
const raster::TexturePtr& ready_texture(SourcePicture& pic);

struct QueuedFrame {
  sys::Instant due;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  LeasePtr lease;  // goes with the bytes (SourcePicture::lease)
};

// A picture's bytes to be filled again, with their lease: they are free once the queue's is the only
// hold left on it.
struct SpareBytes {
  std::vector<uint8_t> bytes;
  LeasePtr lease;
  bool free() const { return !lease || lease.use_count() == 1; }
};

inline constexpr size_t kQueueDepth = 4;

struct FrameQueue {
  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  ~FrameQueue();
  std::mutex mu;
  std::deque<QueuedFrame> frames;  // oldest first, at most kQueueDepth
  std::vector<SpareBytes> spare;
  uint64_t dropped = 0;

  // Takes the pictures due by `deadline` into `pic` (the newest is shown, the others counted as
  // skipped). Call with `mu` held.
  void advance(SourcePicture& pic, sys::Instant deadline);
  // A buffer of `size` bytes to fill with the next picture, and its lease: the last spare that nobody
  // else holds, else a new one. Call with `mu` held.
  SpareBytes take_spare(size_t size);
};

struct SoundMark {
  uint64_t position = 0;  // stereo frame of the chunk's first sample
  double stream_time = 0;
  uint32_t pass = 0;
};

inline constexpr size_t kSoundKeepFloats = 192000;  // 2 s of stereo at 48000

struct SourceSound {
  std::mutex mu;
  std::deque<float> samples;  // interleaved stereo, oldest first
  std::deque<SoundMark> marks;
  std::optional<sys::Instant> clock_start;
  std::map<uint32_t, double> offsets;
  uint64_t total_frames = 0;
  uint64_t frames_at_first_picture = 0;
  bool picture_started = false;
  // The sound's place on the picture clock, for readers that know no presentation times: the pictures'
  // current interval (their delay from arrival to due) and the first picture's arrival after clock_start.
  double picture_interval = 0;
  double arrival_phase = 0;

  // Appends whole frames of little-endian float pairs and trims to 2 s. Call with `mu` held.
  void append(const float* interleaved, size_t frames);
  // The frame position to be heard at `x`, or none. Call with `mu` held; may drop spent marks.
  std::optional<uint64_t> frame_at(sys::Instant x);
  // The instant at which frame position `p` is heard, or none. Call with `mu` held.
  std::optional<sys::Instant> instant_of(uint64_t p) const;
};

// Places the sound on the picture clock, for a reader without presentation times: called for every
// picture with the reader's start, the picture's arrival and the pictures' interval (seconds after
// start), and how much later than due Program shows the pictures (seconds). Call with `mu` held.
void note_picture(SourceSound& s, sys::Instant start, double arrival, double interval, double shown_late = 0);

// The same for a reader whose pictures come with their times: the sound's frame 0 is at time 0 of the
// pictures' timeline, which comes `origin` seconds after the start (the reader keeps learning it). Call with
// `mu` held.
void place_sound(SourceSound& s, sys::Instant start, double origin, double interval, double shown_late);

// What reads a source's input: one implementation per kind of source.
class Reader {
 public:
  virtual ~Reader() = default;
  // The kind as the engine's log lines name it ("FFmpeg command line").
  virtual const char* kind() const = 0;
  // Tells the reading to end at once and does not wait (a child process is killed).
  virtual void cut() = 0;
  // Ends the reading and waits for it, at most until the deadline.
  virtual void end(sys::Instant deadline) = 0;
};

struct Source {
  std::shared_ptr<SourcePicture> picture;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> off_air;
  std::shared_ptr<FrameQueue> queue;
  std::shared_ptr<SourceSound> sound;  // present when sound is wanted
  std::shared_ptr<Reader> reader;

  // Ends reading and sound; the last picture stays. The caller has set `stop`.
  void halt(sys::Instant deadline);
  // Closes the source: stop flag, end of its reader.
  void drop(sys::Instant deadline);
};

// Ends a source's reader and empties its buffered sound (the halt of a table entry).
void halt_source(const std::shared_ptr<Reader>& reader, const std::shared_ptr<SourceSound>& sound,
                 sys::Instant deadline);

// Starts the source with the first kind of reader that takes it. The error is the text for
// "could not start FFmpeg: <text>".
sys::Result<Source> open_source(const SourceParams& p, const EventSender& events);

// Waits until every reader thread of every source has ended, at most until `deadline`.
bool wait_reader_threads(sys::Instant deadline);

// A decimal number as an option value gives it (spaces and a leading "+" allowed), finite, or none.
std::optional<double> read_number(std::string_view v);

}  // namespace engine::sources
