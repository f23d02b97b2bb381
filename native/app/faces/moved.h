#pragma once
// The inputs whose shapes the face pass moved, added or removed this frame: the effects step sends
// their shapes to the engine in the same frame instead of at its next sweep.
#include <set>
#include <string>

namespace tavonel::faces {

struct MovedRegions {
  std::set<std::string> inputs;
};

}  // namespace tavonel::faces
