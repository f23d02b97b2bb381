#pragma once
// One thread that keeps the promise every plug-in ring makes to its writer: a block written without a
// wake is served within the wait bound all the same. It looks at each watched ring once per bound and
// wakes the processing thread of a ring that holds a whole block of input, or that has been told to
// stop. The processing threads themselves then sleep until someone wakes them, so an engine with
// several slots pays for one timed wait per bound rather than one per slot.
//
//   RingWatch     the thread and the rings it looks at; rings come and go while it runs
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/section.h"

namespace engine::plugins {

class RingWatch {
 public:
  RingWatch();
  ~RingWatch();
  RingWatch(const RingWatch&) = delete;
  RingWatch& operator=(const RingWatch&) = delete;

  void add(std::shared_ptr<sys::Section> ring, std::shared_ptr<std::atomic<bool>> stop);
  // Once this returns the watch no longer touches the ring, so its section may go.
  void remove(const sys::Section* ring);

 private:
  struct Watched {
    std::shared_ptr<sys::Section> ring;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  void run();

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Watched> rings_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace engine::plugins
