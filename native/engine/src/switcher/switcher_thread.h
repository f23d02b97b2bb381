#pragma once
// The switcher thread: the engine's program clock.
//
// One thread, started by the first "switcher_start", wakes on an absolute schedule at the Program rate;
// a tick that could only start more than half a period after its deadline is left out (counted late).
// Each tick it sends "switcher_stats" once a second, waits for its deadline, ends a timed move that is
// due and takes over Program, Preview, the move and the overlay switch from SwitcherShared, hands the
// tick to the composing steps, and leaves when the stop flag is up.
//
//   run_switcher(args)      the thread body (tests run it on a fake clock)
//   start_switcher(args)    starts it; the handle stops it
//   program_clock()         the published rate and t0 for the decoders; t0_ns 0 until started
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/events.h"
#include "switcher/program_clock.h"
#include "switcher/shared.h"
#include "sys/clock.h"

namespace engine::switcher {

// What one tick took over, handed to the composing steps.
struct Tick {
  uint64_t k = 0;
  sys::Instant deadline{};
  sys::Instant woke{};
  bool late = false;
  // The tick's period, and how long the previous tick's work took (zero on the first): what Preview-only
  // work may take of a tick without pushing Program late.
  sys::Nanos period{0};
  sys::Nanos last_work{0};
  SwitcherMain state;  // Program, Preview, the move and the overlay switch, after a due move ended
  // Program is short of time: this tick woke late, or the one before took most of its period. What
  // only the operator watches, and the costliest of Program's own pictures, give way then.
  bool pressed() const { return late || last_work * 4 > period * 3; }
};

// What a tick's composing reports back to the statistics.
struct TickReport {
  uint64_t repeats = 0, skips = 0;
  bool gfx_new = false, gfx_repeat = false;
};

struct SwitcherArgs {
  EventSender events;
  std::shared_ptr<SwitcherShared> shared;
  uint32_t fps_num = 0, fps_den = 0, monitor_fps = 15;  // as the command gave them
  uint32_t width = 0, height = 0;                        // the Program size
  sys::Clock* clock = &sys::realClock();
  // Waits for the compositor; false when none came up (the thread then ends without a tick). Unset: no wait.
  std::function<bool()> wait_compositor;
  // The composing steps of a tick; unset while nothing composes.
  std::function<TickReport(const Tick&)> on_tick;
  // Reads the tick's Program back as RGBA rows from the top into `out`; the error text, or none. Unset:
  // there is no compositor to read from.
  std::function<std::optional<std::string>(const Tick&, std::vector<uint8_t>& out)> read_program;
  // Video memory use and budget in MiB for the statistics; unset gives zeros.
  std::function<std::pair<uint64_t, uint64_t>()> vram_mb;
};

void run_switcher(SwitcherArgs a);

// The running thread.
class SwitcherThread {
 public:
  // Raises the stop flag; the thread leaves at the end of its tick (or its wait). Never blocks.
  void signal();
  // Waits for the thread until the deadline; true when it ended (one that did not is let go).
  bool join(sys::Instant deadline);

 private:
  friend std::shared_ptr<SwitcherThread> start_switcher(SwitcherArgs a);
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::shared_ptr<SwitcherShared> shared_;
  std::shared_ptr<Done> done_ = std::make_shared<Done>();
  std::thread thread_;
};

// Starts the thread. Throws std::system_error when the system cannot make the thread.
std::shared_ptr<SwitcherThread> start_switcher(SwitcherArgs a);

struct ProgramClock {
  uint64_t fps_num = 0, fps_den = 0;
  uint64_t t0_ns = 0;  // nanoseconds of the monotonic clock plus one; 0 means not started
};
ProgramClock program_clock();

}  // namespace engine::switcher
