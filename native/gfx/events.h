#pragma once
// The renderer's event lines: one JSON object per line on standard output, members in sorted order,
// written whole under a lock and flushed, so lines from the browser thread and the picture workers
// never interleave.
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace gfx {

class EventOut {
 public:
  explicit EventOut(int fd) : fd_(fd) {}
  void send(const nlohmann::json& event);
  void log(const std::string& line);  // {"event":"log","line":...}
  bool failed() const;

 private:
  int fd_;
  mutable std::mutex mu_;
  bool failed_ = false;
};

}  // namespace gfx
