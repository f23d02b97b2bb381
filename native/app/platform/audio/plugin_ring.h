#pragma once
// The main program's end of one plug-in slot's shared ring ("TVNL"): the engine's plug-in thread
// processes 256 frames at a time; we write each block in and take as many processed frames back, with
// a fixed delay of 1,536 frames (32 ms), so the sound thread never waits for the engine and the engine
// has time to catch up. When the engine falls behind, the block ends in silence, the lag is counted and
// the delay is restored; when its output piles up, the surplus is dropped. A slot that cannot be mapped
// passes its sound through unchanged.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "sys/section.h"

namespace tavonel::platform {

struct PluginSlotRef {
  std::string slot, section;
  uint64_t bytes = 0;
};

class PluginRingPort {
 public:
  // The frames of delay a port holds from its opening and after every shortfall.
  static constexpr uint32_t kDelayFrames = 1536;

  // Maps the section; without a valid "TVNL" head of the right size the port has no view.
  PluginRingPort(const std::string& section, uint64_t bytes);
  const std::string& section() const { return name_; }
  bool hasView() const { return view_ != nullptr; }
  void close();
  // Exchanges n frames (stereo interleaved) with the engine, in place.
  void process(float* block, uint32_t n);
  uint32_t takeLag() { return std::exchange(lag_, 0); }
  size_t queuedFrames() const { return queue_.size() / 2; }

 private:
  std::string name_;
  std::shared_ptr<sys::Section> view_;
  uint32_t capacity_ = 0;
  std::deque<float> queue_;
  uint32_t lag_ = 0;
};

}  // namespace tavonel::platform
