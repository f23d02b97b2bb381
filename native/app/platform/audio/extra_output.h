#pragma once
// Program's sound on one more playback device besides the speakers, chosen by its name in the settings
// ("audio"."programOut"). The audio thread pushes every cycle's master output; the output's own thread
// plays it, with a queue of 40 to 120 ms between the two devices' clocks and no resampling: a slower
// device gets its queue cut to 60 ms, a faster one runs short and waits for 40 ms again.
//
//   ExtraSoundOutput(name)   starts the playback thread; destruction stops and joins it
//   push                     the audio thread's master block
//   listOutputDevices        the names of the playback devices, in the system's order
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/audio/stereo_ring.h"

namespace tavonel::platform {

class ExtraSoundOutput {
 public:
  explicit ExtraSoundOutput(std::string name);
  ~ExtraSoundOutput();
  ExtraSoundOutput(const ExtraSoundOutput&) = delete;
  ExtraSoundOutput& operator=(const ExtraSoundOutput&) = delete;

  const std::string& name() const { return name_; }
  void push(const float* frames, uint32_t n);
  uint64_t queued() const;
  std::string status() const;
  void setStatus(const std::string& text);

 private:
  void run();
  void attempt();

  const std::string name_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  StereoRing ring_;
  bool primed_ = false;
  std::string failure_;
  std::thread thread_;
};

std::vector<std::string> listOutputDevices();

}  // namespace tavonel::platform
