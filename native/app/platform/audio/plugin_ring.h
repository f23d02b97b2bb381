#pragma once
// The main program's end of one plug-in slot's shared ring ("TVNL"): we write each block in, wake the
// engine's plug-in thread, which processes everything queued once a block of 256 frames is, and take as
// many processed frames back as we wrote, waiting (for at most the block's own length) until the engine
// has them. A block of 256 frames or more so comes back with no delay; a smaller one is held back one
// processing block. When the engine falls behind, the block ends in silence, the lag is counted and the
// delay is restored; what it hands back late is dropped. A slot that cannot be mapped passes its sound
// through unchanged.
#include <chrono>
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
  // Maps the section; without a valid "TVNL" head of the right size the port has no view.
  PluginRingPort(const std::string& section, uint64_t bytes);
  const std::string& section() const { return name_; }
  bool hasView() const { return view_ != nullptr; }
  // Exchanges n frames (stereo interleaved) with the engine, in place.
  void process(float* block, uint32_t n);
  uint32_t takeLag() { return std::exchange(lag_, 0); }
  // How long a block waits for the engine at most; zero (the default) is as long as the block lasts.
  void setAnswerWait(std::chrono::microseconds wait) { answerWait_ = wait; }
  size_t queuedFrames() const { return queue_.size() / 2; }

 private:
  void awaitEngine(uint32_t need, uint32_t n);

  std::string name_;
  std::shared_ptr<sys::Section> view_;
  uint32_t capacity_ = 0;
  std::deque<float> queue_;
  uint32_t lag_ = 0;
  bool primed_ = false;
  bool answering_ = true;   // false after the engine let a wait pass, until its output moves
  uint32_t stalledAt_ = 0;  // its output counter then
  std::chrono::microseconds answerWait_{0};
  uint32_t slack_ = 0;      // frames of delay kept since the engine first fell behind: at most one block
  uint32_t owed_ = 0;       // frames of blocks played as silence that the engine has not handed back yet
};

}  // namespace tavonel::platform
