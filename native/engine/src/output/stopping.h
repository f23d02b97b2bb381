#pragma once
// Outputs on their way out. Stopping an output waits for its ffmpeg child to finish its file (up to a
// grace, then kills it); that wait runs on a thread of its own here, so the command loop goes on serving
// takes and other commands while a stuck child is being waited for.
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/clock.h"

namespace engine::output {

class Output;

class Stopping {
 public:
  ~Stopping();
  // Signals the output now and finishes it (child waited for until the deadline, threads joined, "ended"
  // sent by its own threads) in the background.
  void add(std::shared_ptr<Output> out, sys::Instant deadline);
  // Waits for every output handed over so far; those still waiting are killed at the deadline when it
  // comes before their own.
  void finish_all(sys::Instant deadline);
  // Outputs still finishing (for tests).
  size_t pending();

 private:
  struct Entry;
  void reap();
  std::mutex mu_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace engine::output
