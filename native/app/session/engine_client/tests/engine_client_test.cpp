// The engine process: start with the exact arguments, sections after "ready", event lines over real
// pipes, exit reports, stop that never hangs, and logged command lines with every secret masked.
#include "app/session/engine_client/engine_client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/session/engine_client/engine_commands.h"
#include "app/session/engine_client/tests/engine_test_util.h"
#include "app/shell/log.h"
#include "sys/section.h"
#include "sys/texture.h"

namespace tavonel {
namespace {

using namespace std::chrono;
using tvtest::pollUntil;
using systest::TempFolder;
using tvtest::writeScript;

// A stand-in engine's first line: "ready" without sections.
const std::string kAnnounceReady =
    "echo '{\"event\":\"ready\",\"os_name\":\"\",\"width\":16,\"height\":16,\"slots\":3}'\n";

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(EngineClient, StartsTheRealEngineAndMapsTheAnnouncedSections) {
  EngineClient c;
  EXPECT_EQ(c.status(), "not started");
  std::string base = tvtest::uniqueName("start");
  ASSERT_TRUE(c.start(tvtest::enginePath(), 64, 36, base)) << c.status();
  EXPECT_EQ(c.status(), "starting");
  int pid = c.processId();
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); })) << c.status();
  EXPECT_EQ(c.status(), "running");
  auto v = c.videoSection();
  EXPECT_EQ(v.name, "Local\\" + base);
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(v.height, 36);
  EXPECT_EQ(v.slots, 3);
  EXPECT_EQ(c.audioSectionName(), "Local\\" + base + "-ao");
  EXPECT_EQ(c.audioRate(), 48000);
  EXPECT_EQ(c.audioChannels(), 2);
  EXPECT_EQ(c.audioCapacity(), 96000);

  auto e = c.engineSection(), f = c.feedsSection(), a = c.audioOutSection();
  ASSERT_TRUE(e && f && a);
  uint64_t stride = (64 * 36 * 4 + 64 + 63) / 64 * 64;
  EXPECT_EQ(e->size(), 256 + 3 * stride + 96000ull * 2 * 4);
  EXPECT_EQ(f->size(), 64 + 4 * stride);
  EXPECT_EQ(a->size(), 12290112u);
  EXPECT_EQ(std::memcmp(e->data(), "TVNE", 4), 0);
  EXPECT_EQ(std::memcmp(f->data(), "TVNF", 4), 0);
  EXPECT_EQ(std::memcmp(a->data(), "TVNA", 4), 0);
  // The main program writes pictures and sound into the engine section.
  e->store32(44, 480);
  EXPECT_EQ(e->load32(44), 480u);

  auto t0 = steady_clock::now();
  c.stop();
  EXPECT_LT(steady_clock::now() - t0, seconds(3)) << "the engine leaves on quit";
  EXPECT_TRUE(processGone(pid));
  EXPECT_FALSE(c.isReady());
  EXPECT_EQ(c.processId(), 0);
  EXPECT_FALSE(c.engineSection());
  EXPECT_EQ(c.videoSection().name, "");
  EXPECT_EQ(c.status(), "running") << "stop leaves the status text";
  c.poll();
  EXPECT_FALSE(c.takeExited()) << "an ordered stop is not an exit";
  EXPECT_FALSE(sys::openSection("Local\\" + base, 0, false)) << "the engine released its sections";
}

TEST(EngineClient, StartsWithExactlyTheArgumentsInTheProgramsFolder) {
  TempFolder t;
  std::string out = (t / "seen").string();
  std::string prog = writeScript(t, "engine.sh",
                                 "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + out + "'; done\n"
                                 "printf '\\n' >> '" + out + "'\npwd >> '" + out + "'\n"
                                 "while IFS= read -r l; do case \"$l\" in *'\"quit\"'*) exit 0;; esac; done\n");
  EngineClient c;
  ASSERT_TRUE(c.start(prog, 1920, 1080)) << c.status();
  c.stop();
  EXPECT_EQ(systest::readFile(out),
            "[--width][1920][--height][1080][--audio-rate][48000][--audio-channels][2]\n" + t.path.string() + "\n");
}

TEST(EngineClient, EventLinesArriveWholeOnceAndInOrder) {
  TempFolder t;
  std::string prog = writeScript(t, "engine.sh", R"(printf 'noise\n\n{"event":"source_opened","id":"s1","width":10,"height":20}{x\n'
printf '{"event":"source_opened","id":"s2","duration":2.5}\r\n{"event":"source_op'
sleep 0.3
printf 'ened","id":"s3","duration":1e300}\n{broken json\n  {"event":"source_opened","id":"s4"}\n{"event":"source_ended","id":"s2","reason":"eof"}\n'
while IFS= read -r l; do case "$l" in *'"quit"'*) exit 0;; esac; done
)");
  EngineClient c;
  ASSERT_TRUE(c.start(prog, 16, 16));
  std::vector<SourceEvent> got;
  ASSERT_TRUE(pollUntil(c, [&] {
    for (auto& e : c.takeSourceEvents()) got.push_back(e);
    return got.size() >= 3;
  }));
  std::this_thread::sleep_for(milliseconds(300));
  c.poll();
  for (auto& e : c.takeSourceEvents()) got.push_back(e);
  // The first line has trailing text and does not parse; a line not starting with "{" is dropped.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, "s2");
  EXPECT_EQ(got[0].what, "opened");
  EXPECT_EQ(got[1].id, "s3");
  EXPECT_EQ(got[2].id, "s2");
  EXPECT_EQ(got[2].what, "eof");
  EXPECT_DOUBLE_EQ(c.sourceDuration("s2"), 2.5);
  EXPECT_EQ(c.sourceDuration("s3"), 0) << "a length of centuries is no length";
  EXPECT_TRUE(c.isSourceOpen("s3"));
  EXPECT_FALSE(c.isSourceOpen("s2"));
  EXPECT_FALSE(c.isSourceOpen("s4"));
  c.stop();
  EXPECT_FALSE(c.isSourceOpen("s3")) << "stop forgets the open sources";
  EXPECT_EQ(c.endReason("s2"), "eof") << "end reasons survive a stop";
}

TEST(EngineClient, AnEngineThatCrashesIsReportedOnceWithItsStatus) {
  EngineClient c;
  std::string base = tvtest::uniqueName("crash");
  ASSERT_TRUE(c.start(tvtest::enginePath(), 32, 32, base));
  ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
  int pid = c.processId();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  bool exited = false;
  ASSERT_TRUE(pollUntil(c, [&] { return exited = c.takeExited(); }));
  EXPECT_EQ(c.status(), "the engine stopped (exit code 137, signal 9)");
  EXPECT_EQ(c.exitCode(), 137u);
  EXPECT_FALSE(c.isReady());
  // A killed engine cannot let go of its names; the client removes them so restarts do not pile them up.
  for (const char* tail : {"", "-fd", "-ao"}) EXPECT_FALSE(sys::openSection(base + tail, 0, false)) << tail;
  for (int i = 0; i < 20; ++i) {
    c.poll();
    EXPECT_FALSE(c.takeExited()) << "reported once";
    std::this_thread::sleep_for(milliseconds(5));
  }
  c.send(cmdSourceClose("s1"));  // nowhere to go, no harm
  c.stop();
  EXPECT_EQ(c.status(), "the engine stopped (exit code 137, signal 9)");

  // The frame loop restarts it with the same client.
  ASSERT_TRUE(c.start(tvtest::enginePath(), 32, 32, tvtest::uniqueName("again")));
  ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
  EXPECT_EQ(c.status(), "running");
  EXPECT_TRUE(c.engineSection());
  c.stop();
  EXPECT_FALSE(c.takeExited());
}

TEST(EngineClient, AnEngineThatEndsBeforeReadyIsReportedOnce) {
  TempFolder t;
  std::string prog = writeScript(t, "engine.sh", "exit 3\n");
  EngineClient c;
  ASSERT_TRUE(c.start(prog, 16, 16));
  ASSERT_TRUE(pollUntil(c, [&] { return c.takeExited(); }));
  EXPECT_EQ(c.status(), "the engine stopped (exit code 3)");
  EXPECT_EQ(c.exitCode(), 3u);
  c.poll();
  EXPECT_FALSE(c.takeExited());
}

// Commands from another thread (the renderer's pictures as they come) join the same queue as the frame
// loop's, each line whole; one sent while no engine runs never reaches the engine started next.
TEST(EngineClient, CommandsFromAnotherThreadArriveWholeAndNeverReachALaterEngine) {
  TempFolder t;
  const std::string prog = writeScript(t, "engine.sh",
                                       "out=\"$1$2\"\n"  // one file per start, named by its width ("--width16")
                                       "while IFS= read -r l; do printf '%s\\n' \"$l\" >> '" + t.path.string() +
                                           "'/\"$out\"; case \"$l\" in *'\"quit\"'*) exit 0;; esac; done\n");
  const auto lines = [&](const char* name) {
    std::vector<std::string> got;
    std::istringstream in(systest::readFile((t / name).string()));
    for (std::string l; std::getline(in, l);) got.push_back(l);
    return got;
  };
  EngineClient c;
  EXPECT_FALSE(c.sendFromAnyThread({{"cmd", "overlay_texture"}, {"handle", "1"}})) << "nothing runs";
  ASSERT_TRUE(c.start(prog, 16, 16)) << c.status();
  int queued = 0;
  std::thread other([&] {
    for (int i = 0; i < 200; ++i)
      queued += c.sendFromAnyThread({{"cmd", "overlay_texture"}, {"handle", std::to_string(1000 + i)}});
  });
  for (int i = 0; i < 200; ++i) c.send({{"cmd", "tbar"}, {"pos", i}});
  other.join();
  EXPECT_EQ(queued, 200);
  c.stop();
  EXPECT_FALSE(c.sendFromAnyThread({{"cmd", "overlay_texture"}, {"handle", "2"}})) << "between two engines";
  ASSERT_TRUE(c.start(prog, 32, 32)) << c.status();
  c.send(cmdQuit());
  ASSERT_TRUE(pollUntil(c, [&] { return !lines("--width32").empty(); }));
  c.stop();

  int overlays = 0, tbars = 0;
  for (const auto& l : lines("--width16")) {
    const auto j = nlohmann::json::parse(l, nullptr, false);
    ASSERT_TRUE(j.is_object()) << "a line arrived cut or mixed: " << l;
    overlays += j.value("cmd", "") == "overlay_texture";
    tbars += j.value("cmd", "") == "tbar";
    EXPECT_NE(j.value("handle", ""), "1");
  }
  EXPECT_EQ(overlays, 200);
  EXPECT_EQ(tbars, 200);
  for (const auto& l : lines("--width32")) EXPECT_EQ(l.find("overlay_texture"), std::string::npos) << l;
}

TEST(EngineClient, AMissingProgramFailsAtOnceAndSendWritesNothing) {
  EngineClient c;
  c.send(cmdQuit());  // before any start: nothing written, nothing fails
  c.poll();
  EXPECT_FALSE(c.start("/nonexistent/tavonel-engine", 16, 16));
  EXPECT_EQ(c.status(), "the engine could not start (error 2)");
  EXPECT_EQ(c.processId(), 0);
  c.send(cmdQuit());
  c.stop();
}

TEST(EngineClient, AnEngineThatIgnoresQuitIsKilledAfter3000ms) {
  TempFolder t;
  std::string prog = writeScript(t, "engine.sh",
                                 "trap '' TERM INT HUP\n" + kAnnounceReady + "while :; do sleep 1; done\n");
  EngineClient c;
  ASSERT_TRUE(c.start(prog, 16, 16));
  ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
  int pid = c.processId();
  auto t0 = steady_clock::now();
  c.stop();
  auto took = steady_clock::now() - t0;
  EXPECT_GE(took, milliseconds(2900));
  EXPECT_LT(took, seconds(10));
  EXPECT_TRUE(processGone(pid));
  EXPECT_FALSE(c.takeExited());
}

TEST(EngineClient, AStuckEngineWithAFullPipeHoldsUpNeitherSendNorStop) {
  TempFolder t;
  std::string prog = writeScript(t, "engine.sh",
                                 kAnnounceReady + "exec sleep 600\n");
  EngineClient c;
  ASSERT_TRUE(c.start(prog, 16, 16));
  ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
  int pid = c.processId();
  std::string big(16384, 'x');
  auto t0 = steady_clock::now();
  for (int i = 0; i < 400; ++i) c.send(cmdProgramShot(big));  // far more than a pipe holds
  EXPECT_LT(steady_clock::now() - t0, seconds(2));
  auto t1 = steady_clock::now();
  c.stop();
  EXPECT_LT(steady_clock::now() - t1, seconds(10));
  EXPECT_TRUE(processGone(pid));
}

TEST(EngineClient, LoggedCommandLinesHaveEverySecretMasked) {
  TempFolder t;
  auto logPath = t / "logs" / "tavonel.log";
  ASSERT_TRUE(openLog(logPath));
  ::setenv("TAVONEL_LOG_COMMANDS", "1", 1);
  {
    EngineClient c;
    c.setSecrets({"sk-live-7f3a9", "p@ss word!", "k9"});
    ASSERT_TRUE(c.start(tvtest::enginePath(), 32, 32, tvtest::uniqueName("log")));
    ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
    OutputStart o;
    o.id = "stream";
    o.ffmpeg = "ffmpeg";
    o.fpsNum = 30;
    o.fpsDen = 1;
    o.output = {"-f", "flv", "rtmp://a.example/live2/sk-live-7f3a9",
                "srt://b.example:9000?passphrase=p%40ss%20word%21&latency=200", "rtmp://user:hunter22@c.example/app",
                "k9"};
    c.send(cmdStart(o));
    c.send(cmdMonitorRelease("program", 2));
    c.send(cmdTake("s3", "cut", 0));
    c.stop();
  }
  ::unsetenv("TAVONEL_LOG_COMMANDS");
  closeLog();
  std::string log = systest::readFile(logPath);
  EXPECT_NE(log.find("-> engine: {\"cmd\":\"take\",\"kind\":\"cut\",\"ms\":0,\"to\":\"s3\"}"), std::string::npos) << log;
  EXPECT_NE(log.find("-> engine: {\"cmd\":\"start\""), std::string::npos) << log;
  EXPECT_NE(log.find("-> engine: {\"cmd\":\"quit\"}"), std::string::npos) << log;
  EXPECT_EQ(log.find("monitor_release"), std::string::npos) << log;
  for (const char* secret : {"sk-live-7f3a9", "p@ss", "p%40ss", "hunter22", "\"k9\""})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  EXPECT_NE(log.find("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"), std::string::npos) << log;
}

TEST(EngineClient, CommandsAreNotLoggedWithoutTheSwitch) {
  TempFolder t;
  auto logPath = t / "tavonel.log";
  ASSERT_TRUE(openLog(logPath));
  ::unsetenv("TAVONEL_LOG_COMMANDS");
  {
    EngineClient c;
    ASSERT_TRUE(c.start(tvtest::enginePath(), 32, 32, tvtest::uniqueName("nolog")));
    ASSERT_TRUE(pollUntil(c, [&] { return c.isReady(); }));
    c.send(cmdTake("s3", "cut", 0));
    c.stop();
  }
  closeLog();
  EXPECT_EQ(systest::readFile(logPath).find("-> engine:"), std::string::npos);
}

}  // namespace
}  // namespace tavonel

namespace {

TEST(EngineClientTextures, TheSharedOpenerOpensTexturesByIdAndRefusesUnknownOnes) {
  sys::SharedTextureInfo info;
  info.width = 8;
  info.height = 4;
  info.rowPitch = 32;
  info.bytes = 128;
  auto made = sys::createSharedTexture(info);
  ASSERT_TRUE(made) << made.error;
  (*made)->data()[5] = 77;
  auto open = tavonel::sharedTextureOpener();
  auto held = open((*made)->id());
  ASSERT_TRUE(held) << held.error;
  EXPECT_EQ(held->id, (*made)->id());
  EXPECT_EQ(held->width, 8u);
  EXPECT_EQ(held->height, 4u);
  EXPECT_EQ(static_cast<sys::SharedTexture*>(held->object.get())->data()[5], 77);
  EXPECT_FALSE(open(0));
  EXPECT_FALSE(open((*made)->id() + 1000));
}

}  // namespace

namespace tavonel {
namespace {

// When a frame waits for the other monitor's picture of the same engine tick: only for a picture not
// yet taken, only while the engine's last tick came as a pair, and never past kPairWait after it came.
TEST(MonitorPairing, AFrameWaitsOnlyForAPartnerThatUsuallyComes) {
  using P = MonitorPairing;
  struct Step {
    char what;  // 'g' Program came, 'v' Preview came, 't' poll took the lines, '?' does a frame wait
    int ms;     // when it came, or when the frame starts
    bool waits = false;
    int until = 0;  // ms
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"the very first picture", {{'g', 0}, {'?', 1, false}}},
      {"after a pair, the next tick's first",
       {{'g', 0}, {'v', 1}, {'t', 2}, {'g', 33}, {'?', 33, true, 37}, {'?', 36, true, 37}, {'?', 37, false}}},
      {"its partner came", {{'g', 0}, {'v', 1}, {'g', 33}, {'v', 34}, {'?', 34, false}}},
      {"Preview first pairs as well", {{'v', 0}, {'g', 2}, {'t', 3}, {'v', 33}, {'?', 34, true, 37}}},
      {"taken alone already", {{'g', 0}, {'v', 1}, {'g', 33}, {'t', 33}, {'?', 34, false}}},
      {"a tick whose partner never came",
       {{'g', 0}, {'v', 1}, {'g', 33}, {'g', 66}, {'?', 66, false}, {'v', 67}, {'g', 99}, {'?', 99, true, 103}}},
      {"too far apart to be one tick's", {{'g', 0}, {'v', 9}, {'g', 33}, {'?', 33, false}}},
  };
  const sys::Instant base = sys::Instant{} + hours(1);
  for (const Case& c : cases) {
    P pairing;
    for (const Step& s : c.steps) {
      const sys::Instant at = base + milliseconds(s.ms);
      if (s.what == 'g') pairing.arrived(P::Program, at);
      if (s.what == 'v') pairing.arrived(P::Preview, at);
      if (s.what == 't') pairing.taken();
      if (s.what != '?') continue;
      sys::Instant until{};
      EXPECT_EQ(pairing.waits(at, until), s.waits) << c.name << " at " << s.ms << " ms";
      if (s.waits) { EXPECT_EQ(until, base + milliseconds(s.until)) << c.name; }
    }
  }
}

}  // namespace
}  // namespace tavonel
