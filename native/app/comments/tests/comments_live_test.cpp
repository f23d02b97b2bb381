// Live comments with the real engine and renderer: a comments graphic on air gets its comments from
// the local Twitch and YouTube fakes, and the engine's Program picture shows them; off air, both readers
// stop. With TAVONEL_SHOT_DIR set, the last Program picture is left there as comments-program.rgba
// (960 x 540 RGBA) to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/comments/live_comments.h"
#include "app/comments/tests/ws_server.h"
#include "app/net/tests/local_server.h"
#include "app/services/renderer/renderer_bridge.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "gfx/tests/gfx_test_kit.h"
#include "sys/process.h"

namespace {

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::platform;
using namespace tavonel::renderer;

constexpr int kW = 960, kH = 540;

// A file that cannot be opened gives an empty string, which pixelsNear then answers with -1.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Pixels near a colour in an RGBA picture of kW x kH.
int pixelsNear(const std::string& px, uint32_t rgb, int tolerance = 50) {
  // A missing or half-written picture has the wrong size, and -1 keeps it from passing a check for
  // at least so many pixels.
  if (px.size() != size_t(kW) * kH * 4) return -1;
  int n = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(px.data());
  // Each channel must differ by less than the tolerance on its own. With 30, amber f59e0b takes
  // greens from 129 to 187 and red ff3b3b from 30 to 88, so no pixel counts as both.
  for (size_t i = 0; i < px.size(); i += 4)
    n += std::abs(p[i] - int(rgb >> 16)) < tolerance && std::abs(p[i + 1] - int((rgb >> 8) & 0xff)) < tolerance &&
         std::abs(p[i + 2] - int(rgb & 0xff)) < tolerance;
  return n;
}

TEST(LiveCommentsOnProgram, CommentsFromBothFakesShowOnProgramAndOffAirTheReadersStop) {
  if (!gfxtest::browserPresent()) GTEST_SKIP() << "Chromium is not installed; the renderer cannot run here";
  systest::TempFolder tmp("tvn-gfx-comments");
  ::setenv("TAVONEL_TEST_CA_FILE", net::test::testPki().caFile.c_str(), 1);
  // Set by the fake's handler while the test goes on drawing frames, hence atomic; declared before
  // the server because the handler refers to it.
  std::atomic<bool> twitchEnded{false};
  test::WsServer twitch([&](test::WsPeer& peer) {
    // The comment is sent only after the reader's first four messages have been read.
    for (int i = 0; i < 4; ++i) peer.readText();
    peer.sendText("@display-name=Choir\\sFan;id=t1;badges=subscriber/1 :fan!fan@x PRIVMSG #chapel :Greetings from the choir\r\n");
    // Holds the connection open until a read gives nothing, so twitchEnded stays false while the
    // reader is still connected.
    while (peer.readText(600000)) {
    }
    twitchEnded = true;
  });
  std::atomic<int> pages{0};
  net::test::LocalServer youtube(
      [&](const net::test::Seen&) {
        // The comment is on the second page because the reader takes only the page token from its
        // first answer; on page 0 it would never be shown. Later pages are empty, so it comes just
        // once.
        const int n = pages++;
        json items = json::array();
        if (n == 1)
          items.push_back({{"id", "y1"},
                           {"snippet", {{"type", "superChatEvent"}, {"displayMessage", "Praying for you all"},
                                        {"superChatDetails", {{"amountDisplayString", "$5.00"}}}}},
                           {"authorDetails", {{"displayName", "Ruth Ade"}}}});
        return net::test::Answer{200, json({{"items", items}, {"nextPageToken", "p"}, {"pollingIntervalMillis", 1000}}).dump()};
      },
      true);

  EngineClient ec;
  ASSERT_TRUE(tvtest::startReadyEngine(ec, kW, kH)) << ec.status();
  const auto began = std::chrono::steady_clock::now();
  auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
  ec.send({{"cmd", "switcher_start"}, {"fps_num", 30}, {"fps_den", 1}, {"monitor_fps", 30}});
  GfxProcessClient client;
  RendererBridge bridge(client, rendererPathsBeside(sys::exeFolder(), tmp.str(), tmp.str("config")));
  AppState st;
  st.programWidth = kW, st.programHeight = kH;
  const EngineLink engine{[&] { return ec.isReady(); }, [&](const json& j) { ec.send(j); }};
  const json settings = {{"twitch", {{"channel", "#Chapel"}}}};
  // The accent is a strong magenta that the platform colours do not come near, and with no
  // animation there is no half-faded picture to measure.
  st.setup = {{"graphics", json::array({{{"id", "chat"}, {"type", "comments"}, {"name", "Chat"}, {"slot", 1},
                                          {"mode", "column"}, {"side", "left"}, {"width", 45}, {"bg", "solid"},
                                          {"header", "LIVE CHAT"}, {"accent", "#ff00ff"}, {"showBadges", false},
                                          {"textScale", 2}, {"anim", "none"}, {"animMs", 0}}})}};
  st.rebuildGraphics();

  YouTubeChatLink link;
  link.apiBase = youtube.base();
  link.token = [](int64_t) { return std::string("tok"); };
  // The YouTube reader begins with an empty link; step replaces it through youTubeLink before the
  // first start. The test aid is off, since its comments would upset the count of two in the
  // store.
  LiveComments live(std::make_unique<TwitchChat>(ChatTiming{}, twitch.url()),
                    std::make_unique<YouTubeChat>(YouTubeChatLink{}, ChatTiming{}), false);
  live.youTubeLink = [link] { return link; };
  // The bridge ticks before the live step, so the step sees this frame's ready state. Streaming,
  // connection and chat id stay the same throughout, which leaves the graphic's on-air state as
  // the only thing that starts or stops the readers once the renderer is ready.
  auto frame = [&] {
    ec.poll();
    bridge.tick(st, engine, settings, now(), 0);
    live.step({st.setup, st.gfxSlots, settings, true, 4, "live-chat", now(), 1766138400000, bridge.ready()},
              [&](const json& m) { bridge.postGraphicData(m); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  // The condition is tested before each frame, and frames keep running while it waits; without
  // them neither the engine, the bridge nor the readers would be served.
  auto until = [&](const std::function<bool()>& done, double seconds) {
    for (const double end = now() + seconds; now() < end; frame())
      if (done()) return true;
    return false;
  };
  ASSERT_TRUE(until([&] { return bridge.ready(); }, 90)) << "the renderer's views are ready";
  // The channel and the broadcast are already given, yet neither fake has been contacted, because
  // no comments graphic is on air.
  EXPECT_EQ(twitch.connections(), 0);
  EXPECT_TRUE(youtube.seen().empty());

  st.setGraphicOn(0, true);
  const std::string shotPath = tmp.str("shot.rgba");
  std::string px;
  double asked = -1;
  // Asks for a new picture at most every half second and tests the condition only when a finished
  // one arrives, so each test sees a fresh read of the file. Starting asked at -1 lets the first
  // request go out at once.
  auto programShows = [&](const std::function<bool()>& want, double seconds) {
    return until([&] {
      for (auto& s : ec.takeProgramShots())
        if (s.error.empty() && s.width == kW) {
          px = readAll(shotPath);
          if (want()) return true;
        }
      if (now() - asked > 0.5) {
        asked = now();
        ec.send({{"cmd", "program_shot"}, {"path", shotPath}});
      }
      return false;
    }, seconds);
  };
  // The header and both authors' names in the accent, the paid amount's amber pill, and the platforms'
  // dots: Twitch purple and YouTube red.
  EXPECT_TRUE(programShows([&] {
    // Exactly two records means that both fakes' comments arrived and that neither was stored
    // twice by the repeated polls.
    return live.store.size() == 2 && pixelsNear(px, 0xff00ff) > 300 && pixelsNear(px, 0xf59e0b, 30) > 100 &&
           pixelsNear(px, 0x9146ff, 30) > 20 && pixelsNear(px, 0xff3b3b, 30) > 20;
  }, 90)) << "store " << live.store.size() << ", accent " << pixelsNear(px, 0xff00ff) << ", amber "
          << pixelsNear(px, 0xf59e0b, 30) << ", purple " << pixelsNear(px, 0x9146ff, 30) << ", red "
          << pixelsNear(px, 0xff3b3b, 30);
  if (const char* keep = std::getenv("TAVONEL_SHOT_DIR"))
    std::ofstream(std::string(keep) + "/comments-program.rgba", std::ios::binary) << px;

  st.setGraphicOn(0, false);
  EXPECT_TRUE(programShows([&] { return pixelsNear(px, 0xff00ff) < 20; }, 60)) << "the graphic left Program";
  EXPECT_TRUE(until([&] { return twitchEnded.load(); }, 30)) << "the Twitch connection ended";
  // Stopping the YouTube reader joins its thread, so by now no request is still under way that
  // could raise the count later.
  const size_t polled = youtube.seen().size();
  // A condition that is never true simply runs frames for 2.5 s. At the fake's interval of 1000 ms
  // a reader still polling would ask again in that time.
  until([] { return false; }, 2.5);
  EXPECT_EQ(youtube.seen().size(), polled) << "YouTube is not polled off air";
  bridge.close();
  ec.stop();
}

}  // namespace
