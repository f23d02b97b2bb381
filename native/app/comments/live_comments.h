#pragma once
// The frame's side of live comments: while a comments graphic is on air (a "comments" graphic, or a
// workspace with a "comments" layer) the Twitch reader reads the configured channel and, while the
// show streams to a YouTube broadcast with a live chat, the YouTube reader reads that chat. Their
// records go into one store (newest 200 kept once it passes 300); whenever the store changes, or the
// renderer's views start afresh, the newest 60 go to the program and preview pages as
// {"type": "gfx-data", "comments": [...]}. The store outlives the readers, so a graphic put on air
// again shows the last comments at once.
//
// TAVONEL_COMMENTS_TEST (read once): while comments are on air, a made-up comment every 2 s of the
// interface clock, alternating between the platforms.
//
// Frame thread only; nothing here waits on the network.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/comments/chat_readers.h"

namespace tavonel {
struct GfxSlotItem;
}

namespace tavonel::platform {

struct CommentsFrame {
  const nlohmann::json& setup;      // the session document: its "graphics"
  const std::vector<GfxSlotItem>& slots;
  const nlohmann::json& settings;   // "twitch"."channel"
  bool streaming = false;           // the Program stream is live
  int64_t youTubeAccount = 0;       // the last Go Live's broadcast: its connection and live chat
  std::string liveChatId;
  double now = 0;                   // interface clock, seconds
  int64_t wallMs = 0;
  bool rendererReady = false;       // a renderer that was not ready has pages that know nothing yet
  // The platform connections the accounts last listed ({"id", "platform", "name"}), or none.
  const nlohmann::json* connections = nullptr;
};

bool commentsOnAir(const nlohmann::json& setup, const std::vector<GfxSlotItem>& slots);
// The Twitch chat to read: "twitch"."channel", else the name of the first connected Twitch account.
std::string twitchChannelSetting(const nlohmann::json& settings, const nlohmann::json* connections);
// The test aid's comment number n.
nlohmann::json testComment(int64_t n, int64_t wallMs);

inline constexpr size_t kCommentsSent = 60;

struct LiveComments {
  LiveComments(std::unique_ptr<TwitchChat> twitch, std::unique_ptr<YouTubeChat> youtube, bool testAid);
  std::unique_ptr<TwitchChat> twitch;
  std::unique_ptr<YouTubeChat> youtube;
  // Set before a start: the link the YouTube reader's next thread gets (the accounts' token then).
  std::function<YouTubeChatLink()> youTubeLink;
  CommentList store;
  std::string sentKey;
  bool resend = true;
  int64_t testCounter = 1000000;
  double lastTest = -1e9;
  TwitchChatStatus twitchStatus;  // for the interface
  int sends = 0;

  void step(const CommentsFrame& f, const std::function<void(const nlohmann::json&)>& post);
  void stopReaders();
};

bool commentsTestAid();

}  // namespace tavonel::platform
