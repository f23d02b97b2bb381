#pragma once
// The main program's ends of plug-in slots' shared rings ("TVNL"). A `PluginRingPort` is one slot's
// end; a `PluginChain` drives a channel's slots in order. The engine processes whole blocks of 256
// frames only, so the chain hands each slot's processed blocks straight on to the next slot (a whole
// number of blocks, which the next slot can process at once) and holds back one processing block at its
// end alone: the chain delays its sound by that one block however many slots it has, and whatever the
// mixer's block size. A block waits for the engine within the time the block itself lasts. When the
// engine falls behind, the block ends in silence, the lag is counted on the late slot and the chain keeps
// what came back late to play next, with at most one mixer block of extra delay from then on; beyond
// that, what comes back late is dropped. A slot that cannot be mapped passes its sound through unchanged.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sys/section.h"

namespace tavonel::platform {

struct PluginSlotRef {
  std::string slot, section;
  uint64_t bytes = 0;
};

class PluginRingPort {
 public:
  using Clock = std::chrono::steady_clock;
  // Maps the section; without a valid "TVNL" head of the right size the port has no view.
  PluginRingPort(const std::string& section, uint64_t bytes);
  const std::string& section() const { return name_; }
  bool hasView() const { return view_ != nullptr; }
  uint32_t takeLag() { return std::exchange(lag_, 0); }

  // A chain's use. `restart` fills the slot's input up to a block boundary with silence and marks
  // everything the engine has not handed back yet as stale, so what follows starts a block of its own.
  void restart();
  void write(const float* frames, uint32_t n);
  // Fresh processed frames that can be taken now.
  uint32_t ready() const;
  // Waits until `want` fresh frames are ready, until `until` at the latest. An engine that let a wait
  // pass is not waited for again until its output moves, so a stopped engine costs the sound thread
  // nothing.
  bool await(uint32_t want, Clock::time_point until);
  // Appends every ready frame to `out` (stereo interleaved) and answers how many.
  uint32_t take(std::vector<float>& out);
  void countLag() { ++lag_; }

 private:
  std::string name_;
  std::shared_ptr<sys::Section> view_;
  uint32_t capacity_ = 0;
  uint32_t stale_ = 0;      // frames the engine still hands back from before the last restart
  uint32_t lag_ = 0;
  bool answering_ = true;   // false after the engine let a wait pass, until its output moves
  uint32_t stalledAt_ = 0;  // its output counter then
};

class PluginChain {
 public:
  // Runs n frames (stereo interleaved, in place) through the ports in order; every port has a view. A
  // list of ports other than the last one's starts the chain afresh.
  void process(const std::vector<PluginRingPort*>& ports, float* block, uint32_t n);
  // How long a block waits for the engine at most; zero (the default) is as long as the block lasts.
  void setAnswerWait(std::chrono::microseconds wait) { answerWait_ = wait; }
  // The frames of delay the chain adds now: one processing block, and the slack a late engine left.
  uint32_t delay() const;

 private:
  struct Stage {
    PluginRingPort* port = nullptr;
    std::string section;
    int64_t in = 0;   // fresh frames written into the slot
    int64_t out = 0;  // fresh frames taken back
  };
  void restart(const std::vector<PluginRingPort*>& ports);

  std::vector<Stage> stages_;
  std::vector<float> carry_, next_;  // the frames going from one slot to the next
  std::vector<float> held_;          // the last slot's output not played yet, from stream position heldAt_
  int64_t heldAt_ = 0;
  int64_t playAt_ = 0;               // the stream position the next block starts at
  uint32_t slack_ = 0;
  std::chrono::microseconds answerWait_{0};
};

}  // namespace tavonel::platform
