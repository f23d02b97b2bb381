// The inputs' sources on the real engine with real ffmpeg children: every kind opens, a paused clip is
// halted once it shows, a playlist deck plays from its position, and bad input (media gone between
// probe and open, a probe that hangs, an engine that restarts mid-open, a camera that is gone) ends in
// a clear state with one notice instead of an input left "opening"; a clip on Program whose file is
// deleted and that is cut away and back keeps a notice in the window and a line in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/frame/input_upkeep.h"
#include "app/services/source_events/source_events.h"
#include "app/platform/capture/media_probe.h"
#include "app/platform/capture/tests/test_util.h"
#include "app/services/playout/playout.h"
#include "app/session/app_state.h"
#include "app/session/capture_builders.h"
#include "app/session/clip_player.h"
#include "app/session/engine_client/engine_client.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/session/engine_inputs.h"
#include "app/session/session_doc.h"
#include "app/shell/log.h"
#include "app/shell/usage.h"
#include "sys/process.h"

using nlohmann::json;
using namespace std::chrono_literals;
using tavonel::Input;

namespace {

using captest::makeMedia;

Input read(const json& description) {
  static const tavonel::InputBuilders builders = [] {
    tavonel::InputBuilders b = tavonel::captureInputBuilders({":7", {}, {}});
    b.classifyMediaFile = [](const std::string& p) {
      switch (tavonel::platform::mediaKindOfFile(p)) {
        case tavonel::platform::MediaKind::Image: return std::string("image");
        case tavonel::platform::MediaKind::Video: return std::string("video");
        case tavonel::platform::MediaKind::Audio: return std::string("audio");
        default: return std::string("none");
      }
    };
    return b;
  }();
  return tavonel::readInput(description, 0, builders);
}

// A real engine, the commands sent to it and every source event it reported.
struct LiveEngine {
  tavonel::EngineClient client{tavonel::unavailableTextureOpener()};
  std::vector<json> sent;
  std::vector<tavonel::SourceEvent> events;
  std::string base = tvtest::uniqueName("inputs");

  bool start() { return client.start(tvtest::enginePath(), 320, 180, base) && pollFor([&] { return client.isReady(); }); }
  tavonel::SourceOpening how(double now) {
    tavonel::SourceOpening h;
    h.ffmpeg = sys::findProgram("ffmpeg");
    h.width = 320;
    h.height = 180;
    h.now = now;
    h.wallSeconds = 1700000000;
    h.cameras = [] { return std::vector<tavonel::platform::DeviceEntry>{}; };
    h.send = [this](const json& c) {
      sent.push_back(c);
      client.send(c);
    };
    return h;
  }
  bool pollFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return tvtest::pollUntil(client, [&] {
      for (auto& e : client.takeSourceEvents()) events.push_back(e);
      return done();
    }, limit);
  }
  std::string what(const std::string& id) const {
    std::string last;
    for (const auto& e : events)
      if (e.id == id) last = e.what;
    return last;
  }
  bool everOpened(const std::string& id) const {
    for (const auto& e : events)
      if (e.id == id && e.what == "opened") return true;
    return false;
  }
  const json* opened(const std::string& id) const {
    for (const json& c : sent)
      if (c.value("cmd", "") == "source_open" && c.value("id", "") == id) return &c;
    return nullptr;
  }
  int count(const std::string& cmd, const std::string& id) const {
    int n = 0;
    for (const json& c : sent) n += c.value("cmd", "") == cmd && c.value("id", "") == id;
    return n;
  }
};

// Records the halts the clip players ask for and hands every call on to the engine.
struct RecordingPlayer final : tavonel::player::PlayerIO {
  tavonel::EnginePlayerIO real;
  LiveEngine& live;
  std::vector<std::string> halted;
  explicit RecordingPlayer(LiveEngine& l) : real(l.client, sys::findProgram("ffmpeg"), 320, 180), live(l) {}
  void open(const Input& in, const std::vector<std::string>& args) override { real.open(in, args); }
  void halt(const Input& in) override {
    halted.push_back(in.sourceId);
    real.halt(in);
  }
  bool hasPicture(const Input& in) override { return real.hasPicture(in); }
};

// The interface clock of the test: real seconds from `base` on, as the frame reads it.
double clockFrom(double base) {
  static const auto start = std::chrono::steady_clock::now();
  return base + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string joined(const json& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a.get<std::string>();
  return out;
}

}  // namespace

TEST(EngineSources, EveryKindOpensOnTheRealEngine) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp;
  ASSERT_TRUE(captest::makeClipWithTone(tmp / "clip.mp4", 4));
  ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=3"}, tmp / "tone.wav"));
  ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2,format=yuva420p", "-c:v",
                         "libvpx-vp9", "-auto-alt-ref", "0"},
                        tmp / "alpha.webm"));
  ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1"}, tmp / "still.png"));

  LiveEngine live;
  ASSERT_TRUE(live.start()) << live.client.status();
  tavonel::AppState app;
  app.inputs.push_back(read({{"kind", "url"}, {"file", true}, {"url", (tmp / "clip.mp4").string()}}));
  app.inputs.push_back(read({{"kind", "url"}, {"file", true}, {"url", (tmp / "tone.wav").string()}}));
  app.inputs.push_back(read({{"kind", "url"}, {"file", true}, {"url", (tmp / "alpha.webm").string()}}));
  app.inputs.push_back(read({{"kind", "gen"}, {"name", "Clock"}, {"gen", {{"type", "clock"}}}}));
  app.inputs.push_back(read({{"kind", "image"}, {"path", (tmp / "still.png").string()}}));
  // A generated tone has no picture to map: it opens as a sound source.
  app.inputs.push_back(read({{"kind", "test"}, {"name", "Tone"}, {"graph", "sine=frequency=440"}}));
  for (const Input& in : app.inputs) ASSERT_TRUE(in.hasSource && !in.mediaMissing) << in.kind << " " << in.name;
  ASSERT_EQ(app.inputs[0].kind, "file");
  ASSERT_EQ(app.inputs[4].kind, "image");

  // The first frame sends what needs no probe; the media files wait for theirs and are asked again.
  std::vector<std::string> opened;
  double now = 10;
  tavonel::refreshSources(app, opened, live.how(now));
  EXPECT_EQ(live.opened(app.inputs[0].sourceId), nullptr);
  EXPECT_NE(live.opened(app.inputs[3].sourceId), nullptr);
  EXPECT_EQ(app.inputs[0].statusText, "Reading the media file\u2026");
  ASSERT_TRUE(live.pollFor([&] {
    now = clockFrom(10);
    tavonel::refreshSources(app, opened, live.how(now));
    return opened.size() == app.inputs.size();
  }));
  for (const Input& in : app.inputs) {
    EXPECT_EQ(live.count("source_open", in.sourceId), 1) << in.name;
    EXPECT_TRUE(in.statusText.empty()) << in.statusText;
  }

  const Input& clip = app.inputs[0];
  EXPECT_FALSE(clip.playing);
  EXPECT_GT(clip.haltAt, 10.5);  // paused: halted 0.6 s after its open
  EXPECT_EQ((*live.opened(app.inputs[1].sourceId))["audio_only"], true);
  EXPECT_EQ((*live.opened(app.inputs[1].sourceId))["audio"], true);
  EXPECT_EQ((*live.opened(app.inputs[5].sourceId))["audio_only"], true);
  EXPECT_EQ((*live.opened(app.inputs[5].sourceId))["audio"], true);
  const std::string alphaArgs = joined((*live.opened(app.inputs[2].sourceId))["input"]);
  EXPECT_NE(alphaArgs.find("-protocol_whitelist file -c:v libvpx-vp9 -i file:"), std::string::npos) << alphaArgs;
  EXPECT_EQ((*live.opened(app.inputs[2].sourceId))["alpha"], true);

  // A playlist deck plays its item from the position asked for.
  tavonel::playout::EngineClientLink link(live.client);
  tavonel::playout::WebDecks web;
  tavonel::playout::PlaylistPlayer player;
  player.rename(tavonel::newSourceId());
  tavonel::playout::PlaylistDecks decks(link, sys::findProgram("ffmpeg"), 320, 180, web, player, now);
  tavonel::playout::Item item;
  item.path = (tmp / "clip.mp4").string();
  decks.open(1, item, 1.25, false);
  EXPECT_DOUBLE_EQ(player.prerollAt[1], now + 0.6);

  // Every source opens on the engine; the paused clips are halted once they show (a halted source
  // then reports "closed").
  RecordingPlayer io(live);
  std::set<std::string> notified;
  tavonel::SourceEventPass pass{io, {}, [&](const std::string& id) { return live.client.sourceDuration(id); }, notified};
  size_t seen = 0;
  ASSERT_TRUE(live.pollFor([&] {
    now = clockFrom(10);
    std::vector<tavonel::SourceEvent> fresh(live.events.begin() + static_cast<long>(seen), live.events.end());
    seen = live.events.size();
    applySourceEvents(app, fresh, now, pass);
    tickClips(app, now, io);
    for (const Input& in : app.inputs)
      if (!live.everOpened(in.sourceId)) return false;
    return live.everOpened(player.deckNames[1]) && io.halted.size() == 3;
  })) << live.what(app.inputs[2].sourceId);
  std::sort(io.halted.begin(), io.halted.end());
  std::vector<std::string> paused{clip.sourceId, app.inputs[1].sourceId, app.inputs[2].sourceId};
  std::sort(paused.begin(), paused.end());
  EXPECT_EQ(io.halted, paused);
  EXPECT_DOUBLE_EQ(app.inputs[0].haltAt, -1);
  EXPECT_NEAR(app.inputs[0].duration, 4.0, 0.2);  // the clip player learnt the length
  EXPECT_TRUE(notified.empty());
  EXPECT_TRUE(app.notices.empty());

  // The usage figures watch the engine and the ffmpeg children it started for these sources.
  tavonel::platform::CpuUsage usage;
  tavonel::platform::sampleCpuUsage(usage, live.client.processId(), 1);
  // Us, the engine and the children it runs (files it decodes itself need none).
  EXPECT_GE(usage.processTimes.size(), 3u);
  EXPECT_EQ(usage.processTimes.count(live.client.processId()), 1u);
  live.client.stop();
}

TEST(EngineSources, BadInputEndsInAClearStateAndOneNotice) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp;
  ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2", "-c:v", "mpeg4"},
                        tmp / "gone.mp4"));
  ASSERT_EQ(::mkfifo((tmp / "stuck.mp4").c_str(), 0600), 0);  // a probe of it never hears anything

  LiveEngine live;
  ASSERT_TRUE(live.start()) << live.client.status();
  tavonel::AppState app;
  app.inputs.push_back(read({{"id", "in1"}, {"kind", "url"}, {"file", true}, {"url", (tmp / "gone.mp4").string()}}));
  app.inputs.push_back(read({{"id", "in2"}, {"kind", "url"}, {"file", true}, {"url", (tmp / "stuck.mp4").string()}}));
  // A camera whose node is gone: its open fails on the engine, and no camera is listed to fall back to.
  app.inputs.push_back(read({{"id", "in3"}, {"kind", "camera"}, {"name", "Desk cam"}, {"device", "/dev/video-unplugged"}}));
  for (const Input& in : app.inputs) ASSERT_TRUE(in.hasSource && !in.mediaMissing) << in.name;
  app.programIndex = -1;  // none on Program, where input upkeep's lasting notice would speak instead

  // The first file is probed, then vanishes before it is opened.
  tavonel::platform::ProbeResult probe;
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  for (int i = 0; i < 1200 && !tavonel::platform::probeMedia(ffmpeg, (tmp / "gone.mp4").string(), false, probe); ++i)
    std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(probe.hasVideo);
  Input& gone = app.inputs[0];
  ASSERT_TRUE(tavonel::openInput(gone, live.how(1)));  // probed: the open goes out at once
  std::filesystem::remove(tmp / "gone.mp4");
  std::vector<std::string> opened{gone.sourceId};

  RecordingPlayer io(live);
  std::set<std::string> notified;
  tavonel::SourceEventPass pass{io, [] { return std::vector<std::string>{}; },
                                [&](const std::string& id) { return live.client.sourceDuration(id); }, notified};
  double now = 1;
  size_t seen = 0;
  auto frame = [&] {
    now = clockFrom(1);
    tavonel::refreshSources(app, opened, live.how(now));
    std::vector<tavonel::SourceEvent> fresh(live.events.begin() + static_cast<long>(seen), live.events.end());
    seen = live.events.size();
    applySourceEvents(app, fresh, now, pass);
    tickClips(app, now, io);
  };
  frame();
  EXPECT_EQ(app.inputs[1].statusText, "Reading the media file\u2026");  // waiting, and saying why

  // Each ends failed, with its reason on the input and one notice; the hanging probe gives up after
  // its time limit and the engine then gives up on the source.
  ASSERT_TRUE(live.pollFor([&] {
    frame();
    for (const Input& in : app.inputs)
      if (in.statusText.rfind("Could not open: ", 0) != 0) return false;
    return true;
  }, 120s)) << app.inputs[0].statusText << " | " << app.inputs[1].statusText << " | " << app.inputs[2].statusText
             << " | engine: " << [&] {
                  std::string lines;
                  for (const auto& l : live.client.engineLines()) lines += l + "\n";
                  return lines;
                }();
  EXPECT_EQ(app.notices.size(), 3u);
  EXPECT_FALSE(app.inputs[2].useOwnCapture);  // nothing listed to fall back to
  for (const Input& in : app.inputs) EXPECT_EQ(live.count("source_open", in.sourceId), 1) << in.name;

  // The same failure reported again tells the operator nothing new.
  applySourceEvents(app, {{app.inputs[0].sourceId, "no video (could not open the source)"}}, now, pass);
  EXPECT_EQ(app.notices.size(), 3u);
  live.client.stop();
}

TEST(EngineSources, AnEngineRestartMidOpenOpensTheInputAgain) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  LiveEngine live;
  ASSERT_TRUE(live.start()) << live.client.status();
  tavonel::AppState app;
  app.inputs.push_back(read({{"kind", "test"}, {"graph", "testsrc2=size=160x90:rate=25"}}));
  std::vector<std::string> opened;
  tavonel::refreshSources(app, opened, live.how(1));
  ASSERT_EQ(opened.size(), 1u);
  // The engine goes away before it reported the source; a new one starts with nothing asked of it.
  live.client.stop();
  live.base = tvtest::uniqueName("inputs");
  ASSERT_TRUE(live.start()) << live.client.status();
  opened.clear();  // what the frame's engine supervision does at every start
  live.events.clear();
  ASSERT_TRUE(live.pollFor([&] {
    tavonel::refreshSources(app, opened, live.how(2));
    return live.what(app.inputs[0].sourceId) == "opened";
  }));
  EXPECT_EQ(live.count("source_open", app.inputs[0].sourceId), 2);
  live.client.stop();
}

TEST(EngineSources, AClipOnProgramWhoseFileIsGoneWhenItIsTakenBackKeepsANotice) {
  if (sys::findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  systest::TempFolder tmp;
  ASSERT_TRUE(captest::makeClipWithTone(tmp / "a.mp4", 20));
  ASSERT_TRUE(captest::makeClipWithTone(tmp / "b.mp4", 20));
  ASSERT_TRUE(tavonel::openLog((tmp / "tavonel.log").string()));
  LiveEngine live;
  ASSERT_TRUE(live.start()) << live.client.status();
  tavonel::AppState app;
  for (const char* name : {"a", "b"})
    app.inputs.push_back(read({{"id", name}, {"kind", "url"}, {"file", true}, {"name", std::string("Clip ") + name},
                               {"url", (tmp / (std::string(name) + ".mp4")).string()}}));
  app.programIndex = 0, app.previewIndex = 1;
  const std::string a = app.inputs[0].sourceId;

  // The frame as it runs for clips: sources, source events, clip players and their automatic play and
  // pause by what is on Program, then input upkeep's look at Program's source.
  RecordingPlayer io(live);
  std::set<std::string> notified;
  tavonel::SourceEventPass pass{io, [] { return std::vector<std::string>{}; },
                                [&](const std::string& id) { return live.client.sourceDuration(id); }, notified};
  tavonel::ClipAutoState clipAuto;
  std::vector<std::string> opened;
  std::string lost;
  size_t seen = 0;
  auto frame = [&] {
    const double now = clockFrom(1);
    tavonel::refreshSources(app, opened, live.how(now));
    std::vector<tavonel::SourceEvent> fresh(live.events.begin() + static_cast<long>(seen), live.events.end());
    seen = live.events.size();
    applySourceEvents(app, fresh, now, pass);
    tickClips(app, now, io);
    autoPlayPause(clipAuto, app.inputs, tavonel::directSourcesOnAir(app), {}, now, 0.6, io);
    tavonel::watchProgramSource(app, lost);
  };
  auto run = [&](const std::function<bool()>& done) {
    return live.pollFor([&] {
      frame();
      return done();
    }, 60s);
  };
  auto lostNotice = [&]() -> const tavonel::Notice* {
    for (const auto& n : app.notices)
      if (n.id == tavonel::kProgramLostNotice) return &n;
    return nullptr;
  };
  ASSERT_TRUE(run([&] { return live.everOpened(a) && app.inputs[0].playing; })) << app.inputs[0].statusText;

  // The file goes; Program cuts away (the clip is paused and its source let go) and back.
  std::filesystem::remove(tmp / "a.mp4");
  app.programIndex = 1, app.previewIndex = 0;
  ASSERT_TRUE(run([&] { return std::count(io.halted.begin(), io.halted.end(), a) > 0; }));
  app.programIndex = 0, app.previewIndex = 1;
  ASSERT_TRUE(run([&] { return lostNotice() != nullptr; })) << app.inputs[0].statusText;
  const tavonel::Notice& n = *lostNotice();
  EXPECT_EQ(n.title, "\"Clip a\" could not play on Program");
  EXPECT_LE(n.seconds, 0);
  EXPECT_NE(n.body.find("Program holds its last picture"), std::string::npos) << n.body;
  for (const auto& other : app.notices) EXPECT_EQ(other.id == "source-a", false) << "a second, passing notice";

  // It stays while Program holds the picture, and goes with a cut to the other clip.
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_NE(lostNotice(), nullptr);
  app.programIndex = 1, app.previewIndex = 0;
  frame();
  EXPECT_EQ(lostNotice(), nullptr);
  live.client.stop();
  tavonel::closeLog();
  std::ifstream f(tmp / "tavonel.log");
  const std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("[warn] Program holds the last picture of \"Clip a\": its source could not be opened: "),
            std::string::npos)
      << log;
}
