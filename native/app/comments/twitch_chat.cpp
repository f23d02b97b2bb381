#include <algorithm>
#include <chrono>
#include <random>
#include <system_error>

#include "app/comments/chat_readers.h"
#include "app/net/http.h"
#include "app/net/websocket.h"
#include "app/services/streaming/streaming.h"
#include "app/shell/helpers.h"
#include "app/shell/log.h"
#include "sys/clock.h"

namespace tavonel::platform {

using nlohmann::json;

namespace {

constexpr int64_t kFirstPauseMs = 2000;
constexpr int64_t kLongestPauseMs = 60000;
constexpr size_t kGatherCap = 1u << 20;

int64_t unixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One complete WebSocket message: its lines answered, logged and turned into records, the records queued
// together.
void handleMessage(TwitchChat::Shared& shared, net::WebSocket& ws, const std::string& channel, const std::string& text,
                   bool& hadComment) {
  CommentList batch;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + 2;
    if (line.empty()) continue;
    if (line.size() >= 4 && line.compare(0, 4, "PING") == 0) {
      ws.sendText("PONG" + line.substr(4));
      continue;
    }
    const IrcLine parsed = parseIrcLine(line);
    if (parsed.command == "366") logInfo("[twitch] joined #" + channel);
    if (parsed.command == "NOTICE" || parsed.command == "RECONNECT")
      logWarn("[twitch] " + parsed.command + " " + parsed.trailing);
    if (auto r = twitchChatMessage(parsed, unixMs())) {
      if (!hadComment) logInfo("[twitch] first comment in #" + channel);
      hadComment = true;
      batch.push_back(std::move(*r));
    }
  }
  if (batch.empty()) return;
  std::lock_guard<std::mutex> hold(shared.lock);
  for (json& r : batch) shared.messages.push_back(std::move(r));
  trimComments(shared.messages);
}

// One connection, read until it ends; true when the login went out. `random` picks the anonymous nick.
bool twitchChatConnection(TwitchChat::Shared& shared, const std::string& address, const std::string& channel,
                          std::mt19937& random) {
  net::WebSocket ws;
  // Known to a stop before it connects, so a stop ends a connect in progress too.
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.running) return false;
    shared.socket = &ws;
  }
  auto forget = [&] {
    std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.socket == &ws) shared.socket = nullptr;
  };
  std::string error;
  if (!ws.connect(address, {}, &error)) {
    forget();
    return false;
  }
  const std::string nick = "justinfan" + std::to_string(std::uniform_int_distribution<int>(10000, 89999)(random));
  const bool loggedIn = ws.sendText("CAP REQ :twitch.tv/tags twitch.tv/commands") &&
                        ws.sendText(std::string("PASS ") + kTwitchAnonymousPassword) && ws.sendText("NICK " + nick) &&
                        ws.sendText("JOIN #" + channel);
  if (!loggedIn) {
    forget();
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.state = 2;
  }
  logInfo("[twitch] reading chat of #" + channel);
  bool hadComment = false;
  std::string gathered;
  // A message may end inside a line: the line's start waits for the message that brings its end, so a
  // comment is never read cut off (nor its rest as a line of its own).
  std::string unfinished;
  for (;;) {
    net::WebSocket::Piece piece = ws.receive();
    if (piece.kind == net::WebSocket::Kind::Closed || piece.kind == net::WebSocket::Kind::Failed) break;
    gathered += piece.data;
    if (piece.last) {
      unfinished += gathered;
      gathered.clear();
      const size_t end = unfinished.rfind("\r\n");
      if (end != std::string::npos) {
        handleMessage(shared, ws, channel, unfinished.substr(0, end + 2), hadComment);
        unfinished.erase(0, end + 2);
      }
      if (unfinished.size() > kGatherCap) unfinished.clear();
    } else if (gathered.size() > kGatherCap) {
      // What is dropped may hold the end of a waiting line: it goes too, never joined to what follows.
      gathered.clear();
      unfinished.clear();
    }
  }
  // The socket is forgotten before it closes, so a stop never reaches a closed one.
  forget();
  return true;
}

void twitchChatThread(std::shared_ptr<TwitchChat::Shared> shared, std::string channel, std::string address,
                      ChatTiming timing) {
  struct Finish {
    TwitchChat::Shared& shared;
    ~Finish() { shared.finished = true; }
  } finish{*shared};
  int64_t pauseMs = kFirstPauseMs;
  std::mt19937 random{std::random_device{}()};
  for (;;) {
    const bool loggedIn = twitchChatConnection(*shared, address, channel, random);
    std::unique_lock<std::mutex> hold(shared->lock);
    if (!shared->running) return;
    shared->state = 3;
    if (loggedIn) pauseMs = kFirstPauseMs;
    if (timing.paused) timing.paused(pauseMs);
    const auto until = sys::realClock().now() +
                       std::chrono::milliseconds(pauseMs / std::max<int64_t>(1, timing.divisor));
    shared->wake.wait_until(hold, until, [&] { return !shared->running; });
    if (!shared->running) return;
    pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
  }
}

}  // namespace

std::string twitchChatAddress() { return net::baseAddress("twitch_chat", "wss://irc-ws.chat.twitch.tv:443"); }

TwitchChat::TwitchChat(ChatTiming timing, std::string address) : timing_(std::move(timing)), address_(std::move(address)) {}

// A stopped reader ends within moments, but a thread left running past the program's end would still be
// in the TLS layer while the process takes it down: the reader object waits for every thread it started.
TwitchChat::~TwitchChat() {
  stop();
  for (Reader& r : readers_) r.thread.join();
}

void TwitchChat::joinEnded() {
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (it->shared->finished) {
      it->thread.join();
      it = readers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TwitchChat::start(const std::string& text) {
  const std::string name = streaming::twitchChannelFromText(text);
  if (name.empty()) {
    stop();
    return false;
  }
  if (shared_) {
    std::lock_guard<std::mutex> hold(shared_->lock);
    if (shared_->running && shared_->channel == name) return true;
  }
  stop();
  joinEnded();
  auto shared = std::make_shared<Shared>();
  shared->channel = name;
  try {
    readers_.reserve(readers_.size() + 1);  // a thread made is never dropped unjoined
    readers_.push_back({std::thread(twitchChatThread, shared, name, address_, timing_), shared});
  } catch (const std::system_error& e) {
    // Nothing is kept of a reader without its thread, so the next start tries again.
    logWarn(std::string("[twitch] the chat reader could not start: ") + e.what());
    return false;
  }
  shared_ = std::move(shared);
  return true;
}

TwitchChatStatus TwitchChat::status() const {
  if (!shared_) return {};
  std::lock_guard<std::mutex> hold(shared_->lock);
  return {shared_->state, shared_->channel};
}

void TwitchChat::stop() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->running = false;
    if (shared_->socket) shared_->socket->interrupt();
    shared_->socket = nullptr;
  }
  shared_->wake.notify_all();
  shared_.reset();
}

CommentList TwitchChat::takeMessages() { return takeQueued(shared_.get()); }

}  // namespace tavonel::platform
