#pragma once
// Lists held in one text, as folder lists in environment variables and switches come.
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The parts of `text` between the separators, empty ones left out: "::a:b:" by ':' gives "a" and "b".
inline std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace sys
