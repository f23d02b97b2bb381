#pragma once
// How often a text stands in another: what the tests count in the program's log and reports.
#include <cstddef>
#include <string_view>

namespace shelltest {

// How many times `what` stands in `text`, overlapping ones each counted.
inline size_t occurrences(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace shelltest
