// A show that records and streams through the real engine while the engine is killed (kill -9): the
// recording and the stream come back by themselves once the engine is started again, the local RTMP
// receiver gets the new stream, and the recording stopped afterwards is one file as long as the show
// less the time the engine was away. The rig does what the frame does around an engine's life: the
// "engine stopped" hooks of the recordings and Go Live, a new engine 1.5 s later with its handshake,
// and every frame's recording and Go Live steps.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/services/recording/recording_control.h"
#include "app/services/streaming/golive.h"
#include "app/session/app_state.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/settings.h"
#include "relay_helpers.h"
#include "sys/tests/proc_file.h"

using nlohmann::json;
using namespace tavonel;
using namespace relaytest;

namespace {

constexpr int kWidth = 320, kHeight = 180;

std::string probe(const fs::path& file, const std::string& what) {
  const std::string cmd = "ffprobe -v error " + what + " -of csv=p=0 '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

// Seconds of one stream of a file, counted from its packets' time stamps.
double streamSeconds(const fs::path& file, const char* stream) {
  const std::string text = probe(file, std::string("-select_streams ") + stream + " -show_entries packet=pts_time,duration_time");
  std::istringstream in(text);
  std::string line;
  double first = -1, end = 0;
  while (std::getline(in, line)) {
    double pts = 0, duration = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) < 1) continue;
    if (first < 0) first = pts;
    end = std::max(end, pts + duration);
  }
  return first < 0 ? -1 : end - first;
}

// The places where a stream's time stamps step by no more than `least` (repeat or go back, for 0), as
// "previous -> next" seconds.
std::vector<std::string> shortSteps(const fs::path& file, const char* stream, double least) {
  const std::string text = probe(file, std::string("-select_streams ") + stream + " -show_entries packet=pts_time");
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> out;
  double last = -1e9;
  while (std::getline(in, line)) {
    double pts = 0;
    if (std::sscanf(line.c_str(), "%lf", &pts) != 1) continue;
    if (pts <= last + least) out.push_back(std::to_string(last) + " -> " + std::to_string(pts));
    last = pts;
  }
  return out;
}

struct Show {
  const fs::path dir = scratch("show");
  AppState app;
  Settings settings;
  EngineClient engine;
  const std::string ffmpeg = "ffmpeg";
  recording::RecordingRuntime rec;
  streaming::GoLive live;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  // The supervision's share: a restart 1.5 s after an exit, the handshake once the new engine is ready.
  bool handshakeDone = false, restartPending = false;
  double restartAt = -1;
  std::vector<std::string> noticesSeen;

  explicit Show(const std::string& rtmpUrl) {
    settings.path = dir / "settings.json";
    settings.document = {{"record", {{"folder", (dir / "Recordings").string()}}},
                         {"video", {{"bitrate", 800}}},
                         {"destinations", json::array({{{"id", "r"}, {"name", "Local RTMP"}, {"platform", "custom"},
                                                        {"server", rtmpUrl}}})}};
    rec.dataFolder = dir.string();
  }
  ~Show() {
    streaming::shutDownGoLive(live, app, {});
    engine.stop();
    rec.program->waitForJoins();
    fs::remove_all(dir);
  }
  double now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

  void handshake() {
    handshakeDone = true;
    tvtest::showMovingPicture(engine, kWidth, kHeight);
  }
  bool start() {
    if (!tvtest::startReadyEngine(engine, kWidth, kHeight, std::chrono::seconds(60))) return false;
    handshake();
    return true;
  }
  streaming::GoLiveIO io() {
    streaming::GoLiveIO io;
    io.engineReady = engine.isReady();
    io.send = [this](const json& c) { engine.send(c); };
    io.ffmpegPath = ffmpeg;
    io.engineHandshakeDone = handshakeDone;
    io.engineRestartPending = restartPending;
    return io;
  }
  void goLive() { streaming::serveGoLiveRequest(live, app, settings.document, io(), now()); }
  void record() { rec.toggleAsked = true; }

  // One frame: events, supervision, then the recording and Go Live steps.
  void frame() {
    engine.poll();
    const double t = now();
    if (engine.takeExited()) {
      recording::recordingEngineStopped(rec);
      streaming::goLiveEngineStopped(live, app);
      handshakeDone = false;
      restartPending = true;
      restartAt = t + 1.5;
    }
    if (restartPending && restartAt > 0 && t >= restartAt) {
      restartAt = -1;
      engine.start(tvtest::enginePath(), kWidth, kHeight);
    }
    if (restartPending && engine.isReady()) restartPending = false;
    if (engine.isReady() && !handshakeDone) handshake();
    const recording::RecordingStep step{app, settings, engine, ffmpeg, 30, 1, t, handshakeDone, restartPending};
    recording::runRecordingControl(rec, step);
    const streaming::GoLiveIO goLiveIo = io();
    streaming::resumeStreamsAfterEngine(live, app, goLiveIo, t);
    recording::routeRecordingEvents(rec, streaming::takeStreamEvents(live, app, engine.takeOutputEvents(), t));
    recording::takeRecordingResults(rec, step);
    streaming::postRelayNotices(live, app);
    for (const Notice& n : app.notices)
      if (std::find(noticesSeen.begin(), noticesSeen.end(), n.title) == noticesSeen.end()) noticesSeen.push_back(n.title);
  }
  template <class F>
  bool frames(F done, double seconds) {
    return tvtest::stepUntil([this] { frame(); }, done, seconds, std::chrono::milliseconds(10));
  }
  bool saw(const std::string& title) const {
    return std::find(noticesSeen.begin(), noticesSeen.end(), title) != noticesSeen.end();
  }
  std::string seen() const {
    std::string s;
    for (const auto& t : noticesSeen) s += "\n  " + t;
    return s;
  }
  bool relayLive() const {
    const auto it = live.landscape->destinationStates.find("Local RTMP");
    return it != live.landscape->destinationStates.end() && it->second.state == "live";
  }
};

}  // namespace

TEST(EngineRestart, TheRecordingAndTheStreamComeBackByThemselves) {
  const int port = freePort();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/show";
  Show show(url);
  auto first = receiver("flv", url, show.dir / "first.ts", true);
  ASSERT_TRUE(waitUntil([&] { return systest::listeningOn(SOCK_STREAM, port); }, 20));
  ASSERT_TRUE(show.start());
  show.record();
  show.goLive();
  ASSERT_TRUE(show.frames([&] { return show.rec.program->isRecording() && show.app.onAir && show.relayLive(); }, 60))
      << show.seen();
  const double showStart = show.rec.program->partStartTime();
  const std::string file = show.rec.program->currentFile();
  show.frames([] { return false; }, 3);

  const double killedAt = show.now();
  ASSERT_EQ(::kill(show.engine.processId(), SIGKILL), 0);
  ASSERT_TRUE(show.frames([&] { return show.rec.program->isAwaitingEngine(); }, 10));
  EXPECT_TRUE(show.rec.program->isActive());
  EXPECT_TRUE(show.live.landscape->running);
  // The relay finished the destination's stream; a receiver takes the next one.
  ASSERT_TRUE(show.frames([&] { return first->waitFor(std::chrono::milliseconds(0)); }, 30));
  auto second = receiver("flv", url, show.dir / "second.ts", true);
  ASSERT_TRUE(show.frames([&] { return systest::listeningOn(SOCK_STREAM, port); }, 20));

  ASSERT_TRUE(show.frames([&] { return show.rec.program->isRecording(); }, 60)) << show.seen();
  const double gap = show.rec.program->partStartTime() - killedAt;
  EXPECT_TRUE(show.frames([&] { return show.app.onAir && show.relayLive(); }, 60)) << show.seen();
  EXPECT_TRUE(show.frames([&] { return decodedFrames(show.dir / "second.ts") > 30; }, 60)) << "the new stream did not arrive";
  show.frames([] { return false; }, 2);

  show.record();
  show.goLive();
  const double stoppedAt = show.now();
  ASSERT_TRUE(show.frames([&] { return !show.rec.program->isActive() && !show.live.landscape->running; }, 30));
  ASSERT_TRUE(show.frames([&] { return show.saw("Recording saved"); }, 60)) << show.seen();
  const double showSeconds = stoppedAt - showStart;

  for (const char* title : {"The recording waits for the video engine", "Recording again",
                            "The stream waits for the video engine", "The stream is back"})
    EXPECT_TRUE(show.saw(title)) << title << show.seen();
  for (const char* title : {"The recording stopped", "Recording failed", "The stream stopped", "Go Live failed"})
    EXPECT_FALSE(show.saw(title)) << title << show.seen();
  // One file, both parts joined in it: the show, less the engine's absence (and the moment of pictures
  // the killed encoder still held), and picture and sound together.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(show.dir / "Recordings")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{fs::path(file).filename().string()});
  const double picture = streamSeconds(file, "v:0"), sound = streamSeconds(file, "a:0");
  EXPECT_GT(picture, showSeconds - gap - 1.5) << "show " << showSeconds << " s, engine away " << gap << " s";
  EXPECT_LT(picture, showSeconds - gap + 0.5) << "show " << showSeconds << " s, engine away " << gap << " s";
  EXPECT_NEAR(sound, picture, 0.2);
  // At the joint the second part's time stamps follow the first part's: no sound repeats or goes back,
  // and each picture has most of a frame's time, there as everywhere.
  EXPECT_EQ(shortSteps(file, "a:0", 0), std::vector<std::string>{});
  EXPECT_EQ(shortSteps(file, "v:0", 0.03), std::vector<std::string>{});
  std::cout << "show " << showSeconds << " s, engine away " << gap << " s, file " << picture << " s picture, " << sound
            << " s sound\n";
  for (auto* r : {first.get(), second.get()}) {
    if (!r->waitFor(std::chrono::seconds(10))) r->terminate();
    r->waitFor(std::chrono::seconds(10));
  }
  EXPECT_GT(decodedFrames(show.dir / "first.ts"), 30);
  EXPECT_GT(decodedFrames(show.dir / "second.ts"), 30);
}
