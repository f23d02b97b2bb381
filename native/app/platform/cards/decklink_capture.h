#pragma once
// The program's card-input captures: one capture run (decklink/card_capture.h) per input id, started
// and stopped from the interface thread, whose events wait in one queue for the frame loop.
//
//   DecklinkCapture::start (id, index, audio)   replaces any capture of the id; returns at once
//   DecklinkCapture::stop / stopAll / has       stop never waits for the card
//   DecklinkCapture::takeEvents ()              (input id, event) pairs: "format", "signal", "error",
//                                               "warning", and "fail" (an error before any format) or
//                                               "exit" (a run that ended by itself)
//   takeCardInputs (out)                        the card-input listing as last scanned, never waiting:
//                                               false until the first scan ended; a scan runs in the
//                                               background when none is stored or it is over 10 s old
//   cardPipeBase (id)                           the base of an input's pipe names
// The table is the interface thread's; the sinks run on the runs' threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "decklink/session.h"

namespace tavonel::platform {

class DecklinkCapture {
 public:
  // How a run is started: startCapture's shape, so tests can run the real run on a driver of their own.
  using Starter = std::function<std::shared_ptr<dl::Session>(int index, int64_t persistentId, uint32_t mode, bool audio,
                                                             const std::string& pipeBase,
                                                             std::function<void(const nlohmann::json&)> sink)>;
  DecklinkCapture();
  explicit DecklinkCapture(Starter starter);
  ~DecklinkCapture();
  DecklinkCapture(const DecklinkCapture&) = delete;
  DecklinkCapture& operator=(const DecklinkCapture&) = delete;

  void start(const std::string& id, int index, bool audio);
  void stop(const std::string& id);
  void stopAll();
  bool has(const std::string& id) const { return table_.count(id) != 0; }
  std::vector<std::pair<std::string, nlohmann::json>> takeEvents();

  struct Proc {
    std::shared_ptr<dl::Session> session;
    std::atomic<bool> stopRequested{false};
    std::atomic<int32_t> formatCount{0};
    std::atomic<bool> failed{false};
  };
  struct Queue {
    std::mutex m;
    std::vector<std::pair<std::string, nlohmann::json>> events;
  };

 private:
  Starter starter_;
  std::shared_ptr<Queue> queue_;
  std::map<std::string, std::shared_ptr<Proc>> table_;
};

// What a capture's sink does with one event of its run (the Proc's counters, the queue, the log).
void onCaptureEvent(DecklinkCapture::Proc& proc, DecklinkCapture::Queue& queue, const std::string& id,
                    const nlohmann::json& event);

std::string cardPipeBase(const std::string& inputId);

// The card-input listing kept for the session's input opening; `list` runs the listing (on a
// background thread), `now` is the clock the 10 s are measured on.
class CardInputList {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CardInputList(std::function<nlohmann::json()> list, Clock now);
  bool take(nlohmann::json& out);
  // Runs one scan on the caller's thread (what the background thread does).
  void scan();

  struct State;  // shared with the scan threads, which may outlive the list

 private:
  std::shared_ptr<State> state_;
};

// The program's one card-input list, over the driver's listing.
bool takeCardInputs(nlohmann::json& out);

}  // namespace tavonel::platform
