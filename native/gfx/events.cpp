#include "gfx/events.h"

#include <nlohmann/json.hpp>

#include "sys/lines.h"

namespace gfx {

void EventOut::send(const nlohmann::json& event) {
  // nlohmann's objects keep their members sorted; texts from pages may hold invalid UTF-8.
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  std::lock_guard lk(mu_);
  if (failed_) return;
  if (!sys::writeAll(fd_, line.data(), line.size())) failed_ = true;
}

void EventOut::log(const std::string& line) { send({{"event", "log"}, {"line", line}}); }

bool EventOut::failed() const {
  std::lock_guard lk(mu_);
  return failed_;
}

}  // namespace gfx
