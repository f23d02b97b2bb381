/*
 * Carries messages over the browser's pipe with a reader thread and, when acknowledgements are
 * paced, a second thread that sends the held ones. The reader cuts the byte stream at NULs,
 * settles a picture's acknowledgement and then hands the message to the callback. ackMu_ guards
 * the pacing maps and sendMu_ the command descriptor and ids; ackMu_ is released before a send, so
 * a blocked write does not stop the pacing state.
 */
#include "gfx/devtools.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "sys/lines.h"

namespace gfx {

DevTools::DevTools(int toBrowser, int fromBrowser, OnMessage onMessage, std::function<void()> onClosed)
    : to_(toBrowser), from_(fromBrowser), onMessage_(std::move(onMessage)), onClosed_(std::move(onClosed)) {}

// The order matters: the pacing thread ends first, then closing the command side lets the browser
// finish, and from_ is closed only once the reader has left it. Must not run on the reader thread,
// which it joins.
DevTools::~DevTools() {
  {
    std::lock_guard lk(ackMu_);
    ackEnd_ = true;
  }
  ackCv_.notify_all();
  if (acker_.joinable()) acker_.join();
  closeCommands();
  join();
  if (from_ >= 0) ::close(from_);
}

void DevTools::start() {
  if (ackFrames_ && ackGap_ > Clock::duration::zero()) acker_ = std::thread([this] { ackLoop(); });
  reader_ = std::thread([this] { readLoop(); });
}

// The caller holds ackMu_.
DevTools::Clock::duration DevTools::gapOf(const std::string& session) const {
  auto it = pageGap_.find(session);
  return it == pageGap_.end() ? ackGap_ : it->second;
}

void DevTools::limitPage(const std::string& session, double maxRate) {
  std::lock_guard lk(ackMu_);
  const Clock::duration before = gapOf(session);
  if (maxRate > 0)
    pageGap_[session] = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / maxRate));
  else
    pageGap_.erase(session);
  if (gapOf(session) < before) {
    // With 900 ms left of a one-second period, a rise to 30 a second pulls the due time back to
    // now. A lowered limit leaves it alone and counts from the next acknowledgement.
    if (auto due = nextAck_.find(session); due != nextAck_.end()) due->second = std::min(due->second, Clock::now());
    ackCv_.notify_all();
  }
}

void DevTools::acknowledge(const std::string& session, const nlohmann::json& frame) {
  if (ackGap_ > Clock::duration::zero()) {
    std::lock_guard lk(ackMu_);
    auto now = Clock::now();
    auto& due = nextAck_[session];
    auto& held = held_[session];
    // A newer frame must not overtake held ones, so it queues even when its time has come. A new
    // session's due time is the clock's epoch, so its first frame passes at once.
    if (!held.empty() || now < due) {
      held.push_back(frame);
      ackCv_.notify_all();
      return;
    }
    due = nextDueAfter(due, now, gapOf(session));
  }
  send("Page.screencastFrameAck", {{"sessionId", frame}}, session);
}

void DevTools::ackLoop() {
  std::unique_lock lk(ackMu_);
  while (!ackEnd_) {
    auto now = Clock::now();
    // One second is the longest sleep; the earliest due time of a held frame shortens it.
    auto wake = now + std::chrono::seconds(1);
    std::vector<std::pair<std::string, nlohmann::json>> ready;
    for (auto it = held_.begin(); it != held_.end();) {
      auto& due = nextAck_[it->first];
      if (!it->second.empty() && now >= due) {
        ready.emplace_back(it->first, std::move(it->second.front()));
        it->second.pop_front();
        due = nextDueAfter(due, now, gapOf(it->first));
      }
      if (!it->second.empty()) wake = std::min(wake, due);
      if (it->second.empty()) it = held_.erase(it);
      else ++it;
    }
    if (!ready.empty()) {
      // A write can block on a full pipe, and the reader needs this lock to go on. The maps may
      // change meanwhile, so the loop starts over afterwards.
      lk.unlock();
      for (auto& [session, frame] : ready) send("Page.screencastFrameAck", {{"sessionId", frame}}, session);
      lk.lock();
      continue;
    }
    ackCv_.wait_until(lk, wake);
  }
}

void DevTools::join() {
  if (reader_.joinable()) reader_.join();
}

void DevTools::closeCommands() {
  std::lock_guard lk(sendMu_);
  if (to_ >= 0) ::close(to_);
  to_ = -1;
}

int DevTools::send(const std::string& method, nlohmann::json params, const std::string& session) {
  nlohmann::json m = {{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) m["sessionId"] = session;
  std::lock_guard lk(sendMu_);
  if (to_ < 0 || broken_) return 0;
  // Numbered under the same lock as the write, so ids reach the pipe in rising order, starting at
  // 1.
  int id = ++nextId_;
  m["id"] = id;
  // Invalid UTF-8 is replaced instead of throwing, and NULs inside strings are escaped, so the
  // only NUL is the terminator.
  std::string text = m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  if (!sys::writeAll(to_, text.data(), text.size())) {
    // Part of the message may already be written, and anything after it would be read as its
    // continuation.
    broken_ = true;
    return 0;
  }
  return id;
}

namespace {

constexpr std::string_view kFrameHead = "{\"method\":\"Page.screencastFrame\"";
constexpr std::string_view kDataKey = "\"data\":\"";

// A screencast message is a megabyte or more of base64 text in one field; the JSON reader would take it
// a character at a time. Its picture is cut out first and the small rest is parsed. Base64 holds no
// quote or backslash, so the field ends at the next quote; anything else takes the ordinary way.
nlohmann::json parseMessage(const char* begin, const char* end) {
  std::string_view text(begin, static_cast<size_t>(end - begin));
  if (text.substr(0, kFrameHead.size()) == kFrameHead) {
    size_t key = text.find(kDataKey, kFrameHead.size());
    size_t from = key == std::string_view::npos ? key : key + kDataKey.size();
    size_t to = from == std::string_view::npos ? from : text.find('"', from);
    if (to != std::string_view::npos && key < 200 &&
        std::memchr(text.data() + from, '\\', to - from) == nullptr) {
      std::string rest;
      rest.reserve(text.size() - (to - from));
      rest.append(text.substr(0, from)).append(text.substr(to));
      auto j = nlohmann::json::parse(rest, nullptr, false);
      auto p = j.is_object() ? j.find("params") : j.end();
      if (p != j.end() && p->is_object() && p->contains("data")) {
        (*p)["data"] = std::string(text.substr(from, to - from));
        return j;
      }
    }
  }
  return nlohmann::json::parse(begin, end, nullptr, false);
}

}  // namespace

void DevTools::readLoop() {
  std::string buf;
  std::vector<char> chunk(1 << 20);
  // Bytes before this hold no NUL, so a message arriving in many chunks is searched once. For
  // "A\0B\0C" start ends at 4 and scanned at 5; after the erase scanned is 1.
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
      auto j = parseMessage(buf.data() + start, buf.data() + end);
      if (j.is_object()) {
        if (ackFrames_ && j.value("method", "") == "Page.screencastFrame") {
          auto& p = j["params"];
          auto frame = p.is_object() ? p.find("sessionId") : p.end();
          auto session = j.find("sessionId");
          // The two ids differ: the integer in params names the frame, the outer string the page's
          // session.
          if (frame != p.end() && frame->is_number_integer() && session != j.end() && session->is_string())
            acknowledge(session->get<std::string>(), *frame);
        }
        onMessage_(std::move(j));
      }
      start = end + 1;
      scanned = start;
    }
    if (start > 0) {
      buf.erase(0, start);
      scanned -= start;
    }
  }
  // Set before the callback, so a send made from it returns 0.
  broken_ = true;
  if (onClosed_) onClosed_();
}

}  // namespace gfx
