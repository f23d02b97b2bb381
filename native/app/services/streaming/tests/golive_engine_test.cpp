// Go Live through the real engine and the real ffmpeg: one request starts the stream, the engine encodes
// Program once, and local RTMP, SRT and UDP receivers on 127.0.0.1 each get decodable picture and sound;
// the next request ends everything within seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/services/streaming/golive.h"
#include "relay_helpers.h"
#include "sys/tests/free_port.h"
#include "sys/tests/proc_file.h"

using nlohmann::json;
using namespace tavonel;
using namespace tavonel::streaming;
using namespace relaytest;

namespace {

struct Rig {
  EngineClient engine;
  AppState app;
  GoLive g;
  std::vector<json> seen;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

  bool start() {
    if (!tvtest::startReadyEngine(engine, 320, 180, std::chrono::seconds(60))) return false;
    tvtest::showMovingPicture(engine, 320, 180);
    return true;
  }
  void request(const json& settings) {
    GoLiveIO io;
    io.engineReady = engine.isReady();
    io.send = [this](const json& c) { engine.send(c); };
    io.ffmpegPath = "ffmpeg";
    io.fpsNum = 30;
    io.fpsDen = 1;
    serveGoLiveRequest(g, app, settings, io, now());
  }
  void pump() {
    engine.poll();
    auto events = engine.takeOutputEvents();
    seen.insert(seen.end(), events.begin(), events.end());
    takeStreamEvents(g, app, std::move(events), now());
    postRelayNotices(g, app);
  }
  template <class F>
  bool pumpUntil(F done, double seconds) {
    return tvtest::stepUntil([this] { pump(); }, done, seconds);
  }
};

}  // namespace

TEST(GoLiveWithTheEngine, RtmpSrtAndUdpReceiversGetProgram) {
  const fs::path dir = scratch("out");
  const int rtmpPort = freePort(), srtPort = freePort(SOCK_DGRAM), udpPort = freePort(SOCK_DGRAM);
  const std::string key = "live_KEY_98765";
  auto rtmp = receiver("flv", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/app/" + key, dir / "rtmp.ts", true);
  auto srt = receiver("mpegts", "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener", dir / "srt.ts", false);
  auto udp = receiver("mpegts", "udp://127.0.0.1:" + std::to_string(udpPort), dir / "udp.ts", false);
  ASSERT_TRUE(waitUntil([&] {
    return systest::listeningOn(SOCK_STREAM, rtmpPort) && systest::listeningOn(SOCK_DGRAM, srtPort) &&
           systest::listeningOn(SOCK_DGRAM, udpPort);
  }, 20));

  Rig rig;
  ASSERT_TRUE(rig.start());
  const json settings = {
      {"video", {{"bitrate", 800}}},
      {"destinations", json::array({
           {{"id", "r"}, {"name", "Local RTMP"}, {"platform", "custom"}, {"server", "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/app/{key}"}, {"key", key}},
           {{"id", "s"}, {"name", "Local SRT"}, {"platform", "srt"}, {"server", "srt://127.0.0.1:" + std::to_string(srtPort)}},
           {{"id", "u"}, {"name", "Local UDP"}, {"platform", "udp"}, {"server", "udp://127.0.0.1:" + std::to_string(udpPort)}},
       })}};
  rig.request(settings);
  ASSERT_TRUE(rig.g.landscape->running);
  ASSERT_TRUE(rig.g.landscape->relays);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.app.onAir; }, 60)) << (rig.app.notices.empty() ? "" : rig.app.notices[0].body);
  // Eight seconds on air, and then until every receiver has written a few seconds of it: a receiver that
  // joins a stream under way first looks for its start, which on a busy machine takes a while.
  rig.pumpUntil([] { return false; }, 8);
  const auto written = [&](const char* name) {
    std::error_code e;
    const auto size = fs::file_size(dir / name, e);
    return !e && size > 400000;
  };
  const bool allWritten = rig.pumpUntil([&] { return written("rtmp.ts") && written("srt.ts") && written("udp.ts"); }, 90);
  if (!allWritten) {
    // What each receiver had, and what the engine and the relays said meanwhile: the reason it got nothing.
    std::string what;
    for (const char* name : {"rtmp.ts", "srt.ts", "udp.ts"}) {
      std::error_code e;
      const auto size = fs::file_size(dir / name, e);
      what += std::string(name) + ": " + (e ? "no file" : std::to_string(size) + " bytes") + "\n";
    }
    for (const auto& r : {rtmp.get(), srt.get(), udp.get()}) what += r->ended() ? "a receiver ended\n" : "";
    for (const auto& n : rig.app.notices) what += "notice: " + n.title + ": " + n.body + "\n";
    for (size_t i = rig.seen.size() > 40 ? rig.seen.size() - 40 : 0; i < rig.seen.size(); ++i)
      what += rig.seen[i].dump() + "\n";
    ADD_FAILURE() << "the receivers did not get the stream within 90 s on air\n" << what;
  }

  const double stopAt = rig.now();
  rig.request(settings);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.g.landscape->running; }, 30));
  EXPECT_LT(rig.now() - stopAt, 10);
  EXPECT_FALSE(rig.app.onAir);
  for (const auto& n : rig.app.notices) ADD_FAILURE() << "unexpected notice: " << n.title << ": " << n.body;
  // The receivers end with their senders (the UDP one never knows: it is told to finish).
  for (auto* r : {rtmp.get(), srt.get()}) r->waitFor(std::chrono::seconds(10));
  for (auto* r : {rtmp.get(), srt.get(), udp.get()}) {
    if (!r->ended()) r->terminate();
    r->waitFor(std::chrono::seconds(10));
  }
  for (const char* name : {"rtmp.ts", "srt.ts", "udp.ts"}) {
    EXPECT_EQ(streamKinds(dir / name), "video,audio") << name;
    EXPECT_GT(decodedFrames(dir / name), 60) << name;
  }
  // No stream key in what the engine reported, its "started" arguments included.
  for (const auto& e : rig.seen) EXPECT_EQ(e.dump().find(key), std::string::npos) << e.dump();
  fs::remove_all(dir);
}

// An SRT destination's receiver, a listener that is there before Go Live, gets a stream it decodes from
// its very first picture, a key picture with its parameter sets, and the first sound with it: a relay
// whose run began after the stream's first bytes began mid-picture-group, and its receiver saw sound
// for two seconds before the first picture it could decode.
TEST(GoLiveWithTheEngine, AnSrtReceiverDecodesFromItsFirstPictureWhichComesWithTheFirstSound) {
  const fs::path dir = scratch("srt");
  const int srtPort = freePort(SOCK_DGRAM);
  auto srt = receiver("mpegts", "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener", dir / "srt.ts", false);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_DGRAM, srtPort); }, 20));
  Rig rig;
  ASSERT_TRUE(rig.start());
  const json settings = {{"video", {{"bitrate", 800}}},
                         {"destinations", json::array({{{"id", "s"}, {"name", "Local SRT"}, {"platform", "srt"},
                                                        {"server", "srt://127.0.0.1:" + std::to_string(srtPort)}}})}};
  rig.request(settings);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.app.onAir; }, 60));
  // About three seconds of stream at 800 kb/s.
  EXPECT_TRUE(rig.pumpUntil([&] {
    std::error_code e;
    const auto size = fs::file_size(dir / "srt.ts", e);
    return !e && size > 300000;
  }, 60));
  rig.request(settings);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.g.landscape->running; }, 30));
  if (!srt->waitFor(std::chrono::seconds(10))) srt->terminate();
  srt->waitFor(std::chrono::seconds(10));

  const FileStart s = fileStart(dir / "srt.ts");
  ASSERT_GE(s.picture, 0) << "no picture arrived";
  ASSERT_GE(s.sound, 0) << "no sound arrived";
  EXPECT_TRUE(s.keyWithParameters) << "the first picture is not a key picture with its SPS and PPS";
  EXPECT_EQ(s.decodeErrors, "");
  EXPECT_LT(std::fabs(s.picture - s.sound), 1.0 / 30) << "first picture at " << s.picture << " s, first sound at "
                                                      << s.sound << " s";
  EXPECT_GT(decodedFrames(dir / "srt.ts"), 30);
  fs::remove_all(dir);
}

// The engine's ffmpeg of a live stream killed from outside: the stream ends, and the notice says in
// plain words that it is off and how to bring it back (the stream does not restart by itself).
TEST(GoLiveWithTheEngine, AKilledEncoderEndsTheStreamWithANoticeThatSaysSo) {
  const int udpPort = freePort(SOCK_DGRAM);
  Rig rig;
  ASSERT_TRUE(rig.start());
  const std::string address = "udp://127.0.0.1:" + std::to_string(udpPort);
  const json settings = {{"video", {{"bitrate", 800}}},
                         {"destinations", json::array({{{"id", "u"}, {"name", "Local UDP"}, {"platform", "udp"},
                                                        {"server", address}}})}};
  rig.request(settings);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.app.onAir; }, 60));
  // The engine's child that writes the stream: its command line names the destination.
  const auto encoder = [&]() -> pid_t {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string text = systest::readProcFile(entry.path() / "stat");
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      int parent = 0;
      rest >> state >> parent;
      if (parent != rig.engine.processId()) continue;
      std::ifstream cmd(entry.path() / "cmdline");
      std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
      if (line.find(address) != std::string::npos) return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
  };
  pid_t pid = 0;
  ASSERT_TRUE(waitUntil([&] { return (pid = encoder()) > 0; }, 20));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(rig.pumpUntil([&] { return !rig.g.landscape->running; }, 30));
  EXPECT_FALSE(rig.app.onAir);
  ASSERT_EQ(rig.app.notices.size(), 1u);
  EXPECT_EQ(rig.app.notices[0].title, "The stream stopped");
  EXPECT_EQ(rig.app.notices[0].body,
            "The stream's encoder (FFmpeg) stopped without an exit code (it was killed or crashed), so the stream is "
            "off. Press Go Live to start it again.");
  EXPECT_TRUE(rig.engine.isReady()) << "the engine goes on";
}
