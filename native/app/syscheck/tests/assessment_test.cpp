#include <gtest/gtest.h>

#include "app/syscheck/assessment.h"

namespace tavonel::syscheck {
namespace {

SystemCheckResults pc(double f1080, std::map<std::string, double> speeds, std::string encoder = "h264_nvenc",
                      int memory = 16, int threads = 16, int cores = 8) {
  SystemCheckResults r;
  r.memoryGb = memory;
  r.threads = threads;
  r.cores = cores;
  r.encoder = std::move(encoder);
  r.encoderSpeeds = std::move(speeds);
  if (f1080 > 0) {
    r.compositingFps[1080] = f1080;
    r.compositingFps[720] = f1080 * 2.25;
  }
  return r;
}

TEST(Assessment, FrameRateRuleAndTheRowsWithTheirReasons) {
  // 60 fps counts as 30: 1080p then needs 120 frames/s of compositing.
  SystemCheckResults r = pc(119, {{"h264_nvenc@1080", 5}, {"h264_nvenc@720", 9}});
  r.fps = 60;
  SystemAssessment a = assessSystem(r);
  EXPECT_EQ(a.size, "720p");
  ASSERT_GE(a.reasons.size(), 2u);
  EXPECT_EQ(a.reasons[1], "1080p compositing reached 119 frames/s; it needs 120 for smooth 30.0 fps with previews and graphics.");
  r.compositingFps[1080] = 120;
  a = assessSystem(r);
  EXPECT_EQ(a.size, "1080p");
  EXPECT_EQ(a.video["fps"], 30.0);
  r.fps = 29.97;
  EXPECT_EQ(assessSystem(r).video["fps"], 29.97);

  // Under 4 GB: the memory text and nothing else for 1080p, even with poor 1080p figures.
  a = assessSystem(pc(10, {{"h264_nvenc@720", 3}}, "h264_nvenc", 3));
  EXPECT_EQ(a.size, "720p");
  ASSERT_EQ(a.reasons.size(), 2u);
  EXPECT_EQ(a.reasons[1], "3 GB of memory is too little for 1080p.");

  // Compositing is enough but no encoder reaches 1.5 at 1080p.
  a = assessSystem(pc(200, {{"h264_nvenc@1080", 1.2}, {"h264_nvenc@720", 2}}));
  EXPECT_EQ(a.size, "720p");
  EXPECT_EQ(a.reasons[1], "No encoder here can compress 1080p fast enough to stay smooth.");
  EXPECT_EQ(a.maxHeight, 720);
  EXPECT_EQ(a.reasons.size(), 2u);  // a 720 row adds neither step-8 text
}

TEST(Assessment, NothingPassesGivesTheWarningsInOrderAndTheLowTier) {
  SystemCheckResults r = pc(0, {}, "");
  r.hardwareDecoding = false;
  const SystemAssessment a = assessSystem(r);
  EXPECT_EQ(a.video["encoder"], "libx264");
  EXPECT_EQ(a.encoder, "x264 (processor)");
  EXPECT_EQ(a.reasons[0], "Program at 720p: compositing reached 0 frames/s and x264 (processor) encodes "
                          "at an unknown real-time speed.");
  EXPECT_EQ(a.tier, "low");
  ASSERT_EQ(a.warnings.size(), 2u);
  EXPECT_EQ(a.warnings[0].rfind("This PC is below what Tavonel needs for smooth live production even at 720p.", 0), 0u);
  EXPECT_EQ(a.warnings[1], "Hardware video decoding is off; playing video files will load the processor.");
}

// A machine whose only encoder is the processor's: the profile names it, never an encoder that was not
// measured here, whichever row is chosen.
TEST(Assessment, TheProcessorsEncoderIsRecommendedWhereNoOtherWorks) {
  struct Case {
    double f1080;
    std::map<std::string, double> speeds;
    const char* size;
    double speed;
  } cases[] = {
      {150, {{"libx264@1080", 2.1}, {"libx264@720", 4.8}}, "1080p", 2.1},
      {100, {{"libx264@1080", 2.1}, {"libx264@720", 4.8}}, "720p", 4.8},  // 1080p composes too slowly
      {150, {{"libx264@1080", 1.2}, {"libx264@720", 1.4}}, "720p", 1.4},  // nothing fast enough anywhere
  };
  for (const Case& c : cases) {
    const SystemAssessment a = assessSystem(pc(c.f1080, c.speeds, "libx264"));
    EXPECT_EQ(a.size, c.size) << c.f1080;
    EXPECT_EQ(a.video["encoder"], "libx264") << c.f1080;
    EXPECT_EQ(a.encoder, "x264 (processor)");
    EXPECT_NE(a.reasons[0].find("x264 (processor) encodes at " + std::to_string(c.speed).substr(0, 3) + "x"),
              std::string::npos)
        << a.reasons[0];
  }
}

TEST(Assessment, TierAndLargestHeight) {
  struct Case {
    double k, i;
    int memory, threads, cores;
    const char* tier;
    int maxHeight;
    const char* last;
  } cases[] = {
      {480, 6, 16, 16, 8, "high", 2160, "This PC can also run Program up to 2160p (4K) at 30 fps."},
      {300, 3, 16, 16, 8, "high", 1440, "This PC can also run Program up to 1440p at 30 fps."},
      {480, 6, 4, 16, 8, "high", 1080, "Larger than 1080p (1440p, 4K) is more than this PC can keep smooth."},
      {200, 6, 16, 8, 0, "mid", 1080, "Larger than 1080p (1440p, 4K) is more than this PC can keep smooth."},
      {480, 6, 16, 2, 2, "low", 1080, "Larger than 1080p (1440p, 4K) is more than this PC can keep smooth."},
  };
  for (const Case& c : cases) {
    const SystemAssessment a = assessSystem(pc(c.k, {{"h264_nvenc@1080", c.i}}, "h264_nvenc", c.memory, c.threads, c.cores));
    EXPECT_EQ(a.tier, c.tier) << c.k;
    EXPECT_EQ(a.maxHeight, c.maxHeight) << c.k;
    EXPECT_EQ(a.reasons.back(), c.last) << c.k;
    EXPECT_EQ(a.reasons[0].rfind("Program at 1080p: compositing reached ", 0), 0u);
  }
  // 8 logical processors and no core count: 4 physical cores.
  EXPECT_EQ(physicalCores(pc(1, {}, "", 16, 8, 0)), 4);
  EXPECT_EQ(capabilityVerdicts(pc(1, {}, "", 16, 8, 0))["bgfx"], "maybe");
}

TEST(Assessment, VerdictsAndScoreWeights) {
  SystemCheckResults r = pc(120, {{"h264_nvenc@1080", 3}, {"libx264@1080", 1.5}});
  auto v = capabilityVerdicts(r);
  EXPECT_EQ(v["p1080"], "yes");
  EXPECT_EQ(v["fps60"], "maybe");
  EXPECT_EQ(v["portrait"], "yes");
  EXPECT_EQ(v["whisper"], "yes");
  EXPECT_EQ(v["multi"], "unknown");
  EXPECT_EQ(v["record"], "unknown");
  r.uploadMbps = 18.6;
  r.driveWriteMBps = 200;
  r.driveFreeGb = 4;
  v = capabilityVerdicts(r);
  EXPECT_EQ(v["multi"], "yes");
  EXPECT_EQ(v["record"], "no");

  // Nothing measured but compositing and encoding at full marks: 25 + 25 + 12.5 + 7.5 + 5 = 75.
  SystemCheckResults s = pc(120, {{"x@1080", 1.5}});
  const nlohmann::json settings = {{"video", {{"fps", 30}, {"height", 1080}}}};
  EXPECT_EQ(readinessScore(s, settings, 6160), 75);
  s.driveWriteMBps = 200;
  s.driveFreeGb = 4;  // the drive counts 0.2
  s.windowsWarnings = 1;  // 0.66
  s.uploadMbps = 0;
  EXPECT_EQ(readinessScore(s, settings, 6160), static_cast<int>(std::lround(50 + 0 + 3 + 6.6)));
  s.windowsWarnings = 3;
  EXPECT_EQ(readinessScore(s, settings, 6160), 53);
}

// The same limits where they decide a verdict or an encoder: recording while live needs 50 MB/s and
// 20 GB for "yes", an encoder 1.5 times real time to be picked, the GPU engine 1.5 times the rate.
TEST(Assessment, LimitsOnBothSides) {
  struct Drive {
    double write, free;
    const char* verdict;
  } drives[] = {{49.9, 100, "maybe"}, {50, 100, "yes"}, {200, 19.9, "maybe"}, {200, 20, "yes"},
                {9.9, 100, "no"}, {10, 5, "maybe"}, {10, 4.9, "no"}};
  for (const Drive& d : drives) {
    SystemCheckResults r = pc(120, {});
    r.driveWriteMBps = d.write;
    r.driveFreeGb = d.free;
    EXPECT_EQ(capabilityVerdicts(r)["record"], d.verdict) << d.write << " MB/s, " << d.free << " GB";
  }
  EXPECT_FALSE(pickEncoder("h264_nvenc", pc(120, {{"h264_nvenc@1080", 1.49}}), 1080).found);
  const EncoderPick at = pickEncoder("h264_nvenc", pc(120, {{"h264_nvenc@1080", 1.5}}), 1080);
  EXPECT_TRUE(at.found);
  EXPECT_EQ(at.encoder, "h264_nvenc");
  // p1080 "yes" needs an encoder at 1.5: just below it is "maybe".
  EXPECT_EQ(capabilityVerdicts(pc(120, {{"x@1080", 1.49}}))["p1080"], "maybe");
  EXPECT_EQ(capabilityVerdicts(pc(120, {{"x@1080", 1.5}}))["p1080"], "yes");
}

// The score shown never says "Ready to go live" for a profile the verdicts cross out: this PC's
// fast drive and upload and clean set-up make 85 by the weights, with 1080p out of reach.
TEST(Assessment, TheOwnProfileHoldsTheShownScoreBelowReady) {
  SystemCheckResults r = pc(50, {{"libx264@1080", 1.5}, {"libx264@720", 4}}, "");
  r.uploadMbps = 100;
  r.driveWriteMBps = 500;
  r.driveFreeGb = 200;
  r.windowsWarnings = 0;
  const nlohmann::json at1080 = {{"video", {{"fps", 30}, {"height", 1080}}}};
  ASSERT_EQ(capabilityVerdicts(r)["p1080"], "no");
  EXPECT_EQ(readinessScore(r, at1080, 6160), 85);
  EXPECT_EQ(shownReadiness(r, at1080, 6160), 54);
  EXPECT_EQ(shownReadiness(r, nlohmann::json::object(), 6160), 54);  // no video settings: 1080p at 30
  // At 720p the own profile needs no 1080p verdict: the score stands.
  const nlohmann::json at720 = {{"video", {{"fps", 30}, {"height", 720}}}};
  EXPECT_EQ(shownReadiness(r, at720, 6160), readinessScore(r, at720, 6160));
  // "maybe" holds it at "Ready, with care"; 60 fps brings in the 60 fps verdict.
  r.compositingFps[1080] = 100;
  ASSERT_EQ(capabilityVerdicts(r)["p1080"], "maybe");
  EXPECT_EQ(shownReadiness(r, at1080, 6160), 79);
  r.compositingFps[1080] = 130;
  ASSERT_EQ(capabilityVerdicts(r)["p1080"], "yes");
  EXPECT_EQ(shownReadiness(r, at1080, 6160), readinessScore(r, at1080, 6160));
  const nlohmann::json at60 = {{"video", {{"fps", 60}, {"height", 1080}}}};
  ASSERT_EQ(capabilityVerdicts(r)["fps60"], "maybe");
  EXPECT_EQ(shownReadiness(r, at60, 6160), std::min(79, readinessScore(r, at60, 6160)));
  EXPECT_EQ(ownProfileVerdicts(at60), (std::vector<std::string>{"p1080", "fps60"}));
}

TEST(Assessment, SpeedFigureAndLocalAddresses) {
  EXPECT_DOUBLE_EQ(parseEncodeSpeed("frame=10 speed=0.98x\rframe=90 speed=2.35x \n"), 2.35);
  EXPECT_DOUBLE_EQ(parseEncodeSpeed("speed=   8.53x"), 8.53);
  EXPECT_EQ(parseEncodeSpeed("no figure"), -1);
  EXPECT_EQ(parseEncodeSpeed("speed=2.0 x"), -1);
  EXPECT_EQ(parseEncodeSpeed("speed=..x"), 0);
  for (const char* local : {"rtmp://192.168.1.20/live", "srt://10.0.0.7:9000", "rtmp://172.20.1.1/a",
                            "udp://169.254.3.4:1234", "udp://239.1.1.1:5000", "rtmp://localhost:1935/live",
                            "RTMP://127.0.0.1/x"})
    EXPECT_TRUE(isLocalNetworkUrl(local)) << local;
  for (const char* remote : {"rtmp://172.32.0.1/a", "rtmp://8.8.8.8/a", "rtmps://live.example.com/app",
                             "srt://[::1]:9000", "rtmp://user@192.168.1.2/a", "rtmp://192.168.example.com/live",
                             "rtmp://10.0.0.256/a", "not a url"})
    EXPECT_FALSE(isLocalNetworkUrl(remote)) << remote;
}

}  // namespace
}  // namespace tavonel::syscheck
