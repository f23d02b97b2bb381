#pragma once
// The timing of sources decoded inside the engine: one continuous media time from the pictures' stream
// times, the instant each picture of a file is due (lined up with the program clock's ticks), the late
// rules, and the engine-wide give-way between sources on air and off air.
//
//   PacingLimits::of(period)    the per-rate bounds (read-ahead, late-drop limit, jumps)
//   MediaClock                  stream time -> media time, re-anchored across jumps and loop restarts
//   align_to_program(...)       a due instant moved to half a frame before the next program tick
//   align_with_sound(...)       a file's picture moved to half a frame before the tick nearest its sound
//   align_beside_mixer(...)     a soundless live picture moved to the tick nearest the mixer's captures
//   LiveClock                   the moments of a live input's pictures and sound, on one origin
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

// The clock of a live input that has sound: media time m is due at origin + m on the engine clock. A
// network input's picture and sound do not come together: a transport stream packs its sound in bursts
// sent well after their pictures, and a network holds either back now and then. So the origin is where
// what came latest still comes `margin` ahead of its moment. For its first half second the input is not
// shown and what comes counts as coming at the end of it, so the bursts of that half second place the
// origin before anything is seen or heard; after it, an item that would come later moves the origin later
// at once (up to kMostLateNs at a time; what needs more is let be late), and after a window in which
// everything came well ahead the origin comes earlier by what was spare, a step at a time, so the input's
// delay follows the later of its two streams and a sender whose clock runs fast does not pile pictures up.
class LiveClock {
 public:
  static constexpr int64_t kSettleNs = 500000000;
  static constexpr int64_t kWindowNs = 10000000000;
  static constexpr int64_t kSlackNs = 10000000;
  static constexpr int64_t kStepMostNs = 40000000;
  static constexpr int64_t kMostLateNs = 1500000000;

  // Notes an item of media time `media` seconds (at or after the first picture) that came at `now_ns`, to
  // be in hand `margin_ns` before its moment. True when the origin moved.
  bool note(double media, int64_t now_ns, int64_t margin_ns);
  bool started() const { return started_; }
  // Whether its pictures may be shown and its sound heard.
  bool ready(int64_t now_ns) const { return started_ && now_ns >= first_ns_ + kSettleNs; }
  int64_t origin() const { return origin_; }
  int64_t due(double media) const { return origin_ + static_cast<int64_t>(media * 1e9); }

 private:
  bool started_ = false;
  int64_t origin_ = 0, first_ns_ = 0;
  int64_t window_end_ = 0, window_spare_ = INT64_MAX;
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

// Program shows a picture at its first tick at or after the picture's due instant, so later than due by
// up to a frame; with a source at Program's rate, by the same amount for every picture. Its sound is heard
// that much later too, or it would lead the picture by a phase that differs from run to run. Nanoseconds,
// for a picture due at `due` (engine-clock ns); 0 while the program clock does not run.
int64_t shown_after(int64_t due);

// A file's sound is heard `heard_after_ns` (shown_after of its first picture) after each picture's due
// instant, the same for all its pictures. Its pictures' due instants may move against the ticks: a looping
// file's pass is seldom a whole number of ticks long (a millisecond-stamped 30 a second file's is a third
// of a millisecond longer), and time stamps are rounded. So a picture goes to the tick nearest the moment
// its sound is heard, and stays within half a frame of it: taken to the first tick at or after its due
// instant, a picture that had moved a fraction of a millisecond past a tick was shown a whole frame after
// its sound from then on. Gives the instant half a frame before that tick; the due instant itself while the
// program clock does not run, and align_to_program's for instants before its origin.
uint64_t align_with_sound(uint64_t due_ns, int64_t heard_after_ns, const ProgramClockView& c);

// A live input without sound of its own (a camera, a screen) is heard, when at all, through the main
// program's mixer, which captures the microphone or the desktop beside it and holds that sound behind the
// moment it was captured before Program hears it: the capture starts two device periods and a block deep,
// 34 ms from a picture's coming to its sound's as measured on a camera at 30 a second beside a microphone
// of 10 ms periods (kMixerCaptureLagNs). Shown at the first tick after it came, such a picture trailed its
// capture by anything from nothing to a whole frame, by the phase of the camera's own frame clock against
// the ticks, which differs from run to run: its microphone was then heard from a few milliseconds to more
// than a frame after it. So each picture goes to the tick nearest the moment the sound captured with it is
// heard, and stays within half a frame of that sound whatever the camera's phase. Gives the instant half a
// frame before that tick for a picture that came at `came_ns` (engine-clock ns); the instant itself while
// the program clock does not run.
inline constexpr int64_t kMixerCaptureLagNs = 34000000;
uint64_t align_beside_mixer(uint64_t came_ns, const ProgramClockView& c);

extern std::atomic<uint64_t> give_way_until_ns;
extern std::atomic<uint64_t> gave_way_us;
// Raises give_way_until_ns to at least `until` (never lowers it).
void raise_give_way(uint64_t until);

}  // namespace engine::sources
