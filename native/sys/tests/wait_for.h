#pragma once
// Waiting in tests for what another thread or process brings about: `done` is asked every `every`
// until it holds or the bound has passed, and once more at the bound, so a busy machine costs time,
// never a wrong verdict.
#include <chrono>
#include <thread>

namespace systest {

template <class F>
bool waitFor(F&& done, double seconds = 20, std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace systest
