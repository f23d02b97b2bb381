#include "plugins/ring_watch.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "protocol/sections.h"

namespace engine::plugins {

RingWatch::RingWatch() : thread_([this] { run(); }) {}

RingWatch::~RingWatch() {
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RingWatch::add(std::shared_ptr<sys::Section> ring, std::shared_ptr<std::atomic<bool>> stop) {
  {
    std::lock_guard lk(mu_);
    rings_.push_back({std::move(ring), std::move(stop)});
  }
  changed_.notify_all();
}

void RingWatch::remove(const sys::Section* ring) {
  std::lock_guard lk(mu_);
  rings_.erase(std::remove_if(rings_.begin(), rings_.end(), [&](const Watched& w) { return w.ring.get() == ring; }),
               rings_.end());
}

void RingWatch::run() {
  using namespace protocol;
  ::pthread_setname_np(::pthread_self(), "plugin-watch");
  std::unique_lock lk(mu_);
  auto next = std::chrono::steady_clock::now();
  while (!quit_) {
    if (rings_.empty()) {
      changed_.wait(lk, [&] { return quit_ || !rings_.empty(); });
      next = std::chrono::steady_clock::now();
      continue;
    }
    for (const Watched& w : rings_) {
      const sys::Section& s = *w.ring;
      // A stop told between the thread's look at its flag and its sleep would otherwise sleep forever.
      if (w.stop->load(std::memory_order_relaxed) ||
          s.load32(kPluginInputWritten) - s.load32(kPluginInputRead) >= kPluginBlockFrames)
        s.wake32(kPluginInputWritten);
    }
    // After a stall the watch looks again at once and keeps its pace from there, rather than making up
    // the looks it missed.
    next = std::max(next + kPluginWaitBound, std::chrono::steady_clock::now());
    changed_.wait_until(lk, next, [&] { return quit_; });
  }
}

}  // namespace engine::plugins
