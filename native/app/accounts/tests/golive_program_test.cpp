// The real `tavonel` on a private Xvfb goes live through signed-in accounts against the HTTPS platform
// fake: a YouTube destination and a StreamingChurch destination get their ingest from the fake and local
// ffmpeg RTMP servers receive Program; with one platform refusing, the other stream still runs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/services/accounts/tests/platform_fake.h"
#include "app/web/tests/remote_client.h"
#include "app/window/tests/program_screen.h"
#include "sys/process.h"
#include "sys/tests/free_port.h"

namespace {

using nlohmann::json;
using tavonel::accounts::test::PlatformFake;
using tavonel::net::test::Answer;
using tavonel::net::test::Seen;
namespace fs = std::filesystem;

// Go Live through the web remote, signed in with its PIN.
bool startStreaming(int port) {
  return webtest::remoteCall(port, "482913", "Function=StartStreaming").find("\"changed\":true") != std::string::npos;
}

class AccountsGoLive : public tavonel::testing::ProgramScreen {
 protected:
  std::vector<std::string> needs() const override { return {"ffmpeg", "ffprobe"}; }

  // How many video frames of a received file decode.
  int decodedFrames(const fs::path& file) {
    if (!fs::exists(file) || fs::file_size(file) < 2000) return 0;
    const std::string out = run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return std::atoi(out.c_str());
  }
  void writeSettings(int remotePort) {
    pastFirstRun({{"tours", {{"off", true}}},
                  {"service", {{"token", "svc-token"}}},
                  {"webRemote", {{"enabled", true}, {"pin", "482913"}, {"port", remotePort}}},
                  // What reaches the ingests matters here, not its size: a small Program keeps the
                  // stream's encoder from taking most of a core.
                  {"video", {{"bitrate", 800}, {"width", 640}, {"height", 360}}},
                  {"destinations",
                   {{{"id", "yt"}, {"name", "Chapel YouTube"}, {"platform", "youtube"}, {"account", 5}},
                    {{"id", "sc"}, {"name", "Chapel Church"}, {"platform", "streamingchurch"}, {"sctvUser", "chapel"},
                     {"sctvPass", "SCTV-PASS-9"}, {"sctvChannel", "7"}}}}});
  }
  // Asks for Go Live until the program starts fetching the addresses (the engine may still be starting).
  bool goLive(int remote) {
    const std::string asking = "[go live] asking the platforms";
    for (int i = 0; i < 24 && log().find(asking) == std::string::npos; ++i) {
      startStreaming(remote);
      waitForLog(asking, std::chrono::seconds(5));
    }
    return log().find(asking) != std::string::npos;
  }
  // The program started with the web remote on `remote` and the platforms' addresses at the fake, and
  // Go Live asked for through the remote.
  ::testing::AssertionResult startAndGoLive(const PlatformFake& fake, int remote) {
    writeSettings(remote);
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : fake.environment()) env[k] = v;
    if (!startProgram({}, env)) return ::testing::AssertionFailure() << "the program did not start";
    if (!waitForLog("web remote: on port " + std::to_string(remote)))
      return ::testing::AssertionFailure() << "no web remote\n" << log();
    if (!goLive(remote)) return ::testing::AssertionFailure() << "Go Live was not asked for\n" << log();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(AccountsGoLive, YouTubeAndStreamingChurchDestinationsStreamToTheIngestTheirAccountsGive) {
  const int remote = systest::freePort(), ytPort = systest::freePort(), scPort = systest::freePort();
  PlatformFake fake;
  fake.youTubeIngest = "rtmp://127.0.0.1:" + std::to_string(ytPort) + "/live2";
  fake.sctvIngest = "rtmp://127.0.0.1:" + std::to_string(scPort) + "/sctv";
  const fs::path ytFile = dir / "work" / "yt.flv", scFile = dir / "work" / "sc.flv";
  auto yt = rtmpReceiver(fake.youTubeIngest + "/yt-key-1", ytFile);
  auto sc = rtmpReceiver(fake.sctvIngest + "/sc-key", scFile);
  ASSERT_TRUE(yt && sc);
  ASSERT_TRUE(startAndGoLive(fake, remote));
  ASSERT_TRUE(waitForLog("[info] stream: to Chapel YouTube, Chapel Church (")) << log();
  EXPECT_NE(log().find("[youtube] broadcast bc-7 \""), std::string::npos) << log();
  EXPECT_TRUE(waitUntil([&] { return decodedFrames(ytFile) > 10 && decodedFrames(scFile) > 10; },
                        std::chrono::seconds(180)))
      << log();
  EXPECT_EQ(fake.seenUnder("/youtube/v3/liveBroadcasts?").size(), 1u);
  stopProgram();
  const std::string all = log();
  for (const char* secret : {"SCTV-PASS-9", "yt-key-1", "sc-key", "tok-5", "svc-token"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
}

TEST_F(AccountsGoLive, OneRefusingPlatformCostsOnlyItsOwnStream) {
  const int remote = systest::freePort(), ytPort = systest::freePort(), scPort = systest::freePort();
  PlatformFake fake;
  fake.youTubeIngest = "rtmp://127.0.0.1:" + std::to_string(ytPort) + "/live2";
  fake.sctvIngest = "rtmp://127.0.0.1:" + std::to_string(scPort) + "/sctv";
  fake.script("youtube", [](const Seen&) {
    return Answer{403, R"({"error":{"errors":[{"reason":"quotaExceeded"}]}})"};
  });
  const fs::path scFile = dir / "work" / "sc.flv";
  auto sc = rtmpReceiver(fake.sctvIngest + "/sc-key", scFile);
  ASSERT_TRUE(sc);
  ASSERT_TRUE(startAndGoLive(fake, remote));
  EXPECT_TRUE(waitForLog("[warn] [go live] Chapel YouTube: YouTube is limiting requests right now. Try again in a few "
                         "minutes."))
      << log();
  ASSERT_TRUE(waitForLog("[info] stream: to Chapel Church (")) << log();
  EXPECT_NE(log().find("stream: Chapel YouTube left out: its account gave no stream address"), std::string::npos);
  EXPECT_TRUE(waitUntil([&] { return decodedFrames(scFile) > 10; }, std::chrono::seconds(180))) << log();
  stopProgram();
  EXPECT_EQ(log().find("SCTV-PASS-9"), std::string::npos);
}

}  // namespace
