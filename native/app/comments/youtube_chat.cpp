/*
 * Polls one live chat over HTTP on a thread of its own and queues the comments for takeMessages.
 * The Shared block carries the stop flag to the thread and the records back, the queue under its
 * lock; the thread holds its own reference to it. Each turn asks for a token, makes at most one
 * request and pauses for as long as the answer or the run of failures calls for. The thread ends
 * on the stop flag or on a 403 or 404, and stop joins it.
 */
#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/comments/chat_readers.h"
#include "app/net/json_http.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

constexpr int64_t kDefaultWaitMs = 5000;
constexpr int64_t kPauseStepMs = 100;

// Sleeps the wait in steps, so a stop is seen within one step.
void pause(const YouTubeChat::Shared& shared, const ChatTiming& timing, int64_t waitMs) {
  if (timing.paused) timing.paused(waitMs);
  const int64_t real = waitMs / std::max<int64_t>(1, timing.divisor);
  // The last step is only what remains: 250 ms is slept as 100, 100 and 50.
  for (int64_t slept = 0; slept < real && !shared.stop.load(); slept += kPauseStepMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kPauseStepMs, real - slept)));
}

void pollYouTubeChat(std::shared_ptr<YouTubeChat::Shared> shared, YouTubeChatLink link, ChatTiming timing,
                     int64_t connection, std::string liveChatId) {
  std::string pageToken;
  bool first = true;
  int failures = 0;
  while (!shared->stop.load()) {
    int64_t wait = kDefaultWaitMs;
    // Asked for anew each turn, so a token forgotten after a 401 can be replaced; an empty one
    // skips the request and waits the default.
    const std::string token = link.token ? link.token(connection) : std::string();
    if (!token.empty() && !shared->stop.load()) {
      std::string url = link.apiBase + "/liveChat/messages?part=snippet,authorDetails&maxResults=200&liveChatId=" +
                        percentEncode(liveChatId);
      if (!pageToken.empty()) url += "&pageToken=" + percentEncode(pageToken);
      const net::HttpJsonResult a = net::httpJson("GET", url, nullptr, token, "application/json", {}, &shared->stop);
      // A request cut short by the stop must not count as a failure.
      if (shared->stop.load()) break;
      if (a.httpStatus == 200 && a.parsed.is_object()) {
        failures = 0;
        if (const auto t = a.parsed.find("nextPageToken"); t != a.parsed.end() && t->is_string())
          pageToken = t->get<std::string>();
        if (const auto i = a.parsed.find("pollingIntervalMillis"); i != a.parsed.end() && i->is_number()) {
          const double ms = i->get<double>();
          wait = ms < 1000 ? 1000 : ms > 30000 ? 30000 : static_cast<int64_t>(ms);
        }
        if (const auto items = a.parsed.find("items"); !first && items != a.parsed.end() && items->is_array()) {
          CommentList batch;
          for (const json& item : *items)
            if (json r = youTubeChatMessage(item); !r.is_null()) batch.push_back(std::move(r));
          if (!batch.empty()) {
            std::lock_guard<std::mutex> hold(shared->lock);
            for (json& r : batch) shared->messages.push_back(std::move(r));
          }
        }
        // Cleared only by a usable answer, so failures at the start do not use up the skipped
        // page.
        first = false;
      } else {
        if (a.httpStatus == 401 && link.forgetToken) link.forgetToken(connection);
        if (a.httpStatus == 403 || a.httpStatus == 404) {
          logInfo("[youtube chat] stopped: " + (link.errorText ? link.errorText(a.httpStatus, a.parsed)
                                                               : "HTTP " + std::to_string(a.httpStatus)));
          return;
        }
        ++failures;
        // The first failure waits 10 s; the shift stops at 4, so a long run of failures cannot
        // overflow it.
        wait = std::min<int64_t>(kDefaultWaitMs << std::min(failures, 4), 60000);
      }
    }
    pause(*shared, timing, wait);
  }
}

}  // namespace

YouTubeChat::YouTubeChat(YouTubeChatLink link, ChatTiming timing) : link_(std::move(link)), timing_(std::move(timing)) {}

YouTubeChat::~YouTubeChat() { stop(); }

void YouTubeChat::start(int64_t connection, const std::string& liveChatId) {
  if (connection < 1 || liveChatId.empty()) {
    stop();
    return;
  }
  // A thread that ended on a 403 or 404 stays joinable until joined, so the same pair is not
  // polled again until a stop or another pair comes between.
  if (thread_.joinable() && connection == connection_ && liveChatId == liveChatId_) return;
  // Assigning to a std::thread that is still joinable would terminate the program.
  stop();
  auto shared = std::make_shared<Shared>();
  try {
    thread_ = std::thread(pollYouTubeChat, shared, link_, timing_, connection, liveChatId);
  } catch (const std::system_error& e) {
    // Nothing is kept of a reader without its thread, so the next frame's start tries again.
    logWarn(std::string("[youtube chat] the reader could not start: ") + e.what());
    return;
  }
  shared_ = std::move(shared);
  connection_ = connection;
  liveChatId_ = liveChatId;
  logInfo("[youtube chat] reading the broadcast's live chat");
}

void YouTubeChat::stop() {
  if (shared_) shared_->stop = true;
  // The flag is set first, or this join could wait for a loop that never ends.
  if (thread_.joinable()) thread_.join();
  shared_.reset();
  connection_ = 0;
  liveChatId_.clear();
}

CommentList YouTubeChat::takeMessages() { return takeQueued(shared_.get()); }

}  // namespace tavonel::platform
