// The real `tavonel` with the real engine and renderer on a private Xvfb: a comments graphic put on air
// through the web remote shows viewers' comments on Program (the test aid's and those of a local Twitch
// chat fake, or, while streaming to a signed-in YouTube destination, those of its broadcast's live chat
// on the platforms' fake), and taking it off air stops the readers.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/services/accounts/tests/platform_fake.h"
#include "app/comments/tests/ws_server.h"
#include "app/net/tests/local_server.h"
#include "app/web/tests/remote_client.h"
#include "app/window/tests/program_screen.h"
#include "sys/tests/free_port.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// One web remote function, signed in with the PIN; false when the remote did not take it.
bool remoteFunction(int port, const std::string& query) {
  return webtest::remoteCall(port, "482913", query).rfind("HTTP/1.1 200", 0) == 0;
}

// The comments graphic's accent: its header and every author's name are drawn in it.
constexpr uint32_t kAccent = 0xff00ff;

class CommentsProgram : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"ffmpeg"}; }

  void writeShow(int remotePort, const json& more = json::object()) {
    json settings = {{"tours", {{"off", true}}},
                     {"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", remotePort}}},
                     {"twitch", {{"channel", "https://www.twitch.tv/Chapel"}}}};
    settings.update(more);
    pastFirstRun(settings);
    const json graphic = {{"id", "chat"}, {"type", "comments"}, {"name", "Chat"}, {"slot", 1}, {"mode", "column"},
                          {"side", "left"}, {"width", 45}, {"bg", "solid"}, {"header", "LIVE CHAT"},
                          {"accent", "#ff00ff"}, {"showBadges", false}, {"maxShown", 6}, {"textScale", 2},
                          {"platforms", "all"}, {"filterMode", "all"}, {"hideLinks", true}, {"minLen", 0},
                          {"blockWords", ""}, {"anim", "none"}, {"animMs", 0}, {"dx", 0}, {"dy", 0}, {"scale", 1}};
    std::ofstream(dir / "work" / "show.tvn")
        << json{{"format", "quillharbour-project"}, {"version", 1},
                {"setup", {{"inputs", json::array()}, {"graphics", json::array({graphic})}}}}
               .dump();
  }
  // Accent pixels in the Program monitor's picture of the graphic (the window is 1600 x 900 at scale 1,
  // Program 670 wide at x 922 and y 44): the graphic's own input card shows its sample comments in the
  // accent too, on air or not, once its picture is drawn.
  int accentPixels() {
    int left = -1, top = -1;
    tavonel::testing::Shot shot;
    if (!windowOrigin(left, top) || !screenshot(shot)) return -1;
    return shot.count(kAccent, left + 922, top + 44, left + 922 + 670, top + 44 + 377, 60);
  }
};

TEST_F(CommentsProgram, AnOnAirCommentsGraphicShowsTheChatAndOffAirTheReaderStops) {
  const int remote = systest::freePort();
  std::atomic<bool> loggedIn{false}, ended{false};
  tavonel::test::WsServer twitch([&](tavonel::test::WsPeer& peer) {
    for (int i = 0; i < 4; ++i) peer.readText();
    loggedIn = true;
    peer.sendText("@display-name=Choir\\sFan;id=v1 :fan!fan@fan.tmi.twitch.tv PRIVMSG #chapel :Greetings from the choir\r\n");
    while (peer.readText(600000)) {
    }
    ended = true;
  });
  writeShow(remote);
  ASSERT_TRUE(startProgram(dir / "work" / "show.tvn",
                           {{"TAVONEL_COMMENTS_TEST", "1"},
                            {"TAVONEL_BASE_TWITCH_CHAT", twitch.url()},
                            {"TAVONEL_TEST_CA_FILE", tavonel::net::test::testPki().caFile}}));
  ASSERT_TRUE(waitForLog("web remote: on port " + std::to_string(remote))) << log();
  ASSERT_TRUE(waitForLog("graphics host ready", std::chrono::seconds(180))) << log();
  const int before = accentPixels();
  ASSERT_GE(before, 0) << "no window or no screenshot";
  EXPECT_LT(before, 40) << "nothing of the graphic before it goes on air";
  EXPECT_EQ(twitch.connections(), 0) << "no chat is read while no comments graphic is on air";

  ASSERT_TRUE(remoteFunction(remote, "Function=ToggleKey&Value=1"));
  ASSERT_TRUE(waitForLog("[twitch] reading chat of #chapel")) << log();
  EXPECT_TRUE(waitUntil([&] { return loggedIn.load(); }));
  EXPECT_TRUE(waitForLog("[twitch] first comment in #chapel")) << log();
  int shown = 0;
  EXPECT_TRUE(waitUntil([&] { return (shown = accentPixels()) > 400; }, std::chrono::seconds(90)))
      << "the column with its header and the authors' names on Program: " << shown << " accent pixels";

  ASSERT_TRUE(remoteFunction(remote, "Function=ToggleKey&Value=1"));
  EXPECT_TRUE(waitUntil([&] { return ended.load(); }, std::chrono::seconds(30))) << "off air, the chat connection ends";
  int left = 0;
  const bool gone = waitUntil([&] { return (left = accentPixels()) < 40; }, std::chrono::seconds(60));
  if (!gone) keep("comments-left.png");
  EXPECT_TRUE(gone) << "the graphic left Program " << left << "\n" << log();
  stopProgram();
  EXPECT_EQ(twitch.connections(), 1);
}

}  // namespace

namespace {

// Go Live to a signed-in YouTube destination: its broadcast's live chat is read only while the comments
// graphic is on air during the stream, and a viewer's comment from the platform fake reaches Program.
TEST_F(CommentsProgram, TheYouTubeBroadcastsChatIsReadWhileStreamingWithTheGraphicOnAir) {
  using tavonel::accounts::test::PlatformFake;
  using tavonel::net::test::Answer;
  const int remote = systest::freePort(), ytPort = systest::freePort();
  PlatformFake fake;
  fake.youTubeIngest = "rtmp://127.0.0.1:" + std::to_string(ytPort) + "/live2";
  std::atomic<int> chatPolls{0};
  fake.script("youtube", [&](const tavonel::net::test::Seen& s) {
    const std::string t = s.target;
    if (t.rfind("/youtube/v3/liveChat/messages?", 0) == 0) {
      const int n = chatPolls++;
      json items = json::array();
      if (n >= 1)
        items.push_back({{"id", "yt-" + std::to_string(n)},
                         {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "Watching from Accra"}}},
                         {"authorDetails", {{"displayName", "Kofi Mensah"}}}});
      return Answer{200, json{{"items", items}, {"nextPageToken", "n"}, {"pollingIntervalMillis", 1000}}.dump()};
    }
    if (t.rfind("/youtube/v3/liveStreams?part=id", 0) == 0) return Answer{200, json{{"items", json::array()}}.dump()};
    if (t.rfind("/youtube/v3/liveStreams?", 0) == 0)
      return Answer{200, PlatformFake::youTubeStream("Tavonel", "rtmp", fake.youTubeIngest).dump()};
    if (t.rfind("/youtube/v3/liveBroadcasts?", 0) == 0)
      return Answer{200, json{{"id", "bc-7"}, {"snippet", {{"liveChatId", "chat-7"}}}}.dump()};
    if (t.rfind("/youtube/v3/liveBroadcasts/bind?", 0) == 0) return Answer{200, json{{"id", "bc-7"}}.dump()};
    return Answer{404, "{}"};
  });
  auto yt = rtmpReceiver(fake.youTubeIngest + "/yt-key-1");
  ASSERT_TRUE(yt);
  writeShow(remote, {{"service", {{"token", "svc-token"}}},
                     {"video", {{"bitrate", 800}}},
                     {"twitch", {{"channel", ""}}},
                     {"destinations", {{{"id", "yt"}, {"name", "Chapel YouTube"}, {"platform", "youtube"}, {"account", 5}}}}});
  std::map<std::string, std::string> env;
  for (const auto& [k, v] : fake.environment()) env[k] = v;
  ASSERT_TRUE(startProgram(dir / "work" / "show.tvn", env));
  ASSERT_TRUE(waitForLog("web remote: on port " + std::to_string(remote))) << log();
  ASSERT_TRUE(waitForLog("graphics host ready", std::chrono::seconds(180))) << log();
  ASSERT_TRUE(remoteFunction(remote, "Function=ToggleKey&Value=1"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(chatPolls.load(), 0) << "no live chat is read before the stream";

  const std::string asking = "[go live] asking the platforms";
  for (int i = 0; i < 24 && log().find(asking) == std::string::npos; ++i) {
    remoteFunction(remote, "Function=StartStreaming");
    waitForLog(asking, std::chrono::seconds(5));
  }
  ASSERT_TRUE(waitForLog("[info] stream: to Chapel YouTube (")) << log();
  ASSERT_TRUE(waitForLog("[youtube chat] reading the broadcast's live chat")) << log();
  int shown = 0;
  EXPECT_TRUE(waitUntil([&] { return chatPolls.load() >= 2 && (shown = accentPixels()) > 400; }, std::chrono::seconds(90)))
      << "the viewer's comment on Program: " << shown << " accent pixels";
  EXPECT_NE(fake.seenUnder("/youtube/v3/liveChat/messages?")[0].head.find("Authorization: Bearer tok-5"), std::string::npos)
      << "the chat is read as the destination's connection";

  ASSERT_TRUE(remoteFunction(remote, "Function=ToggleKey&Value=1"));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int polls = chatPolls.load();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(chatPolls.load(), polls) << "off air, the live chat is not read";
  stopProgram();
  for (const char* secret : {"tok-5", "svc-token"}) EXPECT_EQ(log().find(secret), std::string::npos) << secret;
}

}  // namespace
