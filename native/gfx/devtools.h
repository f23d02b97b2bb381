#pragma once
// The browser's DevTools pipe: JSON messages ended by a NUL byte, commands on one descriptor and answers
// and events on another. Commands are written whole, from any thread; a reader thread parses every
// message and hands it on, so large picture messages never hold up the renderer's browser thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace gfx {

// When the next of a paced stream of pictures may go, one having gone at `now`: a period after the last
// one was due, so a late one lets the next through at once; but never from further back than a period,
// so a stream that stalled does not burst to catch up.
inline std::chrono::steady_clock::time_point nextDueAfter(std::chrono::steady_clock::time_point due,
                                                          std::chrono::steady_clock::time_point now,
                                                          std::chrono::steady_clock::duration period) {
  return std::max(due, now - period) + period;
}

class DevTools {
 public:
  using OnMessage = std::function<void(nlohmann::json&&)>;
  // Takes ownership of both descriptors. onClosed runs on the reader thread once the browser's side ends.
  DevTools(int toBrowser, int fromBrowser, OnMessage onMessage, std::function<void()> onClosed);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // Every screencast picture is acknowledged by the reader the moment it is read, so the browser draws
  // the next one while this one waits for its turn and is decoded; but no page's pictures are
  // acknowledged faster than maxRate a second on average (0: no limit; one may go early after a late
  // one), so the browser spends no cores on pictures nobody will show. Call before start().
  void acknowledgeFramesOnArrival(double maxRate = 0) {
    ackFrames_ = true;
    ackGap_ = maxRate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / maxRate))
                          : Clock::duration::zero();
  }
  // One page's own limit in place of maxRate (a page that rests takes one picture a second, and the
  // browser would otherwise draw, pack and send it the rest for nothing); 0 gives it maxRate again. A
  // page whose limit rises has a held acknowledgement sent at once, so it wakes without waiting out the
  // old period. Takes effect only with a maxRate; any thread.
  void limitPage(const std::string& session, double maxRate);
  void start();
  // Writes one command and gives its id; 0 when the pipe is gone. Any thread.
  int send(const std::string& method, nlohmann::json params = nlohmann::json::object(),
           const std::string& session = {});
  // Closes our side; the reader ends when the browser's side closes.
  void closeCommands();
  void join();

 private:
  using Clock = std::chrono::steady_clock;
  void readLoop();
  void acknowledge(const std::string& session, const nlohmann::json& frame);
  void ackLoop();
  int to_, from_;
  OnMessage onMessage_;
  std::function<void()> onClosed_;
  std::thread reader_;
  bool ackFrames_ = false;
  Clock::duration ackGap_{};
  // Acknowledgements held back to keep a page at maxRate, oldest first per page.
  std::mutex ackMu_;
  std::condition_variable ackCv_;
  Clock::duration gapOf(const std::string& session) const;
  std::map<std::string, Clock::time_point> nextAck_;
  std::map<std::string, Clock::duration> pageGap_;
  std::map<std::string, std::deque<nlohmann::json>> held_;
  bool ackEnd_ = false;
  std::thread acker_;
  std::mutex sendMu_;
  int nextId_ = 0;
  std::atomic<bool> broken_{false};
};

}  // namespace gfx
