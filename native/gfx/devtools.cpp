#include "gfx/devtools.h"

#include <unistd.h>

#include <cerrno>

#include "sys/lines.h"

namespace gfx {

DevTools::DevTools(int toBrowser, int fromBrowser, OnMessage onMessage, std::function<void()> onClosed)
    : to_(toBrowser), from_(fromBrowser), onMessage_(std::move(onMessage)), onClosed_(std::move(onClosed)) {}

DevTools::~DevTools() {
  closeCommands();
  join();
  if (from_ >= 0) ::close(from_);
}

void DevTools::start() { reader_ = std::thread([this] { readLoop(); }); }

void DevTools::join() {
  if (reader_.joinable()) reader_.join();
}

void DevTools::closeCommands() {
  if (to_ >= 0) ::close(to_);
  to_ = -1;
}

int DevTools::send(const std::string& method, nlohmann::json params, const std::string& session) {
  if (to_ < 0 || broken_) return 0;
  int id = ++nextId_;
  nlohmann::json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) m["sessionId"] = session;
  std::string text = m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  if (!sys::writeAll(to_, text.data(), text.size())) {
    broken_ = true;
    return 0;
  }
  return id;
}

void DevTools::readLoop() {
  std::string buf;
  std::vector<char> chunk(1 << 20);
  size_t scanned = 0;
  for (;;) {
    ssize_t n = ::read(from_, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t end = buf.find('\0', scanned);
      if (end == std::string::npos) {
        scanned = buf.size();
        break;
      }
      auto j = nlohmann::json::parse(buf.begin() + static_cast<long>(start), buf.begin() + static_cast<long>(end),
                                     nullptr, false);
      if (j.is_object()) onMessage_(std::move(j));
      start = end + 1;
      scanned = start;
    }
    if (start > 0) {
      buf.erase(0, start);
      scanned -= start;
    }
  }
  broken_ = true;
  if (onClosed_) onClosed_();
}

}  // namespace gfx
