/*
 * Runs the compositor on a detached thread, tied to the engine by a shared slot, through which
 * monitor releases reach it, and by a completion flag that the stop step waits on.
 */
#include "compositor/compositor_start.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "compositor/compositor.h"
#include "main/engine.h"

namespace compositor {

namespace {
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};
}  // namespace

void start_compositor(engine::Engine& e) {
  auto slot = std::make_shared<compositor::CompositorSlot>();
  e.compositor = slot;
  auto done = std::make_shared<Done>();
  uint32_t w = e.params.width, h = e.params.height;
  engine::EventSender events = e.events;
  try {
    // Captured by value so the detached thread owns its share of everything; mutable lets it reset
    // its copies.
    std::thread([w, h, slot, events, done]() mutable {
      auto outcome = compositor::compositor_thread(w, h, slot, stderr);
      events.send(engine::ev_gpu(outcome.adapter, outcome.error));
      // The sender and slot are given up before done is set, so a finished wait means this thread
      // holds neither.
      events.reset();
      slot.reset();
      {
        std::lock_guard lk(done->mu);
        done->done = true;
      }
      done->cv.notify_all();
    }).detach();
  } catch (const std::system_error& x) {
    std::fprintf(stderr, "engine: could not start the compositor thread: %s\n", x.what());
    std::exit(1);
  }
  e.on_stop(engine::StopStep{"the compositor thread", [] {}, [done](sys::Instant deadline) {
                               std::unique_lock lk(done->mu);
                               auto left = deadline - sys::realClock().now();
                               // Returns true at once if the thread already ended, false if the
                               // deadline passes first.
                               return done->cv.wait_for(lk, left, [&] { return done->done; });
                             }});
}

void monitor_release(engine::Engine& e, std::string_view which, uint64_t index) {
  if (!e.compositor || which == "portrait") return;
  std::lock_guard lk(e.compositor->mu);
  // The slot can exist while its compositor is still null.
  if (e.compositor->compositor) e.compositor->compositor->release_monitor(index);
}

}  // namespace compositor
