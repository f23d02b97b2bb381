#include "raster/pool.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "sys/process.h"

namespace raster {

int defaultThreads() {
  if (const char* v = std::getenv("TAVONEL_SOFTGPU_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end && *end == 0 && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  // Workers beyond the processors the engine may run on only take turns with each other and with the
  // encoders on them.
  return std::clamp(sys::usableProcessors(), 1, 8);
}

Pool::Pool(int threads) { start(threads); }

Pool::~Pool() { stop(); }

void Pool::resize(int threads) {
  std::lock_guard d(dispatchMu_);
  stop();
  start(threads);
}

void Pool::start(int threads) {
  threads_ = std::max(threads, 1);
  quit_ = false;
  uint64_t gen;
  {
    std::lock_guard lk(mu_);
    gen = generation_;
  }
  for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, gen] { work(gen); });
}

void Pool::stop() {
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
}

void Pool::drain(const std::function<void(int64_t, int64_t)>& fn, int64_t count, int64_t grain) {
  for (;;) {
    int64_t b = next_.fetch_add(grain, std::memory_order_relaxed);
    if (b >= count) break;
    fn(b, std::min(b + grain, count));
  }
}

void Pool::work(uint64_t seen) {
  const std::function<void(int64_t, int64_t)>* fn = nullptr;
  int64_t count = 0, grain = 1;
  for (;;) {
    {
      std::unique_lock lk(mu_);
      wake_.wait(lk, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      // A dispatch that already finished leaves no function: nothing to do for this wake-up.
      if (!fn_) continue;
      fn = fn_;
      count = count_;
      grain = grain_;
      ++busy_;
    }
    drain(*fn, count, grain);
    {
      std::lock_guard lk(mu_);
      if (--busy_ == 0) done_.notify_all();
    }
  }
}

void Pool::run(int64_t count, int64_t grain, const std::function<void(int64_t, int64_t)>& fn) {
  if (count <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  if (threads_ == 1 || count <= grain) {
    fn(0, count);
    return;
  }
  std::lock_guard d(dispatchMu_);
  {
    std::lock_guard lk(mu_);
    fn_ = &fn;
    count_ = count;
    grain_ = grain;
    next_.store(0, std::memory_order_relaxed);
    ++generation_;
  }
  // Only as many workers as there are chunks besides the caller's are woken: the others would wake to
  // find nothing left, and each wake-up costs the system more than a small chunk of work.
  const int64_t chunks = (count + grain - 1) / grain;
  if (chunks - 1 >= threads_ - 1) {
    wake_.notify_all();
  } else {
    for (int64_t i = 0; i < chunks - 1; ++i) wake_.notify_one();
  }
  drain(fn, count, grain);
  std::unique_lock lk(mu_);
  // Workers that woke late find no items left; wait for those that took some.
  done_.wait(lk, [&] { return busy_ == 0; });
  fn_ = nullptr;
}

}  // namespace raster
