/*
 * Runs a capture on its own thread against a simulated driver and gathers the JSON events it
 * reports in one list. The capture's sink appends under a mutex and signals a condition variable,
 * so the test's thread can wait for, count or copy events meanwhile. Ending the run raises the
 * shared stop flag, then joins the thread. Free functions open a pipe and read it under a time
 * limit.
 */
#pragma once
// Helpers of the card tests: a capture run on a simulated driver with its events collected, and
// reading the run's pipes as the engine does.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "decklink/card_capture.h"
#include "decklink/simulated_card.h"

namespace cardtest {

using nlohmann::json;

struct CardRun {
  std::shared_ptr<tavonel::platform::dl::Driver> driver;
  std::mutex m;
  std::condition_variable cv;
  std::vector<json> events;
  std::atomic<bool> stop{false};
  std::thread thread;

  CardRun(const json& cards, const std::string& pipeBase, bool audio = true, uint32_t mode = 0, int index = 0,
      int64_t id = 0) {
    std::string error;
    driver = tavonel::platform::dl::simulatedDriver(cards, &error);
    thread = std::thread([this, pipeBase, audio, mode, index, id] {
      tavonel::platform::dl::runCapture(driver.get(), index, id, mode, audio, pipeBase,
                                        [this](const json& e) {
                                          std::lock_guard lock(m);
                                          events.push_back(e);
                                          cv.notify_all();
                                        },
                                        stop);
    });
  }
  ~CardRun() { finish(); }
  // May be called again: after the first join the thread is no longer joinable, so the
  // destructor's call is harmless.
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // The `nth` event named `name` (waiting up to 20 s), or null.
  json await(const std::string& name, int nth = 1) {
    std::unique_lock lock(m);
    json found;
    cv.wait_for(lock, std::chrono::seconds(20), [&] {
      // The count restarts at each wake because the whole list is scanned, events from before the
      // call included. With nth = 2 and format, started, format, the third entry is returned.
      int n = 0;
      for (const json& e : events)
        if (e.value("event", "") == name && ++n == nth) return found = e, true;
      return false;
    });
    return found;
  }
  std::vector<json> copy() {
    std::lock_guard lock(m);
    return events;
  }
  int count(const std::string& name) {
    int n = 0;
    for (const json& e : copy()) n += e.value("event", "") == name;
    return n;
  }
};

// Reads `bytes` from a pipe (opened for reading now), waiting at most `limit`.
inline std::string readPipe(int fd, size_t bytes, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  while (got.size() < bytes && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, bytes - got.size()));
    // Zero means no writer has the pipe open now. poll() can then return at once, so the pause
    // keeps the loop from spinning.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

// O_NONBLOCK lets the open succeed before a writer exists.
inline int openReader(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace cardtest
