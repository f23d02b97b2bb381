#pragma once
// The destination editor's "Test connection" (testDestination, in the face) as a job of its own.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "app/services/streaming/streaming.h"

namespace tavonel::streaming {

struct ProbeResult {
  std::string sentence;
  bool reached = false;
};

// The editor's "Test connection" job: a destination that fails its check gets the check's sentence at
// once and no test; otherwise its output address is tried on a thread of its own (5 s per address),
// and the frame polls `take` without waiting. A new start while one runs is refused.
class ConnectionProbe {
 public:
  ConnectionProbe() = default;
  ~ConnectionProbe();
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;

  bool start(const nlohmann::json& destination, int timeoutMs = 5000);
  bool running() const { return thread_.joinable() && !done_; }
  // The result once the job has ended (then forgotten), else nothing.
  std::optional<ProbeResult> take();

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::optional<ProbeResult> immediate_;
  ProbeResult result_;
};

}  // namespace tavonel::streaming
