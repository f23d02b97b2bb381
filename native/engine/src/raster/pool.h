#pragma once
// The worker pool that runs the software device's kernels. A dispatch splits a range of items (rows or
// bands of rows) across the workers and the calling thread, and returns when every item is done.
// One dispatch runs at a time; callers already serialise device work through the GPU lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace raster {

class Pool {
 public:
  // threads counts the calling thread: 1 runs everything inline.
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return threads_; }
  // Stops the workers and starts `threads - 1` new ones (at least 1 in all).
  void resize(int threads);
  // Calls fn(begin, end) over [0, count) in chunks of `grain` items, from all workers at once.
  void run(int64_t count, int64_t grain, const std::function<void(int64_t, int64_t)>& fn);

 private:
  void start(int threads);
  void stop();
  void work(uint64_t seenGeneration);
  void drain(const std::function<void(int64_t, int64_t)>& fn, int64_t count, int64_t grain);

  int threads_ = 1;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  bool quit_ = false;
  int busy_ = 0;
  const std::function<void(int64_t, int64_t)>* fn_ = nullptr;
  int64_t count_ = 0, grain_ = 1;
  std::mutex dispatchMu_;
  alignas(64) std::atomic<int64_t> next_{0};
};

// Threads a pool gets by default: TAVONEL_SOFTGPU_THREADS when set to 1..64, else the processors the
// process may run on, at most 8.
int defaultThreads();

}  // namespace raster
