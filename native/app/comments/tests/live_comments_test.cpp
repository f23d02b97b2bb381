// The frame's side of live comments with both readers against their local fakes: the readers run only
// while a comments graphic is on air (YouTube only while streaming too), and the renderer's pages get
// the newest 60 comments on every change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/comments/live_comments.h"
#include "app/comments/tests/ws_server.h"
#include "app/net/tests/local_server.h"
#include "app/session/app_state.h"
#include "sys/tests/wait_for.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::platform;

TEST(LiveComments, AGraphicIsACommentsGraphicByItsTypeOrByAWorkspaceLayer) {
  // In b the layers are a string instead of an array, so its "comments" must neither match nor
  // throw. In w the comments layer is second, so a look at the first layer alone would miss it.
  const json setup = {{"graphics", json::array({{{"id", "c"}, {"type", "comments"}},
                                                {{"id", "w"}, {"type", "workspace"}, {"layers", json::array({{{"type", "text"}}, {{"type", "comments"}}})}},
                                                {{"id", "t"}, {"type", "workspace"}, {"layers", json::array({{{"type", "text"}}})}},
                                                {{"id", "b"}, {"type", "workspace"}, {"layers", "comments"}}})}};
  // Each row is the graphic in the slot, whether it is on air, and the answer wanted. An empty id
  // and one that the setup does not have give false even on air.
  for (const auto& [id, on, want] : std::vector<std::tuple<std::string, bool, bool>>{
           {"c", true, true}, {"w", true, true}, {"c", false, false}, {"t", true, false}, {"b", true, false}, {"", true, false},
           {"gone", true, false}}) {
    std::vector<GfxSlotItem> slots(1);
    slots[0].graphicId = id;
    slots[0].onAir = on;
    EXPECT_EQ(commentsOnAir(setup, slots), want) << id << " " << on;
  }
  // The setting first, else the first signed-in Twitch account; a destination's own name is never a channel.
  const json connections = json::array({{{"id", 1}, {"platform", "youtube"}, {"name", "y"}},
                                        {{"id", 2}, {"platform", "twitch"}, {"name", ""}},
                                        {{"id", 3}, {"platform", "twitch"}, {"name", "chapelstream"}}});
  const json twitchDestination = json::array({{{"platform", "twitch"}, {"name", "Twitch"}}});
  EXPECT_EQ(twitchChannelSetting({{"twitch", {{"channel", "mine"}}}}, &connections), "mine");
  // A twitch setting that is not an object counts as no setting. Of the accounts, 1 is passed over
  // for its platform and 2 for its empty name, which leaves 3.
  EXPECT_EQ(twitchChannelSetting({{"twitch", 3}, {"destinations", twitchDestination}}, &connections), "chapelstream");
  EXPECT_EQ(twitchChannelSetting({{"twitch", {{"channel", ""}}}, {"destinations", twitchDestination}}, nullptr), "");
  const json none = json::array();
  EXPECT_EQ(twitchChannelSetting({{"destinations", twitchDestination}}, &none), "");
}

TEST(LiveComments, ReadersRunOnlyWhileOnAirAndThePagesGetTheNewestSixty) {
  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  // Twitch: after the login, 320 comments in one message.
  test::WsServer twitch([](test::WsPeer& peer) {
    for (int i = 0; i < 4; ++i) peer.readText();
    std::string many;
    for (int i = 0; i < 320; ++i)
      many += "@id=t" + std::to_string(i) + " :v!v@v PRIVMSG #chan :comment " + std::to_string(i) + "\r\n";
    peer.sendText(many);
    // Holds the session open: returning would drop the connection, and the reader would log in
    // again and be sent the same 320 comments once more.
    peer.readText(30000);
  });
  // YouTube: an empty first page, then one comment a page.
  std::atomic<int> pages{0};
  net::test::LocalServer youtube(
      [&](const net::test::Seen&) {
        const int n = pages++;
        json items = json::array();
        if (n > 0)
          items.push_back({{"id", "y" + std::to_string(n)}, {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "yt"}}}});
        return net::test::Answer{200, json({{"items", items}, {"nextPageToken", "p"}, {"pollingIntervalMillis", 1000}}).dump()};
      },
      true);
  YouTubeChatLink link;
  link.apiBase = youtube.base();
  link.token = [](int64_t) { return std::string("tok"); };
  LiveComments live(std::make_unique<TwitchChat>(ChatTiming{1000}, twitch.url()),
                    std::make_unique<YouTubeChat>(YouTubeChatLink{}, ChatTiming{50}), false);
  live.youTubeLink = [link] { return link; };

  json setup = {{"graphics", json::array({{{"id", "g"}, {"type", "comments"}}})}};
  std::vector<GfxSlotItem> slots(1);
  slots[0].graphicId = "g";
  const json settings = {{"twitch", {{"channel", "chan"}}}};
  std::vector<json> posted;
  auto post = [&](const json& m) { posted.push_back(m); };
  bool streaming = false;
  double now = 0;
  // Steps the frame side with a made-up clock that moves 1/60 s a call, while the readers work in
  // real time. Hence the loops below that keep calling it until a reader's comments have come
  // over.
  auto frame = [&] {
    now += 1.0 / 60;
    live.step({setup, slots, settings, streaming, 4, "live-chat", now, 1766138400000, true}, post);
  };

  for (int i = 0; i < 30; ++i) frame();
  ASSERT_EQ(posted.size(), 1u) << "the empty store once, for the fresh pages";
  EXPECT_EQ(posted[0], json({{"type", "gfx-data"}, {"comments", json::array()}}));
  EXPECT_EQ(twitch.connections(), 0) << "nothing is read while no comments graphic is on air";
  EXPECT_EQ(youtube.seen().size(), 0u);

  slots[0].onAir = true;
  ASSERT_TRUE(systest::waitFor([&] {
    frame();
    return live.store.size() == 200;
  })) << "320 comments leave the newest 200 in the store";
  EXPECT_EQ(live.twitchStatus.state, 2);
  EXPECT_EQ(live.store.back()["id"], "t319");
  // A reference into posted, good only until a later frame adds to the vector and may move its
  // elements.
  const json& last = posted.back();
  ASSERT_EQ(last["comments"].size(), 60u);
  EXPECT_EQ(last["comments"].back()["id"], "t319");
  // Of t0 to t319 the store keeps t120 to t319, and the pages get its last 60: 320 - 60 = 260.
  EXPECT_EQ(last["comments"].front()["id"], "t260");
  EXPECT_EQ(youtube.seen().size(), 0u) << "YouTube waits for the stream";

  streaming = true;
  ASSERT_TRUE(systest::waitFor([&] {
    frame();
    return posted.back()["comments"].back()["id"] == "y1";
  })) << "YouTube's second page reaches the pages";
  // y1 joins at the end and t260 falls off the front, so the count stays at 60.
  EXPECT_EQ(posted.back()["comments"].size(), 60u);

  const size_t sends = posted.size();
  // The last field tells whether the renderer is ready. These steps must post nothing: the sends +
  // 1 below leaves room for the one frame after them alone.
  for (int i = 0; i < 5; ++i) {
    live.step({setup, slots, settings, streaming, 4, "live-chat", now, 0, false}, post);
  }
  EXPECT_EQ(live.twitchStatus.state, 0) << "a renderer that is not ready stops the readers";
  // Taken off air before the next ready frame, so that frame sends the store without starting the
  // readers again.
  slots[0].onAir = false;
  frame();
  EXPECT_EQ(posted.size(), sends + 1) << "the restarted renderer's pages get the store again";
  EXPECT_EQ(posted.back()["comments"].size(), 60u) << "the store outlives the readers";
  const size_t polled = youtube.seen().size();
  for (int i = 0; i < 60; ++i) frame();
  // Sixty frames pass in a moment of real time, so a real pause is needed for a reader still
  // running to show itself by another request.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(youtube.seen().size(), polled) << "off air, YouTube is not polled";
  EXPECT_FALSE(live.youtube->running());
  EXPECT_EQ(live.twitch->status().state, 0);
}

TEST(LiveComments, TheTestAidAddsACommentEveryTwoSecondsWhileOnAir) {
  LiveComments live(std::make_unique<TwitchChat>(), std::make_unique<YouTubeChat>(YouTubeChatLink{}), true);
  json setup = {{"graphics", json::array({{{"id", "g"}, {"type", "comments"}}})}};
  std::vector<GfxSlotItem> slots(1);
  slots[0].graphicId = "g";
  slots[0].onAir = true;
  std::vector<json> posted;
  // Runs from 0 to 5 s inclusive, short of the fourth comment due at 6 s. The time is worked out
  // from i instead of summed, so i = 120 is exactly 2.0.
  for (int i = 0; i <= 5 * 60; ++i)
    live.step({setup, slots, json::object(), false, 0, "", i / 60.0, 1766138400000, true},
              [&](const json& m) { posted.push_back(m); });
  live.stopReaders();
  ASSERT_EQ(live.store.size(), 3u) << "at 0, 2 and 4 s";
  EXPECT_EQ(live.store[0]["id"], "test-0");
  EXPECT_EQ(live.store[1]["platform"], "twitch");
  EXPECT_EQ(live.store[2]["platform"], "youtube");
  EXPECT_EQ(live.store[0]["isMember"], true);
  EXPECT_EQ(live.store[0]["publishedAt"], "2025-12-19T10:00:00.000Z");
  // The first post already carries test-0, so no empty store is sent ahead of it: three comments,
  // three posts.
  EXPECT_EQ(posted.size(), 3u);
  // Comment 3 would come at 6 s, after the loop's end, so it is made directly.
  EXPECT_EQ(testComment(3, 0)["isOwner"], true);
}

}  // namespace
