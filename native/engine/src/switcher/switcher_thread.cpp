#include "switcher/switcher_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include "switcher/state.h"
#include "sys/os_error.h"

namespace engine::switcher {

namespace {

// Creates or empties the file and writes the bytes; the error text, or none.
std::optional<std::string> write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return sys::osErrorText(errno);
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return sys::osErrorText(err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return sys::osErrorText(errno);
  return std::nullopt;
}

std::atomic<uint64_t> g_fps_num{0}, g_fps_den{0}, g_t0_ns{0};

void publish_clock(const ClockRate& r, sys::Instant t0) {
  g_fps_num.store(r.fps_num);
  g_fps_den.store(r.fps_den);
  g_t0_ns.store(static_cast<uint64_t>(t0.time_since_epoch().count()) + 1);
}

// The one-second counters of "switcher_stats".
struct Stats {
  sys::Instant ref{};
  uint64_t frames = 0, late = 0, repeats = 0, skips = 0, gfx_new = 0, gfx_repeats = 0;
  sys::Nanos work_sum{0}, worst{0};

  void reset(sys::Instant now) {
    Stats fresh;
    *this = fresh;
    ref = now;
  }
};

// A wait that the stop flag cuts short: the engine must be able to leave within its shutdown deadline
// even at one tick a second or slower. False when the stop flag ended it.
bool wait_for(sys::Clock& clock, sys::Instant deadline, const std::atomic<uint8_t>& stop) {
  constexpr auto kSlice = std::chrono::milliseconds(50);
  for (;;) {
    auto now = clock.now();
    if (now >= deadline) return true;
    if (stop.load()) return false;
    clock.sleepUntil(std::min(deadline, now + kSlice));
  }
}

// Serves a Program still asked for since the last tick: the raw RGBA picture, no header.
void program_shot(const SwitcherArgs& a, const Tick& t) {
  std::optional<std::string> path;
  {
    std::lock_guard lk(a.shared->shot_mu);
    path.swap(a.shared->shot_path);
  }
  if (!path) return;
  std::optional<std::string> error;
  std::vector<uint8_t> pixels;
  if (!a.read_program) error = "no GPU compositor";
  else error = a.read_program(t, pixels);
  if (!error) error = write_whole_file(*path, pixels);
  a.events.send(ev_program_shot(*path, a.width, a.height, error));
}

}  // namespace

ProgramClock program_clock() { return {g_fps_num.load(), g_fps_den.load(), g_t0_ns.load()}; }

void run_switcher(SwitcherArgs a) {
  sys::Clock& clock = *a.clock;
  SwitcherShared& shared = *a.shared;
  const ClockRate rate = normalise_rate(a.fps_num, a.fps_den, a.monitor_fps);
  const sys::Nanos half = half_period(rate);

  const sys::Instant t0 = clock.now();
  publish_clock(rate, t0);
  Stats stats;
  stats.reset(t0);

  if (a.wait_compositor && !a.wait_compositor()) return;
  if (shared.stop.load()) return;

  uint64_t k = 0;
  std::optional<sys::Instant> prev_woke;
  sys::Nanos last_work{0};
  for (;;) {
    sys::Instant top = clock.now();
    if (prev_woke) {
      auto work = top - *prev_woke;
      last_work = std::chrono::duration_cast<sys::Nanos>(work);
      stats.work_sum += work;
      stats.worst = std::max(stats.worst, std::chrono::duration_cast<sys::Nanos>(work));
    }
    if (top - stats.ref >= std::chrono::seconds(1)) {
      SwitcherStats s;
      s.frames = stats.frames;
      s.late = stats.late;
      s.render_ms = stats.frames ? std::chrono::duration<double>(stats.work_sum).count() * 1000.0 / stats.frames : 0.0;
      s.worst_ms = std::chrono::duration<double, std::milli>(stats.worst).count();
      s.repeats = stats.repeats;
      s.skips = stats.skips;
      s.gfx_new = stats.gfx_new;
      s.gfx_repeats = stats.gfx_repeats;
      if (a.vram_mb) std::tie(s.vram_mb, s.vram_budget_mb) = a.vram_mb();
      s.gfx_dropped = shared.dropped_overlays.exchange(0);
      a.events.send(ev_switcher_stats(s));
      stats.reset(top);
    }

    // A tick more than half a period past its deadline is left out and counted late; the ticks left out
    // before the first are none that were ever due (the compositor was not there yet).
    const NextTick next = next_tick(t0, k, clock.now(), rate);
    if (k > 0) stats.late += next.skipped;
    k = next.k;
    Tick t;
    t.k = k;
    t.deadline = tick_deadline(t0, k, rate);
    if (!wait_for(clock, t.deadline, shared.stop)) break;
    t.woke = clock.now();
    t.late = t.woke > t.deadline + half;
    t.period = 2 * half;
    t.last_work = last_work;
    prev_woke = t.woke;
    ++stats.frames;
    if (t.late) ++stats.late;

    {
      std::lock_guard lk(shared.main_mu);
      complete_due(shared.main, t.woke);
      t.state = shared.main;
    }

    if (a.on_tick) {
      TickReport r = a.on_tick(t);
      stats.repeats += r.repeats;
      stats.skips += r.skips;
      stats.gfx_new += r.gfx_new ? 1 : 0;
      stats.gfx_repeats += r.gfx_repeat ? 1 : 0;
    }

    program_shot(a, t);

    if (shared.stop.load()) break;
  }
}

std::shared_ptr<SwitcherThread> start_switcher(SwitcherArgs a) {
  auto t = std::make_shared<SwitcherThread>();
  t->shared_ = a.shared;
  t->thread_ = std::thread([a = std::move(a), done = t->done_]() mutable {
    run_switcher(std::move(a));  // the thread's senders and references go with its arguments
    std::lock_guard lk(done->mu);
    done->done = true;
    done->cv.notify_all();
  });
  return t;
}

void SwitcherThread::signal() { shared_->stop.store(1); }

bool SwitcherThread::join(sys::Instant deadline) {
  bool ended;
  {
    std::unique_lock lk(done_->mu);
    ended = done_->cv.wait_until(lk, deadline, [&] { return done_->done; });
  }
  if (thread_.joinable()) {
    if (ended) thread_.join();
    else thread_.detach();
  }
  return ended;
}

}  // namespace engine::switcher
