#include <gtest/gtest.h>

#include <thread>

#include "app/syscheck/system_check.h"
#include "app/syscheck/tests/fixture.h"
#include "sys/process.h"

namespace tavonel::syscheck {
namespace {

namespace fs = std::filesystem;

bool waitDone(const SystemCheck& c, int seconds) {
  for (int i = 0; i < seconds * 20 && c.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !c.running() && c.done();
}

std::map<std::string, SystemCheck::Step> byId(const std::vector<SystemCheck::Step>& steps) {
  std::map<std::string, SystemCheck::Step> m;
  for (const auto& s : steps) m[s.id] = s;
  return m;
}

TEST(SystemCheckTexts, StepsWorkedOutFromNumbers) {
  bool ok = false;
  EXPECT_EQ(renderStepText(100), "1080p: 100 frames/s \u00b7 720p: 225 frames/s");
  EXPECT_EQ(engineStepText(120, 30, "h264_nvenc", true, &ok), "On \u00b7 NVIDIA NVENC \u00b7 120 frames/s at 1080p");
  EXPECT_TRUE(ok);
  EXPECT_EQ(engineStepText(40, 30, "h264_nvenc", true, &ok),
            "Off (too slow) \u00b7 NVIDIA NVENC \u00b7 40 frames/s at 1080p");
  EXPECT_FALSE(ok);
  EXPECT_EQ(engineStepText(120, 30, "libx264", true, &ok), "On \u00b7 x264 (processor) \u00b7 120 frames/s at 1080p");
  EXPECT_EQ(engineStepText(120, 30, "", true, &ok), "On \u00b7 no encoder works \u00b7 120 frames/s at 1080p");
  // Without a graphics card no GPU engine is offered, however fast the processor composes.
  EXPECT_EQ(engineStepText(139, 30, "libx264", false, &ok),
            "Off: no graphics card here; the processor composes Program at 139 frames/s at 1080p");
  EXPECT_TRUE(ok);
  EXPECT_EQ(engineStepText(-1, 30, "", true, &ok), "Off: the video engine is not running");
  EXPECT_EQ(driveStepText(45.9, 100, 39.7, "/rec", &ok), "Writes 45 MB/s \u00b7 100 GB free (about 39 hours of recording) \u00b7 /rec");
  EXPECT_FALSE(ok);
  EXPECT_EQ(driveStepText(300, 12, 1.9, "/rec", &ok), "Writes 300 MB/s \u00b7 12 GB free (about 1 hour of recording) \u00b7 /rec");
  EXPECT_FALSE(ok);
  driveStepText(300, -1, -1, "/rec", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(setupSummary({{"power", "warn", "power-saver", "power"}, {"battery", "ok", "mains", ""}}),
            "Power plan: power-saver (slows the PC) \u00b7 On mains power");
  EXPECT_EQ(setupSummary({{"battery", "warn", "battery", ""}}), "On battery");
}

// Each limit of the steps, just below it and at it: the drive's 50 MB/s and 20 GB, and the engine's
// 1.5 times the Program rate (45 frames/s at 30 fps, 89.91 at 59.94).
TEST(SystemCheckTexts, StepLimitsOnBothSides) {
  struct Drive {
    double write, free;
    bool ok;
  } drives[] = {{49.9, 100, false}, {50, 100, true}, {300, 19.9, false}, {300, 20, true}, {50, 20, true},
                {49.99, -1, false}, {50, -1, true}};
  for (const Drive& d : drives) {
    bool ok = !d.ok;
    driveStepText(d.write, d.free, 1, "/rec", &ok);
    EXPECT_EQ(ok, d.ok) << d.write << " MB/s, " << d.free << " GB";
  }
  struct Engine {
    double compositing, fps;
    bool on;
  } engines[] = {{44.9, 30, false}, {45, 30, true}, {89.9, 59.94, false}, {89.91, 59.94, true}};
  for (const Engine& e : engines) {
    bool ok = !e.on;
    const std::string text = engineStepText(e.compositing, e.fps, "", true, &ok);
    EXPECT_EQ(ok, e.on) << e.compositing << " at " << e.fps;
    EXPECT_EQ(text.rfind(e.on ? "On " : "Off (too slow) ", 0), 0u) << text;
  }
}

TEST(SystemCheckRun, NineStepsOnThisMachineWithTheRealFfmpeg) {
  const std::string ffmpeg = sys::findProgram("ffmpeg");
  if (ffmpeg.empty()) GTEST_SKIP() << "no ffmpeg";
  const fs::path dir = test::scratch("run");
  SystemCheck::Probes probes;
  probes.setupGiven = true;
  probes.setup = {(dir / "root").string(), ""};
  probes.encoderLimitMs = 120000;
  probes.cameras = [] { return 0; };
  probes.microphones = [] { return 0; };
  SystemCheck check(probes);
  EXPECT_EQ(check.steps().size(), 0u);
  SystemCheck::RunArgs args;
  args.fps = 29.97;
  args.compositingFps = -1;
  args.ffmpeg = ffmpeg;
  args.folder = (dir / "rec").string();
  ASSERT_TRUE(check.start(args));
  EXPECT_TRUE(check.running());
  EXPECT_FALSE(check.start(args));  // a second start while running is ignored
  const auto first = check.steps();
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0].id, "hw");
  EXPECT_EQ(first[8].id, "win");
  EXPECT_EQ(check.results().driveWriteMBps, -1);  // the reset defaults while it runs
  ASSERT_TRUE(waitDone(check, 300));

  auto steps = byId(check.steps());
  EXPECT_EQ(steps["hw"].state, "ok");
  EXPECT_NE(steps["hw"].detail.find(" threads \u00b7 "), std::string::npos);
  // This machine has no graphics adapter on its PCI bus.
  const SystemCheckResults r = check.results();
  if (r.adapters.empty()) {
    EXPECT_EQ(steps["gpu"].detail, "No graphics adapter found");
  }
  EXPECT_EQ(steps["render"].state, "warn");
  EXPECT_EQ(steps["render"].detail, "Not measured: the video engine is not running");
  EXPECT_EQ(steps["engine"].detail, "Off: the video engine is not running");
  EXPECT_TRUE(r.compositingFps.empty());
  EXPECT_EQ(steps["speed"].state, "ok");
  EXPECT_EQ(steps["speed"].detail.rfind("x264 (processor) 1080p ", 0), 0u) << steps["speed"].detail;
  EXPECT_NE(steps["speed"].detail.find("\u00d7"), std::string::npos);
  EXPECT_GT(r.encoderSpeeds.at("libx264@1080"), 0);
  EXPECT_EQ(r.encoderSpeeds.count("h264_mf@1080"), 0u);
  EXPECT_EQ(r.encoder, "libx264");
  // A drive without room for 128 MiB says so rather than failing the run.
  if (steps["drive"].detail != "Could not test the recording folder: writing failed") {
    EXPECT_EQ(steps["drive"].detail.rfind("Writes ", 0), 0u) << steps["drive"].detail;
    EXPECT_GT(r.driveWriteMBps, 0);
  }
  EXPECT_EQ(steps["devices"].state, "warn");
  EXPECT_EQ(steps["devices"].detail, "0 camera(s) \u00b7 0 microphone(s)");
  EXPECT_EQ(steps["win"].state, "ok");
  EXPECT_EQ(steps["win"].detail, "On mains power");
  EXPECT_EQ(r.windowsWarnings, 0);
  EXPECT_DOUBLE_EQ(r.fps, 29.97);
  const auto log = check.logLines();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "Looking at the hardware\u2026");
  EXPECT_EQ(log[1].rfind("Processor: ", 0), 0u);
  EXPECT_EQ(log[3], "Compositing: not measured (the video engine is not running)");
  // This ffmpeg has no Media Foundation encoder: it is not tested, so not said to be missing. (A
  // machine with a graphics card may test its vendor's encoder first.)
  for (const std::string& line : log) EXPECT_EQ(line.find("Media Foundation"), std::string::npos) << line;
  // The set-up step reads this system's power profile and supply, and its line says so.
  EXPECT_NE(std::find(log.begin(), log.end(), "System set-up\u2026"), log.end());
  for (const std::string& line : log) EXPECT_EQ(line.find("Windows"), std::string::npos) << line;
  if (r.adapters.empty()) { EXPECT_EQ(log[4], "Encoding test: x264 (processor) at 1080p\u2026"); }

  // A folder under a regular file: the drive step warns and the run still ends.
  test::write(dir / "plain", "x");
  args.folder = (dir / "plain" / "rec").string();
  args.ffmpeg = (dir / "no-ffmpeg").string();
  ASSERT_TRUE(check.start(args));
  EXPECT_EQ(byId(check.steps())["drive"].detail, "\u2014");
  ASSERT_TRUE(waitDone(check, 60));
  steps = byId(check.steps());
  EXPECT_EQ(steps["drive"].state, "warn");
  EXPECT_EQ(steps["drive"].detail, "Could not test the recording folder: this folder cannot be written");
  EXPECT_EQ(steps["speed"].detail, "No encoder worked");
  const auto lines = check.logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  this folder cannot be written"), lines.end());
  EXPECT_EQ(check.results().driveWriteMBps, -1);
  EXPECT_EQ(check.results().driveFreeGb, -1);
  fs::remove_all(dir);
}

TEST(SystemCheckRun, AWorkerThatCannotStartClearsRunning) {
  SystemCheck::Probes probes;
  probes.failThreadStart = true;
  SystemCheck check(probes);
  EXPECT_FALSE(check.start({}));
  EXPECT_FALSE(check.running());
  EXPECT_FALSE(check.done());
}

}  // namespace
}  // namespace tavonel::syscheck

namespace tavonel::syscheck {
namespace {

// The program's close stops a run under way (stop(), when its features close) or, at the latest, ends it
// as the check goes; either way a hanging encoder test does not keep it.
TEST(SystemCheckRun, ClosingTheProgramEndsAHangingEncoderTest) {
  const fs::path dir = test::scratch("closing");
  const std::string hang = test::script(dir / "ffmpeg", "sleep 60");
  for (const bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst ? "stopped, then let go" : "let go");
    const auto start = std::chrono::steady_clock::now();
    {
      SystemCheck::Probes probes;
      probes.hardwareRoot = (dir / "root").string();
      SystemCheck check(probes);  // the encoder limit stays at its 30 s
      SystemCheck::RunArgs args;
      args.ffmpeg = hang;
      args.folder = (dir / "rec").string();
      ASSERT_TRUE(check.start(args));
      for (int i = 0; i < 200 && byId(check.steps())["enc"].state != "run"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (stopFirst) {
        check.stop();
        for (int i = 0; i < 750 && check.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(check.running()) << "the run goes on after the program began to close";
        EXPECT_FALSE(check.done());
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavonel::syscheck
