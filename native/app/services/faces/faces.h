#pragma once
// What the face pass tells the features beside it; the faces feature provides both (host.find<T>()).
//
//   MovedRegions   the inputs whose shapes the face pass moved, added or removed this frame: the effects
//                  step sends their shapes to the engine in the same frame instead of at its next sweep
//   FinderStatus   whether a face finder can run; without one (none provided, or one that cannot run)
//                  the feed page answers the face scans itself
#include <set>
#include <string>

namespace tavonel::faces {

struct MovedRegions {
  std::set<std::string> inputs;
};

class FinderStatus {
 public:
  virtual ~FinderStatus() = default;
  // The detector cannot run (no back end, or it failed to start).
  virtual bool unavailable() const = 0;
};

}  // namespace tavonel::faces
