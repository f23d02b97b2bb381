#pragma once
// The TSL tally output: a worker thread that sends the tally states to every configured box, over one
// shared UDP socket or one kept TCP connection per box. The frame loop calls `update` every frame with
// the boxes and the tally entries; only a change wakes the worker, which otherwise repeats the whole
// state every 2 s. A box that does not answer is tried at most every 3 s, and problems are logged once
// (through `takeLog`, which the frame loop writes to the log): the worker never blocks the frame.
#include <memory>
#include <string>
#include <vector>

#include "app/net/tally/tsl.h"

namespace tavonel::platform {

class TslOutput {
 public:
  TslOutput();
  ~TslOutput();
  TslOutput(const TslOutput&) = delete;
  TslOutput& operator=(const TslOutput&) = delete;

  void update(const std::vector<TslDestination>& destinations, const std::vector<TallyEntry>& entries);
  std::vector<std::string> takeLog();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The change signature of one update (boxes, then "#", then the entries).
std::string tslSignature(const std::vector<TslDestination>& destinations, const std::vector<TallyEntry>& entries);

}  // namespace tavonel::platform
