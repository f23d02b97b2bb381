#pragma once
// The timing of sources decoded inside the engine: one continuous media time from the pictures' stream
// times, the instant each picture of a file is due (lined up with the program clock's ticks), the late
// rules, and the engine-wide give-way between sources on air and off air.
//
//   PacingLimits::of(period)    the per-rate bounds (read-ahead, late-drop limit, jumps)
//   MediaClock                  stream time -> media time, re-anchored across jumps and loop restarts
//   align_to_program(...)       a due instant moved to half a frame before the next program tick
//   give_way_until_ns / gave_way_us   shared by every decode thread and the switcher
#include <atomic>
#include <cstdint>
#include <functional>

namespace engine::sources {

struct PacingLimits {
  double period = 1.0 / 30;  // P
  int max_read_ahead = 0;
  int read_ahead = 0;
  double shortest = 0;        // max(P, 20 ms)
  double backward_jump = 0;   // negative
  double forward_jump = 0;
  double late_drop = 0;
  // `stated` is the stream's own period, or 0 when it has none.
  static PacingLimits of(double stated);
};

// A ceiling as a 32-bit count, saturating; not-a-number gives 0.
int32_t ceil_count(double v);

struct MediaClock {
  bool started = false;
  double offset = 0;
  double previous = 0;  // stream time of the last picture
  double media = 0;     // media time of the last picture
  // Gives the media time of a picture with stream time `t` (or none when `known` is false).
  double place(double t, bool known, bool restart, bool ts_discont, const PacingLimits& l);
};

// Nanoseconds on the engine clock (the monotonic clock's own count).
uint64_t engine_now_ns();

// The program clock as the switcher publishes it: origin is its start's nanoseconds plus one (0 while it
// has not started).
struct ProgramClockView {
  uint64_t fps_num = 0, fps_den = 0, origin_plus_one = 0;
};
// Set once at start-up by the engine's wiring; without it nothing is aligned.
void set_program_clock_reader(std::function<ProgramClockView()> reader);
ProgramClockView read_program_clock();

// The due instant (engine-clock ns) moved to half a program frame before the first tick at or after it.
uint64_t align_to_program(uint64_t due_ns, const ProgramClockView& c);

extern std::atomic<uint64_t> give_way_until_ns;
extern std::atomic<uint64_t> gave_way_us;
// Raises give_way_until_ns to at least `until` (never lowers it).
void raise_give_way(uint64_t until);

}  // namespace engine::sources
