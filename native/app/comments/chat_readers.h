#pragma once
// The two live chat readers the comments graphics are fed from. Each runs on a thread of its own, turns
// every comment into a chat record (chat_message.h) and queues it; the frame starts, stops and empties
// them frame by frame and never waits on the network.
//
// YouTubeChat polls a broadcast's live chat through the operator's signed-in YouTube connection:
//   start (connection, live chat id)  nothing to read (id < 1 or no chat id) stops; the same pair goes on
//   stop ()                           synchronous: ends a pause or a request in progress (the HTTP
//                                     layer's abort flag) and joins the thread
//   takeMessages ()                   the queued records, each once, in order
// The first answer after a start only sets the page token: a chat's history is never replayed.
//
// TwitchChat reads a channel's chat anonymously over a secure WebSocket speaking IRC with tags:
//   start (text)     the channel from a name, "#name" or a channel page address; false when none
//   status ()        0 no reader, 1 connecting, 2 reading, 3 waiting to reconnect; and the channel
//   stop ()          returns at once: the socket is shut down, a connect or the pause ended; the
//                    thread ends, and the reader object waits for it when it goes
//   takeMessages ()  as above; the queue keeps its newest 200 once it passes 300
// A dropped connection is tried again after 2 s, then 4, 8, 16, 32 and 60 s while attempts fail.
//
// ChatTiming lets a test run the pauses faster (each wait divided by `divisor`) and see each wait.
// Frame thread only for every member function.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/comments/chat_message.h"

namespace tavonel::net {
class WebSocket;
}

namespace tavonel::platform {

// A reader's queued records, taken whole under its lock (none before the reader ever started).
template <class Shared>
CommentList takeQueued(Shared* shared) {
  CommentList out;
  if (!shared) return out;
  std::lock_guard<std::mutex> hold(shared->lock);
  out.swap(shared->messages);
  return out;
}

struct ChatTiming {
  int64_t divisor = 1;
  std::function<void(int64_t waitMs)> paused;  // told every pause's full length before it begins
};

// What the YouTube reader asks of the accounts: the connection's access token (empty when there is
// none) and forgetting it after a 401. The API's base address ends before "/liveChat/messages".
struct YouTubeChatLink {
  std::function<std::string(int64_t connection)> token;
  std::function<void(int64_t connection)> forgetToken;
  std::function<std::string(uint32_t status, const nlohmann::json& answer)> errorText;
  std::string apiBase;
};

class YouTubeChat {
 public:
  explicit YouTubeChat(YouTubeChatLink link, ChatTiming timing = {});
  ~YouTubeChat();
  void start(int64_t connection, const std::string& liveChatId);
  void stop();
  CommentList takeMessages();
  bool running() const { return thread_.joinable(); }
  int64_t connection() const { return connection_; }
  const std::string& liveChatId() const { return liveChatId_; }
  // How the next started thread reaches the accounts (a running one keeps what it was given).
  void setLink(YouTubeChatLink link) { link_ = std::move(link); }

  struct Shared {
    std::atomic<bool> stop{false};
    std::mutex lock;
    CommentList messages;
  };

 private:
  YouTubeChatLink link_;
  ChatTiming timing_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  int64_t connection_ = 0;
  std::string liveChatId_;
};

struct TwitchChatStatus {
  int state = 0;
  std::string channel;
};

inline constexpr const char* kTwitchAnonymousPassword = "KWELDRAPOX";  // Twitch's public placeholder

// The chat endpoint: TAVONEL_BASE_TWITCH_CHAT when set (a test's fake), else Twitch's.
std::string twitchChatAddress();

class TwitchChat {
 public:
  explicit TwitchChat(ChatTiming timing = {}, std::string address = twitchChatAddress());
  ~TwitchChat();
  bool start(const std::string& text);
  TwitchChatStatus status() const;
  void stop();
  CommentList takeMessages();

  struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool running = true;
    std::string channel;
    int state = 1;
    CommentList messages;
    net::WebSocket* socket = nullptr;  // owned by the thread; recorded while running so stop can end it
    std::atomic<bool> finished{false};
  };

 private:
  struct Reader {
    std::thread thread;
    std::shared_ptr<Shared> shared;
  };
  void joinEnded();
  ChatTiming timing_;
  std::string address_;
  std::shared_ptr<Shared> shared_;
  std::vector<Reader> readers_;  // every thread started and not yet joined
};

}  // namespace tavonel::platform
