#pragma once
// The program feed: how composed Program pictures reach the outputs.
//
// The switcher is the producer. Once per tick, after Program is composed, it calls
// `wants_frames(feed.program)` and, when someone is listening, hands the picture over with
// `publish_nv12` (already NV12) or `publish_rgba` (RGBA or BGRA in system memory, converted here).
// The clean feed (Program without overlays and graphics) goes the same way into `feed.clean` while
// `wants_clean` holds, and the portrait picture into `feed.portrait` while `wants_portrait` holds. Outputs raise the consumer counts while they run, so nothing is converted while
// nobody records; an output reads a mailbox only when its counter has moved.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sys/clock.h"

namespace engine::output {

struct Nv12Mailbox {
  std::mutex mu;
  std::condition_variable cv;  // told of every picture
  std::vector<uint8_t> frame;  // W x H luma, then W x H / 2 interleaved chroma; empty before the first
  uint64_t seq = 0;            // grows by one with every picture
  uint64_t time_ns = 0;        // the picture's frame time on the program clock
  // The picture's place in the show: when its tick began on the steady clock. Program is composed after
  // its tick began, so the picture comes some milliseconds after this; an output's clock whose slots
  // begin with the ticks waits for it instead of taking the picture before.
  sys::Instant at{};
};

struct ProgramFeed {
  uint32_t width = 0, height = 0;
  std::atomic<uint32_t> program_consumers{0};     // outputs taking Program as NV12
  std::atomic<uint32_t> clean_consumers{0};       // outputs taking the clean feed (render it)
  std::atomic<uint32_t> clean_nv12_consumers{0};  // ... and as NV12
  // The portrait picture for the portrait encode: drawn at the size its consumer asked for, only while
  // one takes it (the portrait hub is one encode, so one size at a time).
  std::atomic<uint32_t> portrait_consumers{0};
  std::atomic<uint32_t> portrait_width{1080}, portrait_height{1920};
  Nv12Mailbox program, clean, portrait;
  // Program's ticks that woke late or came after one whose work overran its period: a shared encode
  // steps to a faster preset while they keep coming, as it does when it falls behind itself.
  std::atomic<uint64_t> late_ticks{0};
};

inline bool wants_program(const ProgramFeed& f) { return f.program_consumers.load(std::memory_order_relaxed) > 0; }
inline bool wants_clean(const ProgramFeed& f) { return f.clean_consumers.load(std::memory_order_relaxed) > 0; }
inline bool wants_portrait(const ProgramFeed& f) { return f.portrait_consumers.load(std::memory_order_relaxed) > 0; }

// Exchanges `frame` (W x H x 3 / 2 bytes of NV12) with the mailbox's buffer: the caller gets the old
// buffer back to fill on its next tick, so the steady state allocates nothing. `at` is when the picture's
// tick began (unset: now).
void publish_nv12(Nv12Mailbox& box, std::vector<uint8_t>& frame, uint64_t time_ns, sys::Instant at = {});

enum class PixelOrder { Rgba, Bgra };
// Converts a 4-byte-per-pixel picture (even width and height) to NV12 in `scratch` and publishes it.
void publish_rgba(Nv12Mailbox& box, const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride,
                  PixelOrder order, uint64_t time_ns, std::vector<uint8_t>& scratch, sys::Instant at = {});

// Waits until the mailbox's newest picture is one of `from` or later, or until `until`; the newest
// picture's place in the show then (none while the mailbox has had no picture).
std::optional<sys::Instant> wait_for_picture(Nv12Mailbox& box, sys::Instant from, sys::Instant until);

// BT.709 limited-range NV12 of a 4-byte-per-pixel picture: luma per pixel, chroma per 2 x 2 block.
// `out` is resized to W x H x 3 / 2.
void rgba_to_nv12(const uint8_t* pixels, uint32_t width, uint32_t height, size_t stride, PixelOrder order,
                  std::vector<uint8_t>& out);
// Fills `out` with NV12 black (luma 16, chroma 128).
void nv12_black(uint32_t width, uint32_t height, std::vector<uint8_t>& out);

}  // namespace engine::output
